#include <gtest/gtest.h>

#include "TestPainter.h"
#include "capture/DrawCursor.h"
#include "capture/DxgiDuplicationCapturer.h"
#include "capture/GdiCapturer.h"
#include "mirror/FrameConverter.h"
#include "version/VersionCheck.h"
#include "version/VersionProfile.h"

#include <chrono>
#include <cstdlib>
#include <functional>

extern "C" {
#include <libavutil/frame.h>
}
#include <cstring>
#include <utility>
#include <vector>

using kestro::platform::CursorImage;
using kestro::test::PixelAt;

namespace {

// A tightly packed picture of one colour, four bytes to a pixel with no padding between rows.
// Pixels are copied as whole 32-bit values, which on a little-endian machine puts 0xAARRGGBB in
// memory as B, G, R, A.
struct Picture {
    int width, height;
    std::vector<uint8_t> pixels;
    Picture(int w, int h, uint32_t argb) : width(w), height(h), pixels(size_t(w) * h * 4)
    {
        for (size_t i = 0; i < pixels.size(); i += 4)
            std::memcpy(&pixels[i], &argb, 4);
    }
    uint32_t At(int x, int y) const
    {
        uint32_t v;
        std::memcpy(&v, &pixels[(size_t(y) * width + x) * 4], 4);
        return v;
    }
};

// Makes a cursor with colours but no mask. Visibility and hot spot keep the defaults of
// CursorImage, and tests change them where they matter.
CursorImage ColourCursor(int x, int y, int w, int h, uint32_t argb)
{
    CursorImage c;
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = h;
    c.color.assign(size_t(w) * h, argb);
    return c;
}

} // namespace

// Having no cursor image counts as a failure, but a hidden cursor is a normal state: the call
// succeeds and leaves the picture alone.
TEST(DrawCursor, FailsWithoutACursorAndSkipsAHiddenOne)
{
    Picture picture(8, 8, 0xff102030);
    EXPECT_FALSE(DrawCursor(picture.pixels.data(), RECT{0, 0, 8, 8}, 8, 8, nullptr));
    CursorImage hidden = ColourCursor(0, 0, 4, 4, 0xffffffff);
    hidden.visible = false;
    EXPECT_TRUE(DrawCursor(picture.pixels.data(), RECT{0, 0, 8, 8}, 8, 8, &hidden));
    EXPECT_EQ(picture.At(0, 0), 0xff102030u);
}

TEST(DrawCursor, OpaqueColourCursorAtTheTopLeftAndClippedOnTheRight)
{
    // A 32 x 32 cursor, hot spot (0, 0), at the rectangle's top-left corner of a 48 x 40 picture
    // showing the screen from (100, 50): drawn from (0, 0); its right half past x = 47 is cut.
    Picture picture(48, 40, 0xff000000);
    // Right and bottom are exclusive, so the rectangle is 148 - 100 = 48 wide and 90 - 50 = 40
    // high, the same as the picture.
    const RECT rect{100, 50, 148, 90};
    CursorImage cursor = ColourCursor(100, 50, 32, 32, 0xffff0000);
    ASSERT_TRUE(DrawCursor(picture.pixels.data(), rect, 48, 40, &cursor));
    EXPECT_EQ(picture.At(0, 0), 0xffff0000u);
    EXPECT_EQ(picture.At(31, 31), 0xffff0000u);
    // The cursor covers columns 0 to 31, so column 32 is the first to keep the background.
    EXPECT_EQ(picture.At(32, 0), 0xff000000u);

    Picture edge(48, 40, 0xff000000);
    cursor.x = 100 + 32; // 16 columns inside, 16 outside
    ASSERT_TRUE(DrawCursor(edge.pixels.data(), rect, 48, 40, &cursor));
    // The cursor now starts at 132 - 100 = 32: column 47 is the last one it can reach, and column
    // 31 lies just before it.
    EXPECT_EQ(edge.At(47, 0), 0xffff0000u);
    EXPECT_EQ(edge.At(31, 0), 0xff000000u);
}

