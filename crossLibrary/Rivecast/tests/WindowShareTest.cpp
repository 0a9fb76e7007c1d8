/*
 * Shares X windows through the mirror and checks the decoded pictures, the engine's log and the
 * time a stop takes. A frame goes from Grabwin into the one process-wide frame queue, from there
 * through the mirror's pipeline and its encoder, and as packets into the recording sink, where the
 * tests decode it again. The queue tests feed frames in by hand and need no window. The share
 * tests give each window a colour of its own, so a picture tells which window it came from and at
 * what stage.
 */
#include <gtest/gtest.h>

#include "MirrorTestSupport.h"
#include "TestPainter.h"
#include "TestWindows.h"
#include "capture/GrabwinLoader.h"
#include "media/GrabwinFrameQueue.h"
#include "mirror/WindowsMirror.h"
#include "session/ShareControl.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// WindowShareHost.cpp: the host's callback table (its header's RECT is not the engine's).
void InstallSizeQuestionHandler(void (*handler)(void));

namespace {

using namespace mirrortest;
using Clock = std::chrono::steady_clock;
using kestro::test::TestPainter;
using kestro::test::TestWindows;

// The mirror is given a pointer to this object, so it has to live as long as the mirror does.
struct FixedParameters : UserVideoParameters {
    int width = 1920, height = 1080;
    int UserWidth() const override { return width; }
    int UserHeight() const override { return height; }
    int UserBitRate() const override { return 4000000; }
};

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The colour a decoded picture shows for 0xRRGGBB (limited-range BT.601, as swscale converts).
struct Yuv {
    int y, u, v;
};
// For 0xcc0000, red is 204: y is 16 + 52.4 = 68, u is 128 - 30.2 = 98 and v is 128 + 89.6 = 218.
// The results are positive, so adding 0.5 before the cast rounds to the nearest integer.
Yuv ExpectedYuv(uint32_t rgb)
{
    const double r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    return {static_cast<int>(16 + 0.257 * r + 0.504 * g + 0.098 * b + 0.5),
            static_cast<int>(128 - 0.148 * r - 0.291 * g + 0.439 * b + 0.5),
            static_cast<int>(128 + 0.439 * r - 0.368 * g - 0.071 * b + 0.5)};
}
// Encoding loses a little colour, so each component may be off by 8. The test colours lie further
// apart: 0xcc0000 has a y of 68 and 0x0000cc one of 36.
bool Shows(const DecodedFrame& f, int x, int y, uint32_t rgb)
{
    const Yuv want = ExpectedYuv(rgb);
    return std::abs(f.Y(x, y) - want.y) <= 8 && std::abs(f.U(x, y) - want.u) <= 8 && std::abs(f.V(x, y) - want.v) <= 8;
}
// The whole picture shows the colour (sampled on a grid away from the edges).
bool ShowsOnly(const DecodedFrame& f, uint32_t rgb)
{
    // Seven by seven points at eighths of the size; in a 1280 pixel wide picture x runs from 160
    // to 1120. One wrong point fails the picture.
    for (int gy = 1; gy < 8; ++gy)
        for (int gx = 1; gx < 8; ++gx)
            if (!Shows(f, f.width * gx / 8, f.height * gy / 8, rgb))
                return false;
    return true;
}

// The host's answer to Grabwin's size question, given later on a thread of its own as the main
// program's GUI thread would.
std::atomic<int> g_sizeQuestions{0};
std::atomic<bool> g_answerSizeQuestions{true};
// Returns at once: the answer runs on a detached thread, so ResizeGrabwinFrame is not called from
// inside the question.
void OnSizeQuestion()
{
    ++g_sizeQuestions;
    if (g_answerSizeQuestions)
        std::thread([] { ResizeGrabwinFrame(); }).detach();
}

// Changes a window's colour every periodMs until stopped.
class Repainter {
public:
    Repainter(Window window, int periodMs)
        : thread([this, window, periodMs] {
              // A TestWindows of this thread's own, so none is shared with the test's thread.
              TestWindows local;
              uint32_t colour = 0x400000;
              while (running) {
                  // The colour differs from the last one on every turn, so each fill really
                  // changes the window.
                  colour = colour == 0x400000 ? 0x004000 : 0x400000;
                  local.Fill(window, colour);
                  std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
              }
          })
    {
    }
    ~Repainter()
    {
        // The loop reads the flag once per turn, so the join can take about one period.
        running = false;
        thread.join();
    }

private:
    // Must stay above the thread: members are initialized in this order, and the thread reads the
    // flag as soon as it starts.
    std::atomic<bool> running{true};
    std::thread thread;
};

class WindowShare : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InstallSizeQuestionHandler(OnSizeQuestion);
    }
    void SetUp() override
    {
        ASSERT_TRUE(windows.Ok()) << "no X display";
        // The name has to be set before NewMirror, since the library is looked up when a mirror is
        // made.
        SetGrabwinLibraryName("libGrabwin.so");
        g_answerSizeQuestions = true;
        // Recording starts before the mirror exists, so that what it logs while loading the
        // library is caught too.
        ASSERT_TRUE(engineLog.Start("window-share"));
        // The screen behind every window: a colour no shared window has.
        painter.Show(0, 0, 3840, 1080, 0x202020);
        NewMirror();
    }
    void TearDown() override
    {
        // The sink goes first: in the stop tests its blocking condition calls the mirror through a
        // raw pointer, which must not outlive the mirror.
        sink.Release();
        if (mirror) {
            mirror->StopGrabwinCapture();
            mirror.reset();
        }
        // Called with or without a mirror, as SetUp may have ended at an ASSERT before making one.
        StopGrabwinCaptureNow();
        SetGrabwinLibraryName("libGrabwin.so");
        engineLog.Stop();
    }
    void NewMirror()
    {
        // Without this the assignment below would build the new mirror while the old one still
        // exists.
        mirror.reset();
        mirror = std::make_unique<WindowsMirror>(&CaptureWindowRequestChangeSizeByUI);
        mirror->SetWatcherEnabled(false);
        mirror->SetUserParameterSource(&user);
        mirror->SetPacketCallback([this](const unsigned char* data, int length) { sink.Deliver(data, length); });
        mirror->SetEncoderParameters(1920, 1080, 30.0f, 5, 4000000);
    }

    // The share of a window, started as the session starts one: Grabwin first, then the pipeline.
    void StartShare(Window window)
    {
        mirror->SetShareType(RIVECAST_SHARE_WINDOW);
        mirror->SetTargetWindow(static_cast<MirrorWindow>(window));
        mirror->StartGrabwinCapture();
        mirror->Start();
    }
    // Waits until a decoded picture after packet index from satisfies the test.
    bool WaitForPicture(size_t from, const std::function<bool(const DecodedFrame&)>& wanted, int timeoutMs = 30000)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t seen = 0;
        while (Clock::now() < deadline) {
            const size_t count = sink.Count();
            // Each decode begins again at the first packet, so it is done only when the count has
            // changed. The newest five pictures are then tried, latest first; at the deadline the
            // answer is false.
            if (count != seen) {
                seen = count;
                const auto frames = Decode(sink.Packets());
                // Only pictures decoded from packets after from count: scan from the end.
                for (auto it = frames.rbegin(); it != frames.rend() && it != frames.rbegin() + 5; ++it)
                    if (wanted(*it))
                        return from <= count;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    double TimedStopSeconds()
    {
        const auto start = Clock::now();
        mirror->Stop();
        return Seconds(Clock::now() - start);
    }

    // Members are destroyed from the last to the first, so the mirror goes before the parameters
    // and the sink it points to.
    TestWindows windows;
    TestPainter painter;
    RecordingSink sink;
    FixedParameters user;
    std::unique_ptr<WindowsMirror> mirror;
    LogRecording engineLog;
};

// Frame queue --------------------------------------------------------------------------------

class GrabwinQueue : public testing::Test {
protected:
    void SetUp() override
    {
        // The queue is shared by the whole process and may hold frames of an earlier test.
        queue.Drain();
        queue.SetActive(true);
    }
    void TearDown() override
    {
        // Switched off before draining, so no frame can slip in after the drain.
        queue.SetActive(false);
        queue.Drain();
    }
    GrabwinFrameQueue& queue = GrabwinFrameQueue::Instance();
};

TEST_F(GrabwinQueue, AFrameIsCutToMultiplesOf16AndCopiedByPitch)
{
    // A row holds 1366 * 4 = 5464 bytes of pixels and 40 of padding. The first byte of every pixel
    // carries its row number modulo 256, the other bytes stay 0xee.
    const int width = 1366, height = 768, pitch = 5504;
    std::vector<unsigned char> pixels(static_cast<size_t>(pitch) * height, 0xee);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * pitch + x * 4] = static_cast<unsigned char>(y);
    OnGrabwinRgbFrame(pixels.data(), pitch, width, height);
    MSStruct* record = queue.Take(std::chrono::milliseconds(1000), [] { return true; });
    ASSERT_NE(record, nullptr);
    // 1366 is cut to 85 * 16 = 1360, while 768 is 48 * 16 already. The size is 1360 * 768 * 4 =
    // 4177920 bytes.
    EXPECT_EQ(record->width, 1360);
    EXPECT_EQ(record->height, 768);
    EXPECT_EQ(record->size, 4177920);
    // A copy that ignored the pitch would show here: 5440 bytes into the source is still row 0, so
    // row 1 would begin with 0 instead of 1.
    for (int y : {0, 1, 255, 767})
        EXPECT_EQ(record->pixels[static_cast<size_t>(y) * 1360 * 4], static_cast<unsigned char>(y)) << y;
    // The last pixel kept in the first row, at its second byte, which the row numbers never touch.
    EXPECT_EQ(record->pixels[4 * 1359 + 1], 0xee);
    // A record that was taken belongs to the taker, who has to free it with this call.
    FreeGrabwinFrame(record);
}

