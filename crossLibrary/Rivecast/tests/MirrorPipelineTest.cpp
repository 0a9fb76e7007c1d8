#include <gtest/gtest.h>

#include "MirrorTestSupport.h"
#include "TestPainter.h"
#include "mirror/GrabFailureCount.h"
#include "mirror/WindowsMirror.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>
#include <thread>

namespace {

using namespace mirrortest;
using kestro::test::TestPainter;
using Clock = std::chrono::steady_clock;

struct FixedParameters : UserVideoParameters {
    int width = 1920, height = 1080, bits = 4000000;
    int UserWidth() const override { return width; }
    int UserHeight() const override { return height; }
    int UserBitRate() const override { return bits; }
};

// The pipeline with its two pools in view. The test reads them only between its own Start and
// Stop, which make and drop the pools.
class InspectedMirror : public WindowsMirror {
public:
    size_t FreeFrames() const { return FreeFrameCount(); }
    size_t ReadyFrames() const { return ReadyFrameCount(); }
};

class CountingObserver : public MirrorObserver {
public:
    void OnFrameProduced(double, double) override { ++produced; }
    void OnFrameEncoded(double, double, int) override { ++encoded; }
    std::atomic<int> produced{0};
    std::atomic<int> encoded{0};
};

// Changes the screen from a thread of its own, through a painter of its own, every periodMs
// until stopped (at the latest when it goes).
class ScreenChanger {
public:
    ScreenChanger(int periodMs, std::function<void(TestPainter&)> change)
        : thread([this, periodMs, change = std::move(change)] {
              TestPainter local;
              while (running) {
                  change(local);
                  ++changes;
                  std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
              }
          })
    {
    }
    ~ScreenChanger() { Stop(); }
    size_t Changes() const { return changes.load(); }
    void Stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> running{true};
    std::atomic<size_t> changes{0};
    std::thread thread;
};

class MirrorPipeline : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(painter.Ok()) << "no X display";
        mirror = std::make_unique<InspectedMirror>();
        mirror->SetWatcherEnabled(false);
        mirror->SetUserParameterSource(&user);
        mirror->SetPacketCallback([this](const unsigned char* data, int length) { sink.Deliver(data, length); });
        mirror->SetShareType(RIVECAST_SHARE_PRIMARY);
        mirror->SetEncoderParameters(1920, 1080, 30.0f, 5, 4000000);
    }
    void TearDown() override
    {
        sink.Release();
        mirror.reset();
        engineLog.Stop();
    }


    bool WaitUntilBlocked()
    {
        return WaitUntil([this] { return sink.Blocked() > 0; });
    }

    // Waits until the producer has no free frame and every frame but the consumer's waits in
    // the ready pool: from then on nothing can be produced until the consumer gives one back.
    bool WaitUntilProducerHasNoFrame()
    {
        return WaitUntil(
            [this] { return mirror->FreeFrames() == 0 && mirror->ReadyFrames() == FramePool<AVFrame>::kLimit - 1; },
            60000);
    }

    // Waits until value() has not changed for quietMs; false if it still changes at the deadline.
    static bool WaitUntilSteady(const std::function<size_t()>& value, int quietMs, int timeoutMs = 60000)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t last = value();
        auto since = Clock::now();
        while (Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const size_t now = value();
            if (now != last) {
                last = now;
                since = Clock::now();
            } else if (Clock::now() - since >= std::chrono::milliseconds(quietMs)) {
                return true;
            }
        }
        return false;
    }

    // A window of this size at the screen's corner, and the share of it.
    Window ShareWindow(int width, int height, uint32_t rgb)
    {
        const Window w = painter.Show(0, 0, width, height, rgb);
        mirror->SetShareType(RIVECAST_SHARE_WINDOW);
        mirror->SetTargetWindow(static_cast<MirrorWindow>(w));
        return w;
    }

    // Every encode size the session is told from now on.
    void RecordDisplaySizes()
    {
        mirror->SetDisplaySizeCallback([this](int width, int height) {
            std::lock_guard lock(sizesLock);
            sizes.emplace_back(width, height);
        });
    }
    std::vector<std::pair<int, int>> DisplaySizes()
    {
        std::lock_guard lock(sizesLock);
        return sizes;
    }

    // Waits for new parameter sets after packet before and the IDR picture that follows them;
    // sps is where the new sequence starts.
    bool WaitForNewSequence(size_t before, int timeoutMs, size_t* sps)
    {
        return sink.WaitForNal(7, before, timeoutMs, sps) && sink.WaitForNal(5, *sps, 30000);
    }

    double TimedStopSeconds()
    {
        const auto start = Clock::now();
        mirror->Stop();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    TestPainter painter;
    RecordingSink sink;
    FixedParameters user;
    std::mutex sizesLock;
    std::vector<std::pair<int, int>> sizes;
    std::unique_ptr<InspectedMirror> mirror;
    LogRecording engineLog;
};

