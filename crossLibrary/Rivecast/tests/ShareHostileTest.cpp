// A receiver that misbehaves: answers nobody asked for, the same answer or request again and
// again, floods of requests while the person stops the share.
#include "ShareTestFixture.h"

#include <cstdio>

using namespace share_test;

namespace {

// Every share change queued before it has run once this returns: a host call that waits on
// the share worker and changes nothing (all values kept).
void WorkerBarrier()
{
    ChangeShareScreenEncoderParameter(-1, -1, -1, -1, -1);
}

TEST_F(ShareEndToEnd, AnUnaskedAcceptanceSharesNothing)
{
    Ticker ticker(painter);
    ASSERT_TRUE(receiver.sendResponse(kStartShare, 1, {30, 5, 60, 0}));
    // Command 96 behind it: once its slot came, the acceptance was read; the worker barrier
    // then lets anything it queued run.
    ASSERT_TRUE(receiver.sendCommand(kAuthorizeResult, {1}));
    ASSERT_TRUE(Host().waitCount(kAuthorizedSlot, 1));
    WorkerBarrier();
    EXPECT_EQ(Host().count(kStartSlot), 0u);
    EXPECT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED));
    EXPECT_TRUE(video.waitForQuiet(1s, 10s));
    EXPECT_EQ(video.frameCount(), 0u);
    // The session still shares when asked.
    ExpectSharing(Start());
    PictureOfSize(1920, 1072);
}

TEST_F(ShareEndToEnd, RepeatedAnswersAndRequestsRaiseOneEvent)
{
    Ticker ticker(painter);
    ExpectSharing(Start());
    ASSERT_TRUE(video.waitForFrames(5, 20s));
    // The acceptance again and again: nothing restarts, one start event.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(receiver.sendResponse(kStartShare, 1, {30, 4, 60, 0}));
    ASSERT_TRUE(receiver.sendCommand(kAuthorizeResult, {1}));
    ASSERT_TRUE(Host().waitCount(kAuthorizedSlot, 1));
    WorkerBarrier();
    EXPECT_EQ(Host().count(kStartSlot), 1u);
    EXPECT_EQ(video.lastPicture().width, 1920);

    // The receiver asks to stop 2000 times: one stop request, one stop event.
    const size_t stopsAsked = receiver.requests(kStopShare).size();
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(receiver.sendRequest(kReceiverStopRequest));
    ASSERT_TRUE(Host().waitCount(kStopSlot, 1));
    // Its answer repeated: still one.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(receiver.sendResponse(kStopShare, 1));
    ASSERT_TRUE(receiver.sendCommand(kAuthorizeResult, {1}));
    ASSERT_TRUE(Host().waitCount(kAuthorizedSlot, 2));
    WorkerBarrier();
    EXPECT_EQ(Host().count(kStopSlot), 1u);
    EXPECT_EQ(receiver.requests(kStopShare).size(), stopsAsked + 1);
    ExpectStopped();
    EXPECT_EQ(Host().count(kStartSlot), 1u);
}

// Sends packets from a thread of its own until told to end.
class Flood {
public:
    explicit Flood(std::function<bool(int)> send)
        : thread([this, send] {
            for (int n = 0; running && send(n); ++n)
                count = n + 1;
        })
    {
    }
    ~Flood() { End(); }
    void End()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }
    int Count() const { return count; }

private:
    std::atomic<bool> running{true};
    std::atomic<int> count{0};
    std::thread thread;
};

TEST_F(ShareEndToEnd, FloodsNeverHoldThePersonsStop)
{
    Ticker ticker(painter);
    constexpr auto kStopBound = 500ms;
    const struct {
        const char* name;
        std::function<bool(int)> send;
        // The stop comes as the receiver's work starts to change the share, 3 s into the
        // flood: the worst moment.
        const char* stopAt;
    } floods[] = {
        // New encoder values with every request, each size another than the last.
        {"update requests", [&](int n) {
             std::this_thread::sleep_for(1ms);
             return receiver.sendRequest(kUpdateRequest, {30, uint8_t(n % 2 ? 4 : 3), 60, 0});
         },
         "Stop Mirror For Change Parameter."},
        // Start, stop, start, ... as fast as the receiver can send.
        {"share commands", [&](int) {
             std::this_thread::sleep_for(1ms);
             return receiver.sendCommand(kReceiverStartOrStop);
         },
         "[Client] Start Mirror."},
    };
    for (const auto& f : floods) {
        SCOPED_TRACE(f.name);
        ExpectSharing(Start());
        const size_t restarts = Host().logCount("Restart Mirror For Change Parameter.");
        const auto began = std::chrono::steady_clock::now();
        Flood flood(f.send);
        ASSERT_TRUE(WaitUntil([&] { return std::chrono::steady_clock::now() - began > 3s; }));
        ASSERT_TRUE(Host().waitLog(f.stopAt, Host().logCount(f.stopAt) + 1, 30s));
        const auto asked = std::chrono::steady_clock::now();
        StopShareScreen();
        const auto took = std::chrono::steady_clock::now() - asked;
        const int sent = flood.Count();
        flood.End();
        const auto flooded = std::chrono::steady_clock::now() - began;
        std::printf("[ figures ] %s: StopShareScreen returned after %.1f ms (%d packets in %.1f s)\n", f.name,
                    std::chrono::duration<double, std::milli>(took).count(), sent,
                    std::chrono::duration<double>(flooded).count());
        EXPECT_LT(took, kStopBound) << "StopShareScreen held " << std::chrono::duration<double, std::milli>(took).count()
                                    << " ms by a flood of " << f.name;
        // At most one restart per 2 s while the flood ran.
        const size_t restarted = Host().logCount("Restart Mirror For Change Parameter.") - restarts;
        EXPECT_LE(restarted, size_t(flooded / 2s) + 1) << restarted << " restarts";
        // The share ends (the receiver may have started it again after the person's stop).
        if (GetClientStatus() & RIVECAST_STATUS_SHARING)
            StopFromHost();
        ASSERT_TRUE(WaitUntil([&] { return GetClientStatus() == unsigned(RIVECAST_STATUS_CONNECTED); }));
    }
}

} // namespace

