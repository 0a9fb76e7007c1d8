// The extended screen through the program a person starts, on a real X server (Xorg with the
// dummy driver, one 1920x1080 output): connected by address to the emulated receiver, the
// share-target menu's extended screen is shared from the main window; the screen grows for the
// virtual monitor, a window placed there shows at the receiver, and the stop gives the screen back.
#include "ControlReceiver.h"
#include "DiscoveryReceiver.h"
#include "ProgramHarness.h"
#include "QtTestSupport.h"
#include "ReceiverEmulator.h"
#include "VideoReceiver.h"

#include <QTest>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include <unistd.h>

#include <functional>
#include <string>

// Xlib last: its macros clash with Qt's names.
#include "TestPainter.h"
#include "driver/DisplayDriver.h"

namespace {

using namespace kestro::test;
using namespace std::chrono_literals;

constexpr uint8_t kStartShare = 1;
constexpr uint8_t kStopShare = 2;
constexpr uint32_t kYellow = 0xe0e020;
const QColor kButtonBlue(0x16, 0x77, 0xff);

// Clicks where a person would, waits until the window's picture changes and then holds still
// (a pressed button shows before the next page does).
bool ClickAndSeeChange(const QRect& window, QPoint at)
{
    const QImage before = GrabScreen(window);
    if (!Click(window.topLeft() + at) || !WaitUntil([&] { return GrabScreen(window) != before; }, 20000))
        return false;
    QImage last = GrabScreen(window);
    return WaitUntil([&] {
        QTest::qWait(150);
        const QImage now = GrabScreen(window);
        const bool still = now == last;
        last = now;
        return still;
    }, 20000);
}

// Clicks again while the program holds clicks back (a start within 3 s of the last one), until done.
bool ClickUntil(QPoint at, const std::function<bool()>& done)
{
    return WaitUntil([&] { return (Click(at) && WaitUntil(done, 2000)) || done(); }, 30000);
}

class ExtendedScreenProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(emu.ok());
        ASSERT_TRUE(discovery.ok());
        discovery.answer("Room 9", "3.2.1");
        receiver.setAnswer(kStartShare, kestro::emu::ControlAnswer::respond(1, {30, 5, 60, 0}));
        receiver.setAnswer(kStopShare, kestro::emu::ControlAnswer::respond(1));
        ASSERT_TRUE(painter.Ok());
        ASSERT_EQ(GrabScreen().size(), QSize(1920, 1080));
    }

    // Starts the program, connects by address as a person does, picks the share-target menu's
    // extended screen and clicks Share Screen until the receiver is asked.
    void ShareTheExtendedScreen()
    {
        ASSERT_TRUE(program.Start());
        const ScreenWindow window = WaitForWindow(QStringLiteral("Kestro"));
        ASSERT_NE(window.id, 0u);
        area = window.geometry;
        ASSERT_TRUE(WaitForColourOnScreen(area, kButtonBlue, 5000)) << "the Connect button";
        // Search Devices (its page has no Connect button), then IP Connect (whose page has one),
        // the address typed box by box, and Connect.
        const QRect connectButton(area.topLeft() + QPoint(293, 452), QSize(260, 60));
        const auto blueButton = [&] { return FindColour(GrabScreen(connectButton), kButtonBlue, 24).pixels > 5000; };
        // The list may connect to the one receiver it finds before a slow test goes on.
        const auto connected = [&] { return receiver.connectionCount() > 0; };
        ASSERT_TRUE(Click(area.topLeft() + QPoint(423, 566)));
        ASSERT_TRUE(WaitUntil([&] { return connected() || !blueButton(); }, 20000)) << "the device list";
        if (!connected()) {
            ASSERT_TRUE(Click(area.topLeft() + QPoint(535, 198)));
            ASSERT_TRUE(WaitUntil([&] { return connected() || blueButton(); }, 20000)) << "the address page";
        }
        if (!connected()) {
            ASSERT_TRUE(TypeText(QStringLiteral("010213000002")));
            ASSERT_TRUE(Click(area.topLeft() + QPoint(423, 482)));
        }
        ASSERT_TRUE(receiver.waitForConnections(1, 30s));
        // The connected page: the share target reads "Primary Screen"; its menu offers the extended one.
        ASSERT_TRUE(WaitForColourOnScreen(QRect(area.topLeft() + QPoint(207, 489), QSize(432, 52)),
                                          kButtonBlue, 10000))
            << "the Share Screen button";
        ASSERT_TRUE(ClickAndSeeChange(area, {270, 373}));
        ASSERT_TRUE(ClickAndSeeChange(area, {293, 467}));
        ASSERT_TRUE(ClickUntil(area.topLeft() + QPoint(423, 515), [&] { return !receiver.requests(kStartShare).empty(); }))
            << "Share Screen asks the receiver";
    }

    kestro::emu::ReceiverEmulator emu;
    kestro::emu::ControlReceiver receiver{emu.control()};
    kestro::emu::VideoReceiver video{emu.video()};
    kestro::emu::DiscoveryReceiver discovery;
    TestPainter painter;
    ProgramRun program;
    QRect area;
};