TEST(DrawCursor, HotSpotAndPositionsOffThePicture)
{
    struct Case {
        int x, y, hotX, hotY;
        int px, py;      // a pixel expected to be drawn (or -1)
        bool drawnAtAll; // anything changes
    } cases[] = {
        {10, 10, 2, 3, 8, 7, true},
        {-1, 10, 0, 0, -1, -1, false},  // left of the rectangle: not drawn
        {10, -3, 0, 0, 10, 0, true},    // partly above: the rest drawn
        {10, 100, 0, 0, -1, -1, false}, // below the picture
    };
    for (const Case& c : cases) {
        Picture picture(20, 20, 0xff000000);
        CursorImage cursor = ColourCursor(c.x, c.y, 4, 4, 0xff00ff00);
        cursor.hotX = c.hotX;
        cursor.hotY = c.hotY;
        ASSERT_TRUE(DrawCursor(picture.pixels.data(), RECT{0, 0, 20, 20}, 20, 20, &cursor));
        bool changed = false;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                changed = changed || picture.At(x, y) != 0xff000000u;
        EXPECT_EQ(changed, c.drawnAtAll) << c.x << "," << c.y;
        if (c.px >= 0) {
            EXPECT_EQ(picture.At(c.px, c.py), 0xff00ff00u) << c.x << "," << c.y;
        }
    }
}

TEST(DrawCursor, ColourBlendAndXorByTheAndMask)
{
    Picture picture(2, 1, 0xff204060);
    CursorImage cursor = ColourCursor(0, 0, 2, 1, 0);
    cursor.color = {0x80ffffff, 0x00ffffff};
    cursor.maskBytesPerRow = 1;
    // Mask bits run from the highest down, so 0x40 marks the second pixel. A clear bit blends the
    // colour by its alpha, a set bit combines it with the target by XOR.
    cursor.mask = {0x40}; // second pixel's AND bit set
    ASSERT_TRUE(DrawCursor(picture.pixels.data(), RECT{0, 0, 2, 1}, 2, 1, &cursor));
    // (c * a + t * (255 - a)) / 255 with a = 128, alpha forced to 255.
    const uint32_t r = (0xff * 128 + 0x20 * 127) / 255, g = (0xff * 128 + 0x40 * 127) / 255,
                   b = (0xff * 128 + 0x60 * 127) / 255;
    // For red this is (255 * 128 + 32 * 127) / 255 = 143 with the fraction cut off. In the second
    // pixel the colour's top byte is 0, so the XOR leaves the target's alpha at 0xff.
    EXPECT_EQ(picture.At(0, 0), 0xff000000u | (r << 16) | (g << 8) | b);
    EXPECT_EQ(picture.At(1, 0), 0xff204060u ^ 0x00ffffffu);
}

TEST(DrawCursor, MonochromeAndOverXorWithPaddedRows)
{
    // 4 pixels wide, 1 row; rows padded to 2 bytes. AND row then XOR row.
    // Pixels: (AND 0, XOR 0) black, (0, 1) white, (1, 0) target ^ black, (1, 1) target ^ white.
    Picture picture(4, 1, 0xff123456);
    CursorImage cursor;
    cursor.width = 4;
    cursor.height = 1;
    cursor.maskBytesPerRow = 2;
    // Each 0xff is padding. Code that took rows as one byte long would read the first of them as
    // the XOR row and get the wrong pixels.
    cursor.mask = {0x30, 0xff, 0x50, 0xff}; // AND 0011...., XOR 0101....
    ASSERT_TRUE(DrawCursor(picture.pixels.data(), RECT{0, 0, 4, 1}, 4, 1, &cursor));
    EXPECT_EQ(picture.At(0, 0), 0xff000000u);
    EXPECT_EQ(picture.At(1, 0), 0xffffffffu);
    // Black here is 0xff000000, so the XOR also flips the alpha byte: the results are 0x00123456
    // and, for white, 0x00edcba9.
    EXPECT_EQ(picture.At(2, 0), 0xff123456u ^ 0xff000000u);
    EXPECT_EQ(picture.At(3, 0), 0xff123456u ^ 0xffffffffu);
}

