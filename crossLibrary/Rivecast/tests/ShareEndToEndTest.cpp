// Sharing end to end, as a host does it through the engine's C interface: the screen of the
// sandbox's Xvfb reaches the emulated receiver as H.264, decoded there with libavcodec.
#include <gtest/gtest.h>

#include "SessionHost.h"

#include "ControlReceiver.h"
#include "DiscoveryReceiver.h"
#include "ReceiverEmulator.h"
#include "Sandbox.h"
#include "TestPainter.h"
#include "VideoReceiver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace kestro::emu;
using kestro::test::kSandboxAddressB;
using kestro::test::TestPainter;
using session_test::Host;
using session_test::HostEvent;

namespace {

constexpr uint8_t kStartShare = 1;
constexpr uint8_t kStopShare = 2;
constexpr uint8_t kPing = 0;
constexpr uint8_t kDisplaySize = 13;
constexpr uint8_t kReceiverStartOrStop = 129; // command
constexpr uint8_t kReceiverStopRequest = 2;
constexpr uint8_t kUpdateRequest = 38;
constexpr uint8_t kAuthorizeResult = 96; // command

constexpr uint32_t kRed = 0xd02020;
constexpr uint32_t kBlue = 0x2040e0;
constexpr uint32_t kYellow = 0xe0e020;
constexpr int kColourTolerance = 24;

enum Slot {
    kDisconnectSlot = 0,
    kLostSlot = 1,
    kConnectSlot = 2,
    kStartSlot = 3,
    kStopSlot = 4,
    kNoWindowSlot = 5,
    kAuthorizedSlot = 17,
    kWaitSlot = 18,
};

int ThreadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds timeout = 20s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Repaints a small corner of the screen all the time, so that a running share always sends.
class Ticker {
public:
    explicit Ticker(TestPainter& painter)
        : painter(painter)
    {
        window = painter.Show(1800, 1000, 64, 64, 0x000000);
        thread = std::thread([this] {
            uint32_t colour = 0;
            while (running) {
                colour ^= 0xffffff;
                this->painter.Fill(window, colour);
                std::this_thread::sleep_for(40ms);
            }
        });
    }
    ~Ticker()
    {
        running = false;
        thread.join();
    }

private:
    TestPainter& painter;
    Window window = 0;
    std::atomic<bool> running{true};
    std::thread thread;
};

// Fills a screen area with fresh noise as fast as the server takes it: full motion that no
// encoder can squeeze.
class NoisePainter {
public:
    NoisePainter(int x, int y, int width, int height)
        : width(width), height(height)
    {
        display = XOpenDisplay(nullptr);
        XSetWindowAttributes a{};
        a.override_redirect = True;
        window = XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect, &a);
        XMapRaised(display, window);
        gc = XCreateGC(display, window, 0, nullptr);
        pixels.resize(static_cast<size_t>(width) * height);
        image = XCreateImage(display, DefaultVisual(display, DefaultScreen(display)), 24, ZPixmap, 0,
                             reinterpret_cast<char*>(pixels.data()), width, height, 32, 0);
        thread = std::thread([this] {
            std::mt19937 random(7);
            while (running) {
                for (auto& p : pixels)
                    p = random();
                XPutImage(display, window, gc, image, 0, 0, 0, 0, this->width, this->height);
                XSync(display, False);
            }
        });
    }
    ~NoisePainter()
    {
        running = false;
        thread.join();
        image->data = nullptr;
        XDestroyImage(image);
        XFreeGC(display, gc);
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

private:
    int width, height;
    Display* display = nullptr;
    Window window = 0;
    GC gc{};
    XImage* image = nullptr;
    std::vector<uint32_t> pixels;
    std::atomic<bool> running{true};
    std::thread thread;
};

class ShareEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session_test::StartEngine(nullptr, 0, "Share Test PC"); }

    void SetUp() override
    {
        ASSERT_TRUE(emu.ok());
        ASSERT_TRUE(discovery.ok());
        ASSERT_TRUE(painter.Ok());
        discovery.answer("Room 9", "3.2.1");
        ASSERT_TRUE(painter.SetPrimaryMonitor(1920, 1080));
        // Left half red, right half blue.
        painter.Show(0, 0, 960, 1080, kRed);
        painter.Show(960, 0, 960, 1080, kBlue);
        AcceptWith(30, 5, 60, 0);
        receiver.setAnswer(kStopShare, ControlAnswer::respond(1));
        Host().clear();
        baselineThreads = ThreadCount();
        const size_t before = Host().count(kConnectSlot);
        ASSERT_TRUE(ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_IP, kSandboxAddressB));
        ASSERT_TRUE(Host().waitCount(kConnectSlot, before + 1));
        ASSERT_EQ(Host().of(kConnectSlot).back().ints, (std::vector<int>{1, 0}));
        ASSERT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED));
    }

    void TearDown() override
    {
        video.setReading(true);
        if (GetClientStatus() & RIVECAST_STATUS_SHARING)
            StopFromHost();
        if (GetClientStatus() & RIVECAST_STATUS_CONNECTED) {
            const size_t disconnects = Host().count(kDisconnectSlot);
            DisconnectShareScreenReceiver();
            EXPECT_TRUE(Host().waitCount(kDisconnectSlot, disconnects + 1));
        }
        EXPECT_EQ(GetClientStatus(), 0u);
        EXPECT_EQ(Host().count(kLostSlot), 0u) << "a false loss of the connection";
    }

    void AcceptWith(int frameRate, int resolutionCode, int gop, int bitRate)
    {
        receiver.setAnswer(kStartShare, ControlAnswer::respond(1, {uint8_t(frameRate), uint8_t(resolutionCode),
                                                                  uint8_t(gop), uint8_t(bitRate)}));
    }

    // Starts a share and waits for the engine's answer; the answer's event.
    HostEvent Start(int type = RIVECAST_SHARE_PRIMARY, HWND window = 0, int gop = 60, int bitRate = -1)
    {
        const size_t before = Host().count(kStartSlot);
        StartShareScreen(type, window, -1, bitRate, gop, -1, -1);
        EXPECT_TRUE(Host().waitCount(kStartSlot, before + 1));
        const auto events = Host().of(kStartSlot);
        return events.size() > before ? events[before] : HostEvent{};
    }

    void ExpectSharing(const HostEvent& started)
    {
        EXPECT_EQ(started.ip, std::optional<std::string>(kSandboxAddressB));
        EXPECT_EQ(started.ints, (std::vector<int>{1, 0}));
        EXPECT_NE(started.thread, std::this_thread::get_id());
        EXPECT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED | RIVECAST_STATUS_SHARING));
    }

    // Waits for pictures of this size and answers the newest.
    DecodedPicture PictureOfSize(int width, int height, size_t after = 0)
    {
        DecodedPicture picture;
        EXPECT_TRUE(WaitUntil([&] {
            if (video.decodedCount() <= after)
                return false;
            picture = video.lastPicture();
            return picture.width == width && picture.height == height;
        })) << "last picture " << picture.width << "x" << picture.height;
        return picture;
    }

    void StopFromHost()
    {
        const size_t before = Host().count(kStopSlot);
        StopShareScreen();
        ASSERT_TRUE(Host().waitCount(kStopSlot, before + 1));
    }

    // After a stop: status back to connected and no more video.
    void ExpectStopped()
    {
        EXPECT_EQ(Host().of(kStopSlot).back().ints, (std::vector<int>{1}));
        EXPECT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED));
        EXPECT_TRUE(video.waitForQuiet(700ms, 10s)) << "video goes on after the stop";
    }

    ReceiverEmulator emu;
    ControlReceiver receiver{emu.control()};
    DiscoveryReceiver discovery;
    TestPainter painter;
    VideoReceiver video{emu.video()};
    int baselineThreads = 0;
};

