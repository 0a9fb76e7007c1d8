/*
 * Runs a real WindowsMirror against an X display and checks which encoder carries a share, the
 * encode library or the software path. The HardwarePath fixture sets the environment and the
 * encode mode first, and a test then calls MakeMirror, whose constructor call probes those
 * settings. Packets go through the mirror's callback into one process-wide sink, while error
 * statuses go through the engine's reset slot into ResetHost, which restarts the mirror on a
 * separate thread. The tests tell the path from the engine log: "[Intel] In DemoThreadFunc thread"
 * marks the library, "[CT] Start." the software encoder. TearDown has a fixed order because the
 * restart thread works on a bare pointer to the mirror.
 */
#include <gtest/gtest.h>

#include "EngineCallbacks.h"
#include "EngineSettings.h"
#include "IntelEncodeDLL.h"
#include "MirrorTestSupport.h"
#include "TestPainter.h"
#include "mirror/WindowsMirror.h"
#include "display/Monitors.h"
#include "version/VersionProfile.h"
#include "x11/X11Connection.h"

#include <glob.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace mirrortest;
using kestro::test::TestPainter;

// The mirror gets a pointer to this object, so a test can change the fields after MakeMirror and
// have the next Start work with the new size.
struct FixedParameters : UserVideoParameters {
    int width = 1920, height = 1080, bits = 4000000;
    int UserWidth() const override { return width; }
    int UserHeight() const override { return height; }
    int UserBitRate() const override { return bits; }
};

// The hardware path hands packets to the first callback registered in the process, so every
// pipeline of this binary delivers into this one sink.
RecordingSink& Sink()
{
    static RecordingSink sink;
    return sink;
}

// The host's reset slot: records each status and runs the host's answer (a capture restart)
// on a thread of its own, as the host does from its own event loop.
class ResetHost {
public:
    // The first call constructs the host and thereby installs its callback table, so it has to
    // come before anything else in the process stores one.
    static ResetHost& Get()
    {
        static ResetHost host;
        return host;
    }
    // Clears the results of the previous test together with the target, so WaitForRestart can't be
    // satisfied by an old restart. It leaves the worker alone; Join is what ends that.
    void Attach(MirrorBase* mirror)
    {
        std::lock_guard lock(mutex);
        target = mirror;
        statuses.clear();
        restarts = 0;
    }
    // Waits until a restart has run after a report.
    bool WaitForRestart(int timeoutMs)
    {
        std::unique_lock lock(mutex);
        // Testing the counter rather than the bare signal means a restart that finished before
        // this call still counts. The result is false when the time runs out.
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return restarts > 0; });
    }
    std::vector<int> Statuses()
    {
        std::lock_guard lock(mutex);
        return statuses;
    }
    void Join()
    {
        // The thread is moved out under the lock but joined outside it, because the worker takes
        // the same mutex to read the target and to count its restart; joining with the lock held
        // would deadlock. The move also empties the worker field, so a later report can start a
        // new restart.
        std::unique_ptr<std::thread> running;
        {
            std::lock_guard lock(mutex);
            running = std::move(worker);
        }
        if (running)
            running->join();
    }

private:
    // The table takes a plain function pointer without a context argument, hence the way back to
    // the object through Get.
    static void Slot(int status) { Get().Report(status); }
    ResetHost()
    {
        EngineCallbackTable table{};
        table.OnUIRequestResetScreenCapture = &ResetHost::Slot;
        StoreEngineCallbackTable(table); // the first table of the process stays
    }
    // Records each status but starts at most one restart until Join has run: a second report finds
    // the worker set and returns. The caller isn't held up by the restart, which matters because
    // the restart stops the very share that may be reporting.
    void Report(int status)
    {
        std::lock_guard lock(mutex);
        statuses.push_back(status);
        if (worker)
            return;
        worker = std::make_unique<std::thread>([this] {
            MirrorBase* mirror;
            {
                // The new thread waits here until Report has returned its lock. The lock is
                // dropped again before Stop and Start, so a report made during the restart can
                // still be recorded.
                std::lock_guard inner(mutex);
                mirror = target;
            }
            // What the host's capture update does: restart a running share, else reset the
            // library.
            if (mirror && mirror->IsRunning()) {
                mirror->Stop();
                mirror->Start();
            } else {
                IntelSdkEncode_Reset();
            }
            // Counted only after Stop and Start have returned, so a waiting test sees the share
            // already restarted.
            std::lock_guard inner(mutex);
            ++restarts;
            changed.notify_all();
        });
    }

    std::mutex mutex;
    std::condition_variable changed;
    MirrorBase* target = nullptr;
    std::vector<int> statuses;
    int restarts = 0;
    std::unique_ptr<std::thread> worker;
};