// The major version is compared first, then the minor, then the service pack. The pack follows
// from the build here: 7601 satisfies 6.1 with pack 1, but 7600 does not. A higher version passes
// whatever its minor number, as 10.0 does against 6.2.
TEST(WindowsVersion, ComparesMajorMinorAndServicePack)
{
    using kestro::platform::VersionProfile;
    struct Case {
        VersionProfile profile;
        unsigned major, minor, sp;
        bool atLeast;
    } cases[] = {
        {{10, 0, 19045, 0}, 6, 2, 0, true},   {{10, 0, 19045, 0}, 10, 0, 0, true},
        {{10, 0, 19045, 0}, 10, 1, 0, false}, {{6, 1, 7601, 0}, 6, 1, 1, true},
        {{6, 1, 7601, 0}, 6, 1, 2, false},    {{6, 1, 7600, 0}, 6, 1, 1, false},
        {{6, 1, 7601, 0}, 6, 2, 0, false},    {{6, 1, 7601, 0}, 6, 0, 0, true},
    };
    for (const Case& c : cases) {
        kestro::platform::OverrideVersionProfile(c.profile);
        EXPECT_EQ(kestro::platform::IsWindowsVersionAtLeast(c.major, c.minor, c.sp), c.atLeast)
            << c.profile.major << "." << c.profile.minor << " vs " << c.major << "." << c.minor << " sp" << c.sp;
    }
    kestro::platform::OverrideVersionProfile({6, 1, 7601, 0});
    EXPECT_FALSE(kestro::platform::IsWindowsVersion10());
    EXPECT_TRUE(kestro::platform::IsWindows7());
    kestro::platform::OverrideVersionProfile({6, 2, 9200, 0});
    EXPECT_FALSE(kestro::platform::IsWindowsVersion10());
    EXPECT_FALSE(kestro::platform::IsWindows7());
    // The override is shared by the whole process, so it must be cleared or later tests would run
    // under the false version. Without it the checks see Windows 10.
    kestro::platform::ClearVersionProfileOverride();
    EXPECT_TRUE(kestro::platform::IsWindowsVersion10());
    EXPECT_FALSE(kestro::platform::IsWindows7());
}

// Only when both conditions hold are the 15 ms added to the basic 10, giving 25.
TEST(GdiCapturer, PacesTenMsPlusFifteenBeforeWindows8WithComposition)
{
    EXPECT_EQ(GdiPaceMilliseconds(false, false), 10);
    EXPECT_EQ(GdiPaceMilliseconds(false, true), 10);
    EXPECT_EQ(GdiPaceMilliseconds(true, false), 10);
    EXPECT_EQ(GdiPaceMilliseconds(true, true), 25);
}

// Shows two windows whose colours the tests know: pixel (150, 80) lies in the first and (1020,
// 520) in the second. The pointer is parked at (3000, 1000), outside the left 1920 x 1080, so it
// disturbs no grab unless a test moves it.
class ScreenGrab : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(painter.Ok());
        window = painter.Show(100, 50, 200, 100, 0x336699);
        painter.Show(1000, 500, 50, 50, 0xcc2211);
        painter.WarpPointer(3000, 1000);
    }
    kestro::test::TestPainter painter;
    Window window = 0;
};