namespace {

// The index of the video connection that the next accepted one will have.
size_t NextVideoConnection(ReceiverEmulator& emu)
{
    return emu.video().connectionCount();
}

// Waits until a picture decoded on this connection shows; the time it took.
std::chrono::milliseconds PicturesAgainOn(VideoReceiver& video, size_t connection, std::chrono::milliseconds within)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitUntil([&] { return video.lastPicture().connection == connection && video.lastPicture().width > 0; },
                          within + 10s))
        << "no picture on video connection " << connection;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// The first frame the receiver got on this connection.
int FirstNalOn(VideoReceiver& video, size_t connection)
{
    for (const auto& f : video.frames())
        if (f.connection == connection)
            return f.nalType;
    return -1;
}

TEST_F(ShareEndToEnd, AVideoConnectionClosedMidShareComesBackWithAKeyFrame)
{
    Ticker ticker(painter);
    ExpectSharing(Start());
    PictureOfSize(1920, 1072);
    const size_t next = NextVideoConnection(emu);
    ASSERT_TRUE(emu.video().closeNewest());
    const auto took = PicturesAgainOn(video, next, 2s);
    std::printf("[ figures ] video back %lld ms after the receiver closed it\n", static_cast<long long>(took.count()));
    EXPECT_LT(took, 2s) << "pictures came back only after " << took.count() << " ms";
    EXPECT_EQ(FirstNalOn(video, next), 7) << "the new connection opens with the parameter sets";
    EXPECT_EQ(video.decodeErrors(), 0u);
    EXPECT_EQ(Host().count(kStopSlot), 0u);
    EXPECT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED | RIVECAST_STATUS_SHARING));
}

TEST_F(ShareEndToEnd, AVideoConnectionThatCannotComeBackEndsTheShare)
{
    Ticker ticker(painter);
    ExpectSharing(Start());
    PictureOfSize(1920, 1072);
    emu.video().setRefusing(true);
    const auto closed = std::chrono::steady_clock::now();
    ASSERT_TRUE(emu.video().closeNewest());
    ASSERT_TRUE(Host().waitCount(kStopSlot, 1, 12s)) << "no stop within 12 s";
    ASSERT_TRUE(WaitUntil([&] { return GetClientStatus() == unsigned(RIVECAST_STATUS_CONNECTED); }, 12s));
    const auto ended = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed);
    std::printf("[ figures ] share ended %lld ms after the video connection went for good\n",
                static_cast<long long>(ended.count()));
    EXPECT_LT(ended, 12s);
    EXPECT_EQ(Host().of(kStopSlot).back().ints, (std::vector<int>{1}));
    // Once: nothing more follows.
    WorkerBarrier();
    EXPECT_EQ(Host().count(kStopSlot), 1u);
    EXPECT_EQ(Host().count(kLostSlot), 0u);

    // The receiver takes video again: the next share connects it and has pictures.
    emu.video().setRefusing(false);
    const size_t next = NextVideoConnection(emu);
    ExpectSharing(Start());
    PicturesAgainOn(video, next, 10s);
    EXPECT_EQ(FirstNalOn(video, next), 7);
}

TEST_F(ShareEndToEnd, SeveralClosesAndStallsInOneShare)
{
    Ticker ticker(painter);
    ExpectSharing(Start());
    PictureOfSize(1920, 1072);
    const auto began = std::chrono::steady_clock::now();
    enum class Fault { Close, Reset, Stall };
    for (Fault fault : {Fault::Close, Fault::Reset, Fault::Stall, Fault::Close, Fault::Reset, Fault::Close}) {
        SCOPED_TRACE(static_cast<int>(fault));
        const size_t next = NextVideoConnection(emu);
        if (fault == Fault::Stall) {
            // The receiver reads nothing for 4 s: the sender drops frames or the connection, and the
            // picture comes back from a key frame either way.
            const size_t pictures = video.decodedCount();
            video.setReading(false);
            std::this_thread::sleep_for(4s); // the stall is the fault under test
            video.setReading(true);
            EXPECT_TRUE(WaitUntil([&] { return video.decodedCount() > pictures + 5; }, 10s));
            continue;
        }
        if (fault == Fault::Close) {
            ASSERT_TRUE(emu.video().closeNewest());
        } else {
            auto newest = emu.video().connection(next - 1);
            ASSERT_TRUE(newest);
            newest->reset();
        }
        EXPECT_LT(PicturesAgainOn(video, next, 2s), 2s);
        EXPECT_EQ(FirstNalOn(video, next), 7);
    }
    EXPECT_EQ(video.decodeErrors(), 0u);
    EXPECT_EQ(Host().count(kStopSlot), 0u);
    EXPECT_EQ(GetClientStatus(), unsigned(RIVECAST_STATUS_CONNECTED | RIVECAST_STATUS_SHARING));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 50s);
}

} // namespace
