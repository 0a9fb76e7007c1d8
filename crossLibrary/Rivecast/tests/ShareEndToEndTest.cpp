// Sharing end to end, as a host does it through the engine's C interface: the screen of the
// sandbox's Xvfb reaches the emulated receiver as H.264, decoded there with libavcodec. Start,
// stop from either side, refusals and the operator's wait.
#include "ShareTestFixture.h"

using namespace share_test;

namespace {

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
    // Kept while its bytes are read: the list is handed out by value.
    const auto sizeRequests = receiver.requests(kDisplaySize);
    const uint8_t* size = sizeRequests.back().payload();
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
        ASSERT_TRUE(video.waitForFrames(frames + 10, kTenFramesWait));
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

} // namespace