struct SizeCase {
    int screenWidth, screenHeight;
    int userWidth, userHeight;
    int width, height; // first decoded frame
    const char* grabber; // the producer's line for the grabber it chose
};

class FirstFrameSize : public MirrorPipeline, public testing::WithParamInterface<SizeCase> {};

TEST_P(FirstFrameSize, FollowsTheTargetTable)
{
    const SizeCase c = GetParam();
    ASSERT_TRUE(painter.SetPrimaryMonitor(c.screenWidth, c.screenHeight));
    painter.Show(0, 0, c.screenWidth, c.screenHeight, 0x3366cc);
    user.width = c.userWidth;
    user.height = c.userHeight;
    ASSERT_TRUE(engineLog.Start("mirror"));
    mirror->Start();
    ASSERT_TRUE(sink.WaitForNal(5, 0, 30000)) << "no IDR picture";
    mirror->Stop();
    EXPECT_NE(engineLog.Text().find(c.grabber), std::string::npos) << c.grabber;
    const auto packets = sink.Packets();
    ASSERT_GE(packets.size(), 3u);
    EXPECT_EQ(NalType(packets[0]), 7);
    EXPECT_EQ(NalType(packets[1]), 8);
    EXPECT_EQ(NalType(packets[2]), 5);
    const auto frames = Decode(packets, 1);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].width, c.width);
    EXPECT_EQ(frames[0].height, c.height);
}

INSTANTIATE_TEST_SUITE_P(Screens, FirstFrameSize, testing::Values(
    SizeCase{1920, 1080, 1920, 1080, 1920, 1072, "[Windows] Start X.\n"},
    SizeCase{1366, 768, 1920, 1080, 1280, 720, "[Windows] Start X.\n"},
    SizeCase{3840, 1080, 3840, 2160, 1920, 1072, "[Windows] Start X.\n"},
    SizeCase{2560, 1080, 1280, 720, 1280, 720, "[Windows] Start X.\n"},
    SizeCase{800, 600, 1920, 1080, 1280, 720, "[Windows] Start X.\n"},
    // Portrait: grabbed by XGetImage, encoded upright.
    SizeCase{720, 1080, 720, 1080, 720, 1280, "[Windows] Start I.\n"},
    SizeCase{1080, 1080, 1080, 1080, 1280, 720, "[Windows] Start X.\n"}));

TEST_F(MirrorPipeline, PictureShowsTheScreensColours)
{
    ASSERT_TRUE(painter.SetPrimaryMonitor(1920, 1080));
    PaintQuadrants(painter);
    mirror->Start();
    ASSERT_TRUE(sink.WaitForNal(5, 0, 30000));
    mirror->Stop();
    const auto frames = Decode(sink.Packets(), 1);
    ASSERT_FALSE(frames.empty());
    ExpectQuadrantColours(frames[0], 8);
}