TEST_F(ScreenGrab, GdiGrabsKnownColoursAsBgraAndSeesChanges)
{
    GdiCapturer gdi;
    const RECT rect{0, 0, 1920, 1080};
    ASSERT_TRUE(gdi.InitForScreen(rect));
    GrabBuffer buffer;
    int bytes = 0;
    ASSERT_TRUE(gdi.Grab(&buffer, &bytes, rect, false));
    EXPECT_EQ(buffer.width, 1920);
    EXPECT_EQ(buffer.height, 1080);
    EXPECT_EQ(buffer.bytesPerRow, 1920 * 4);
    EXPECT_EQ(bytes, 1920 * 1080 * 4);
    // Row 80, column 150 lies inside the first window. Its colour 0x336699 must appear as bytes
    // 99, 66, 33, and then an opaque alpha.
    const uint8_t* p = buffer.Data() + (size_t(80) * buffer.bytesPerRow + 150 * 4);
    EXPECT_EQ(p[0], 0x99); // B
    EXPECT_EQ(p[1], 0x66); // G
    EXPECT_EQ(p[2], 0x33); // R
    EXPECT_EQ(p[3], 0xff); // A
    EXPECT_EQ(PixelAt(buffer.Data(), buffer.bytesPerRow, 1020, 520), 0xcc2211u);

    // The same buffer is used again after a repaint, so a grab that returned the old picture would
    // fail here.
    painter.Fill(window, 0x00ff00);
    ASSERT_TRUE(gdi.Grab(&buffer, &bytes, rect, false));
    EXPECT_EQ(PixelAt(buffer.Data(), buffer.bytesPerRow, 150, 80), 0x00ff00u);
    gdi.Release();
    // Release ends the capturer's use: a later grab reports failure.
    EXPECT_FALSE(gdi.Grab(&buffer, &bytes, rect, false));
}

// The screen ends at x = 3840 and y = 1080, so the rectangle reaches past it on two sides. The
// buffer still gets the full 100 x 100 pixels, and the part with no screen behind it is zero.
TEST_F(ScreenGrab, GdiGrabBeyondTheScreenNeverOverrunsTheBuffer)
{
    GdiCapturer gdi;
    const RECT rect{3800, 1000, 3900, 1100}; // 40 x 80 of it lies on the screen
    ASSERT_TRUE(gdi.InitForScreen(rect));
    GrabBuffer buffer;
    int bytes = 0;
    ASSERT_TRUE(gdi.Grab(&buffer, &bytes, rect, false));
    EXPECT_EQ(buffer.width, 100);
    EXPECT_EQ(buffer.height, 100);
    EXPECT_EQ(bytes, 100 * 100 * 4);
    EXPECT_EQ(PixelAt(buffer.Data(), buffer.bytesPerRow, 99, 99), 0u); // off the screen: black
}

TEST_F(ScreenGrab, GdiGrabsAWindowInWindowCoordinates)
{
    GdiCapturer gdi;
    ASSERT_TRUE(gdi.InitForWindow(static_cast<uint32_t>(window), 200, 100));
    GrabBuffer buffer;
    int bytes = 0;
    // The rectangle counts from the window's own corner, so (5, 5) is inside the window although
    // the window stands at (100, 50). It may also be lower than the window: 96 rows of 100.
    ASSERT_TRUE(gdi.Grab(&buffer, &bytes, RECT{0, 0, 200, 96}, false));
    EXPECT_EQ(buffer.width, 200);
    EXPECT_EQ(PixelAt(buffer.Data(), buffer.bytesPerRow, 5, 5), 0x336699u);
    EXPECT_EQ(PixelAt(buffer.Data(), buffer.bytesPerRow, 199, 95), 0x336699u);

    GdiCapturer gone;
    // No window has this id, so preparing must fail before any grab is tried.
    EXPECT_FALSE(gone.InitForWindow(0x3ffffff, 10, 10));
}

TEST_F(ScreenGrab, GdiGrabsTheVisiblePartOfAWindowOverTheScreenEdge)
{
    // 100 of its 200 columns and 40 of its 100 rows lie beyond the screen's right and bottom.
    const Window over = painter.Show(3740, 1020, 200, 100, 0x7a1f5c);
    GdiCapturer gdi;
    ASSERT_TRUE(gdi.InitForWindow(static_cast<uint32_t>(over), 200, 96));
    GrabBuffer buffer;
    int bytes = 0;
    ASSERT_TRUE(gdi.Grab(&buffer, &bytes, RECT{0, 0, 200, 96}, false));
    EXPECT_EQ(buffer.width, 200);
    EXPECT_EQ(buffer.height, 96);
    EXPECT_EQ(bytes, 200 * 96 * 4);
    // The window starts at (3740, 1020), which leaves columns 0 to 99 and rows 0 to 59 on the
    // screen. (99, 59) is the last visible pixel, while column 100 and row 60 are the first black
    // ones.
    EXPECT_EQ(PixelAt(buffer.Data(), buffer.bytesPerRow, 0, 0), 0x7a1f5cu);
    EXPECT_EQ(PixelAt(buffer.Data(), buffer.bytesPerRow, 99, 59), 0x7a1f5cu);
    EXPECT_EQ(PixelAt(buffer.Data(), buffer.bytesPerRow, 100, 10), 0u);
    EXPECT_EQ(PixelAt(buffer.Data(), buffer.bytesPerRow, 10, 60), 0u);
}