TEST_F(GrabwinQueue, MalformedOrUnwantedFramesAreDropped)
{
    // Room for a good 64x64 frame, whose rows need 256 bytes. Each case breaks one thing: a zero
    // or negative size, no data, a negative pitch, a pitch one byte short at 255, or a side of 15,
    // which cuts down to 0.
    std::vector<unsigned char> pixels(64 * 64 * 4, 1);
    struct Case {
        const unsigned char* data;
        int pitch, width, height;
    } cases[] = {
        {pixels.data(), 256, 0, 64},  {pixels.data(), 256, 64, 0},  {pixels.data(), 255, 64, 64},
        {pixels.data(), 256, -64, 64}, {nullptr, 256, 64, 64},      {pixels.data(), 60, 15, 64},
        {pixels.data(), 256, 64, 15},  {pixels.data(), -256, 64, 64},
    };
    for (const Case& c : cases)
        OnGrabwinRgbFrame(c.data, c.pitch, c.width, c.height);
    EXPECT_EQ(queue.Count(), 0u);
    // The same buffer with good values is now dropped for one reason alone: the queue is inactive.
    queue.SetActive(false);
    OnGrabwinRgbFrame(pixels.data(), 256, 64, 64);
    EXPECT_EQ(queue.Count(), 0u);
}

