/*
 * Drives the engine's one virtual screen through Start and Stop against a driver that works,
 * refuses, shows nothing or is absent, and checks what each leaves behind. The outcome is read
 * from three sides: the requests the driver recorded, the calls the fake topology recorded, and
 * the monitors the X server reports through ScreenRect. Where no device can be used, Start must
 * ask for the extend topology instead. Stop must undo just what Start did, and a repeated Stop
 * must add nothing.
 */
#include "VirtualScreenFixture.h"

#include "TestPainter.h"
#include "capture/GdiCapturer.h"
#include "display/DisplayMonitors.h"

using namespace virtualscreentest;

TEST_F(VirtualExtendedScreen, StopBeforeAnyStartCallsNothing)
{
    WindowsVirtualScreen* screen = WindowsVirtualScreen::Instance();
    ASSERT_NE(screen, nullptr);
    // The flag is set with nothing started, to show that Stop clears it even when there is no
    // monitor to take out.
    screen->SetStartedByEngine(true);
    screen->Stop();
    screen->Stop();
    EXPECT_FALSE(screen->StartedByEngine());
    EXPECT_TRUE(fake->Calls().empty());
}

TEST_F(VirtualExtendedScreen, PlugsAVirtualMonitorInBesideThePrimaryAndOutAtStop)
{
    StartDriver();
    kestro::test::TestPainter painter;
    // The painted block covers x 1960 to 2059 and y 30 to 89, which lies wholly on the monitor
    // expected at x 1920.
    painter.Show(1920 + 40, 30, 100, 60, 0x2288cc);

    WindowsVirtualScreen* screen = WindowsVirtualScreen::Instance();
    screen->Start(0);
    const auto requests = driver->Requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].code, vdd::kPlugInMonitor);
    ASSERT_EQ(requests[0].input.size(), 256u);
    EXPECT_EQ(requests[0].input[8], 0x1E);
    EXPECT_EQ(requests[0].input[54], 0x02);
    EXPECT_EQ(requests[0].input[127], 0xDD);

    RECT rect{};
    // ScreenRect gives 2 while there is a second monitor and 1 without it; index 1 asks for the
    // second one's rectangle.
    EXPECT_EQ(ScreenRect(1, &rect), 2);
    EXPECT_EQ(rect, (RECT{1920, 0, 3840, 1080}));
    EXPECT_EQ(screen->ChosenIndex(), 1);
    EXPECT_EQ(screen->ChosenRect(), rect);

    // A grab of the extended screen sees what is shown on the virtual monitor.
    GdiCapturer gdi;
    ASSERT_TRUE(gdi.InitForScreen(rect));
    GrabBuffer buffer;
    int bytes = 0;
    ASSERT_TRUE(gdi.Grab(&buffer, &bytes, rect, false));
    // Grab coordinates start at the rectangle's corner: 60, 50 is 1980, 50 on the desktop, inside
    // the painted block.
    EXPECT_EQ(kestro::test::PixelAt(buffer.Data(), buffer.bytesPerRow, 60, 50), 0x2288ccu);

    screen->Stop();
    EXPECT_EQ(ScreenRect(1, &rect), 1);
    // The count is kept rather than fixed at one, since one Stop may send several plug-outs; what
    // matters is that the second Stop adds none.
    const size_t plugOuts = CountCode(driver->Requests(), vdd::kPlugOutMonitor);
    EXPECT_GE(plugOuts, 1u);
    screen->Stop();
    EXPECT_EQ(CountCode(driver->Requests(), vdd::kPlugOutMonitor), plugOuts);
}

TEST_F(VirtualExtendedScreen, DriverAbsentOrRefusingGivesNoSecondDisplay)
{
    // Absent: no device, the extend topology is asked for instead.
    WindowsVirtualScreen::Instance()->Start(0);
    EXPECT_EQ(fake->Calls(), (std::vector<std::string>{"extend"}));
    EXPECT_EQ(WindowsVirtualScreen::Instance()->ChosenIndex(), 0);
    WindowsVirtualScreen::Instance()->Stop();

    // Refusing: a device exists, the plug-in fails and nothing shows.
    DisplayDriver::Knobs knobs;
    knobs.refusePlugIn = true;
    StartDriver(knobs);
    WindowsVirtualScreen::Instance()->Start(0);
    // Exactly one request: Start does not repeat a plug-in that was refused.
    EXPECT_EQ(CountCode(driver->Requests(), vdd::kPlugInMonitor), 1u);
    RECT rect{};
    EXPECT_EQ(ScreenRect(1, &rect), 1);
    EXPECT_EQ(WindowsVirtualScreen::Instance()->ChosenIndex(), 0);
}