TEST_F(ScreenGrab, CursorDrawnOnlyWhenAskedAndInsideTheRectangle)
{
    painter.WarpPointer(200, 100);
    GdiCapturer gdi;
    const RECT rect{0, 0, 1920, 1080};
    ASSERT_TRUE(gdi.InitForScreen(rect));
    GrabBuffer plain, withCursor;
    int bytes = 0;
    ASSERT_TRUE(gdi.Grab(&plain, &bytes, rect, false));
    ASSERT_TRUE(gdi.Grab(&withCursor, &bytes, rect, true));
    int differing = 0;
    // Compares a box of 40 pixels each way around the pointer at (200, 100). Some difference is
    // enough, since the cursor's shape depends on the display.
    for (int y = 60; y < 140; ++y)
        for (int x = 160; x < 240; ++x)
            differing += PixelAt(plain.Data(), plain.bytesPerRow, x, y) !=
                         PixelAt(withCursor.Data(), withCursor.bytesPerRow, x, y);
    EXPECT_GT(differing, 0);
    EXPECT_EQ(PixelAt(plain.Data(), plain.bytesPerRow, 200, 100), 0x336699u);

    // The pointer lies left of a rectangle that starts at x = 1920.
    const RECT right{1920, 0, 3840, 1080};
    GrabBuffer a, b;
    ASSERT_TRUE(gdi.Grab(&a, &bytes, right, false));
    ASSERT_TRUE(gdi.Grab(&b, &bytes, right, true));
    // Whole buffers are compared: asking for the cursor must not change a single byte when the
    // pointer is outside the rectangle.
    EXPECT_EQ(a.pixels, b.pixels);
}

// Grabs until the outcome is the wanted one; false at the deadline or on a permanent failure.
bool GrabUntil(CaptureSource& source, GrabView* view, GrabResult wanted, const std::function<bool()>& also = {})
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const GrabResult result = source.Grab(view, false);
        if (result == wanted && (!also || also()))
            return true;
        if (result == GrabResult::Error)
            return false;
    }
    return false;
}

TEST_F(ScreenGrab, XGetImageSourceFollowsTheWindowThroughItsConfigureEvents)
{
    GdiCapturer gdi;
    CaptureSource& source = gdi;
    const uint32_t target = static_cast<uint32_t>(window);
    ASSERT_TRUE(source.Init(CaptureTarget{target, RECT{0, 0, 200, 96}}));
    EXPECT_EQ(source.RestAfterGrab(), std::chrono::milliseconds(10)); // no compositing manager here
    GrabView view;
    ASSERT_EQ(source.Grab(&view, false), GrabResult::NewFrame);
    EXPECT_EQ(view.width, 200);
    EXPECT_EQ(view.height, 96);
    EXPECT_EQ(PixelAt(view.data, view.bytesPerRow, 199, 95), 0x336699u);

    // Moved half off the screen (a grab of all of it would fail): the same size, so pictures go
    // on, clipped anew.
    painter.Move(window, 3740, 1020);
    painter.Fill(window, 0x7a1f5c);
    EXPECT_TRUE(GrabUntil(source, &view, GrabResult::NewFrame, [&] {
        return PixelAt(view.data, view.bytesPerRow, 99, 59) == 0x7a1f5cu;
    }));
    // Resized: the source says the window changed and must be prepared again.
    painter.Resize(window, 320, 160);
    ASSERT_TRUE(GrabUntil(source, &view, GrabResult::AccessLost));
    painter.Move(window, 100, 50);
    ASSERT_TRUE(source.Init(CaptureTarget{target, RECT{0, 0, 320, 160}}));
    ASSERT_EQ(source.Grab(&view, false), GrabResult::NewFrame);
    EXPECT_EQ(view.width, 320);
    EXPECT_EQ(PixelAt(view.data, view.bytesPerRow, 319, 159), 0x7a1f5cu);

    // Unmapped, it cannot be read: a failure for this grab, not for good.
    painter.Hide(window);
    EXPECT_TRUE(GrabUntil(source, &view, GrabResult::TemporaryError));
    source.Release();
    EXPECT_EQ(source.Grab(&view, false), GrabResult::Error);
}

