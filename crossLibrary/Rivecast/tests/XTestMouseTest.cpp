/*
 * Drives the mouse action with made-up touches and checks what a real X server does with them.
 * Touches go from the fixture through WindowsMouseAction to an injector on its own X connection,
 * while the probe connection reads back button events and the pointer. Nothing orders the two
 * connections, so results are polled for up to 20 seconds. The fixture first defines a primary
 * monitor away from the screen's origin and covers it with a window, so a position computed
 * without that offset fails. Time is a plain counter that the tests advance by hand.
 */
#include <gtest/gtest.h>

#include "TestPainter.h"
#include "mouse/WindowsMouseAction.h"
#include "mouse/XTestMouseInjector.h"
#include "x11/X11Connection.h"

#include <X11/extensions/Xrandr.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using kestro::test::TestPainter;
using Clock = std::chrono::steady_clock;

constexpr int kPrimaryX = 1920, kPrimaryWidth = 1280, kPrimaryHeight = 720;
const char kMonitor[] = "KESTRO-XTEST";

// A primary monitor that does not start at the screen's origin.
void SetOffsetPrimary(Display* d, bool on)
{
    const Window root = DefaultRootWindow(d);
    // Deleted on both paths: switching on starts without a monitor of this name, and switching off
    // needs nothing more.
    XRRDeleteMonitor(d, root, XInternAtom(d, kMonitor, False));
    XSync(d, False);
    if (!on)
        return;
    XRRScreenResources* resources = XRRGetScreenResources(d, root);
    ASSERT_TRUE(resources && resources->noutput > 0);
    XRRMonitorInfo* monitor = XRRAllocateMonitor(d, 1);
    monitor->name = XInternAtom(d, kMonitor, False);
    monitor->primary = True;
    monitor->x = kPrimaryX;
    monitor->y = 0;
    monitor->width = kPrimaryWidth;
    monitor->height = kPrimaryHeight;
    monitor->mwidth = 340;
    monitor->mheight = 190;
    // The monitor was allocated with room for one output, and the assertion above has made sure
    // that the server has one to give.
    monitor->outputs[0] = resources->outputs[0];
    XRRSetMonitor(d, root, monitor);
    XFree(monitor);
    XRRFreeScreenResources(resources);
    // Waits until the server has handled the request, so that other connections see the new
    // monitor from here on.
    XSync(d, False);
}

struct ButtonEvent {
    bool press;
    unsigned int button;
    int x, y;
};

class XTestMouse : public ::testing::Test {
protected:
    void SetUp() override
    {
        kestro::platform::InitializeX11();
        ASSERT_TRUE(painter.Ok() && probe.Get());
        SetOffsetPrimary(painter.Get(), true);
        // The probe covers the primary monitor and listens for the buttons.
        window = painter.Show(kPrimaryX, 0, kPrimaryWidth, kPrimaryHeight, 0x202020);
        // The window was made on the painter's connection, but events go to the client that
        // selects them, here the probe. The sync that follows puts the selection in force before
        // any touch is injected.
        XSelectInput(probe.Get(), window, ButtonPressMask | ButtonReleaseMask);
        XSync(probe.Get(), False);
        action = std::make_unique<WindowsMouseAction>(std::make_unique<XTestMouseInjector>(), [this] { return nowMs; });
        action->SetEnable(true);
    }
    void TearDown() override
    {
        // TearDown also runs after a fatal failure in SetUp, when there may be no usable display
        // to restore.
        if (painter.Ok())
            SetOffsetPrimary(painter.Get(), false);
    }
    // As the tests use them, the fields are 0 for down, 1 for a move or 2 for up, then the finger,
    // then x and y in a 1920x1080 touch space.
    void Touch(std::vector<_KestroTouchEvent> events)
    {
        action->Apply(target, 0, static_cast<int>(events.size()), events.data());
    }
    // The button events that arrive until none has come for a while (at least count of them).
    std::vector<ButtonEvent> Buttons(size_t count)
    {
        std::vector<ButtonEvent> out;
        Display* d = probe.Get();
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < end) {
            while (XPending(d)) {
                XEvent event;
                XNextEvent(d, &event);
                if (event.type == ButtonPress || event.type == ButtonRelease)
                    out.push_back({ event.type == ButtonPress, event.xbutton.button, event.xbutton.x_root,
                                    event.xbutton.y_root });
            }
            // Checked only once the queue is drained, so extra events that came along with the
            // last wanted one are returned too. With too few events the loop runs to its deadline
            // and returns a short list.
            if (out.size() >= count)
                break;
            // XPending has just emptied Xlib's own queue, so waiting on the socket overlooks
            // nothing already read. The 50 ms limit lets the deadline be checked again.
            pollfd fd { ConnectionNumber(d), POLLIN, 0 };
            poll(&fd, 1, 50);
        }
        return out;
    }
    // The injector's connection is not ours: its requests may still be on their way.
    bool PointerAt(int x, int y)
    {
        int px = -1, py = -1;
        const auto end = Clock::now() + std::chrono::seconds(20);
        do {
            Window root = 0, child = 0;
            int wx = 0, wy = 0;
            unsigned int mask = 0;
            XQueryPointer(probe.Get(), DefaultRootWindow(probe.Get()), &root, &child, &px, &py, &wx, &wy, &mask);
            if (px == x && py == y)
                return true;
            poll(nullptr, 0, 5);
        } while (Clock::now() < end);
        // Reached only at the deadline. These expectations record the failure with the last
        // position seen, so callers can ignore the return value.
        EXPECT_EQ(px, x);
        EXPECT_EQ(py, y);
        return false;
    }

    TestPainter painter;
    kestro::platform::X11Connection probe;
    Window window = 0;
    // A primary-screen share: positions from the primary's own origin.
    TouchTarget target { 1, kPrimaryWidth, kPrimaryHeight, { kPrimaryX, 0, kPrimaryX + kPrimaryWidth, kPrimaryHeight } };
    int64_t nowMs = 1000;
    // Declared after nowMs and therefore destroyed before it, because the action's clock reads
    // that field.
    std::unique_ptr<WindowsMouseAction> action;
};