TEST_F(GrabwinQueue, AFifthFrameWaitsAtMostASecondForSpace)
{
    std::vector<unsigned char> pixels(32 * 32 * 4, 7);
    for (int i = 0; i < 4; ++i)
        OnGrabwinRgbFrame(pixels.data(), 128, 32, 32);
    ASSERT_EQ(queue.Count(), 4u);
    const auto start = Clock::now();
    OnGrabwinRgbFrame(pixels.data(), 128, 32, 32);
    const double waited = Seconds(Clock::now() - start);
    // The lower bound leaves a little room for timing, the upper one for a busy machine. The count
    // staying at four shows that the late frame was dropped and no older one pushed out.
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 5.0);
    EXPECT_EQ(queue.Count(), 4u);

    // A frame taken meanwhile makes room.
    std::thread taker([this] {
        // The delay lets the main thread's frame reach the full queue first. One frame goes out
        // and one comes in, so four remain.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        FreeGrabwinFrame(queue.Take(std::chrono::milliseconds(1000), [] { return true; }));
    });
    OnGrabwinRgbFrame(pixels.data(), 128, 32, 32);
    taker.join();
    EXPECT_EQ(queue.Count(), 4u);
}

TEST_F(GrabwinQueue, WaitsEndWhenFramesAreNoLongerWanted)
{
    std::vector<unsigned char> pixels(32 * 32 * 4, 7);
    for (int i = 0; i < 4; ++i)
        OnGrabwinRgbFrame(pixels.data(), 128, 32, 32);
    std::thread producer([&] { OnGrabwinRgbFrame(pixels.data(), 128, 32, 32); });
    // Gives the producer time to be waiting on the full queue before the queue is switched off.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = Clock::now();
    queue.SetActive(false);
    producer.join();
    // Running out its full wait would take about a second, so less than half of one means the
    // switch woke the producer.
    EXPECT_LT(Seconds(Clock::now() - start), 0.5);
    // Four frames had been queued, yet an inactive queue hands out none.
    EXPECT_EQ(queue.Take(std::chrono::milliseconds(1000), [] { return true; }), nullptr);

    queue.SetActive(true);
    queue.Drain();
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        queue.SetActive(false);
    });
    const auto waitStart = Clock::now();
    // The same for the other side: Take may wait ten seconds on the empty queue, but has to come
    // back when the stopper switches it off after 50 ms.
    EXPECT_EQ(queue.Take(std::chrono::milliseconds(10000), [] { return true; }), nullptr);
    EXPECT_LT(Seconds(Clock::now() - waitStart), 1.0);
    stopper.join();
}