// A picture, fresh or the last one again.
bool Delivered(GrabResult result)
{
    return result == GrabResult::NewFrame || result == GrabResult::TimedOut;
}

// Duplication of the primary screen, ready to grab.
class ScreenDuplication : public ScreenGrab {
protected:
    void SetUp() override
    {
        // The base fixture comes first, so the windows are already shown when duplication begins
        // and the first frame contains them.
        ScreenGrab::SetUp();
        dxgi.Init(rect);
        ASSERT_TRUE(dxgi.Ready());
    }
    // Grabs a whole picture afresh into a buffer of its own, expects the given buffer to match
    // it, and answers that grab's result.
    GrabResult ExpectMatchesAFreshPicture(bool cursor)
    {
        // A new, empty buffer has no earlier picture to build on, so it receives the whole picture
        // even when the grab times out.
        GrabBuffer whole;
        const GrabResult result = dxgi.Capture(&whole, rect, cursor);
        // EXPECT is required here: gtest's ASSERT macros return without a value and do not compile
        // in a function that returns one.
        EXPECT_TRUE(buffer.pixels == whole.pixels);
        return result;
    }
    DxgiDuplicationCapturer dxgi;
    const RECT rect{0, 0, 1920, 1080};
    GrabBuffer buffer;
};

TEST_F(ScreenDuplication, DeliversNewFramesAndTimesOutOnAStillScreen)
{
    ASSERT_EQ(dxgi.Capture(&buffer, rect, false), GrabResult::NewFrame);
    EXPECT_EQ(buffer.bytesPerRow, 1920 * 4);
    EXPECT_EQ(PixelAt(buffer.Data(), buffer.bytesPerRow, 150, 80), 0x336699u);
    EXPECT_EQ(buffer.Data()[(size_t(80) * buffer.bytesPerRow) + 150 * 4 + 3], 0xff);

    // Nothing moves: the grab times out and leaves the buffer, which still holds the last
    // picture, as it is: a mark put into it survives.
    uint8_t* mark = buffer.Data() + (size_t(80) * buffer.bytesPerRow + 150 * 4);
    // Zeroes one pixel by hand. If the time-out below copied anything into this part of the
    // buffer, the window's colour would come back.
    std::memset(mark, 0, 4);
    ASSERT_EQ(dxgi.Capture(&buffer, rect, false), GrabResult::TimedOut);
    EXPECT_EQ(PixelAt(buffer.Data(), buffer.bytesPerRow, 150, 80), 0u);
    EXPECT_EQ(PixelAt(buffer.Data(), buffer.bytesPerRow, 1020, 520), 0xcc2211u);
    EXPECT_EQ(buffer.ByteCount(), size_t(1920) * 1080 * 4);

    // Another buffer gets the whole last picture on a time-out.
    GrabBuffer fresh;
    ASSERT_EQ(dxgi.Capture(&fresh, rect, false), GrabResult::TimedOut);
    EXPECT_EQ(PixelAt(fresh.Data(), fresh.bytesPerRow, 150, 80), 0x336699u);
    EXPECT_EQ(fresh.Data()[(size_t(80) * fresh.bytesPerRow) + 150 * 4 + 3], 0xff);

    // A change outside the rectangle is no new frame; one inside is, and the buffer handed
    // back then matches a whole picture taken afresh.
    kestro::test::TestPainter other;
    other.Show(2500, 200, 40, 40, 0x445566);
    EXPECT_EQ(dxgi.Capture(&buffer, rect, false), GrabResult::TimedOut);
    painter.Fill(window, 0xffff00);
    GrabResult result = dxgi.Capture(&buffer, rect, false);
    EXPECT_EQ(result, GrabResult::NewFrame);
    EXPECT_EQ(PixelAt(buffer.Data(), buffer.bytesPerRow, 150, 80), 0xffff00u);
    // The time-out shows that the frame was used up by the grab before, while the comparison shows
    // that the updated buffer equals a complete picture.
    EXPECT_EQ(ExpectMatchesAFreshPicture(false), GrabResult::TimedOut);
}