TEST_F(ShareEndToEnd, PrimaryScreenArrivesAsDecodableVideoInItsColours)
{
    const HostEvent started = Start();
    ExpectSharing(started);
    // Code 5 on a 1920x1080 screen: 1920x1080 cut to multiples of 16.
    const DecodedPicture picture = PictureOfSize(1920, 1072);
    for (const auto& [x, y, colour] : std::vector<std::tuple<int, int, uint32_t>>{
             {100, 100, kRed}, {800, 900, kRed}, {1100, 100, kBlue}, {1800, 500, kBlue}})
        EXPECT_TRUE(ColoursClose(picture.Rgb(x, y), colour, kColourTolerance))
            << std::hex << picture.Rgb(x, y) << " at " << std::dec << x << "," << y;

    // Parameter sets and a key frame open the stream; the receiver hears the size.
    const auto frames = video.frames();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0].nalType, 7);
    EXPECT_EQ(frames[1].nalType, 8);
    EXPECT_EQ(frames[2].nalType, 5);
    EXPECT_EQ(video.decodeErrors(), 0u);
    ASSERT_TRUE(receiver.waitForRequests(kDisplaySize, 1, 5s));
    const uint8_t* size = receiver.requests(kDisplaySize).back().payload();
    EXPECT_EQ(size[0] | size[1] << 8, 1920);
    EXPECT_EQ(size[2] | size[3] << 8, 1072);

    // The host may stop right after hearing that the share runs.
    StopFromHost();
    ExpectStopped();
    EXPECT_EQ(receiver.requests(kStopShare).size(), 1u);
}