TEST_F(VirtualExtendedScreen, Windows7NeverOpensTheDevice)
{
    // The driver runs here, so an empty request list comes from the version 6.1 set below and not
    // from a missing device.
    StartDriver();
    OverrideVersionProfile({6, 1, 7601, 0});
    WindowsVirtualScreen::Instance()->Start(0);
    EXPECT_TRUE(driver->Requests().empty());
    EXPECT_EQ(fake->Calls(), (std::vector<std::string>{"extend"}));
    RECT rect{};
    EXPECT_EQ(ScreenRect(1, &rect), 1);
}

TEST_F(VirtualExtendedScreen, MonitorThatNeverShowsIsReportedAndUnplugged)
{
    DisplayDriver::Knobs knobs;
    // The plug-in itself succeeds, so Stop still owes the driver a plug-out although no display
    // was ever chosen.
    knobs.showMonitors = false;
    StartDriver(knobs);
    WindowsVirtualScreen::Instance()->Start(0);
    EXPECT_EQ(WindowsVirtualScreen::Instance()->ChosenIndex(), 0);
    WindowsVirtualScreen::Instance()->Stop();
    EXPECT_GE(CountCode(driver->Requests(), vdd::kPlugOutMonitor), 1u);
}

TEST_F(VirtualExtendedScreen, ExtendWithoutADeviceSizesOnlyTheDisplayItTurnedOnAndStopUndoesIt)
{
    // This fake has a second display to turn on, so the extend call succeeds. The engine then sets
    // it to 1366x768, which puts its right edge at 1920 + 1366 = 3286.
    auto withSecond = std::make_shared<FakeDisplayTopology>(true, DisplayArea{1920, 0, 1920, 1080});
    SetDisplayTopology(withSecond);
    WindowsVirtualScreen* screen = WindowsVirtualScreen::Instance();
    screen->Start(0);
    EXPECT_EQ(withSecond->Calls(), (std::vector<std::string>{"extend", "source-size 1366x768"}));
    EXPECT_EQ(screen->ChosenIndex(), 1);
    EXPECT_EQ(screen->ChosenRect(), (RECT{1920, 0, 1920 + 1366, 768}));
    RECT rect{};
    EXPECT_EQ(ScreenRect(1, &rect), 2);
    screen->Stop();
    EXPECT_EQ(withSecond->Calls(), (std::vector<std::string>{"extend", "source-size 1366x768", "internal"}));
    EXPECT_EQ(ScreenRect(1, &rect), 1);

    // A second display the user has already extended to is left as it is, also at stop.
    ASSERT_TRUE(SetMonitor("USER-2", {1920, 0, 1920, 1080}, 508, 286));
    // A fresh fake starts with no calls, so the empty list at the end covers both Start and Stop.
    auto userExtended = std::make_shared<FakeDisplayTopology>();
    SetDisplayTopology(userExtended);
    screen->Start(0);
    EXPECT_EQ(screen->ChosenIndex(), 1);
    EXPECT_EQ(screen->ChosenRect(), (RECT{1920, 0, 3840, 1080}));
    screen->Stop();
    EXPECT_TRUE(userExtended->Calls().empty());
    EXPECT_EQ(ScreenRect(1, &rect), 2);
}

TEST_F(VirtualExtendedScreen, RefusedPlugOutStillDestroysTheDevice)
{
    DisplayDriver::Knobs knobs;
    knobs.refusePlugOut = true;
    StartDriver(knobs);
    WindowsVirtualScreen* screen = WindowsVirtualScreen::Instance();
    screen->Start(0);
    ASSERT_EQ(screen->ChosenIndex(), 1);
    screen->Stop();
    // Stop's own plug-out, then the one of destroying the device.
    EXPECT_EQ(CountCode(driver->Requests(), vdd::kPlugOutMonitor), 2u);
    screen->Stop();
    EXPECT_EQ(CountCode(driver->Requests(), vdd::kPlugOutMonitor), 2u);
}