TEST_F(ScreenDuplication, MovesTheCursorWithoutATrail)
{
    painter.WarpPointer(150, 80);
    ASSERT_EQ(dxgi.Capture(&buffer, rect, true), GrabResult::NewFrame);
    const std::vector<uint8_t> withCursorThere = buffer.pixels;
    // The pointer moves over the still screen and a window changes far from both places.
    for (const auto& to : {std::pair{600, 400}, std::pair{1019, 519}, std::pair{5, 5}}) {
        SCOPED_TRACE(testing::Message() << "pointer at " << to.first << "," << to.second);
        painter.WarpPointer(to.first, to.second);
        ASSERT_TRUE(Delivered(dxgi.Capture(&buffer, rect, true)));
        ASSERT_TRUE(Delivered(ExpectMatchesAFreshPicture(true)));
    }
    EXPECT_FALSE(buffer.pixels == withCursorThere);
    painter.Fill(window, 0x00ffff);
    painter.WarpPointer(160, 90);
    ASSERT_TRUE(Delivered(dxgi.Capture(&buffer, rect, true)));
    EXPECT_TRUE(Delivered(ExpectMatchesAFreshPicture(true)));
}

TEST_F(ScreenDuplication, ReportsAScreenChangeAsAccessLostAndGoesOn)
{
    ASSERT_EQ(dxgi.Capture(&buffer, rect, false), GrabResult::NewFrame);
    // A new physical size is a screen change for RandR clients; the pixels stay.
    ASSERT_EQ(std::system("xrandr --fbmm 1000x280 >/dev/null 2>&1"), 0);
    // Starting as TimedOut lets the loop run. The notice of the change may take a while to arrive,
    // so up to 50 grabs are made, and the first result that is not a time-out ends the loop.
    GrabResult result = GrabResult::TimedOut;
    for (int i = 0; i < 50 && result == GrabResult::TimedOut; ++i)
        result = dxgi.Capture(&buffer, rect, false);
    EXPECT_EQ(result, GrabResult::AccessLost);
    // Prepared again: the next grab delivers the whole picture.
    GrabBuffer fresh;
    ASSERT_EQ(dxgi.Capture(&fresh, rect, false), GrabResult::NewFrame);
    EXPECT_EQ(PixelAt(fresh.Data(), fresh.bytesPerRow, 150, 80), 0x336699u);
}

// Duplication needs a monitor whose corner is the rectangle's corner, and none starts at (100,
// 100). The capturer then stays unready, and grabs answer Error with or without the cursor.
TEST_F(ScreenGrab, DuplicationWithoutAMonitorAtTheCornerFailsEveryGrab)
{
    DxgiDuplicationCapturer dxgi;
    const RECT rect{100, 100, 600, 600};
    dxgi.Init(rect);
    EXPECT_FALSE(dxgi.Ready());
    GrabBuffer buffer;
    EXPECT_EQ(dxgi.Capture(&buffer, rect, false), GrabResult::Error);
    EXPECT_EQ(dxgi.Capture(&buffer, rect, true), GrabResult::Error);
}