TEST_F(MirrorPipeline, KeyFramesFollowGopTimesFrameRate)
{
    ASSERT_TRUE(painter.SetPrimaryMonitor(1280, 720));
    const Window w = painter.Show(0, 0, 1280, 720, 0x202020);
    mirror->SetEncoderParameters(1280, 720, 10.0f, 1, 2000000);
    mirror->Start();
    // Keep the screen changing so that every grab is a new picture.
    uint32_t shade = 0;
    ScreenChanger changer(30, [&](TestPainter& local) {
        shade = (shade + 8) & 0xff;
        local.Fill(w, shade << 8);
    });
    size_t idr = 0;
    ASSERT_TRUE(sink.WaitForNal(5, 0, 30000, &idr));
    size_t second = 0, third = 0;
    ASSERT_TRUE(sink.WaitForNal(5, idr + 1, 60000, &second));
    ASSERT_TRUE(sink.WaitForNal(5, second + 1, 60000, &third));
    changer.Stop();
    mirror->Stop();
    const auto packets = sink.Packets();
    auto slicesBetween = [&](size_t from, size_t to) {
        int slices = 0;
        for (size_t i = from; i < to; ++i)
            slices += NalType(packets[i]) == 1 || NalType(packets[i]) == 5;
        return slices;
    };
    // gop 1 s at 10 frames/s: one IDR picture every 10 pictures.
    EXPECT_EQ(slicesBetween(idr, second), 10);
    EXPECT_EQ(slicesBetween(second, third), 10);
    EXPECT_EQ(NalType(packets[second - 1]), 8);
    EXPECT_EQ(NalType(packets[second - 2]), 7);
}

TEST_F(MirrorPipeline, WindowShareSendsNewParameterSetsAfterASizeChange)
{
    const Window w = ShareWindow(1920, 1080, 0x808000);
    RecordDisplaySizes();
    user.width = 3840;
    user.height = 2160;
    mirror->Start();
    ASSERT_TRUE(sink.WaitForNal(5, 0, 30000));
    auto frames = Decode(sink.Packets(), 1);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].width, 1920);
    EXPECT_EQ(frames[0].height, 1072);
    const size_t before = sink.Count();
    painter.Resize(w, 1000, 700);
    size_t sps = 0;
    ASSERT_TRUE(WaitForNewSequence(before, 30000, &sps));
    mirror->Stop();
    const auto packets = sink.Packets();
    EXPECT_EQ(NalType(packets[sps + 1]), 8);
    EXPECT_EQ(NalType(packets[sps + 2]), 5);
    std::vector<std::vector<uint8_t>> after(packets.begin() + static_cast<long>(sps), packets.end());
    frames = Decode(after, 1);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].width, 1280);
    EXPECT_EQ(frames[0].height, 720);
    // The session is told each new encode size.
    EXPECT_EQ(DisplaySizes(), (std::vector<std::pair<int, int>>{{1920, 1072}, {1280, 720}}));
}

TEST_F(MirrorPipeline, GrownWindowIsMeasuredAgainAndKeepsTheFirstTarget)
{
    // 800x600 is captured as 800x592 and scaled up to 1280x720. Grown to 2000x1076 (captured
    // 2000x1072) it would get 1920x1072 on its own; the first target bounds it to 1280x720.
    const Window w = ShareWindow(800, 600, 0x0000ff);
    RecordDisplaySizes();
    ASSERT_TRUE(engineLog.Start("mirror"));
    mirror->Start();
    ASSERT_TRUE(sink.WaitForNal(5, 0, 30000));
    painter.Resize(w, 2000, 1076);
    WaitUntil([this] { return engineLog.Has("[Producor Reset]"); });
    // The share goes on after the reset, with the same encoder.
    ASSERT_TRUE(sink.WaitForPackets(sink.Count() + 3, 30000));
    mirror->Stop();
    const auto frames = Decode(sink.Packets());
    ASSERT_GE(frames.size(), 2u);
    for (const DecodedFrame& f : frames) {
        EXPECT_EQ(f.width, 1280);
        EXPECT_EQ(f.height, 720);
    }
    const std::string log = engineLog.Text();
    EXPECT_NE(log.find("[800 * 592]:0,0,800,592\n"), std::string::npos);
    EXPECT_NE(log.find("[2000 * 1072]:0,0,2000,1072\n"), std::string::npos);
    EXPECT_NE(log.find("[GDI] Application Init.\n"), std::string::npos);
    EXPECT_NE(log.find("[Reset Queue] The Size is : 1280 * 720.\n"), std::string::npos);
    EXPECT_NE(log.find("[Producor Reset]:1280,720,4\n"), std::string::npos);
    EXPECT_EQ(DisplaySizes(), (std::vector<std::pair<int, int>>{{1280, 720}}));
}

