/*
 * Drives MirrorbackDealer with encoded access units and checks the result in a real X window.
 * Units go in through PushPacket, pictures are decoded and presented away from the test's own
 * control, and the tests poll window pixels or the time stamps that a hook records. Colours tell
 * which stream is visible, while stamps tell exactly which picture was presented. A session runs
 * from InitSdl, optionally preceded by Prepare, to Release. Each MirrorbackStream is an encoder
 * with state, so its later units depend on earlier ones and a new session needs a new or restarted
 * stream.
 */
#include <gtest/gtest.h>

#include "MirrorbackStream.h"
#include "TestPainter.h"
#include "mirrorback/MirrorbackDealer.h"
#include "x11/X11Connection.h"

#include <X11/Xutil.h>

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using kestro::emu::MirrorbackStream;
using kestro::test::TestPainter;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRed = 0xff0000;
constexpr uint32_t kBlue = 0x0000ff;
constexpr uint32_t kGreen = 0x00ff00;
constexpr auto kDeadline = std::chrono::seconds(20);

bool Near(uint32_t a, uint32_t b)
{
    // Lossy coding and the colour conversion shift values a little, so each channel may differ by
    // up to 48. Red and blue differ by 255 in two channels and cannot be confused.
    for (int shift : { 0, 8, 16 })
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 48)
            return false;
    return true;
}

uint32_t WindowPixel(Display* display, Window window, int x, int y)
{
    // Reading a window that is gone raises an X error, and Xlib's default handler would end the
    // process.
    kestro::platform::X11ErrorTrap trap(display);
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    // This value is further than 48 from red, green and blue in at least one channel, so Near
    // rejects an unreadable window.
    if (!image)
        return 0xdeadbe;
    const uint32_t pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
}

// Feeds the player until pred holds or the deadline passes.
bool PushUntil(MirrorbackDealer& dealer, MirrorbackStream& stream, uint32_t rgb, const std::function<bool()>& pred,
               int* timeStamp)
{
    const auto end = Clock::now() + kDeadline;
    while (Clock::now() < end) {
        const std::vector<uint8_t> unit = stream.encode(rgb);
        // The stamp advances in the caller's variable, so consecutive calls keep numbering upwards
        // even when the stream changes.
        dealer.PushPacket(unit.data(), static_cast<int>(unit.size()), (*timeStamp)++);
        // The picture just pushed may not be on screen yet; a later round then sees it, after
        // pushing more of the same colour.
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    return false;
}

bool WaitFor(const std::function<bool()>& pred)
{
    const auto end = Clock::now() + kDeadline;
    while (Clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look, for a condition that came true during the final sleep.
    return pred();
}

// Records the time stamps of the presented pictures; can hold the render thread inside a present.
struct Presented {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> stamps;
    // The test sets hold to ask for a stop; the hook sets held to report that a present is really
    // waiting. Both change under lock and share one condition variable, so notifications go to all
    // waiters.
    bool hold = false;
    bool held = false;

    static void Hook(void* context, int stamp)
    {
        auto* self = static_cast<Presented*>(context);
        std::unique_lock<std::mutex> guard(self->lock);
        // Recorded before the wait, so a held picture already counts as presented.
        self->stamps.push_back(stamp);
        self->held = self->hold;
        self->changed.notify_all();
        // Returns at once when hold is off. Otherwise the calling thread stays here, with the
        // mutex free, until Hold(false).
        self->changed.wait(guard, [self] { return !self->hold; });
        self->held = false;
    }
    void Hold(bool on)
    {
        std::lock_guard<std::mutex> guard(lock);
        hold = on;
        changed.notify_all();
    }
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, kDeadline, [this] { return held; });
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return stamps.size();
    }
    std::vector<int> Stamps()
    {
        std::lock_guard<std::mutex> guard(lock);
        return stamps;
    }
};

class MirrorbackPlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        kestro::platform::InitializeX11();
        av_log_set_level(AV_LOG_QUIET);
        ASSERT_TRUE(painter.Ok());
        view = painter.Show(40, 40, 640, 360, kGreen);
        dealer.SetPresentedHook(&Presented::Hook, &presented);
    }
    void TearDown() override
    {
        // The hold goes first because Release waits for the render thread: a test that failed
        // while holding it would otherwise hang here. Release must also come before the members
        // are destroyed, since presented goes before dealer and the hook points to it.
        presented.Hold(false);
        dealer.Release();
    }
    uint32_t Centre() { return WindowPixel(painter.Get(), view, 320, 180); }

    TestPainter painter;
    Window view = 0;
    MirrorbackDealer dealer;
    Presented presented;
    int stamp = 1;
};

