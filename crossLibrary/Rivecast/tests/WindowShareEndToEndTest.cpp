// A window share as a host runs it through the engine's C interface: the window list, the
// share of one window through Grabwin to the emulated receiver, the size handshake with the
// host, and the end of the share when the connection goes.
#include <gtest/gtest.h>

#include "SessionHost.h"

#include "ControlReceiver.h"
#include "DiscoveryReceiver.h"
#include "ReceiverEmulator.h"
#include "Sandbox.h"
#include "TestPainter.h"
#include "TestWindows.h"
#include "VideoReceiver.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace kestro::emu;
using kestro::test::kSandboxAddressB;
using kestro::test::TestPainter;
using kestro::test::TestWindows;
using namespace session_test;

namespace {

constexpr uint8_t kStartShare = 1;
constexpr uint8_t kStopShare = 2;
// Video coding is lossy, so a decoded colour is compared with some room on each side.
constexpr int kTolerance = 24;

// Every sampled point of the picture shows the colour.
bool ShowsOnly(const DecodedPicture& p, uint32_t rgb)
{
    // 49 points at eighths of the width and height, with the edges left out. In a picture 1920
    // wide the columns run from 240 to 1680 in steps of 240.
    for (int gy = 1; gy < 8; ++gy)
        for (int gx = 1; gx < 8; ++gx)
            if (!ColoursClose(p.Rgb(p.width * gx / 8, p.height * gy / 8), rgb, kTolerance))
                return false;
    return true;
}

// The engine is started once for the suite, while each test makes its own connection and gives it
// up again. Counts of host callbacks are read before the action that raises them, so a callback
// that comes at once is not missed.
class WindowShareEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session_test::StartEngine(nullptr, 0, "Window Share PC"); }

    void SetUp() override
    {
        ASSERT_TRUE(emu.ok());
        ASSERT_TRUE(painter.Ok());
        ASSERT_TRUE(windows.Ok());
        discovery.answer("Room 4", "3.2.1");
        ASSERT_TRUE(painter.SetPrimaryMonitor(1920, 1080));
        painter.Show(0, 0, 1920, 1080, 0x202020);
        // Both answers are in place before the connection is made, so no share request can find
        // the receiver without one.
        receiver.setAnswer(kStartShare, ControlAnswer::respond(1, {30, 5, 60, 0}));
        receiver.setAnswer(kStopShare, ControlAnswer::respond(1));
        Host().clear();
        const size_t before = Host().count(kConnectSlot);
        ASSERT_TRUE(ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_IP, kSandboxAddressB));
        ASSERT_TRUE(Host().waitCount(kConnectSlot, before + 1));
        ASSERT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED));
    }

    void TearDown() override
    {
        // The status tells what is left to undo, as a test may have ended its share or lost its
        // connection itself. The share goes before the connection, and the EXPECTs let the
        // disconnect run even when the stop was not reported.
        if (GetClientStatus() & RIVECAST_STATUS_SHARING) {
            const size_t before = Host().count(kStopSlot);
            StopShareScreen();
            EXPECT_TRUE(Host().waitCount(kStopSlot, before + 1));
        }
        if (GetClientStatus() & RIVECAST_STATUS_CONNECTED) {
            const size_t disconnects = Host().count(kDisconnectSlot);
            DisconnectShareScreenReceiver();
            EXPECT_TRUE(Host().waitCount(kDisconnectSlot, disconnects + 1));
        }
    }

    void StartWindowShare(Window window)
    {
        // The share counts as started when the host's callback has come and the status shows both
        // bits. A failed ASSERT leaves this helper and not the calling test.
        const size_t before = Host().count(kStartSlot);
        StartShareScreen(RIVECAST_SHARE_WINDOW, static_cast<HWND>(window), -1, -1, -1, -1, -1);
        ASSERT_TRUE(Host().waitCount(kStartSlot, before + 1));
        ASSERT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED | RIVECAST_STATUS_SHARING));
    }

    // Waits for a picture after the first `after` that satisfies the test; the last one seen.
    bool WaitForPicture(size_t after, const std::function<bool(const DecodedPicture&)>& wanted,
                        DecodedPicture* seen = nullptr)
    {
        // Looks at the latest picture on each poll, so pictures in between may be passed over. The
        // last one looked at is handed out on failure too, which lets the caller print its size
        // and colour.
        DecodedPicture picture;
        const bool found = WaitUntil([&] {
            if (video.decodedCount() <= after)
                return false;
            picture = video.lastPicture();
            return wanted(picture);
        });
        if (seen)
            *seen = picture;
        return found;
    }

    // The emulator is declared first because receiver and video are built from its channels; it is
    // also destroyed after them.
    ReceiverEmulator emu;
    ControlReceiver receiver{emu.control()};
    DiscoveryReceiver discovery;
    TestPainter painter;
    TestWindows windows;
    VideoReceiver video{emu.video()};
};