TEST_F(XTestMouse, TapPutsThePointerOnThePrimaryAndClicksTheLeftButton)
{
    Touch({ { 0, 0, 960, 540 } });
    Touch({ { 2, 0, 960, 540 } });
    const std::vector<ButtonEvent> events = Buttons(2);
    ASSERT_EQ(events.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(events[i].press, i == 0);
        EXPECT_EQ(events[i].button, 1u);
        // Half of the 1920 wide touch space is half of the 1280 wide monitor, 640, and 540 of 1080
        // becomes 360 of 720. The monitor's left edge is then added to x.
        EXPECT_EQ(events[i].x, kPrimaryX + 640);
        EXPECT_EQ(events[i].y, 360);
    }
    PointerAt(kPrimaryX + 640, 360);
    // The last pixel of the touch space is the primary's last pixel.
    Touch({ { 1, 0, 1919, 1079 } });
    // 1919 * 1280 / 1920 is 1279.3 and 1079 * 720 / 1080 is 719.3, which must land on 1279 and
    // 719.
    PointerAt(kPrimaryX + kPrimaryWidth - 1, kPrimaryHeight - 1);
}

TEST_F(XTestMouse, LongPressGivesOneRightClick)
{
    Touch({ { 0, 0, 480, 270 } });
    nowMs += 700;
    Touch({ { 1, 0, 480, 270 } });
    // A second wait of the same length shows that a finger still held does not click again.
    nowMs += 700;
    Touch({ { 1, 0, 480, 270 } });
    Touch({ { 2, 0, 480, 270 } });
    const std::vector<ButtonEvent> events = Buttons(4);
    std::vector<std::pair<bool, unsigned int>> seen;
    for (const ButtonEvent& e : events)
        seen.emplace_back(e.press, e.button);
    // The left button goes down with the finger and up with it, so the right click falls between
    // the two.
    EXPECT_EQ(seen, (std::vector<std::pair<bool, unsigned int>> { { true, 1 }, { true, 3 }, { false, 3 }, { false, 1 } }));
}

TEST_F(XTestMouse, TwoFingerMovesGiveWheelClicks)
{
    Touch({ { 0, 0, 960, 540 }, { 0, 1, 1000, 540 } });
    // Down the screen by 130 then 110 receiver pixels: two notches away from the user.
    nowMs += 40;
    Touch({ { 1, 0, 960, 670 }, { 1, 1, 1000, 670 } });
    nowMs += 40;
    Touch({ { 1, 0, 960, 780 }, { 1, 1, 1000, 780 } });
    // Left by 125: one notch right.
    nowMs += 40;
    Touch({ { 1, 0, 835, 780 }, { 1, 1, 875, 780 } });
    const std::vector<ButtonEvent> events = Buttons(6);
    std::vector<std::pair<bool, unsigned int>> seen;
    for (const ButtonEvent& e : events)
        seen.emplace_back(e.press, e.button);
    // X reports the wheel as buttons: 4 is up and 7 is right. Each notch is a press and a release,
    // so three notches make six events.
    EXPECT_EQ(seen, (std::vector<std::pair<bool, unsigned int>> {
                        { true, 4 }, { false, 4 }, { true, 4 }, { false, 4 }, { true, 7 }, { false, 7 } }));
}

TEST_F(XTestMouse, DisabledControlMovesNothing)
{
    XWarpPointer(probe.Get(), None, DefaultRootWindow(probe.Get()), 0, 0, 0, 0, 5, 5);
    XSync(probe.Get(), False);
    action->SetEnable(false);
    Touch({ { 0, 0, 960, 540 } });
    Touch({ { 2, 0, 960, 540 } });
    PointerAt(5, 5);
    // The first button events to arrive are those of the tap made once enabled.
    action->SetEnable(true);
    // The corner differs from the disabled tap's position, so an event that got through earlier
    // would show here as x 2560 instead of 1920.
    Touch({ { 0, 0, 0, 0 } });
    Touch({ { 2, 0, 0, 0 } });
    const std::vector<ButtonEvent> events = Buttons(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].x, kPrimaryX);
    EXPECT_EQ(events[0].y, 0);
}

} // namespace