TEST_F(MirrorbackPlayer, ShowsTheReceiversPictureAtTwoSizesInTurn)
{
    // The small picture is 4:3 and the view 16:9, so a player that kept the ratio would leave bars
    // that the corner probes find.
    MirrorbackStream small(320, 240), large(1280, 720);
    ASSERT_TRUE(small.ok() && large.ok());
    dealer.InitSdl(static_cast<uint32_t>(view));
    EXPECT_TRUE(PushUntil(dealer, small, kRed, [&] { return Near(Centre(), kRed); }, &stamp));
    // The whole window is covered, whatever the picture's size.
    EXPECT_TRUE(Near(WindowPixel(painter.Get(), view, 2, 2), kRed));
    EXPECT_TRUE(Near(WindowPixel(painter.Get(), view, 637, 357), kRed));
    EXPECT_TRUE(PushUntil(dealer, large, kBlue, [&] { return Near(Centre(), kBlue); }, &stamp));
    EXPECT_TRUE(Near(WindowPixel(painter.Get(), view, 637, 357), kBlue));
    // A stream of another chroma layout is converted from what the decoder reports.
    MirrorbackStream full(320, 240, 30, true);
    ASSERT_TRUE(full.ok());
    EXPECT_TRUE(PushUntil(dealer, full, kRed, [&] { return Near(Centre(), kRed); }, &stamp));
    // The window grows: the picture follows it.
    painter.Resize(view, 800, 450);
    // The probe at 790, 440 lies outside the old 640x360 area, so it can turn red only once the
    // picture fills the enlarged window.
    EXPECT_TRUE(PushUntil(dealer, large, kRed,
                          [&] { return Near(WindowPixel(painter.Get(), view, 790, 440), kRed); }, &stamp));
}

TEST_F(MirrorbackPlayer, AStreamPushedBeforeTheStartShowsItsNewestPictureAtOnce)
{
    // The receiver's opening key frame and a few pictures arrive before the start is reported.
    MirrorbackStream stream(320, 240);
    // Opens the player for packets before there is a window to show them in.
    dealer.Prepare();
    for (int i = 0; i < 5; ++i) {
        const std::vector<uint8_t> unit = stream.encode(kRed);
        dealer.PushPacket(unit.data(), int(unit.size()), 10 + i);
    }
    EXPECT_EQ(presented.Count(), 0u);
    dealer.InitSdl(static_cast<uint32_t>(view));
    ASSERT_TRUE(WaitFor([&] { return presented.Count() >= 1; }));
    // The stamps pushed are 10 to 14, so a first stamp of 14 means the four older pictures were
    // decoded but never presented.
    EXPECT_EQ(presented.Stamps().front(), 14) << "only the newest waits for the start";
    EXPECT_TRUE(WaitFor([&] { return Near(Centre(), kRed); }));
    // The stream goes on without another key frame.
    stamp = 20;
    // These pictures refer back to the ones pushed before the start, so blue appears only if the
    // same decoder carried on across InitSdl.
    EXPECT_TRUE(PushUntil(dealer, stream, kBlue, [&] { return Near(Centre(), kBlue); }, &stamp));
    dealer.Release();

    // Prepared, then never started: nothing is shown and the next start begins afresh.
    painter.Fill(view, kGreen);
    // Taken after Release, when no further present can raise the count.
    const size_t shown = presented.Count();
    dealer.Prepare();
    const std::vector<uint8_t> unit = stream.encode(kRed);
    dealer.PushPacket(unit.data(), int(unit.size()), 30);
    dealer.Release();
    EXPECT_FALSE(dealer.Active());
    dealer.InitSdl(static_cast<uint32_t>(view));
    // A new mirror-back of the same receiver opens with its parameter sets and a key frame,
    // so a fresh decoder shows its very first access unit.
    stream.restart();
    const std::vector<uint8_t> opening = stream.encode(kBlue);
    dealer.PushPacket(opening.data(), int(opening.size()), 40);
    ASSERT_TRUE(WaitFor([&] { return presented.Count() > shown; }));
    // Only one unit was pushed since the start, so it must be shown without a successor. A last
    // stamp of 30 would mean the picture from the abandoned preparation had survived.
    EXPECT_EQ(presented.Stamps().back(), 40);
}