// Through the pipeline -----------------------------------------------------------------------

TEST_F(WindowShare, PictureShowsOnlyTheWindowEvenWhereItIsCovered)
{
    // The window spans x 100 to 739 and y 100 to 579, and the cover starts at 300, 200. A grab of
    // the screen would show blue there and fail ShowsOnly.
    const Window shared = windows.Create(100, 100, 640, 480, 0xcc0000, "Shared window");
    painter.Show(300, 200, 800, 600, 0x0000cc); // covers the window's right half
    ASSERT_TRUE(mirror->GrabwinAllowed());
    StartShare(shared);
    ASSERT_TRUE(WaitForPicture(0, [](const DecodedFrame& f) { return ShowsOnly(f, 0xcc0000); }))
        << "no picture of the window alone";
    EXPECT_TRUE(mirror->WindowViaGrabwin());
    EXPECT_TRUE(engineLog.Has("[dxgi] Application Init.\n"));
    EXPECT_TRUE(engineLog.Has("From UI Do Grabwin.\n"));
    const auto frames = Decode(sink.Packets(), 1);
    ASSERT_FALSE(frames.empty());
    // The 640x480 window becomes a 1280x720 picture and still passes ShowsOnly, so it has no bars
    // at the sampled points.
    EXPECT_EQ(frames[0].width, 1280);
    EXPECT_EQ(frames[0].height, 720);
    EXPECT_LT(TimedStopSeconds(), 1.0);
    mirror->StopGrabwinCapture();
}

TEST_F(WindowShare, FollowsTheWindowWhenItIsResizedAndMoved)
{
    // Both sides are multiples of 16, 120 * 16 and 67 * 16, so the queue cuts nothing off.
    const Window shared = windows.Create(0, 0, 1920, 1072, 0xcc0000, "Resized while shared");
    StartShare(shared);
    ASSERT_TRUE(WaitForPicture(0, [](const DecodedFrame& f) { return f.width == 1920 && ShowsOnly(f, 0xcc0000); }));
    const size_t before = sink.Count();
    windows.Resize(shared, 800, 600);
    // The new colour tells pictures made after the resize from those still on their way.
    windows.Fill(shared, 0x00cc00);
    ASSERT_TRUE(WaitUntil([] { return g_sizeQuestions.load() > 0; })) << "Grabwin did not ask about the size";
    ASSERT_TRUE(WaitForPicture(before, [](const DecodedFrame& f) {
        return f.width == 1280 && f.height == 720 && ShowsOnly(f, 0x00cc00);
    })) << "no picture at the new size";
    EXPECT_TRUE(engineLog.Has("call CaptureWindowRequestChangeSizeByUI.\n"));
    EXPECT_TRUE(engineLog.Has("[Change Size]:800 * 600.\n")); // Grabwin's own line, through the engine log

    windows.Move(shared, 1500, 300);
    // Another new colour, so that a picture from before the move cannot pass.
    windows.Fill(shared, 0x0000cc);
    EXPECT_TRUE(WaitForPicture(sink.Count(), [](const DecodedFrame& f) { return ShowsOnly(f, 0x0000cc); }));
    mirror->StopGrabwinCapture();
    EXPECT_LT(TimedStopSeconds(), 1.0);
}