TEST_F(ShareEndToEnd, SizeFollowsTheResolutionCodeAndAPortraitScreen)
{
    // Code 4 on 1920x1080: 1280x720.
    AcceptWith(30, 4, 60, 0);
    ExpectSharing(Start());
    PictureOfSize(1280, 720);
    StopFromHost();
    ExpectStopped();

    // A portrait screen of 608x1080 with code 5: 480x848 asked for, which the pipeline scales up
    // to its smallest target turned upright.
    ASSERT_TRUE(painter.SetPrimaryMonitor(608, 1080));
    const size_t before = video.decodedCount();
    AcceptWith(30, 5, 60, 0);
    ExpectSharing(Start());
    const DecodedPicture picture = PictureOfSize(720, 1280, before);
    EXPECT_TRUE(ColoursClose(picture.Rgb(360, 640), kRed, kColourTolerance)) << std::hex << picture.Rgb(360, 640);
}

TEST_F(ShareEndToEnd, StopsFromTheHostAndFromTheReceiver)
{
    Ticker ticker(painter);
    enum class From { Host, Command, Request };
    for (From from : {From::Host, From::Command, From::Request}) {
        SCOPED_TRACE(static_cast<int>(from));
        const size_t frames = video.frameCount();
        ExpectSharing(Start());
        ASSERT_TRUE(video.waitForFrames(frames + 10, 20s));
        const size_t stops = Host().count(kStopSlot);
        const size_t stopRequests = receiver.requests(kStopShare).size();
        if (from == From::Host) {
            StopShareScreen();
        } else if (from == From::Command) {
            ASSERT_TRUE(receiver.sendCommand(kReceiverStartOrStop));
        } else {
            ASSERT_TRUE(receiver.sendRequest(kReceiverStopRequest));
        }
        ASSERT_TRUE(Host().waitCount(kStopSlot, stops + 1));
        // Every way asks the receiver to stop, whose answer ends the share.
        EXPECT_EQ(receiver.requests(kStopShare).size(), stopRequests + 1);
        ExpectStopped();
    }
}

TEST_F(ShareEndToEnd, ReceiverStartsTheShareWithItsCommand)
{
    const size_t before = Host().count(kStartSlot);
    ASSERT_TRUE(receiver.sendCommand(kReceiverStartOrStop));
    ASSERT_TRUE(Host().waitCount(kStartSlot, before + 1));
    ExpectSharing(Host().of(kStartSlot).back());
    PictureOfSize(1920, 1072);
}