namespace {

// The view's pixels, packed, without the fourth byte (the image leaves it undefined).
std::vector<uint32_t> ViewColours(const GrabView& view)
{
    // Rows are found through bytesPerRow but stored without gaps, so pictures with different row
    // padding can be compared directly.
    std::vector<uint32_t> colours(static_cast<size_t>(view.width) * view.height);
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x)
            colours[static_cast<size_t>(y) * view.width + x] = PixelAt(view.data, view.bytesPerRow, x, y) & 0xffffff;
    return colours;
}

std::vector<uint32_t> BufferColours(const GrabBuffer& buffer)
{
    // Wraps the buffer in a view without copying its pixels, so both kinds of picture are read by
    // the same code.
    return ViewColours(GrabView{buffer.Data(), buffer.width, buffer.height, buffer.bytesPerRow});
}

} // namespace

TEST_F(ScreenDuplication, ViewIsTheImageWithTheCursorWhereItIsAndNoTraceWhereItWas)
{
    painter.WarpPointer(150, 80);
    GrabView view;
    GrabBuffer fallback, copy, plain;
    // The first call after preparing may go through the copy; from then on the view is the image.
    ASSERT_TRUE(Delivered(dxgi.CaptureView(&view, rect, true, &fallback)));
    ASSERT_TRUE(Delivered(dxgi.CaptureView(&view, rect, true, &fallback)));
    ASSERT_NE(view.data, nullptr);
    EXPECT_NE(view.data, fallback.Data());
    EXPECT_GE(view.bytesPerRow, 1920 * 4);
    ASSERT_EQ(view.width, 1920);
    ASSERT_EQ(view.height, 1080);
    const std::vector<uint32_t> first = ViewColours(view);
    // The copying grab draws the cursor into its own buffer from the same screen: the same picture.
    ASSERT_TRUE(Delivered(dxgi.Capture(&copy, rect, true)));
    EXPECT_TRUE(first == BufferColours(copy));
    ASSERT_TRUE(Delivered(dxgi.Capture(&plain, rect, false)));
    EXPECT_FALSE(first == BufferColours(plain)) << "no cursor in the view";

    for (const auto& to : {std::pair{600, 400}, std::pair{1019, 519}, std::pair{150, 82}}) {
        SCOPED_TRACE(testing::Message() << "pointer at " << to.first << "," << to.second);
        painter.WarpPointer(to.first, to.second);
        ASSERT_TRUE(Delivered(dxgi.CaptureView(&view, rect, true, &fallback)));
        // Converted as the producer does it.
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = view.width;
        frame->height = view.height;
        ASSERT_GE(av_frame_get_buffer(frame, 32), 0);
        FrameConverter converter;
        ASSERT_TRUE(converter.Convert(view.data, view.width, view.height, view.bytesPerRow, frame));
        const std::vector<uint32_t> moved = ViewColours(view);
        ASSERT_TRUE(Delivered(dxgi.Capture(&copy, rect, true)));
        EXPECT_TRUE(moved == BufferColours(copy));
        ASSERT_TRUE(Delivered(dxgi.Capture(&plain, rect, false)));
        FrameConverter plainConverter;
        AVFrame* plainFrame = av_frame_clone(frame);
        ASSERT_GE(av_frame_make_writable(plainFrame), 0);
        ASSERT_TRUE(plainConverter.Convert(plain.Data(), plain.width, plain.height, plain.bytesPerRow, plainFrame));
        // The luma differs from the plain screen's only in the cursor's box at the pointer.
        int differing = 0, outside = 0;
        for (int y = 0; y < frame->height; ++y)
            for (int x = 0; x < frame->width; ++x) {
                if (frame->data[0][y * frame->linesize[0] + x] == plainFrame->data[0][y * plainFrame->linesize[0] + x])
                    continue;
                ++differing;
                outside += std::abs(x - to.first) > 64 || std::abs(y - to.second) > 64;
            }
        EXPECT_GT(differing, 0);
        EXPECT_EQ(outside, 0);
        av_frame_free(&plainFrame);
        av_frame_free(&frame);
    }
}
