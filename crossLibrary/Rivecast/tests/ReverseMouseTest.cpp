/*
 * Checks how touches become mouse input without moving a real pointer: the mapping functions are
 * called directly with numbers, and WindowsMouseAction is fed touch packets while a recording
 * injector keeps its output as text. In the fixture a test advances nowMs by hand, sends packets
 * through Touch and reads the output with Take, which also empties the record. The action keeps
 * press and scroll state between packets, so packet order and the clock steps between them decide
 * the expected output. Event kinds are 0 for down, 1 for move and 2 for up, with positions in a
 * 1920x1080 touch space.
 */
#include <gtest/gtest.h>

#include "RecordingMouseInjector.h"
#include "mouse/WindowsMouseAction.h"
#include "mouse/XTestMouseInjector.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

TouchTarget Target(uint8_t mode, int primaryWidth, int primaryHeight, RECT rect)
{
    TouchTarget target;
    target.mode = mode;
    target.primaryWidth = primaryWidth;
    target.primaryHeight = primaryHeight;
    target.rect = rect;
    return target;
}

TEST(ReverseMouseMapping, TouchSpaceToPointer)
{
    struct Case {
        const char* what;
        TouchTarget target;
        int x, y;
        int ax, ay, nx, ny;
    };
    // Absolute is the touch scaled from 1920x1080 to the target and rounded down, plus the
    // target's edge in mode 0; normalised is absolute * 65536 / primary size. For the screen
    // below, x 960 gives 960 * 1280 / 1920 = 640 and then 21845; y 540 gives 1080 + 360 = 1440 and
    // then 87381, over 65536 because it lies past the primary.
    const Case cases[] = {
        { "centre of a 2560x1440 primary", Target(1, 2560, 1440, { 0, 0, 2560, 1440 }), 960, 540, 1280, 720, 32768, 32768 },
        { "origin", Target(1, 1920, 1080, { 0, 0, 1920, 1080 }), 0, 0, 0, 0, 0, 0 },
        { "last pixel", Target(1, 1920, 1080, { 0, 0, 1920, 1080 }), 1919, 1079, 1919, 1079, 65501, 65475 },
        { "beyond the touch space is clamped", Target(1, 1920, 1080, { 0, 0, 1920, 1080 }), 65535, 65535, 1919, 1079, 65501, 65475 },
        { "negative is clamped", Target(1, 1920, 1080, { 0, 0, 1920, 1080 }), -40, -1, 0, 0, 0, 0 },
        { "rounding down on a 1366 primary", Target(1, 1366, 768, { 0, 0, 1366, 768 }), 1919, 1079, 1365, 767, 65488, 65450 },
        { "primary not at 0,0, mode 1 ignores the left edge", Target(1, 1920, 1080, { 1920, 0, 3840, 1080 }), 960, 540, 960, 540, 32768, 32768 },
        { "extended at left 1920", Target(0, 1920, 1080, { 1920, 0, 3840, 1080 }), 0, 0, 1920, 0, 65536, 0 },
        { "extended of another size below", Target(0, 1920, 1080, { 0, 1080, 1280, 1800 }), 960, 540, 640, 1440, 21845, 87381 },
    };
    for (const Case& c : cases) {
        MappedTouch p;
        ASSERT_TRUE(MapTouch(c.target, c.x, c.y, &p)) << c.what;
        EXPECT_EQ(p.absoluteX, c.ax) << c.what;
        EXPECT_EQ(p.absoluteY, c.ay) << c.what;
        EXPECT_EQ(p.normalisedX, c.nx) << c.what;
        EXPECT_EQ(p.normalisedY, c.ny) << c.what;
    }
    // The primary's size is a divisor, so a zero there must make the mapping fail.
    MappedTouch p;
    EXPECT_FALSE(MapTouch(Target(1, 0, 1080, { 0, 0, 1920, 1080 }), 1, 1, &p)) << "no primary width";
    EXPECT_FALSE(MapTouch(Target(1, 1920, 0, { 0, 0, 1920, 1080 }), 1, 1, &p)) << "no primary height";
    EXPECT_FALSE(MapTouch(Target(0, 1920, 1080, { 10, 0, 10, 1080 }), 1, 1, &p)) << "empty target";
    // Here y becomes 30000 + 1079 = 31079 on a primary one pixel high, so the normalised value
    // would be 31079 * 65536, about two billion; the mapping refuses it.
    EXPECT_FALSE(MapTouch(Target(0, 1920, 1, { 0, 30000, 1920, 31080 }), 0, 1079, &p)) << "far off a tiny primary";
}