TEST_F(ShareEndToEnd, RefusalAndTheOperatorsWait)
{
    // A plain refusal: the receiver's reason, nothing shared.
    receiver.setAnswer(kStartShare, ControlAnswer::respondValue(0, 2));
    HostEvent refused = Start();
    EXPECT_EQ(refused.ints, (std::vector<int>{0, 2}));
    EXPECT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED));

    // The receiver waits for its operator (24): no refusal, a wait; the grant lets the host start.
    receiver.setAnswer(kStartShare, ControlAnswer::respondValue(0, 24));
    size_t waits = Host().count(kWaitSlot);
    StartShareScreen(RIVECAST_SHARE_PRIMARY, 0, -1, -1, 60, -1, -1);
    ASSERT_TRUE(Host().waitCount(kWaitSlot, waits + 1));
    EXPECT_EQ(Host().of(kWaitSlot).back().ints, (std::vector<int>{1}));
    ASSERT_TRUE(receiver.sendCommand(kAuthorizeResult, {1}));
    ASSERT_TRUE(Host().waitCount(kAuthorizedSlot, 1));
    EXPECT_EQ(Host().of(kAuthorizedSlot).back().ints, (std::vector<int>{1}));
    AcceptWith(30, 5, 60, 0);
    ExpectSharing(Start());
    PictureOfSize(1920, 1072);
    StopFromHost();
    ExpectStopped();

    // A wait that the operator refuses leaves the session connected and not sharing.
    receiver.setAnswer(kStartShare, ControlAnswer::respondValue(0, 24));
    waits = Host().count(kWaitSlot);
    StartShareScreen(RIVECAST_SHARE_PRIMARY, 0, -1, -1, 60, -1, -1);
    ASSERT_TRUE(Host().waitCount(kWaitSlot, waits + 1));
    ASSERT_TRUE(receiver.sendCommand(kAuthorizeResult, {0}));
    ASSERT_TRUE(Host().waitCount(kAuthorizedSlot, 2));
    EXPECT_EQ(Host().of(kAuthorizedSlot).back().ints, (std::vector<int>{0}));
    EXPECT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED));
}

TEST_F(ShareEndToEnd, WindowThatCannotBeReadIsReportedAtOnce)
{
    const size_t requests = receiver.requests(kStartShare).size();
    StartShareScreen(RIVECAST_SHARE_WINDOW, 0x7ffffff0, -1, -1, -1, -1, -1);
    ASSERT_EQ(Host().count(kNoWindowSlot), 1u);
    const HostEvent e = Host().of(kNoWindowSlot).back();
    EXPECT_FALSE(e.ip.has_value());
    EXPECT_EQ(e.ints, (std::vector<int>{0x7ffffff0, 255}));
    EXPECT_EQ(e.thread, std::this_thread::get_id());
    EXPECT_EQ(receiver.requests(kStartShare).size(), requests);
}

TEST_F(ShareEndToEnd, UpdateRequestRestartsAtTheNewSizeWhilePingsGoOn)
{
    ExpectSharing(Start());
    PictureOfSize(1920, 1072);
    // The same values again: after the pause nothing restarts.
    const std::string unchanged = "[Server] Request Update Not Reset,For Param is Not Change.\n";
    ASSERT_TRUE(receiver.sendRequest(kUpdateRequest, {30, 5, 60, 0}));
    ASSERT_TRUE(Host().waitLog(unchanged, 1, 20s));

    const auto asked = std::chrono::steady_clock::now();
    const size_t before = video.decodedCount();
    ASSERT_TRUE(receiver.sendRequest(kUpdateRequest, {30, 4, 60, 0}));
    PictureOfSize(1280, 720, before);
    // Not before the receiver's pause.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 2s);
    // Pings went on every 500 ms throughout.
    std::vector<Clock::time_point> pings;
    for (const auto& p : receiver.requests(kPing))
        if (p.at >= asked - 1s)
            pings.push_back(p.at);
    ASSERT_GE(pings.size(), 4u);
    for (size_t i = 1; i < pings.size(); ++i)
        EXPECT_LT(pings[i] - pings[i - 1], 1200ms);
    EXPECT_EQ(video.decodeErrors(), 0u);
}