TEST_F(MirrorPipeline, ExtendedShareWithOneMonitorSharesThePrimaryScreen)
{
    ASSERT_TRUE(painter.SetPrimaryMonitor(1366, 768));
    painter.Show(0, 0, 1366, 768, 0x995511);
    mirror->SetShareType(RIVECAST_SHARE_EXTENDED);
    mirror->Start();
    ASSERT_TRUE(sink.WaitForNal(5, 0, 60000));
    mirror->Stop();
    EXPECT_EQ(mirror->GetShareType(), RIVECAST_SHARE_PRIMARY);
    const auto frames = Decode(sink.Packets(), 1);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].width, 1280);
    EXPECT_EQ(frames[0].height, 720);
}

TEST_F(MirrorPipeline, PauseHoldsTheFrameUntilPlay)
{
    ASSERT_TRUE(painter.SetPrimaryMonitor(1280, 720));
    const Window w = painter.Show(0, 0, 1280, 720, 0x00ffff);
    CountingObserver observer;
    mirror->SetObserver(&observer);
    mirror->Start();
    // A changing screen fills the pools at the frame rate, not at the still screen's repeats.
    uint32_t shade = 0;
    ScreenChanger changer(20, [&](TestPainter& local) {
        shade = (shade + 16) & 0xff;
        local.Fill(w, shade);
    });
    ASSERT_TRUE(sink.WaitForNal(5, 0, 30000));
    const int encodedBeforePause = observer.encoded.load();
    mirror->SetPlaying(false);
    // A consumer that went on encoding would keep taking frames and the pools would never fill.
    ASSERT_TRUE(WaitUntilProducerHasNoFrame()) << "free " << mirror->FreeFrames() << ", ready "
                                               << mirror->ReadyFrames();
    // Only the frame being encoded when the pause came may still be finished.
    EXPECT_LE(observer.encoded.load() - encodedBeforePause, 1);
    // Play encodes the held frame, and the share goes on (the frame in flight, if any, was one).
    mirror->SetPlaying(true);
    EXPECT_TRUE(WaitUntil([&] { return observer.encoded.load() - encodedBeforePause >= 2; }));
    mirror->Stop();
}

enum class PauseEnd { Play, Abandon, Stop };

class PausedWait : public MirrorPipeline, public testing::WithParamInterface<PauseEnd> {};

// A session's sink waits on the pipeline's own condition: it stays put while the pipeline
// fills up paused, and each way out wakes it with the right answer.
TEST_P(PausedWait, HoldsTheSenderUntilPlayAbandonOrStop)
{
    ASSERT_TRUE(painter.SetPrimaryMonitor(1280, 720));
    const Window w = painter.Show(0, 0, 1280, 720, 0x446600);
    mirror->SetPlaying(false);
    mirror->Start();
    uint32_t shade = 0;
    ScreenChanger changer(20, [&](TestPainter& local) {
        shade = (shade + 16) & 0xff;
        local.Fill(w, shade);
    });
    std::atomic<bool> abandon{false};
    std::atomic<int> answer{-1};
    std::thread sender([&] { answer = mirror->WaitWhilePaused([&] { return abandon.load(); }) ? 1 : 0; });
    ASSERT_TRUE(WaitUntilProducerHasNoFrame());
    EXPECT_EQ(answer.load(), -1) << "the wait ended while paused";
    switch (GetParam()) {
    case PauseEnd::Play:
        mirror->SetPlaying(true);
        break;
    case PauseEnd::Abandon:
        abandon = true;
        mirror->Wake();
        break;
    case PauseEnd::Stop:
        mirror->Stop();
        break;
    }
    EXPECT_TRUE(WaitUntil([&] { return answer.load() != -1; }));
    sender.join();
    EXPECT_EQ(answer.load(), GetParam() == PauseEnd::Play ? 1 : 0);
    mirror->Stop();
    mirror->SetPlaying(true);
}