TEST_F(WindowShareEndToEnd, TheWindowListComesThroughTheInterface)
{
    // The title holds an en dash as the three UTF-8 bytes e2 80 93 and has to come back as the
    // single UTF-16 unit 2013.
    const Window listed = windows.Create(0, 0, 200, 100, 0x336633, "Agenda \xe2\x80\x93 Q4");
    WindowInfo records[64];
    const int count = GetWindowsInfo(records, 64);
    ASSERT_GT(count, 0);
    EXPECT_EQ(records[0].window, static_cast<HWND>(listed)); // topmost first
    EXPECT_EQ(std::u16string(records[0].title), u"Agenda \u2013 Q4");
    // No room for records, or no array at all, gives 0 and not the number of windows.
    EXPECT_EQ(GetWindowsInfo(records, 0), 0);
    EXPECT_EQ(GetWindowsInfo(nullptr, 5), 0);
}

TEST_F(WindowShareEndToEnd, TheReceiverShowsTheWindowAloneAndFollowsItsSize)
{
    const Window shared = windows.Create(0, 0, 1920, 1080, 0xd02020, "Shared through Grabwin");
    // Covers x 600 to 1299 and y 400 to 899, which includes the centre point (960, 540) of the
    // sampling grid. A plain grab of the screen would show this colour there and fail ShowsOnly.
    painter.Show(600, 400, 700, 500, 0x2040e0); // covers part of it
    StartWindowShare(shared);
    DecodedPicture picture;
    ASSERT_TRUE(WaitForPicture(0, [](const DecodedPicture& p) { return ShowsOnly(p, 0xd02020); }, &picture))
        << picture.width << "x" << picture.height << " " << std::hex << picture.Rgb(picture.width / 2, picture.height / 2);
    EXPECT_EQ(picture.width, 1920);
    // 1080 is not a multiple of 16; 67 * 16 = 1072 is the nearest below, so 8 rows are cut.
    EXPECT_EQ(picture.height, 1072);
    EXPECT_GE(Host().logCount("From UI Do Grabwin.\n"), 1u);

    // The window shrinks and moves: Grabwin asks, the host answers, the picture follows.
    const size_t questions = Host().count(kSizeQuestionSlot);
    windows.Resize(shared, 800, 600);
    windows.Move(shared, 900, 300);
    windows.Fill(shared, 0x20d020);
    // The answer below is given once the question has come, the order in which a real host would
    // act.
    ASSERT_TRUE(Host().waitCount(kSizeQuestionSlot, questions + 1));
    // Read before the answer, so that a picture decoded earlier cannot satisfy the wait. The new
    // picture is told apart by its size as well as its colour.
    const size_t before = video.decodedCount();
    UIUpdateSharingWindowSize();
    EXPECT_TRUE(WaitForPicture(before, [](const DecodedPicture& p) {
        return p.width == 1280 && p.height == 720 && ShowsOnly(p, 0x20d020);
    }, &picture)) << picture.width << "x" << picture.height;
    // The change of picture size in the middle of the stream must not upset the decoder.
    EXPECT_EQ(video.decodeErrors(), 0u);
}

TEST_F(WindowShareEndToEnd, ALostConnectionAsksTheHostToStopTheWindowCapture)
{
    const Window shared = windows.Create(0, 0, 640, 480, 0xe0e020, "Ends with the connection");
    StartWindowShare(shared);
    ASSERT_TRUE(WaitForPicture(0, [](const DecodedPicture& p) { return ShowsOnly(p, 0xe0e020); }));
    const size_t disconnects = Host().count(kDisconnectSlot);
    // Remembered to show that a lost connection is reported by the disconnect callback alone,
    // without a stop callback.
    const size_t stops = Host().count(kStopSlot);
    const auto started = std::chrono::steady_clock::now();
    receiver.closeConnection();
    ASSERT_TRUE(Host().waitCount(kDisconnectSlot, disconnects + 1));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(Host().count(kStopWindowCaptureSlot), 1u);
    // The host's answer ends the capture; nothing is left running.
    UIStopMirroringWindow();
    // Neither the connected nor the sharing bit is left, so TearDown has nothing to undo.
    EXPECT_EQ(GetClientStatus(), 0u);
    EXPECT_EQ(Host().count(kStopSlot), stops);
}

} // namespace