TEST(ReverseMouseMapping, NormalisedBackToPixels)
{
    // Every pixel of these primaries comes back where it started.
    for (int extent : { 1280, 1366, 1920, 2560, 3840 }) {
        for (int origin : { 0, 1920, -1280 }) {
            for (int pixel = 0; pixel < extent; ++pixel) {
                // Rounded down like the forward mapping, so the way back must not simply truncate:
                // pixel 1 of 1920 gives 34, and 34 * 1920 / 65536 is 0.996, which would become
                // pixel 0.
                const int normalised = static_cast<int>(static_cast<int64_t>(pixel) * 65536 / extent);
                ASSERT_EQ(NormalisedToPixel(normalised, origin, extent), origin + pixel) << extent << " " << pixel;
            }
        }
    }
}

TEST(ReverseMouseMapping, WheelDeltasMakeOneClickPerNotch)
{
    struct Case {
        std::vector<int> deltas;
        std::vector<int> clicks;
        int remainder;
    };
    // A click takes 120 units and the rest carries over with its sign: -130 gives -1 and leaves
    // -10, then -110 completes the next -120. A change of direction only subtracts: 100 - 30 + 60
    // = 130, one click and 10 left.
    const Case cases[] = {
        { { 120 }, { 1 }, 0 },
        { { 40, 40, 40 }, { 0, 0, 1 }, 0 },
        { { 300 }, { 2 }, 60 },
        { { -130, -110 }, { -1, -1 }, 0 },
        { { 100, -30, 60 }, { 0, 0, 1 }, 10 },
        { { 0 }, { 0 }, 0 },
    };
    for (const Case& c : cases) {
        int remainder = 0;
        std::vector<int> clicks;
        for (int d : c.deltas)
            clicks.push_back(WheelClicks(d, &remainder));
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(remainder, c.remainder);
    }
}

// Runs WindowsMouseAction on a recorder and a hand-set clock. The action owns the recorder, so the
// raw injector pointer is valid only while action lives.
class ReverseMouse : public ::testing::Test {
protected:
    ReverseMouse()
    {
        auto owned = std::make_unique<RecordingMouseInjector>();
        // The pointer has to be taken before the move below, which leaves owned empty.
        injector = owned.get();
        action = std::make_unique<WindowsMouseAction>(std::move(owned), [this] { return nowMs; });
        action->SetEnable(true);
    }
    void Touch(std::vector<_KestroTouchEvent> events)
    {
        action->Apply(target, 0, static_cast<int>(events.size()), events.data());
    }
    Calls Take()
    {
        Calls calls = injector->Calls();
        injector->Clear();
        return calls;
    }

    TouchTarget target = Target(1, 2560, 1440, { 0, 0, 2560, 1440 });
    int64_t nowMs = 1000;
    RecordingMouseInjector* injector = nullptr;
    std::unique_ptr<WindowsMouseAction> action;
};

TEST_F(ReverseMouse, OneFingerTapMovesThenPressesAndReleases)
{
    Touch({ { 0, 0, 960, 540 } });
    Touch({ { 1, 0, 961, 540 } });
    Touch({ { 2, 0, 961, 540 } });
    // One touch unit right is 961 * 2560 / 1920 = 1281 pixels, normalised to 32793. The pointer
    // moves before the button goes down or up, so each lands at the finger's position.
    EXPECT_EQ(Take(), (Calls { "move 32768,32768", "left down", "move 32793,32768", "move 32793,32768", "left up" }));
}

TEST_F(ReverseMouse, LongPressGivesOneRightClickAndTheLeftButtonStaysDown)
{
    Touch({ { 0, 0, 960, 540 } });
    nowMs += 700;
    // The first packet past the hold time gives the right click, even without movement; the
    // identical second one must not repeat it.
    Touch({ { 1, 0, 960, 540 } });
    Touch({ { 1, 0, 960, 540 } });
    Touch({ { 2, 0, 960, 540 } });
    EXPECT_EQ(Take(), (Calls { "move 32768,32768", "left down", "move 32768,32768", "right down", "right up",
                               "move 32768,32768", "move 32768,32768", "left up" }));
}