INSTANTIATE_TEST_SUITE_P(Ends, PausedWait, testing::Values(PauseEnd::Play, PauseEnd::Abandon, PauseEnd::Stop));

TEST_F(MirrorPipeline, ScreenSizeChangeRestartsTheProducerAtTheNewSize)
{
    ASSERT_TRUE(painter.SetPrimaryMonitor(1920, 1080));
    painter.Show(0, 0, 1920, 1080, 0x224466);
    const int threadsBefore = ThreadCount();
    mirror->Start();
    ASSERT_TRUE(sink.WaitForNal(5, 0, 30000));
    const int threadsSharing = ThreadCount();
    const size_t before = sink.Count();
    ASSERT_TRUE(painter.SetPrimaryMonitor(1366, 768));
    // Seen at the next 5 s check, then 3 s later the producer runs its set-up again.
    size_t sps = 0;
    ASSERT_TRUE(WaitForNewSequence(before, 60000, &sps));
    // The restart stays on the producer's own thread.
    EXPECT_EQ(ThreadCount(), threadsSharing);
    mirror->Stop();
    const auto packets = sink.Packets();
    const auto frames = Decode({packets.begin() + static_cast<long>(sps), packets.end()}, 1);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].width, 1280);
    EXPECT_EQ(frames[0].height, 720);
    EXPECT_EQ(SettledThreadCount(threadsBefore), threadsBefore);
}

TEST_F(MirrorPipeline, ScreenChangesPrepareTheGrabberAgainAndNeverFallBack)
{
    ASSERT_TRUE(painter.SetPrimaryMonitor(1920, 1080));
    painter.Show(0, 0, 1920, 1080, 0x2266aa);
    ASSERT_TRUE(engineLog.Start("mirror"));
    mirror->Start();
    ASSERT_TRUE(sink.WaitForNal(5, 0, 30000));
    // More changes than the failures that lead to the slow grabber; each new physical size is a
    // screen change for RandR clients. The next comes once the last one was taken.
    const std::string start = "[Windows] Start X.\n";
    for (int i = 0; i < 2 * GrabFailureCount::kLimit; ++i) {
        const size_t starts = engineLog.Times(start);
        const std::string change = "xrandr --fbmm " + std::to_string(1000 + i) + "x280 >/dev/null 2>&1";
        ASSERT_EQ(std::system(change.c_str()), 0);
        ASSERT_TRUE(WaitUntil([&] { return engineLog.Times(start) > starts; })) << "change " << i;
    }
    const size_t before = sink.Count();
    ASSERT_TRUE(sink.WaitForPackets(before + 3, 30000)) << "no frame after the changes";
    mirror->Stop();
    EXPECT_FALSE(engineLog.Has("[Windows] Start I.\n"));
}

TEST_F(MirrorPipeline, WatcherRestartsAWindowShareThatChangedSize)
{
    const Window w = ShareWindow(1920, 1080, 0x663399);
    mirror->SetWatcherEnabled(true);
    ASSERT_TRUE(engineLog.Start("mirror"));
    const int threadsBefore = ThreadCount();
    mirror->Start();
    ASSERT_TRUE(sink.WaitForNal(5, 0, 30000));
    painter.Resize(w, 1200, 800);
    // A key frame of the running share can bring a new sequence before the watcher's restart:
    // wait for the restart's second producer (the first one has ended by then), then for
    // pictures of a change made after it.
    ASSERT_TRUE(WaitUntil([this] { return engineLog.Times("[PT] Start.") >= 2; }, 60000));
    EXPECT_TRUE(mirror->IsRunning());
    const size_t before = sink.Count();
    painter.Fill(w, 0x339966);
    EXPECT_TRUE(WaitUntil([&] { return sink.Count() > before; }));
    // The watcher asked again and again while the size differed; the restart ran once.
    EXPECT_TRUE(sink.WaitForPackets(sink.Count() + 10, 30000));
    EXPECT_EQ(engineLog.Times("[PT] Start."), 2u);
    mirror->Stop();
    EXPECT_FALSE(mirror->IsRunning());
    mirror.reset(); // joins a restart thread that may still be ending
    EXPECT_EQ(SettledThreadCount(threadsBefore), threadsBefore);
}