TEST_F(ShareEndToEnd, ChangeTargetWhileSharing)
{
    ExpectSharing(Start());
    PictureOfSize(1920, 1072);
    const Window window = painter.Show(200, 200, 640, 480, kYellow);

    // A window: captured alone, scaled up to the smallest target.
    size_t before = video.decodedCount();
    ChangeShareObject(RIVECAST_SHARE_WINDOW, window);
    DecodedPicture picture = PictureOfSize(1280, 720, before);
    EXPECT_TRUE(WaitUntil([&] {
        picture = video.lastPicture();
        return ColoursClose(picture.Rgb(640, 360), kYellow, kColourTolerance);
    })) << std::hex << picture.Rgb(640, 360);
    EXPECT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED | RIVECAST_STATUS_SHARING));

    // Back to the primary screen.
    before = video.decodedCount();
    ChangeShareObject(RIVECAST_SHARE_PRIMARY, 0);
    picture = PictureOfSize(1920, 1072, before);
    EXPECT_TRUE(WaitUntil([&] {
        picture = video.lastPicture();
        return ColoursClose(picture.Rgb(1800, 900), kBlue, kColourTolerance);
    }));
    EXPECT_EQ(video.decodeErrors(), 0u);
}

TEST_F(ShareEndToEnd, ManyStartsAndStopsFromBothSides)
{
    Ticker ticker(painter);
    const int threadsBefore = ThreadCount();
    for (int cycle = 0; cycle < 30; ++cycle) {
        SCOPED_TRACE(cycle);
        const size_t starts = Host().count(kStartSlot);
        const size_t stops = Host().count(kStopSlot);
        if (cycle % 3 == 1) {
            ASSERT_TRUE(receiver.sendCommand(kReceiverStartOrStop));
        } else {
            StartShareScreen(RIVECAST_SHARE_PRIMARY, 0, -1, -1, 60, -1, -1);
        }
        ASSERT_TRUE(Host().waitCount(kStartSlot, starts + 1));
        if (cycle % 2 == 0) {
            ASSERT_TRUE(video.waitForFrames(video.frameCount() + 1, 20s));
        }
        if (cycle % 3 == 2) {
            ASSERT_TRUE(receiver.sendRequest(kReceiverStopRequest));
        } else if (cycle % 3 == 1) {
            ASSERT_TRUE(receiver.sendCommand(kReceiverStartOrStop));
        } else {
            StopShareScreen();
        }
        ASSERT_TRUE(Host().waitCount(kStopSlot, stops + 1));
        ASSERT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED));
    }
    EXPECT_TRUE(video.waitForQuiet(700ms, 10s));
    EXPECT_EQ(video.decodeErrors(), 0u);
    // Every share's threads ended.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; })) << ThreadCount() << " > " << threadsBefore;
}

TEST_F(ShareEndToEnd, ReceiverThatStopsReadingLosesFramesThenRecoversWithAKeyFrame)
{
    NoisePainter noise(0, 0, 1920, 1080);
    // A high bit rate fills the socket buffers fast.
    ExpectSharing(Start(RIVECAST_SHARE_PRIMARY, 0, 600, 20000000));
    ASSERT_TRUE(video.waitForFrames(30, 20s));
    const std::string dropped = "[Video] Frame dropped, key frame requested.\n";
    const size_t drops = Host().logCount(dropped);
    video.setReading(false);
    ASSERT_TRUE(Host().waitLog(dropped, drops + 1, 20s));
    const size_t heldAt = video.frameCount();
    video.setReading(true);
    // What arrives after the loss opens with a key frame, and every slice decodes.
    ASSERT_TRUE(video.waitFor([&](const std::vector<ReceivedVideoFrame>& f) {
        for (size_t i = heldAt; i < f.size(); ++i)
            if (f[i].nalType == 5)
                return true;
        return false;
    }, 20s));
    ASSERT_TRUE(video.waitForFrames(video.frameCount() + 10, 20s));
    EXPECT_EQ(video.decodeErrors(), 0u);

    // Stalled again, a stop still ends the share at once.
    video.setReading(false);
    ASSERT_TRUE(Host().waitLog(dropped, Host().logCount(dropped) + 1, 20s));
    const auto asked = std::chrono::steady_clock::now();
    StopFromHost();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    video.setReading(true);
}

} // namespace
