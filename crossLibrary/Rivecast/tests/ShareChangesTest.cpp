// A running share changed: the receiver's update request, the host's new target, encoder values
// and capture restart, pause and play, the receiver's requests for a window share, the extended
// screen through the engine's virtual monitor.
#include "ShareTestFixture.h"

using namespace share_test;

namespace {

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
        EXPECT_LT(pings[i] - pings[i - 1], 1500ms);
    EXPECT_EQ(video.decodeErrors(), 0u);
}

TEST_F(ShareEndToEnd, ChangeTargetWhileSharing)
{
    ExpectSharing(Start());
    PictureOfSize(1920, 1072);
    const Window window = painter.Show(200, 200, 640, 480, kYellow);

    // The extended screen: a virtual monitor is plugged in right of the primary and shared.
    ASSERT_EQ(MonitorCount(), 1);
    size_t before = video.decodedCount();
    ChangeShareObject(RIVECAST_SHARE_EXTENDED, 0);
    DecodedPicture picture = PictureOfSize(1920, 1072, before);
    EXPECT_TRUE(WaitUntil([&] {
        picture = video.lastPicture();
        return ColoursClose(picture.Rgb(960, 536), kGreen, kColourTolerance);
    })) << std::hex << picture.Rgb(960, 536);
    EXPECT_EQ(MonitorCount(), 2);

    // A window: captured alone, scaled up to the smallest target; the virtual monitor goes.
    before = video.decodedCount();
    ChangeShareObject(RIVECAST_SHARE_WINDOW, window);
    picture = PictureOfSize(1280, 720, before);
    EXPECT_EQ(MonitorCount(), 1);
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

    // A start while sharing restarts on the new target, here the window again.
    before = video.decodedCount();
    StartShareScreen(RIVECAST_SHARE_WINDOW, window, -1, -1, -1, -1, -1);
    picture = PictureOfSize(1280, 720, before);
    EXPECT_TRUE(WaitUntil([&] {
        picture = video.lastPicture();
        return ColoursClose(picture.Rgb(640, 360), kYellow, kColourTolerance);
    })) << std::hex << picture.Rgb(640, 360);
    EXPECT_EQ(video.decodeErrors(), 0u);
}

TEST_F(ShareEndToEnd, HostChangesEncoderValuesAndRestartsTheCapture)
{
    ExpectSharing(Start());
    PictureOfSize(1920, 1072);
    // New values restart the pipeline at the new size; unchanged ones restart nothing.
    size_t before = video.decodedCount();
    ChangeShareScreenEncoderParameter(-1, -1, -1, 1280, 720);
    PictureOfSize(1280, 720, before);
    const std::string unchanged = "[Server] Request Update Not Reset,For Param is Not Change.\n";
    const size_t unchangedBefore = Host().logCount(unchanged);
    ChangeShareScreenEncoderParameter(-1, -1, -1, 1280, 720);
    EXPECT_EQ(Host().logCount(unchanged), unchangedBefore + 1);

    // The host's capture restart starts the stream afresh with its parameter sets.
    const size_t frames = video.frameCount();
    UIUpdateCapture();
    ASSERT_TRUE(video.waitFor([&](const std::vector<ReceivedVideoFrame>& f) {
        for (size_t i = frames; i < f.size(); ++i)
            if (f[i].nalType == 7)
                return true;
        return false;
    }, 20s));
    PictureOfSize(1280, 720, video.decodedCount());
    EXPECT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED | RIVECAST_STATUS_SHARING));
    EXPECT_EQ(video.decodeErrors(), 0u);
}

TEST_F(ShareEndToEnd, ReceiverRequestsForAWindowShareGoToTheHost)
{
    const Window window = painter.Show(300, 300, 640, 480, kYellow);
    ExpectSharing(Start(RIVECAST_SHARE_WINDOW, window));
    PictureOfSize(1280, 720);
    // The receiver's stop of a window share is the host's to carry out.
    ASSERT_TRUE(receiver.sendRequest(kReceiverStopRequest));
    ASSERT_TRUE(Host().waitCount(kReceiverStopsWindowSlot, 1));
    EXPECT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED | RIVECAST_STATUS_SHARING));
    StopFromHost();
    ExpectStopped();
    // So is its start when the next share is a window.
    ASSERT_TRUE(receiver.sendCommand(kReceiverStartOrStop));
    ASSERT_TRUE(Host().waitCount(kReceiverStartsWindowSlot, 1));
    EXPECT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED));
    ChangeShareObject(RIVECAST_SHARE_PRIMARY, 0);
}