TEST_F(MirrorPipeline, StartAndStopFromTwoThreadsAtOnceEndStopped)
{
    ASSERT_TRUE(painter.SetPrimaryMonitor(1280, 720));
    painter.Show(0, 0, 1280, 720, 0x335577);
    mirror->SetWatcherEnabled(true);
    const int threadsBefore = ThreadCount();
    auto cycle = [this] {
        for (int i = 0; i < 20; ++i) {
            mirror->Start();
            mirror->Stop();
        }
    };
    std::thread other(cycle);
    cycle();
    other.join();
    mirror->Stop();
    EXPECT_FALSE(mirror->IsRunning());
    EXPECT_EQ(SettledThreadCount(threadsBefore), threadsBefore);
}

// Records how long each encoded frame waited since it was grabbed.
class LatencyObserver : public MirrorObserver {
public:
    void OnFrameProduced(double, double) override { ++produced; }
    void OnFrameEncoded(double, double captureToPacketMs, int) override
    {
        std::lock_guard hold(lock);
        latencies.push_back(captureToPacketMs);
    }
    std::vector<double> Latencies()
    {
        std::lock_guard hold(lock);
        return latencies;
    }
    std::atomic<int> produced{0};

private:
    std::mutex lock;
    std::vector<double> latencies;
};

TEST_F(MirrorPipeline, StartWhileSharingKeepsTheQueuedFrames)
{
    ASSERT_TRUE(painter.SetPrimaryMonitor(1280, 720));
    painter.Show(0, 0, 1280, 720, 0x557799);
    LatencyObserver observer;
    mirror->SetObserver(&observer);
    // Paused, the consumer holds the first frame and the other three wait in the ready pool.
    mirror->SetPlaying(false);
    mirror->Start();
    WaitUntil([&] { return observer.produced >= 4; });
    ASSERT_EQ(observer.produced.load(), 4);
    // A second start request for the running share.
    mirror->Start();
    // The held frames must age past 1.5 s, so their latency shows they were not grabbed anew.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    mirror->SetPlaying(true);
    WaitUntil([&] { return observer.Latencies().size() >= 4; });
    mirror->Stop();
    const auto latencies = observer.Latencies();
    ASSERT_GE(latencies.size(), 4u);
    // The four frames grabbed before the pause are all encoded, none destroyed by the start.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_GT(latencies[i], 1500.0) << "frame " << i;
}

TEST_F(MirrorPipeline, WatcherRestartsRacingWithStopAndStartEndStopped)
{
    const Window w = ShareWindow(1280, 720, 0x336699);
    mirror->SetWatcherEnabled(true);
    const int threadsBefore = ThreadCount();
    // The window keeps changing size, so every watcher asks for a restart after 0.3 s.
    bool wide = false;
    ScreenChanger resizer(40, [&](TestPainter& local) {
        wide = !wide;
        local.Resize(w, wide ? 1280 : 1200, wide ? 720 : 680);
    });
    std::mt19937 random(7);
    std::uniform_int_distribution<int> runMs(250, 550);
    for (int cycle = 0; cycle < 8; ++cycle) {
        mirror->Start();
        // A random run length spreads the stops over every phase of a watcher restart.
        std::this_thread::sleep_for(std::chrono::milliseconds(runMs(random)));
        // The session's own restart, then the end of the share, while a watcher restart may
        // be waiting for its turn.
        mirror->Stop();
        mirror->Start();
        mirror->Stop();
    }
    resizer.Stop();
    EXPECT_FALSE(mirror->IsRunning());
    mirror.reset(); // joins a restart thread that may still be ending
    EXPECT_EQ(SettledThreadCount(threadsBefore), threadsBefore);
}

enum class StopWhile { JustStarted, Paused, SinkBlocked };

class StopPromptly : public MirrorPipeline, public testing::WithParamInterface<StopWhile> {};

