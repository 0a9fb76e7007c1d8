// Reverse control through the engine: the receiver emulator's touch packets drive the pointer
// of the test's Xvfb only while a screen is shared. A binary of its own: the capture's shared
// memory may land where the mirror-back renderer's was, which the thread sanitizer cannot tell.
#include "RelayFixture.h"

namespace {

// The receiver's touches drive the pointer only while this PC shares a screen.
TEST_F(MirrorbackRelay, ReverseControlOnlyDuringAScreenShare)
{
    auto touch = emulator.touchBack().connection(0);
    ASSERT_TRUE(touch);
    Display* d = painter.Get();
    auto pointer = [&] {
        Window root = 0, child = 0;
        int x = -1, y = -1, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask);
        return std::pair { x, y };
    };
    // Each tap is two packets; the next state change waits until the session has handled them.
    auto tap = [&](uint16_t x, uint16_t y) {
        const int before = g_clicks;
        touch->send(kestro::emu::TouchPacketBytes({ { 1, 0, x, y } }));
        touch->send(kestro::emu::TouchPacketBytes({ { 4, 0, x, y } }));
        EXPECT_TRUE(Eventually([&] { return g_clicks >= before + 2; }));
    };
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 7, 7);
    XSync(d, False);

    // Connected, not sharing; bad packets on the way: a count larger than the points, none.
    tap(4096, 4096);
    kestro::emu::TouchPacketOptions lying;
    lying.count = 8;
    touch->send(kestro::emu::TouchPacketBytes({ { 1, 0, 100, 100 } }, lying));
    kestro::emu::TouchPacketOptions none;
    none.count = 0;
    touch->send(kestro::emu::TouchPacketBytes({}, none));
    tap(4096, 4096);
    EXPECT_EQ(pointer(), (std::pair { 7, 7 }));

    // Sharing the primary screen: taps land.
    control.setAnswer(1, ControlAnswer::respond(1, { 30, 5, 60, 0 }));
    control.setAnswer(2, ControlAnswer::respond(1));
    StartShareScreen(RIVECAST_SHARE_PRIMARY, 0, -1, -1, 60, -1, -1);
    ASSERT_TRUE(g_events.WaitFor("3 10.213.0.2 1 0"));
    RECT primary;
    ScreenRectViaVirtualScreen(0, &primary);
    tap(0, 0);
    const std::pair origin { static_cast<int>(primary.left), static_cast<int>(primary.top) };
    EXPECT_TRUE(Eventually([&] { return pointer() == origin; }));
    tap(4096, 4096);
    const std::pair centre { static_cast<int>(primary.left + RectWidth(primary) / 2),
                             static_cast<int>(primary.top + RectHeight(primary) / 2) };
    EXPECT_TRUE(Eventually([&] { return pointer() == centre; }));

    // Stopped: nothing moves any more.
    StopShareScreen();
    ASSERT_TRUE(g_events.WaitFor("4 10.213.0.2 1"));
    ASSERT_TRUE(Eventually([&] { return !(GetClientStatus() & RIVECAST_STATUS_SHARING); }));
    tap(8191, 8191);
    tap(0, 0);
    XSync(d, False);
    EXPECT_EQ(pointer(), centre);

    // A window share never lets the receiver drive the pointer.
    WindowsMirror* mirror = session->EnsureMirror();
    mirror->SetShareType(RIVECAST_SHARE_WINDOW);
    session->ModifyStatus(RIVECAST_STATUS_SHARING, true);
    tap(0, 0);
    session->ModifyStatus(RIVECAST_STATUS_SHARING, false);
    mirror->SetShareType(RIVECAST_SHARE_PRIMARY);
    XSync(d, False);
    EXPECT_EQ(pointer(), centre);
}

// An extended share maps the receiver's touches onto the extended screen, beside the primary.
TEST_F(MirrorbackRelay, ExtendedShareTouchesLandOnTheExtendedScreen)
{
    auto touch = emulator.touchBack().connection(0);
    ASSERT_TRUE(touch);
    ASSERT_TRUE(painter.SetPrimaryMonitor(1920, 1080));
    ASSERT_TRUE(kestro::platform::SetMonitor("KESTRO-EXTENDED", { 1920, 0, 1280, 720 }, 340, 190));
    Display* d = painter.Get();
    auto pointer = [&] {
        Window root = 0, child = 0;
        int x = -1, y = -1, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask);
        return std::pair { x, y };
    };
    auto tap = [&](uint16_t x, uint16_t y) {
        const int before = g_clicks;
        touch->send(kestro::emu::TouchPacketBytes({ { 1, 0, x, y } }));
        touch->send(kestro::emu::TouchPacketBytes({ { 4, 0, x, y } }));
        EXPECT_TRUE(Eventually([&] { return g_clicks >= before + 2; }));
    };
    // The sharing state of an extended share, without its virtual monitor.
    WindowsMirror* mirror = session->EnsureMirror();
    mirror->SetShareType(RIVECAST_SHARE_EXTENDED);
    session->ModifyStatus(RIVECAST_STATUS_SHARING, true);
    tap(0, 0);
    EXPECT_TRUE(Eventually([&] { return pointer() == std::pair { 1920, 0 }; })) << pointer().first;
    tap(4096, 4096);
    EXPECT_TRUE(Eventually([&] { return pointer() == std::pair { 1920 + 640, 360 }; })) << pointer().first;
    session->ModifyStatus(RIVECAST_STATUS_SHARING, false);
    mirror->SetShareType(RIVECAST_SHARE_PRIMARY);
    kestro::platform::DeleteMonitor("KESTRO-EXTENDED");
    painter.RestoreMonitors();
}

} // namespace
