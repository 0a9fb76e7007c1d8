// Mirror-back in the built program against an emulated receiver: the window it opens, the
// receiver's picture in it, a press that reaches the receiver as a touch, closing that stops
// mirror-back and gives the main window back, and the program still ending on SIGTERM.
#include "ControlReceiver.h"
#include "DiscoveryReceiver.h"
#include "MediaReceiver.h"
#include "MirrorbackStream.h"
#include "ProgramHarness.h"
#include "QtTestSupport.h"
#include "ReceiverEmulator.h"
#include "TouchReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace {

using namespace kestro::test;
using namespace kestro::emu;
using namespace std::chrono_literals;

constexpr uint8_t kStartMirrorback = 130;
constexpr uint8_t kStopMirrorback = 131;
constexpr uint8_t kReceiverStartsMirrorback = 136;
constexpr uint8_t kSupportFlags = 100;
const QColor kButtonBlue(0x16, 0x77, 0xff);

// The connected page's round buttons (at least 200 x 50) in root coordinates, left to right: mirror-back first
// when the receiver offers it.
std::vector<QRect> ConnectedPageButtons(const ScreenWindow& main)
{
    std::vector<QRect> buttons;
    for (const QRect& area : FindColourAreas(GrabScreen(main.geometry), kButtonBlue, 5000)) {
        if (area.width() >= 195 && area.width() < 300 && std::abs(area.height() - 50) <= 6)
            buttons.push_back(area.translated(main.geometry.topLeft()));
    }
    std::sort(buttons.begin(), buttons.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
    return buttons;
}

// A receiver that offers mirror-back, and the built program connected to it by itself (the only
// receiver listed), on its connected page.
struct ProgramMirrorback : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(emu.ok());
        ASSERT_TRUE(discovery.ok());
        discovery.answer("Room 9", "3.2.1");
        // Support flags whose first byte offers mirror-back.
        control.setAnswer(kSupportFlags, ControlAnswer::respond(1, {0x9F, 0x03, 0x01, 0x01}));
        control.setAnswer(kStartMirrorback, ControlAnswer::respond(1));
        control.setAnswer(kStopMirrorback, ControlAnswer::respond(1));
        ASSERT_TRUE(program.Start());
        main = WaitForWindow(QStringLiteral("Kestro"));
        ASSERT_NE(main.id, 0u);
        ASSERT_TRUE(WaitUntil([&] {
            buttons = ConnectedPageButtons(main);
            return buttons.size() == 2;
        }, 60000)) << "the connected page with mirror-back and share";
    }
    // Clicks the mirror-back button; the window it opens (id 0 when none came).
    ScreenWindow OpenMirrorback()
    {
        if (!Click(buttons[0].center()))
            return {};
        return WaitForWindow(QStringLiteral("Mirror Back"));
    }

    ReceiverEmulator emu;
    ControlReceiver control{emu.control()};
    DiscoveryReceiver discovery;
    ProgramRun program;
    ScreenWindow main;
    std::vector<QRect> buttons;
};