TEST_P(StopPromptly, EndsEveryThread)
{
    ASSERT_TRUE(painter.SetPrimaryMonitor(1920, 1080));
    const Window w = painter.Show(0, 0, 1920, 1080, 0x884422);
    uint32_t shade = 0;
    ScreenChanger changer(20, [&](TestPainter& local) {
        shade = (shade + 16) & 0xff;
        local.Fill(w, shade << 16);
    });
    const int threadsBefore = ThreadCount();
    mirror->SetWatcherEnabled(true);
    WindowsMirror* m = mirror.get();
    switch (GetParam()) {
    case StopWhile::JustStarted:
        mirror->Start();
        break;
    case StopWhile::Paused:
        mirror->Start();
        ASSERT_TRUE(sink.WaitForPackets(1, 30000));
        mirror->SetPlaying(false);
        // The consumer holds its frame in the pause wait (or ends the one it was encoding).
        ASSERT_TRUE(WaitUntilProducerHasNoFrame());
        break;
    case StopWhile::SinkBlocked:
        sink.Block([m] { return m->IsRunning(); });
        mirror->Start();
        ASSERT_TRUE(WaitUntilBlocked());
        // The producer has filled the ready pool and waits for a free frame.
        ASSERT_TRUE(WaitUntilProducerHasNoFrame());
        break;
    }
    EXPECT_LT(TimedStopSeconds(), 3.0);
    EXPECT_FALSE(mirror->IsRunning());
    EXPECT_EQ(SettledThreadCount(threadsBefore), threadsBefore);
}

INSTANTIATE_TEST_SUITE_P(States, StopPromptly,
                         testing::Values(StopWhile::JustStarted, StopWhile::Paused, StopWhile::SinkBlocked));

TEST_F(MirrorPipeline, FiftyStartStopCyclesLeaveNoThreads)
{
    ASSERT_TRUE(painter.SetPrimaryMonitor(1280, 720));
    painter.Show(0, 0, 1280, 720, 0x446688);
    mirror->SetWatcherEnabled(true);
    const int threadsBefore = ThreadCount();
    for (int cycle = 0; cycle < 50; ++cycle) {
        const size_t before = sink.Count();
        mirror->Start();
        if (cycle % 10 == 0) {
            EXPECT_TRUE(sink.WaitForPackets(before + 1, 30000)) << "cycle " << cycle;
        }
        mirror->Stop();
        ASSERT_EQ(SettledThreadCount(threadsBefore), threadsBefore) << "cycle " << cycle;
    }
}

TEST_F(MirrorPipeline, BlockedSinkHoldsAtMostThePoolsFrames)
{
    ASSERT_TRUE(painter.SetPrimaryMonitor(1920, 1080));
    const Window w = painter.Show(0, 0, 1920, 1080, 0x101010);
    CountingObserver observer;
    mirror->SetObserver(&observer);
    WindowsMirror* m = mirror.get();
    sink.Block([m] { return m->IsRunning(); });
    mirror->Start();
    uint32_t shade = 0;
    ScreenChanger changer(20, [&](TestPainter& local) {
        shade = (shade + 16) & 0xff;
        local.Fill(w, shade);
    });
    ASSERT_TRUE(WaitUntilBlocked());
    // The producer fills the pools, then has to stop.
    ASSERT_TRUE(WaitUntilProducerHasNoFrame()) << "free " << mirror->FreeFrames() << ", ready "
                                               << mirror->ReadyFrames();
    const auto produced = [&] { return static_cast<size_t>(observer.produced.load()); };
    const size_t settled = produced();
    const long resident = ResidentBytes();
    // The screen goes on changing: a producer that made frames of its own would grab them.
    const size_t changes = changer.Changes();
    ASSERT_TRUE(WaitUntil([&] { return changer.Changes() >= changes + 20; }, 60000));
    EXPECT_EQ(produced(), settled);
    EXPECT_EQ(mirror->ReadyFrames(), FramePool<AVFrame>::kLimit - 1);
    EXPECT_LE(settled, 5u);
    EXPECT_LT(ResidentBytes() - resident, 16L << 20);
    changer.Stop();
    EXPECT_LT(TimedStopSeconds(), 3.0);
}

} // namespace
