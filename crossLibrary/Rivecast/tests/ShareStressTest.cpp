// A share under strain: many starts and stops from both sides, and a receiver that stops
// reading mid-share.
#include "ShareTestFixture.h"

using namespace share_test;

namespace {

TEST_F(ShareEndToEnd, ManyStartsAndStopsFromBothSides)
{
    Ticker ticker(painter);
    int threadsBefore = 0;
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
        // The session's share worker and video sender live on after the first share.
        if (cycle == 0)
            threadsBefore = ThreadCount();
    }
    EXPECT_TRUE(video.waitForQuiet(700ms, 10s));
    EXPECT_EQ(video.decodeErrors(), 0u);
    // Every share's threads ended.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; })) << ThreadCount() << " > " << threadsBefore;
}

TEST_F(ShareEndToEnd, ReceiverThatStopsReadingLosesFramesThenRecoversWithAKeyFrame)
{
#if defined(__SANITIZE_THREAD__)
    // The stall must show in the sender's queue (frames older than a second) before the
    // protocol's 3 s send deadline ends the channel; under the thread sanitizer the pipeline
    // produces too few frames a second for that order to hold. The normal and ASan builds run it.
    GTEST_SKIP() << "frame rate under the thread sanitizer too low for this timing";
#endif
    // Noise over a quarter of the screen at a high bit rate fills the socket buffers fast, in
    // predicted frames (noise over all of it would make every frame a key frame).
    NoisePainter noise(0, 0, 480, 1080);
    // The sandbox's network is the test's own: its sockets may buffer less than a LAN's, so a
    // stall shows within a second instead of after megabytes.
    SendBufferLimit limit("4096 16384 262144");
    ExpectSharing(Start(RIVECAST_SHARE_PRIMARY, 0, 600, 20000000));
    ASSERT_TRUE(video.waitForFrames(15, 20s));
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
    ASSERT_TRUE(video.waitForFrames(video.frameCount() + 10, kTenFramesWait));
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