TEST_F(MirrorbackPlayer, PicturesLeftWaitingAtAStopAreNeverShownAtTheNextStart)
{
    MirrorbackStream stream(320, 240);
    dealer.InitSdl(static_cast<uint32_t>(view));
    // Set before the first push, so that the very first present is caught.
    presented.Hold(true);
    std::vector<uint8_t> unit = stream.encode(kRed);
    dealer.PushPacket(unit.data(), int(unit.size()), 100);
    ASSERT_TRUE(presented.WaitHeld());
    // The render thread is held inside a present: these wait in the queue (four at most).
    for (int i = 0; i < 4; ++i) {
        unit = stream.encode(kRed);
        dealer.PushPacket(unit.data(), int(unit.size()), 101 + i);
    }
    // A fifth waits for room; the stop wakes it and it is dropped.
    std::thread blocked([&] {
        // The stream passes to this thread alone; the test does not encode with it again.
        const std::vector<uint8_t> more = stream.encode(kRed);
        dealer.PushPacket(more.data(), int(more.size()), 105);
    });
    // Release needs its own thread: it waits for the held render thread, which only this test can
    // let go.
    std::thread release([&] { dealer.Release(); });
    // Release must not finish while the render thread is held.
    ASSERT_TRUE(WaitFor([&] { return !dealer.Running(); }));
    // Lifted only after Running() has turned false, so the render thread finds the stop before it
    // can take stamp 101 from the queue.
    presented.Hold(false);
    release.join();
    blocked.join();
    ASSERT_EQ(presented.Stamps(), std::vector<int>({ 100 }));

    painter.Fill(view, kGreen);
    MirrorbackStream next(320, 240);
    dealer.InitSdl(static_cast<uint32_t>(view));
    stamp = 200;
    EXPECT_TRUE(PushUntil(dealer, next, kBlue, [&] { return Near(Centre(), kBlue); }, &stamp));
    const std::vector<int> stamps = presented.Stamps();
    ASSERT_GE(stamps.size(), 2u);
    // Entry 0 is the held picture, stamp 100. Entry 1 is the first of the new session, and
    // anything from 101 to 105 there would be a leftover.
    EXPECT_GE(stamps[1], 200);
}

TEST_F(MirrorbackPlayer, AWindowDestroyedWhileRenderingLeavesTheProcessAlive)
{
    MirrorbackStream stream(320, 240);
    dealer.InitSdl(static_cast<uint32_t>(view));
    ASSERT_TRUE(PushUntil(dealer, stream, kRed, [&] { return Near(Centre(), kRed); }, &stamp));
    std::atomic<bool> feeding { true };
    std::thread feeder([&] {
        int local = 1000;
        while (feeding) {
            const std::vector<uint8_t> unit = stream.encode(kBlue);
            dealer.PushPacket(unit.data(), int(unit.size()), local++);
        }
    });
    XDestroyWindow(painter.Get(), view);
    // Xlib buffers requests, so XSync makes sure the server has destroyed the window before the
    // test goes on.
    XSync(painter.Get(), False);
    // Keep feeding until the player has noticed (it drops pictures without presenting).
    const size_t before = presented.Count();
    EXPECT_TRUE(WaitFor([&] {
        // The feeder pushes without pausing, so a count that stands still for 100 ms means
        // presenting has stopped rather than that pictures ran out.
        const size_t now = presented.Count();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return presented.Count() == now && now >= before;
    }));
    feeding = false;
    // Joined before the stream it encodes with is used up and before the player is released.
    feeder.join();
    dealer.Release();

    // The next mirror-back into a new window works.
    view = painter.Show(40, 40, 640, 360, kGreen);
    dealer.InitSdl(static_cast<uint32_t>(view));
    MirrorbackStream next(320, 240);
    EXPECT_TRUE(PushUntil(dealer, next, kBlue, [&] { return Near(Centre(), kBlue); }, &stamp));
}