TEST_F(WindowShare, WithoutGrabwinTheWindowIsGrabbedByXGetImage)
{
    SetGrabwinLibraryName("libGrabwin-hidden.so");
    // SetUp's mirror was made with the real library name, so a new one is needed for the hidden
    // name to count. TearDown puts the name back.
    NewMirror();
    EXPECT_TRUE(engineLog.Has("Library Loaded Fail!\n"));
    const Window shared = windows.Create(0, 0, 640, 480, 0xcc00cc, "No Grabwin");
    StartShare(shared);
    ASSERT_TRUE(WaitForPicture(0, [](const DecodedFrame& f) { return ShowsOnly(f, 0xcc00cc); }));
    EXPECT_FALSE(mirror->WindowViaGrabwin());
    EXPECT_TRUE(engineLog.Has("[GDI] Application Init.\n"));
    EXPECT_LT(TimedStopSeconds(), 1.0);
}

TEST_F(WindowShare, ACaptureThatNeverStartsFallsBackToXGetImage)
{
    const Window shared = windows.Create(0, 0, 640, 480, 0x00cccc, "Never started");
    // The steps of StartShare written out, so that the capture call can be left out.
    mirror->SetShareType(RIVECAST_SHARE_WINDOW);
    mirror->SetTargetWindow(static_cast<MirrorWindow>(shared));
    mirror->Start(); // without StartGrabwinCapture: no frame will come through Grabwin
    ASSERT_TRUE(WaitForPicture(0, [](const DecodedFrame& f) { return ShowsOnly(f, 0x00cccc); }));
    // The picture looks the same whichever way the window was grabbed; only the log line and the
    // flag below show that the mirror changed over.
    EXPECT_TRUE(engineLog.Has("[Grabwin] No window frame came: the window is grabbed by XGetImage.\n"));
    EXPECT_FALSE(mirror->WindowViaGrabwin());
    EXPECT_LT(TimedStopSeconds(), 1.0);
}

TEST_F(WindowShare, FramesOfTheLastShareNeverOpenTheNextOne)
{
    const Window first = windows.Create(0, 0, 640, 480, 0xcc0000, "First share");
    StartShare(first);
    ASSERT_TRUE(WaitForPicture(0, [](const DecodedFrame& f) { return ShowsOnly(f, 0xcc0000); }));
    mirror->Stop(); // the session's stop without StopGrabwinCapture leaves frames queued
    // White, which neither window shows, and 1280x720 is 80 * 16 by 45 * 16, so the size check
    // does not turn these frames away.
    std::vector<unsigned char> stale(1280 * 720 * 4, 0xff);
    for (int i = 0; i < 4; ++i)
        OnGrabwinRgbFrame(stale.data(), 1280 * 4, 1280, 720);
    // Cleared so that decoding begins with the second share's own packets.
    sink.Clear();
    const Window second = windows.Create(700, 0, 640, 480, 0x00cc00, "Second share");
    StartShare(second);
    ASSERT_TRUE(sink.WaitForNal(5, 0, 30000));
    // Just the first picture is decoded: a leftover frame would appear there, and WaitForPicture
    // would pass over it to a later good one.
    const auto frames = Decode(sink.Packets(), 1);
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(ShowsOnly(frames[0], 0x00cc00)) << "the first picture is not the new window";
    mirror->StopGrabwinCapture();
    mirror->Stop();
}

// What is going on at the moment Stop is called. Each state has the pipeline or Grabwin busy, idle
// or waiting in a different place.
enum class StopWhile { StillWindow, ChangingWindow, SinkBlocked, Paused, WindowClosed, GrabwinStoppedFirst };