TEST_F(ExtendedScreenProgram, ShareTargetMenusExtendedScreenShowsAWindowOnTheNewMonitor)
{
    ASSERT_NO_FATAL_FAILURE(ShareTheExtendedScreen());
    // The screen grows for the virtual monitor right of the output, and its picture is shared.
    ASSERT_TRUE(WaitUntil([] { return GrabScreen().size() == QSize(3840, 1080); }, 30000)) << "the screen grows";
    ASSERT_TRUE(video.waitForPictures(1, 30s));
    const Window placed = painter.Show(1920 + 600, 400, 400, 300, kYellow);
    ASSERT_NE(placed, 0u);
    kestro::emu::DecodedPicture picture;
    EXPECT_TRUE(WaitUntil([&] {
        picture = video.lastPicture();
        return picture.width == 1920 && kestro::emu::ColoursClose(picture.Rgb(800, 550), kYellow, 24);
    }, 30000)) << picture.width << "x" << picture.height << " " << std::hex << (picture.width ? picture.Rgb(800, 550) : 0);
    EXPECT_EQ(ViewableWindows(QStringLiteral("Extend Screen")), 0) << "no word of a fallback";

    // Stop Share, where Share Screen was: the monitor goes and the screen is as large as before.
    ASSERT_TRUE(Click(area.topLeft() + QPoint(423, 515)));
    ASSERT_TRUE(receiver.waitForRequests(kStopShare, 1, 30s));
    EXPECT_TRUE(WaitUntil([] { return GrabScreen().size() == QSize(1920, 1080); }, 30000)) << "the size given back";
}

TEST_F(ExtendedScreenProgram, DriverRefusingSharesThePrimaryAndTheWindowSaysSoOnce)
{
    // The driver refuses every plug-in; the program's Virtmon finds it at the device path given.
    const std::string device = (QDir::tempPath() + QStringLiteral("/kestro-refusing-%1.sock")
                                                       .arg(QCoreApplication::applicationPid())).toStdString();
    kestro::platform::DisplayDriver refusing(device, "/kestro-refusing-" + std::to_string(getpid()));
    kestro::platform::DisplayDriver::Knobs knobs;
    knobs.refusePlugIn = true;
    refusing.SetKnobs(knobs);
    ASSERT_TRUE(refusing.Start());
    program.environment().insert(QStringLiteral("VIRTMON_DEVICE_PATH"), QString::fromStdString(device));
    const Window primary = painter.Show(0, 0, 1920, 1080, kYellow);
    ASSERT_NE(primary, 0u);

    ASSERT_NO_FATAL_FAILURE(ShareTheExtendedScreen());
    const ScreenWindow notice = WaitForWindow(QStringLiteral("Extend Screen"));
    EXPECT_NE(notice.id, 0u) << "the main window tells the user";
    // The primary screen (all yellow here) reaches the receiver; the screen keeps its size.
    kestro::emu::DecodedPicture picture;
    EXPECT_TRUE(WaitUntil([&] {
        picture = video.lastPicture();
        return picture.width == 1920 && kestro::emu::ColoursClose(picture.Rgb(200, 200), kYellow, 24);
    }, 30000)) << picture.width << "x" << picture.height << " " << std::hex << (picture.width ? picture.Rgb(200, 200) : 0);
    EXPECT_EQ(GrabScreen().size(), QSize(1920, 1080));
    EXPECT_EQ(ViewableWindows(QStringLiteral("Extend Screen")), 1) << "said once";
    size_t plugIns = 0;
    for (const auto& request : refusing.Requests())
        plugIns += request.code == 0x222404; // plug in one monitor
    EXPECT_GE(plugIns, 1u) << "the driver was asked";
}

} // namespace