TEST_F(ReverseMouse, NoRightClickWithoutAPressOrAfterMovingAway)
{
    // A move at the origin long after a released press.
    Touch({ { 0, 0, 100, 100 } });
    Touch({ { 2, 0, 100, 100 } });
    nowMs += 5000;
    Touch({ { 1, 0, 0, 0 } });
    // Held, but moved away before the time passed.
    Touch({ { 0, 0, 200, 200 } });
    Touch({ { 1, 0, 300, 300 } });
    nowMs += 700;
    Touch({ { 1, 0, 300, 300 } });
    // Not yet 0.6 s.
    Touch({ { 0, 0, 500, 500 } });
    // Exactly 600 ms must give nothing, so the hold has to last longer than that.
    nowMs += 600;
    Touch({ { 1, 0, 500, 500 } });
    for (const std::string& call : Take())
        EXPECT_EQ(call.find("right"), std::string::npos) << call;
}

// Scroll amounts are the tracked finger's travel since the last scroll, not since the last packet:
// the first wheel 40 is 540 - 500, skipping the packet at 520. The horizontal sign is reversed, so
// moving left from 500 to 480 gives hwheel 20.
TEST_F(ReverseMouse, TwoFingersScrollEveryThirtyMilliseconds)
{
    Touch({ { 0, 5, 500, 500 }, { 0, 6, 700, 500 } }); // starts tracking finger 5
    nowMs += 10;
    Touch({ { 1, 5, 490, 520 }, { 1, 6, 690, 520 } }); // too soon
    nowMs += 25;
    Touch({ { 1, 5, 480, 540 }, { 1, 6, 680, 540 } }); // 35 ms after the start
    nowMs += 10;
    Touch({ { 1, 5, 470, 550 }, { 1, 6, 670, 550 } }); // too soon
    nowMs += 30;
    // Finger 5 is matched by its id, not its place: 460 against 480 gives hwheel 20. Finger 6 then
    // becomes the reference at 660,560, hence wheel 20 and hwheel 10 in the next step.
    Touch({ { 1, 6, 660, 560 }, { 1, 5, 460, 560 } }); // finger 5 found second; first one tracked next
    nowMs += 30;
    Touch({ { 1, 6, 650, 580 }, { 1, 5, 450, 580 } });
    EXPECT_EQ(Take(), (Calls { "wheel 40", "hwheel 20", "wheel 20", "hwheel 20", "wheel 20", "hwheel 10" }));
}

TEST_F(ReverseMouse, TwoFingerPositionsOutsideTheTouchSpaceAreClamped)
{
    Touch({ { 0, 5, 500, 500 }, { 0, 6, 700, 500 } });
    nowMs += 40;
    // Clamped to 0,1079 before the subtraction, which gives 1079 - 500 = 579 and 500 - 0 = 500.
    Touch({ { 1, 5, -2000000000, 65535 }, { 1, 6, 700, 65535 } });
    EXPECT_EQ(Take(), (Calls { "wheel 579", "hwheel 500" }));
}

TEST_F(ReverseMouse, LosingTheTrackedFingerOrLiftingEndsTheScroll)
{
    Touch({ { 0, 5, 500, 500 }, { 0, 6, 700, 500 } });
    nowMs += 40;
    Touch({ { 1, 7, 500, 600 }, { 1, 8, 700, 600 } }); // tracked finger gone: state dropped
    nowMs += 40;
    Touch({ { 1, 7, 500, 700 }, { 1, 8, 700, 700 } }); // new state, no scroll
    Touch({ { 2, 7, 500, 700 } });                     // one-finger up drops it again
    nowMs += 40;
    Touch({ { 1, 7, 500, 800 }, { 1, 8, 700, 800 } });
    for (const std::string& call : Take())
        EXPECT_EQ(call.find("wheel"), std::string::npos) << call;
}

TEST_F(ReverseMouse, NothingMovesWhenDisabledOrForBadPackets)
{
    action->SetEnable(false);
    Touch({ { 0, 0, 960, 540 } });
    Touch({ { 0, 5, 500, 500 }, { 0, 6, 700, 500 } });
    action->SetEnable(true);
    Touch({ { 0, 0, 1, 1 }, { 0, 1, 1, 1 }, { 0, 2, 1, 1 } }); // three fingers
    // A null array and a count of zero or less must return before any event is read.
    action->Apply(target, 0, 1, nullptr);
    action->Apply(target, 0, 0, nullptr);
    action->Apply(target, 0, -3, nullptr);
    target.primaryWidth = 0;
    Touch({ { 0, 0, 960, 540 } });
    EXPECT_TRUE(Take().empty());
}

} // namespace