TEST_F(ShareEndToEnd, PauseHoldsTheVideoAndPlayGoesOn)
{
    Ticker ticker(painter);
    ExpectSharing(Start());
    ASSERT_TRUE(video.waitForFrames(video.frameCount() + 10, kTenFramesWait));
    PlayOrPauseMirror(false);
    EXPECT_TRUE(video.waitForQuiet(700ms, 10s)) << "video goes on while paused";
    EXPECT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED | RIVECAST_STATUS_SHARING));
    const size_t paused = video.frameCount();
    PlayOrPauseMirror(true);
    EXPECT_TRUE(video.waitForFrames(paused + 10, kTenFramesWait));
    EXPECT_EQ(video.decodeErrors(), 0u);
    // A stop while paused ends the share as well, and the next share plays.
    PlayOrPauseMirror(false);
    StopFromHost();
    ExpectStopped();
    const size_t stopped = video.frameCount();
    ExpectSharing(Start());
    EXPECT_TRUE(video.waitForFrames(stopped + 10, kTenFramesWait));
}

TEST_F(ShareEndToEnd, ExtendedShareWithTheEnginesVirtualMonitor)
{
    // Refused: the monitor plugged in for the request goes again.
    receiver.setAnswer(kStartShare, ControlAnswer::respondValue(0, 2));
    EXPECT_EQ(Start(RIVECAST_SHARE_EXTENDED).ints, (std::vector<int>{0, 2}));
    EXPECT_TRUE(WaitUntil([] { return MonitorCount() == 1; }));

    // Accepted: the virtual monitor's picture is shared; the stop unplugs it.
    AcceptWith(30, 5, 60, 0);
    ExpectSharing(Start(RIVECAST_SHARE_EXTENDED));
    EXPECT_EQ(MonitorCount(), 2);
    DecodedPicture picture = PictureOfSize(1920, 1072);
    EXPECT_TRUE(ColoursClose(picture.Rgb(200, 200), kGreen, kColourTolerance)) << std::hex << picture.Rgb(200, 200);
    StopFromHost();
    ExpectStopped();
    EXPECT_EQ(MonitorCount(), 1);

    // A second display that was there already is the user's: shared, and left alone after.
    ASSERT_TRUE(painter.SetPrimaryMonitor(1920, 1080));
    Display* d = painter.Get();
    XRRMonitorInfo* second = XRRAllocateMonitor(d, 0);
    second->name = XInternAtom(d, "KESTRO-USER-2", False);
    second->x = 1920;
    second->width = 1920;
    second->height = 1080;
    second->mwidth = 508;
    second->mheight = 286;
    XRRSetMonitor(d, DefaultRootWindow(d), second);
    XFree(second);
    XSync(d, False);
    ASSERT_EQ(MonitorCount(), 2);
    const size_t plugs = driver->Requests().size();
    ExpectSharing(Start(RIVECAST_SHARE_EXTENDED));
    picture = PictureOfSize(1920, 1072, video.decodedCount());
    StopFromHost();
    const auto closing = std::chrono::steady_clock::now();
    CheckIfCloseVirtualScreen();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 1s);
    EXPECT_EQ(MonitorCount(), 2);
    EXPECT_EQ(driver->Requests().size(), plugs);
    XRRDeleteMonitor(d, DefaultRootWindow(d), XInternAtom(d, "KESTRO-USER-2", False));
    XSync(d, False);
}

TEST_F(ShareEndToEnd, ExtendedShareOnAScreenThatCannotGrowSharesThePrimary)
{
    // The primary fills the whole screen, and Xvfb's screen keeps its size: no room for a monitor.
    ASSERT_TRUE(painter.SetPrimaryMonitor(3840, 1080));
    painter.Show(1920, 0, 1920, 1080, kBlue);
    const size_t plugs = driver->Requests().size();
    ExpectPrimaryWithOneFallbackLine();
    // The driver was asked, and refused for want of room.
    const auto requests = driver->Requests();
    ASSERT_GT(requests.size(), plugs);
    EXPECT_EQ(requests[plugs].code, 0x222404u);
    EXPECT_TRUE(driver->PluggedMonitors().empty());
}

} // namespace