// Repaints a small window in alternating colours until it goes, so that the library, which
// encodes a still screen only once a second, sends at its frame rate.
class Animator {
public:
    Animator(int x, int y)
        : thread([this, x, y] {
              // The painter is created on this thread and lives only as long as the loop, so the
              // test's own painter is never used from two threads.
              TestPainter local;
              const Window window = local.Show(x, y, 64, 64, 0x000000);
              for (uint32_t turn = 0; running; ++turn) {
                  local.Fill(window, turn % 2 ? 0xffff00 : 0x00ffff);
                  // A change every 20 ms is at most 50 a second, above the 30 frames a second the
                  // tests ask for.
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~Animator()
    {
        running = false;
        thread.join();
    }

private:
    // Must stay declared before the thread: members are initialised in declaration order, and the
    // thread reads the flag as soon as it starts.
    std::atomic<bool> running{true};
    std::thread thread;
};

bool RenderNodeExists()
{
    glob_t found{};
    // The match count is read before globfree gives the result back; a pattern without a match
    // makes glob return nonzero, which counts as no node.
    const bool any = glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any;
}

struct Counts {
    int frames = 0, made = 0, destroyed = 0, kilobytes = 0;
};
// Totals kept by the library. Tests compare made with destroyed once a share has stopped, when no
// packet may be left over.
Counts LibraryCounts()
{
    Counts c;
    IntelSdkEncode_Statistics(&c.frames, &c.made, &c.destroyed, &c.kilobytes);
    return c;
}

class HardwarePath : public testing::Test {
protected:
    // A failed ASSERT here skips the test body but not TearDown, which is why TearDown checks the
    // mirror for null.
    void SetUp() override
    {
        ASSERT_TRUE(painter.Ok()) << "no X display";
        setenv("KESTRO_HWENC_BACKEND", "software", 1);
        unsetenv("KESTRO_HWENC_FAULT");
        StoreEncodeMode(2);
        ResetHost::Get();
        Sink().Clear();
        ASSERT_TRUE(engineLog.Start("hardware"));
    }
    // The restart thread is joined first, as it may still be calling Stop and Start on the mirror.
    // The sink is then released so that a delivery held in it can't keep Stop waiting, and
    // ResetHost forgets the mirror before it is destroyed.
    void TearDown() override
    {
        ResetHost::Get().Join();
        Sink().Release();
        if (mirror)
            mirror->Stop();
        ResetHost::Get().Attach(nullptr);
        mirror.reset();
        unsetenv("KESTRO_HWENC_FAULT");
        engineLog.Stop();
        kestro::platform::ClearVersionProfileOverride();
    }

    // Built after the settings of the test: the constructor probes.
    void MakeMirror()
    {
        mirror = std::make_unique<WindowsMirror>();
        mirror->SetWatcherEnabled(false);
        mirror->SetUserParameterSource(&user);
        mirror->SetPacketCallback([](const unsigned char* data, int length) { Sink().Deliver(data, length); });
        mirror->SetShareType(RIVECAST_SHARE_PRIMARY);
        mirror->SetEncoderParameters(1920, 1080, 30.0f, 5, 4000000);
        ResetHost::Get().Attach(mirror.get());
    }


    TestPainter painter;
    FixedParameters user;
    std::unique_ptr<WindowsMirror> mirror;
    LogRecording engineLog;
};

TEST_F(HardwarePath, ShareRunsThroughTheLibraryAndShowsTheScreensColours)
{
    ASSERT_TRUE(painter.SetPrimaryMonitor(1920, 1080));
    PaintQuadrants(painter);
    // The pointer and the animated window lie in the bottom right corner, away from the centre of
    // that quadrant at (1440, 810).
    painter.WarpPointer(1900, 1060);
    Animator animator(1800, 1000);
    MakeMirror();
    EXPECT_TRUE(engineLog.Has("[Intel] SupportMode is : 1.\n"));
    mirror->Start();
    ASSERT_TRUE(Sink().WaitForPackets(10, 30000));
    EXPECT_TRUE(mirror->IsRunning());
    int width = 0, height = 0, rate = 0;
    EXPECT_EQ(IntelSdkEncode_WatchParameter(&width, &height, &rate), 0);
    EXPECT_EQ(width, 1920);
    // The library takes only multiples of 16: 1080 / 16 is 67.5, so the height becomes 67 * 16 =
    // 1072.
    EXPECT_EQ(height, 1072);
    EXPECT_EQ(rate, 30);
    mirror->Stop();
    EXPECT_FALSE(mirror->IsRunning());

    EXPECT_TRUE(engineLog.Has("[Intel] Check Supportmode Supp.\n"));
    EXPECT_TRUE(engineLog.Has("Set EncmodeIndex is : 2.\n"));
    EXPECT_TRUE(engineLog.Has("[Intel] In DemoThreadFunc thread\n"));
    EXPECT_TRUE(engineLog.Has("[Intel] Out DemoThreadFunc thread\n"));
    EXPECT_TRUE(engineLog.Has("[Rivecast] intel Encode Stop Finish.\n "));
    EXPECT_FALSE(engineLog.Has("[CT] Start."));

    const auto packets = Sink().Packets();
    ASSERT_FALSE(packets.empty());
    // Type 7 is the H.264 sequence parameter set, without which a decoder can't start on the
    // stream.
    EXPECT_EQ(NalType(packets[0]), 7) << "parameter sets come first";
    const auto frames = Decode(packets, 10);
    ASSERT_GE(frames.size(), 5u);
    ExpectQuadrantColours(frames.back(), 10);
    const Counts counts = LibraryCounts();
    EXPECT_EQ(counts.made, counts.destroyed) << "every packet freed once";
}

class ErrorReport : public HardwarePath, public testing::WithParamInterface<int> {};

// Makes the library report an error in mid-share and follows the consequences: one status reaches
// the host, the host restarts the share, and the new run uses the software encoder. The parameter
// is the status reported.
TEST_P(ErrorReport, TurnsThePathOffAndTheRestartRunsOnTheSoftwareEncoder)
{
    const int status = GetParam();
    ASSERT_TRUE(painter.SetPrimaryMonitor(1280, 720));
    painter.Show(0, 0, 1280, 720, 0x336699);
    Animator animator(600, 300);
    MakeMirror();
    // Set after the mirror is built, so the probe passes without the fault and the share begins in
    // the library. For status 7 the text is "3:7", and the 7 is what Statuses must return.
    setenv("KESTRO_HWENC_FAULT", ("3:" + std::to_string(status)).c_str(), 1);
    mirror->Start();
    ASSERT_TRUE(ResetHost::Get().WaitForRestart(60000));
    EXPECT_EQ(ResetHost::Get().Statuses(), std::vector<int>{status});
    // The restarted share runs on OpenH264 and sends.
    const size_t before = Sink().Count();
    // The count is taken after the restart has run, so these three further packets come from the
    // second run, not from the library's.
    ASSERT_TRUE(Sink().WaitForPackets(before + 3, 30000));
    EXPECT_TRUE(mirror->IsRunning());
    mirror->Stop();

    EXPECT_TRUE(engineLog.Has("OnIntelEncodeErrReport\n"));
    // Status 1 has a message of its own; another status is printed as a number, so 7 ends in
    // "surrportMode,7.".
    const std::string line = status == 1 ? "[DLL][Intel] dxgi fail surrportMode,1.\n"
                                         : "[DLL][Intel] Callbcak just set surrportMode," + std::to_string(status) + ".\n";
    EXPECT_TRUE(engineLog.Has(line)) << line;
    EXPECT_TRUE(engineLog.Has("[DLL][Intel] Callbcak ui reset.\n"));
    EXPECT_TRUE(engineLog.Has("[Intel] Stop.\n"));
    EXPECT_TRUE(engineLog.Has("[Intel] Check Supportmode Not Supp.\n"));
    EXPECT_TRUE(engineLog.Has("[CT] Start."));
    // Still one after the restart: the library thread ran for the first share only. The explicit
    // Start below must not raise it either.
    EXPECT_EQ(engineLog.Times("[Intel] In DemoThreadFunc thread\n"), 1u);
    // Hardware encoding stays off for this pipeline.
    mirror->Start();
    EXPECT_TRUE(mirror->IsRunning());
    mirror->Stop();
    EXPECT_EQ(engineLog.Times("[Intel] In DemoThreadFunc thread\n"), 1u);
    const Counts counts = LibraryCounts();
    EXPECT_EQ(counts.made, counts.destroyed);
}

// One value for each form of the log message: 1 for the fixed text, 7 for the numbered one.
INSTANTIATE_TEST_SUITE_P(Statuses, ErrorReport, testing::Values(1, 7));

// Two shares the library must not carry, turned away at different points. The portrait size never
// reaches the "Supp." line, while the window share passes that check and still runs on the
// software encoder.
TEST_F(HardwarePath, PortraitAndWindowSharesStayOnTheSoftwarePath)
{
    ASSERT_TRUE(painter.SetPrimaryMonitor(1280, 720));
    painter.Show(0, 0, 1280, 720, 0x808080);
    MakeMirror();
    user.width = 720;
    user.height = 1280;
    mirror->Start();
    ASSERT_TRUE(Sink().WaitForPackets(1, 30000));
    mirror->Stop();
    EXPECT_FALSE(engineLog.Has("[Intel] Check Supportmode Supp.\n"));
    EXPECT_EQ(engineLog.Times("[CT] Start."), 1u);

    user.width = 1280;
    user.height = 720;
    const Window window = painter.Show(100, 100, 640, 480, 0x20c020);
    mirror->SetShareType(RIVECAST_SHARE_WINDOW);
    mirror->SetTargetWindow(static_cast<MirrorWindow>(window));
    const size_t before = Sink().Count();
    mirror->Start();
    ASSERT_TRUE(Sink().WaitForPackets(before + 1, 30000));
    mirror->Stop();
    EXPECT_TRUE(engineLog.Has("[Intel] Check Supportmode Supp.\n"));
    EXPECT_EQ(engineLog.Times("[CT] Start."), 2u);
    EXPECT_FALSE(engineLog.Has("[Intel] In DemoThreadFunc thread\n"));
}

TEST_F(HardwarePath, StartStopCyclesLeaveNoThreadOrPacket)
{
    ASSERT_TRUE(painter.SetPrimaryMonitor(1280, 720));
    painter.Show(0, 0, 1280, 720, 0x446688);
    MakeMirror();
    // Taken after MakeMirror, so threads the idle mirror may keep belong to the baseline and only
    // those left behind by a cycle show up.
    const int threadsBefore = ThreadCount();
    for (int cycle = 0; cycle < 30; ++cycle) {
        const size_t before = Sink().Count();
        mirror->Start();
        // Cycles 0, 10 and 20 wait for a packet; the other 27 stop straight after Start, which
        // exercises a stop while the share is still coming up.
        if (cycle % 10 == 0) {
            EXPECT_TRUE(Sink().WaitForPackets(before + 1, 30000)) << "cycle " << cycle;
        }
        mirror->Stop();
        EXPECT_FALSE(mirror->IsRunning());
        const Counts counts = LibraryCounts();
        ASSERT_EQ(counts.made, counts.destroyed) << "cycle " << cycle;
        ASSERT_EQ(SettledThreadCount(threadsBefore), threadsBefore) << "cycle " << cycle;
    }
    EXPECT_EQ(engineLog.Times("[Intel] In DemoThreadFunc thread\n"), 30u);
}

TEST_F(HardwarePath, StopWithABlockedSinkAndAFullQueueEnds)
{
    ASSERT_TRUE(painter.SetPrimaryMonitor(1280, 720));
    painter.Show(0, 0, 1280, 720, 0x884422);
    Animator animator(600, 300);
    MakeMirror();
    Sink().Block([this] { return mirror->IsRunning(); });
    // The library's total may already include packets of earlier tests in this process, so the
    // test works with the difference.
    const int madeBefore = LibraryCounts().made;
    mirror->Start();
    // Four in the queue (the first held by the sink), one waiting in the library for a slot.
    WaitUntil([&] { return LibraryCounts().made - madeBefore >= 5; }, 60000);
    // Checked for equality after the wait for at least five: a sixth packet would mean the library
    // didn't wait for a free slot.
    EXPECT_EQ(LibraryCounts().made - madeBefore, 5);
    EXPECT_EQ(Sink().Blocked(), 1u);
    // Stop comes before Release on purpose, since it has to return although the sink was blocked
    // and the queue full.
    mirror->Stop();
    Sink().Release();
    const Counts counts = LibraryCounts();
    EXPECT_EQ(counts.made, counts.destroyed);
}

TEST_F(HardwarePath, ExtendedShareEncodesTheSecondMonitor)
{
    ASSERT_TRUE(painter.SetPrimaryMonitor(1920, 1080));
    // Removes the monitor in its destructor, so a failed ASSERT further down doesn't leave it to
    // the following tests.
    struct SecondMonitor {
        bool added = kestro::platform::SetMonitor("KESTRO-HW-EXT", {1920, 0, 1920, 1080}, 508, 286);
        ~SecondMonitor() { kestro::platform::DeleteMonitor("KESTRO-HW-EXT"); }
    } second;
    ASSERT_TRUE(second.added);
    painter.Show(0, 0, 1920, 1080, 0xff0000);
    painter.Show(1920, 0, 1920, 1080, 0x0000ff);
    // x = 3720 lies on the second monitor, 1800 from its left edge, so the captured picture is the
    // one that keeps changing.
    Animator animator(1920 + 1800, 1000);
    MakeMirror();
    mirror->SetShareType(RIVECAST_SHARE_EXTENDED);
    mirror->Start();
    ASSERT_TRUE(Sink().WaitForPackets(5, 30000));
    mirror->Stop();
    EXPECT_TRUE(engineLog.Has("Now is Extend,Screen Number is 2.ext size :(1920,0) -> 1920 * 1080\n"));
    EXPECT_FALSE(engineLog.Has("[Virtual Screen] Start Virtual Screen.\n"));
    const auto frames = Decode(Sink().Packets(), 5);
    ASSERT_FALSE(frames.empty());
    const DecodedFrame& f = frames.back();
    ASSERT_EQ(f.width, 1920);
    ASSERT_EQ(f.height, 1072);
    // Pure blue is about Y 41, U 240, V 110 in limited-range BT.601. The red first monitor would
    // give a V near 240 and a U near 90, so capturing the wrong one fails here.
    EXPECT_NEAR(f.Y(960, 536), 41, 10);
    EXPECT_NEAR(f.U(960, 536), 240, 10);
    EXPECT_NEAR(f.V(960, 536), 110, 10);
}

TEST_F(HardwarePath, WithoutTheSettingAndARenderNodeTheSoftwarePathRuns)
{
    if (RenderNodeExists())
        GTEST_SKIP() << "a render node exists here";
    // SetUp chose the software back end; it has to go before MakeMirror, whose probe would
    // otherwise find it.
    unsetenv("KESTRO_HWENC_BACKEND");
    char buffers[4][256];
    EXPECT_LT(IntelSdkEncode_Init(buffers[0], buffers[1], buffers[2], buffers[3]), 0);
    EXPECT_STREQ(buffers[0], "none");
    ASSERT_TRUE(painter.SetPrimaryMonitor(1280, 720));
    painter.Show(0, 0, 1280, 720, 0x224466);
    MakeMirror();
    EXPECT_TRUE(engineLog.Has("The SDK Check Result is : -1.\n"));
    EXPECT_TRUE(engineLog.Has("[Intel] SupportMode is : -1.\n"));
    mirror->Start();
    ASSERT_TRUE(Sink().WaitForPackets(1, 30000));
    EXPECT_TRUE(mirror->IsRunning());
    mirror->Stop();
    EXPECT_TRUE(engineLog.Has("[Intel] Check Supportmode Not Supp.\n"));
    EXPECT_TRUE(engineLog.Has("[CT] Start."));
}

TEST_F(HardwarePath, EngineErrorTrapsStillSeeErrorsOnceTheLibraryCaptured)
{
    // The library carries its own copy of the X11 layer, whose error handler is installed
    // after the engine's: the engine's traps must go on seeing their errors.
    ASSERT_TRUE(painter.SetPrimaryMonitor(1280, 720));
    Animator animator(100, 100);
    MakeMirror();
    // A complete share comes first so that the library has opened its X11 layer before the
    // engine's trap is set.
    mirror->Start();
    ASSERT_TRUE(Sink().WaitForPackets(1, 30000));
    mirror->Stop();
    kestro::platform::X11Connection connection;
    ASSERT_TRUE(connection);
    kestro::platform::X11ErrorTrap trap(connection.Get());
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    // Asks about an id no window should have. XGetGeometry waits for the server's reply, so the
    // error has arrived by the time the trap is checked.
    XGetGeometry(connection.Get(), 0x3fffffff, &root, &x, &y, &width, &height, &border, &depth);
    EXPECT_NE(trap.Check(), 0);
}

TEST_F(HardwarePath, WindowsSevenProfileSkipsTheVersionCommandAndTheLibrary)
{
    kestro::platform::OverrideVersionProfile({6, 1, 7601, 0});
    MakeMirror();
    // The log keeps growing through the test, so the missing lines have to be checked before the
    // second mirror writes them.
    EXPECT_FALSE(engineLog.Has("This is CMD Contain:"));
    EXPECT_FALSE(engineLog.Has("[DLL] Init IntelEncoder.\n"));
    EXPECT_TRUE(engineLog.Has("[Intel] SupportMode is : -1.\n"));
    kestro::platform::OverrideVersionProfile({10, 0, 19045, 3803});
    // Destroys the old mirror first; assigning the new one directly would build it while the old
    // one still existed.
    mirror.reset();
    MakeMirror();
    EXPECT_TRUE(engineLog.Has("This is CMD Contain:Version 10.0.19045.3803\n"));
    EXPECT_TRUE(engineLog.Has("[Intel] SupportMode is : 1.\n"));
}

} // namespace