TEST_F(MirrorbackPlayer, HostileStreamsAreDroppedAndTheNextStartWorks)
{
    dealer.InitSdl(static_cast<uint32_t>(view));
    // Announced sizes above the cap, wide and tall.
    for (auto [w, h] : { std::pair { MirrorbackDealer::kMaxWidth + 16, 64 },
                         std::pair { 64, MirrorbackDealer::kMaxHeight + 16 } }) {
        // The excess is 16 pixels, one H.264 macroblock, so each size is just over one limit while
        // the other side stays small.
        MirrorbackStream big(w, h);
        ASSERT_TRUE(big.ok());
        for (int i = 0; i < 3; ++i) {
            const std::vector<uint8_t> unit = big.encode(kRed);
            dealer.PushPacket(unit.data(), int(unit.size()), stamp++);
        }
    }
    // Noise, a cut-short access unit and empty input.
    std::mt19937 random(7);
    MirrorbackStream stream(320, 240);
    for (int i = 0; i < 50; ++i) {
        // The fixed seed repeats the same noise in each run. Lengths go from 1 to 4000 bytes, so
        // empty input is left to the explicit cases below.
        std::vector<uint8_t> noise(1 + random() % 4000);
        for (uint8_t& b : noise)
            b = static_cast<uint8_t>(random());
        // Half the rounds begin with a start code and the header of a sequence parameter set, so
        // the noise reaches the parser behind it instead of being skipped as garbage.
        if (i % 2 == 0)
            noise.insert(noise.begin(), { 0, 0, 0, 1, 0x67 });
        dealer.PushPacket(noise.data(), int(noise.size()), stamp++);
    }
    std::vector<uint8_t> unit = stream.encode(kRed);
    dealer.PushPacket(unit.data(), int(unit.size() / 3), stamp++);
    // A null pointer with a length and a valid pointer without one are separate cases, as a check
    // of just one of them would miss the other.
    dealer.PushPacket(nullptr, 10, stamp++);
    dealer.PushPacket(unit.data(), 0, stamp++);
    dealer.Release();
    // Read after Release, so no late picture can still change the window.
    EXPECT_TRUE(Near(Centre(), kGreen));

    dealer.InitSdl(static_cast<uint32_t>(view));
    MirrorbackStream fresh(320, 240);
    EXPECT_TRUE(PushUntil(dealer, fresh, kBlue, [&] { return Near(Centre(), kBlue); }, &stamp));
}

TEST_F(MirrorbackPlayer, StartsAndStopsWhileTheVideoThreadKeepsPushing)
{
    std::atomic<bool> feeding { true };
    std::atomic<int> pushed { 0 };
    std::thread feeder([&] {
        MirrorbackStream stream(320, 240);
        int local = 0;
        while (feeding) {
            const std::vector<uint8_t> unit = stream.encode(local % 2 ? kRed : kBlue);
            dealer.PushPacket(unit.data(), int(unit.size()), local++);
            ++pushed;
        }
    });
    for (int cycle = 0; cycle < 20; ++cycle) {
        const int before = pushed;
        dealer.InitSdl(static_cast<uint32_t>(view));
        // At least three more pushes have to return in each cycle, so a PushPacket left waiting
        // across a stop or start shows up as a time-out. Pictures are not checked here, because
        // the one stream runs on through all the restarts.
        ASSERT_TRUE(WaitFor([&] { return pushed > before + 2; })) << "cycle " << cycle;
        dealer.Release();
    }
    feeding = false;
    feeder.join();
}

TEST_F(MirrorbackPlayer, AViewThatIsNoWindowShowsNothingAndHarmsNothing)
{
    MirrorbackStream stream(320, 240);
    for (uint32_t bogus : { 0u, 0x1fffffffu, static_cast<uint32_t>(DefaultRootWindow(painter.Get())) + 0x12345u }) {
        dealer.InitSdl(bogus);
        // Five pushes are one more than the queue holds. If a player without a usable window
        // neither took nor dropped pictures, the last push would wait for room and the test would
        // hang.
        for (int i = 0; i < 5; ++i) {
            const std::vector<uint8_t> unit = stream.encode(kRed);
            dealer.PushPacket(unit.data(), int(unit.size()), stamp++);
        }
        dealer.Release();
    }
    EXPECT_EQ(presented.Count(), 0u);
    EXPECT_TRUE(Near(Centre(), kGreen));
}

TEST_F(MirrorbackPlayer, ThirtyStartStopCycles)
{
    for (int cycle = 0; cycle < 30; ++cycle) {
        const size_t before = presented.Count();
        dealer.InitSdl(static_cast<uint32_t>(view));
        // A second start before the stop keeps the same window and thread.
        if (cycle % 5 == 0)
            dealer.InitSdl(static_cast<uint32_t>(view));
        // Each start begins a new stream, as a receiver does.
        MirrorbackStream fresh(320, 240);
        // Any new present satisfies the condition, so this checks that each session shows
        // something, whatever its colour.
        ASSERT_TRUE(PushUntil(dealer, fresh, cycle % 2 ? kRed : kBlue,
                              [&] { return presented.Count() > before; }, &stamp))
            << "cycle " << cycle;
        dealer.Release();
    }
}

} // namespace