// Takes over WindowShare's whole set-up, so each state runs with a fresh mirror.
class WindowShareStop : public WindowShare, public testing::WithParamInterface<StopWhile> {};

TEST_P(WindowShareStop, TakesLessThanASecond)
{
    const Window shared = windows.Create(0, 0, 640, 480, 0x336699, "Stopped");
    std::unique_ptr<Repainter> repainter;
    WindowsMirror* m = mirror.get();
    const StopWhile state = GetParam();
    // A blocked sink needs the repainting as well: the queue fills only while new frames keep
    // coming.
    if (state == StopWhile::ChangingWindow || state == StopWhile::SinkBlocked)
        repainter = std::make_unique<Repainter>(shared, 10);
    // Set before the share starts, so that the very first packet already meets it.
    if (state == StopWhile::SinkBlocked)
        sink.Block([m] { return m->IsRunning(); });
    StartShare(shared);
    // Either wait proves that pictures have come all the way through, so the stop is timed on a
    // running pipeline and not on one still starting.
    if (state == StopWhile::SinkBlocked)
        ASSERT_TRUE(WaitUntil([this] { return sink.Blocked() > 0; }));
    else
        ASSERT_TRUE(sink.WaitForPackets(1, 30000));
    switch (state) {
    case StopWhile::SinkBlocked:
        // The queue fills up and Grabwin waits for space.
        ASSERT_TRUE(WaitUntil([] { return GrabwinFrameQueue::Instance().Count() >= GrabwinFrameQueue::kBound; }));
        break;
    case StopWhile::Paused:
        mirror->SetPlaying(false);
        break;
    case StopWhile::WindowClosed:
        windows.Destroy(shared);
        // Waits until the engine has noticed, so that Stop comes after the loss of the window and
        // not during it.
        ASSERT_TRUE(WaitUntil([this] { return engineLog.Has("The captured window was closed.\n"); }));
        break;
    case StopWhile::GrabwinStoppedFirst: {
        const auto start = Clock::now();
        mirror->StopGrabwinCapture();
        EXPECT_LT(Seconds(Clock::now() - start), 1.0);
        break;
    }
    // The still and the changing window need nothing more than the share itself.
    default:
        break;
    }
    EXPECT_LT(TimedStopSeconds(), 1.0);
    EXPECT_FALSE(mirror->IsRunning());
    // Stopping the capture after the mirror has to be quick too, even when it is the second such
    // call, as in GrabwinStoppedFirst.
    const auto start = Clock::now();
    mirror->StopGrabwinCapture();
    EXPECT_LT(Seconds(Clock::now() - start), 1.0);
}

INSTANTIATE_TEST_SUITE_P(States, WindowShareStop,
                         testing::Values(StopWhile::StillWindow, StopWhile::ChangingWindow, StopWhile::SinkBlocked,
                                         StopWhile::Paused, StopWhile::WindowClosed,
                                         StopWhile::GrabwinStoppedFirst));

TEST_F(WindowShare, ThirtyStartStopCyclesLeaveNoThreads)
{
    const Window shared = windows.Create(0, 0, 640, 480, 0x556677, "Cycled");
    Repainter repainter(shared, 20);
    // Counted with the repainter already running, so its thread is in both numbers.
    const int threadsBefore = ThreadCount();
    for (int cycle = 0; cycle < 30; ++cycle) {
        const size_t before = sink.Count();
        StartShare(shared);
        // Cycles 0, 10 and 20 wait for a packet; the others stop right after the start, which
        // covers a stop in the middle of starting up.
        if (cycle % 10 == 0) {
            EXPECT_TRUE(sink.WaitForPackets(before + 1, 30000)) << "cycle " << cycle;
        }
        // Even cycles stop the capture both before and after the mirror, odd ones only after it,
        // so both orders are covered.
        if (cycle % 2 == 0)
            mirror->StopGrabwinCapture();
        mirror->Stop();
        mirror->StopGrabwinCapture();
        // Checked in every cycle, so a failure names the first one that left a thread behind.
        ASSERT_EQ(SettledThreadCount(threadsBefore), threadsBefore) << "cycle " << cycle;
    }
}

} // namespace