TEST_F(ProgramMirrorback, TheReceiversScreenInItsWindowTouchesAndClose)
{
    const ScreenWindow mirror = OpenMirrorback();
    ASSERT_NE(mirror.id, 0u);
    // Three quarters of the 3840 x 1080 screen, centred (no window manager maximises it).
    EXPECT_EQ(mirror.geometry, QRect(480, 135, 2880, 810));
    EXPECT_TRUE(WindowStates(mirror.id).contains(QStringLiteral("_NET_WM_STATE_MODAL")));
    EXPECT_FALSE(WindowIconSize(mirror.id).isEmpty()) << "the window has its icon";
    const int area = mirror.geometry.width() * mirror.geometry.height();
    EXPECT_TRUE(WaitForColourOnScreen(mirror.geometry, Qt::red, area * 9 / 10)) << "red before the first picture";

    // The receiver's screen, green, streamed until the window shows it.
    ASSERT_TRUE(control.waitForRequests(kStartMirrorback, 1, 30s));
    ASSERT_TRUE(control.sendCommand(kReceiverStartsMirrorback));
    ASSERT_TRUE(emu.video().waitForConnections(1, 30s));
    MirrorbackStream stream(320, 240);
    ASSERT_TRUE(stream.ok());
    auto video = emu.video().connection(0);
    ASSERT_TRUE(video);
    uint32_t stamp = 1;
    EXPECT_TRUE(WaitUntil([&] {
        video->send(VideoFrameMessage(stream.encode(0x00ff00), stamp++));
        return FindColour(GrabScreen(mirror.geometry), QColor(0, 255, 0), 40).pixels >= area / 2;
    }, 60000)) << "the receiver's picture in the view";

    // A click a quarter into the view: a touch down and up there at the receiver, whose touch
    // space is 8192 wide and high.
    ASSERT_TRUE(emu.mirrorBackTouch().waitForConnections(1, 30s));
    std::vector<ReceivedTouchPacket> packets;
    ASSERT_TRUE(Click(mirror.geometry.topLeft() + QPoint(mirror.geometry.width() / 4, mirror.geometry.height() / 4)));
    ASSERT_TRUE(WaitUntil([&] {
        auto touch = emu.mirrorBackTouch().connection(0);
        packets.clear();
        return touch && ParseTouchPackets(touch->received(), packets) && packets.size() >= 2;
    }, 30000));
    ASSERT_EQ(packets.size(), 2u);
    ASSERT_EQ(packets[0].points.size(), 1u);
    ASSERT_EQ(packets[1].points.size(), 1u);
    constexpr uint8_t kDown = 7, kUp = 4;
    EXPECT_EQ(packets[0].points[0].action, kDown);
    EXPECT_EQ(packets[1].points[0].action, kUp);
    for (const ReceivedTouchPacket& packet : packets) {
        EXPECT_NEAR(packet.points[0].x, 2048, 8);
        EXPECT_NEAR(packet.points[0].y, 2048, 16);
    }

    // Closing it as a window manager does: gone from the screen, the stop sent, and the main
    // window takes clicks again.
    ASSERT_TRUE(AskWindowToClose(mirror.id));
    EXPECT_TRUE(WaitUntil([] { return ViewableWindows(QStringLiteral("Mirror Back")) == 0; }));
    EXPECT_TRUE(control.waitForRequests(kStopMirrorback, 1, 30s));
    EXPECT_TRUE(WaitForColourOnScreen(main.geometry, Qt::white, 10000)) << "the main window shows again";
    ASSERT_TRUE(Click(buttons[0].center()));
    EXPECT_NE(WaitForWindow(QStringLiteral("Mirror Back")).id, 0u);
    EXPECT_TRUE(control.waitForRequests(kStartMirrorback, 2, 30s));
    EXPECT_EQ(control.requests(kStopMirrorback).size(), 1u);

    // After mirror-back the program still ends on SIGTERM, as at a logout.
    program.process().terminate();
    ASSERT_TRUE(program.WaitForExit(15000));
    EXPECT_EQ(program.process().exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(program.process().exitCode(), SIGTERM) << "ended by the signal, not the harness's SIGKILL";
}

TEST_F(ProgramMirrorback, EscapeClosesTheWindowWithoutAWindowManager)
{
    const ScreenWindow mirror = OpenMirrorback();
    ASSERT_NE(mirror.id, 0u);
    ASSERT_TRUE(control.waitForRequests(kStartMirrorback, 1, 30s));

    // No close button here: Escape closes it (again after a click into it, in case a busy machine
    // let the key reach the screen before the window took the keyboard).
    auto closed = [] { return ViewableWindows(QStringLiteral("Mirror Back")) == 0; };
    bool closedNow = false;
    for (int attempt = 0; attempt < 5 && !closedNow; ++attempt) {
        if (attempt > 0) {
            ASSERT_TRUE(Click(mirror.geometry.center()));
        }
        ASSERT_TRUE(PressKey("Escape"));
        closedNow = WaitUntil(closed, 5000);
    }
    EXPECT_TRUE(closedNow) << "Escape closes it";
    EXPECT_TRUE(control.waitForRequests(kStopMirrorback, 1, 30s));
    EXPECT_TRUE(WaitForColourOnScreen(main.geometry, Qt::white, 10000)) << "the main window shows again";
}

} // namespace
