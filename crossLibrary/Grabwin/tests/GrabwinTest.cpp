/*
 * Runs the library against real X windows and checks what reaches the host's callbacks. The
 * callbacks feed one recorder, which samples each frame at a few probe points and wakes the test
 * thread waiting on it. Tests usually note the frame count, change a window and wait for a
 * matching frame from that index on. Each test stops its capture at the end, so the next one
 * starts with a quiet recorder.
 */
#include <gtest/gtest.h>

#include "Grabwin.h"
#include "TestPainter.h"
#include "TestWindows.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using kestro::test::TestPainter;
using kestro::test::TestWindows;

// Keeps samples instead of the picture, whose pixels are valid during the callback only.
struct Frame {
    int width, height, pitch;
    std::vector<uint32_t> samples; // 0xRRGGBB at the probe points
    Clock::time_point at;
};

// What the library handed back; its callbacks are process-wide, so one recorder serves all.
class Recorder {
public:
    // Called between captures; indexes noted before it mean nothing afterwards. The resize answer
    // is kept and has to be set separately.
    void Reset(std::vector<std::pair<int, int>> probes)
    {
        std::lock_guard lock(mutex);
        frames.clear();
        lines.clear();
        resizeRequests.clear();
        points = std::move(probes);
    }
    // Runs on the capture thread, so the test thread sees its results only through the mutex.
    void OnFrame(const unsigned char* bgra, int pitch, int width, int height)
    {
        Frame frame{width, height, pitch, {}, Clock::now()};
        std::lock_guard lock(mutex);
        for (auto [x, y] : points) {
            if (x >= width || y >= height) {
                // No 24-bit colour equals this value, so a frame too small for a probe point fails
                // every colour test.
                frame.samples.push_back(0xFFFFFFFFu);
                continue;
            }
            // With a pitch of 1280, probe (150, 120) lies at 120 * 1280 + 150 * 4 = 154200. The
            // bytes there run blue, green, red, so 00 00 cc becomes 0xcc0000.
            const unsigned char* p = bgra + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 4;
            frame.samples.push_back(static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0]);
        }
        frames.push_back(std::move(frame));
        changed.notify_all();
    }
    void OnResize()
    {
        std::function<void()> answer;
        {
            std::lock_guard lock(mutex);
            resizeRequests.push_back(Clock::now());
            // Copied out and called without the mutex: the answer calls UIChangeFrameSize, which
            // logs, and OnLog would lock the same mutex again on this thread.
            answer = onResize;
        }
        changed.notify_all();
        if (answer)
            answer();
    }
    void OnLog(const char* line)
    {
        std::lock_guard lock(mutex);
        // Stored as a string of its own, because the library formats the line in a local buffer.
        lines.emplace_back(line);
        changed.notify_all();
    }
    // Waits for a frame after index from that passes the test; its index, or -1.
    int WaitForFrame(size_t from, const std::function<bool(const Frame&)>& wanted, int timeoutMs = 20000)
    {
        std::unique_lock lock(mutex);
        int found = -1;
        // Frames that arrived before the call count too, as the search starts at from on each
        // wake. The index found stays valid until Reset, since frames are only appended.
        changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (size_t i = from; i < frames.size(); ++i)
                if (wanted(frames[i])) {
                    found = static_cast<int>(i);
                    return true;
                }
            return false;
        });
        return found;
    }
    // Compares the whole line, newline included, and is satisfied by one logged at any time since
    // Reset.
    bool WaitForLine(const std::string& line, int timeoutMs = 20000)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return std::count(lines.begin(), lines.end(), line) > 0; });
    }
    bool WaitForResizeRequests(size_t count, int timeoutMs = 20000)
    {
        std::unique_lock lock(mutex);
        // Counts requests since Reset, so an earlier one is not missed.
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return resizeRequests.size() >= count; });
    }
    size_t FrameCount()
    {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    // Answers a copy, as a reference could dangle once the capture thread appends another frame.
    // An index out of range throws.
    Frame FrameAt(size_t index)
    {
        std::lock_guard lock(mutex);
        return frames.at(index);
    }
    std::vector<Frame> FramesSince(size_t from)
    {
        std::lock_guard lock(mutex);
        // Clamped, so a start past the end gives an empty list instead of an invalid range.
        return {frames.begin() + static_cast<std::ptrdiff_t>(std::min(from, frames.size())), frames.end()};
    }
    int LineCount(const std::string& line)
    {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    std::vector<Clock::time_point> ResizeRequests()
    {
        std::lock_guard lock(mutex);
        return resizeRequests;
    }
    // An empty function leaves requests unanswered, which is how a test lets the library run into
    // its timeout.
    void AnswerResizeWith(std::function<void()> answer)
    {
        std::lock_guard lock(mutex);
        onResize = std::move(answer);
    }

private:
    // Guards all the fields below; the capture thread and the test thread both use them.
    std::mutex mutex;
    // Shared by frames, lines and resize requests, so each waiter tests its own condition again
    // after a wake.
    std::condition_variable changed;
    std::vector<Frame> frames;
    std::vector<std::string> lines;
    std::vector<Clock::time_point> resizeRequests;
    std::vector<std::pair<int, int>> points;
    std::function<void()> onResize;
};

// Global because the C callbacks carry no user pointer through which they could find a recorder.
Recorder g_recorder;

void FrameCallback(const unsigned char* bgra, int pitch, int width, int height)
{
    g_recorder.OnFrame(bgra, pitch, width, height);
}
void ResizeCallback()
{
    g_recorder.OnResize();
}
void LogCallback(const char* line)
{
    g_recorder.OnLog(line);
}
// These serve only as different addresses, to show that a later registration does not replace the
// first.
void OtherFrameCallback(const unsigned char*, int, int, int) {}
void OtherResizeCallback() {}
void OtherLogCallback(const char*) {}

// Gives each test its own windows, an empty recorder and a capture stopped at the end.
class GrabwinCapture : public testing::Test {
protected:
    // Once for the suite is enough: the library keeps the first registration for the life of the
    // process.
    static void SetUpTestSuite()
    {
        SetRgbFrameCallBackFunction(FrameCallback);
        SetRequestUIChangeFrameSizeCallback(ResizeCallback);
        SetGrabwinLog(LogCallback);
    }
    void SetUp() override
    {
        ASSERT_TRUE(windows.Ok()) << "no X display";
        // All three points lie inside a 320 by 240 window, the smallest size whose colours are
        // tested.
        g_recorder.Reset({{10, 10}, {150, 120}, {300, 220}});
        // Removes an answer that an earlier test may have left behind.
        g_recorder.AnswerResizeWith(nullptr);
    }
    // Joins the capture thread while the test's windows still exist, and keeps late frames out of
    // the next test.
    void TearDown() override { StopGrabwin(); }

    // True for an empty list as well, so it says something only while probe points are set.
    static bool AllSamples(const Frame& f, uint32_t rgb)
    {
        return std::all_of(f.samples.begin(), f.samples.end(), [rgb](uint32_t s) { return s == rgb; });
    }

    TestWindows windows;
    TestPainter painter;
};

TEST(GrabwinLibrary, ExportsExactlyItsEightFunctions)
{
    // Lists the dynamic symbols the library itself defines, which are what a host can link to.
    const std::string command = std::string("nm -D --defined-only ") + GRABWIN_LIBRARY_FILE;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> functions;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char address[64], type[8], name[400];
        // T marks a function in the text section and W a weak symbol; data symbols are passed
        // over.
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3 && (type[0] == 'T' || type[0] == 'W'))
            functions.insert(name);
    }
    pclose(pipe);
    const std::set<std::string> expected = {"InitialCaptureParam", "StartMicroSoftCapture", "StopGrabwin",
                                            "SetRgbFrameCallBackFunction", "GetRunningWindowsInfo",
                                            "UIChangeFrameSize", "SetRequestUIChangeFrameSizeCallback",
                                            "SetGrabwinLog"};
    // Comparing sets makes a missing export fail as well as an extra one.
    EXPECT_EQ(functions, expected);
}

TEST_F(GrabwinCapture, CallbacksKeepTheirFirstRegistration)
{
    EXPECT_EQ(SetRgbFrameCallBackFunction(OtherFrameCallback), &FrameCallback);
    EXPECT_EQ(SetRequestUIChangeFrameSizeCallback(OtherResizeCallback), &ResizeCallback);
    EXPECT_EQ(SetGrabwinLog(OtherLogCallback), &LogCallback);
    // Null neither clears the slot nor counts as a registration.
    EXPECT_EQ(SetRgbFrameCallBackFunction(nullptr), &FrameCallback);
}

TEST_F(GrabwinCapture, FramesShowTheWholeWindowWhileItIsCovered)
{
    // With its corner at (100, 100), the probes fall on screen points (110, 110), (250, 220) and
    // (400, 320). The cover spans 200 to 600 across and 180 to 480 down, so it hides the last two.
    const Window shared = windows.Create(100, 100, 320, 240, 0xcc0000, "Shared");
    // Covers most of the shared window, the middle sample point included.
    painter.Show(200, 180, 400, 300, 0x0000cc);
    InitialCaptureParam();
    StartMicroSoftCapture(static_cast<GrabwinWindow>(shared));
    ASSERT_TRUE(g_recorder.WaitForLine("Start Capture Window Thread , Size : 320*240.\n"));
    // The predicate asks for the window's colour at all points, so a frame showing the blue cover
    // at any of them does not pass.
    const int first = g_recorder.WaitForFrame(0, [](const Frame& f) { return AllSamples(f, 0xcc0000); });
    ASSERT_GE(first, 0) << "no frame of the window's colour";
    const Frame frame = g_recorder.FrameAt(static_cast<size_t>(first));
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 240);
    // Rows may be padded, so 1280 bytes is the least, not the exact value.
    EXPECT_GE(frame.pitch, 320 * 4);

    // New content arrives as new frames.
    const size_t before = g_recorder.FrameCount();
    windows.Fill(shared, 0x00cc00);
    EXPECT_GE(g_recorder.WaitForFrame(before, [](const Frame& f) { return AllSamples(f, 0x00cc00); }), 0);
    // Moving it changes nothing of the picture.
    const size_t moved = g_recorder.FrameCount();
    windows.Move(shared, 700, 50);
    // A move alone need not cause damage; the new colour makes sure that a frame follows it.
    windows.Fill(shared, 0x0000ff);
    const int after = g_recorder.WaitForFrame(moved, [](const Frame& f) { return AllSamples(f, 0x0000ff); });
    ASSERT_GE(after, 0);
    EXPECT_EQ(g_recorder.FrameAt(static_cast<size_t>(after)).width, 320);
}

TEST_F(GrabwinCapture, AResizeIsFollowedOnlyAfterTheHostAnswers)
{
    const Window shared = windows.Create(0, 0, 800, 600, 0x884400, "Resized");
    StartMicroSoftCapture(static_cast<GrabwinWindow>(shared));
    ASSERT_GE(g_recorder.WaitForFrame(0, [](const Frame& f) { return f.width == 800 && f.height == 600; }), 0);

    const auto resized = Clock::now();
    // Noted before the resize, so every frame delivered between the change and the request is
    // checked below.
    const size_t before = g_recorder.FrameCount();
    windows.Resize(shared, 1024, 768);
    ASSERT_TRUE(g_recorder.WaitForResizeRequests(1));
    // Recorded at the start of the callback, before the library begins to wait for the answer.
    const auto asked = g_recorder.ResizeRequests().at(0);
    // The new size must hold for half a second before the host is asked.
    EXPECT_GE(asked - resized, std::chrono::milliseconds(450));
    // Logged when the size is first seen, not on each turn while it is pending.
    EXPECT_EQ(g_recorder.LineCount("[Change Size]:1024 * 768.\n"), 1);
    for (const Frame& f : g_recorder.FramesSince(before))
        EXPECT_LT(f.at, asked) << "a frame was delivered while the host was asked";

    // Unanswered, the capture keeps waiting; an answer brings frames of the new size.
    const size_t waiting = g_recorder.FrameCount();
    // Damage that would bring a frame at once if the library were not waiting for the answer.
    windows.Fill(shared, 0x448800);
    // The line comes after five seconds without an answer; the limit of 30 leaves a slow machine
    // room.
    ASSERT_TRUE(g_recorder.WaitForLine("Wait For Timeout...\n", 30000));
    EXPECT_EQ(g_recorder.FramesSince(waiting).size(), 0u);
    // Installed before the late answer below: the size change is still pending after the timeout,
    // so the library asks once more and needs a reply then.
    g_recorder.AnswerResizeWith([] { UIChangeFrameSize(); });
    UIChangeFrameSize();
    // No wait is needed, as UIChangeFrameSize logs this line on the calling thread before it
    // returns.
    EXPECT_GE(g_recorder.LineCount(" [UI] Resize One Frame...\n"), 1);
    const int grown = g_recorder.WaitForFrame(waiting, [](const Frame& f) { return f.width == 1024 && f.height == 768; });
    ASSERT_GE(grown, 0);
    // The colour painted during the wait shows that the first large frame is a fresh picture.
    EXPECT_TRUE(AllSamples(g_recorder.FrameAt(static_cast<size_t>(grown)), 0x448800));
}

TEST_F(GrabwinCapture, AnAnswerWithoutARequestKeepsTheSize)
{
    const Window shared = windows.Create(0, 0, 400, 300, 0x112233, "Steady");
    StartMicroSoftCapture(static_cast<GrabwinWindow>(shared));
    ASSERT_GE(g_recorder.WaitForFrame(0, [](const Frame& f) { return f.width == 400; }), 0);
    const size_t before = g_recorder.FrameCount();
    // The pool is re-created at the size last seen, here the same 400 by 300, so the capture
    // should simply carry on.
    UIChangeFrameSize();
    windows.Fill(shared, 0x332211);
    const int next = g_recorder.WaitForFrame(before, [](const Frame& f) { return AllSamples(f, 0x332211); });
    ASSERT_GE(next, 0);
    EXPECT_EQ(g_recorder.FrameAt(static_cast<size_t>(next)).width, 400);
    EXPECT_EQ(g_recorder.FrameAt(static_cast<size_t>(next)).height, 300);
    // Re-creating the pool must not be mistaken for a size change of the window.
    EXPECT_TRUE(g_recorder.ResizeRequests().empty());
}

TEST_F(GrabwinCapture, AWindowClosedMidCaptureEndsTheCapture)
{
    const Window shared = windows.Create(0, 0, 320, 240, 0x777777, "Closing");
    StartMicroSoftCapture(static_cast<GrabwinWindow>(shared));
    // Makes sure the capture is running before its window goes away.
    ASSERT_GE(g_recorder.WaitForFrame(0, [](const Frame&) { return true; }), 0);
    windows.Destroy(shared);
    ASSERT_TRUE(g_recorder.WaitForLine("The captured window was closed.\n"));
    // The capture thread has left its loop by itself; this joins it and releases the session.
    StopGrabwin();
    StopGrabwin(); // closing twice, and stopping without a capture, do nothing
}

TEST_F(GrabwinCapture, ASecondStartReplacesTheFirstCapture)
{
    const Window first = windows.Create(0, 0, 320, 240, 0xaa00aa, "First");
    const Window second = windows.Create(400, 0, 480, 320, 0x00aaaa, "Second");
    StartMicroSoftCapture(static_cast<GrabwinWindow>(first));
    ASSERT_GE(g_recorder.WaitForFrame(0, [](const Frame& f) { return AllSamples(f, 0xaa00aa); }), 0);
    StartMicroSoftCapture(static_cast<GrabwinWindow>(second));
    // The second start joined the first capture's thread before returning, so frames from this
    // index on can only come from the second window.
    const size_t switched = g_recorder.FrameCount();
    ASSERT_GE(g_recorder.WaitForFrame(switched, [](const Frame& f) { return AllSamples(f, 0x00aaaa); }), 0);
    // Would cause a frame 320 wide if the first window were still being captured.
    windows.Fill(first, 0xffffff);
    windows.Fill(second, 0x000080);
    ASSERT_GE(g_recorder.WaitForFrame(switched, [](const Frame& f) { return AllSamples(f, 0x000080); }), 0);
    for (const Frame& f : g_recorder.FramesSince(switched))
        EXPECT_EQ(f.width, 480) << "a frame of the first window after the switch";
}

TEST_F(GrabwinCapture, AHiddenWindowIsCapturedOnceItIsShown)
{
    // The last argument leaves the window unmapped, so it has a size but no picture yet.
    const Window hidden = windows.Create(0, 0, 320, 240, 0x5500aa, "Minimised", false);
    StartMicroSoftCapture(static_cast<GrabwinWindow>(hidden));
    // The thread starts for a hidden window too and waits for it to be mapped.
    ASSERT_TRUE(g_recorder.WaitForLine("Start Capture Window Thread , Size : 320*240.\n"));
    windows.Map(hidden);
    EXPECT_GE(g_recorder.WaitForFrame(0, [](const Frame& f) { return AllSamples(f, 0x5500aa); }), 0);
    // Hidden again and shown again: a new pixmap, the picture still follows.
    windows.Unmap(hidden);
    windows.Fill(hidden, 0x00aa55);
    // Noted while the window is hidden, so the frame found below comes from the second showing.
    const size_t before = g_recorder.FrameCount();
    windows.Map(hidden);
    EXPECT_GE(g_recorder.WaitForFrame(before, [](const Frame& f) { return AllSamples(f, 0x00aa55); }), 0);
}

TEST_F(GrabwinCapture, AMissingWindowStartsNoCapture)
{
    // Created and destroyed to get an id that was valid but no longer names a window.
    const Window gone = windows.Create(0, 0, 100, 100, 0x101010, "Gone");
    windows.Destroy(gone);
    StartMicroSoftCapture(static_cast<GrabwinWindow>(gone));
    // Zero is no window id and must be refused in the same way.
    StartMicroSoftCapture(0);
    StopGrabwin();
    // Checked after the stop, when no capture thread is left to add a frame.
    EXPECT_EQ(g_recorder.FrameCount(), 0u);
}

TEST_F(GrabwinCapture, ListsTheCapturableWindows)
{
    // Longer than a record's title can hold: of the 300 letters 255 remain, followed by the NUL.
    const Window titled = windows.Create(0, 0, 100, 100, 0x101010, std::string(300, 'T'));
    windows.SetIcon(titled, 8, 8, 0xffff0000u);
    // Three bytes of UTF-8 for a single character, which becomes the one UTF-16 unit U+4F1A.
    const Window plain = windows.Create(0, 0, 100, 100, 0x101010, "\xe4\xbc\x9a");
    // A window with an empty title is expected to be missing from the list.
    const Window untitled = windows.Create(0, 0, 100, 100, 0x101010, "");
    // The three records are zeroed, so any that survived the call would fail the check for window
    // 0 at the end.
    std::vector<WindowInfo> list(3); // replaced, not appended to
    GetRunningWindowsInfo(&list);
    auto find = [&](Window w) -> const WindowInfo* {
        for (const WindowInfo& info : list)
            if (info.window == w)
                return &info;
        return nullptr;
    };
    ASSERT_NE(find(titled), nullptr);
    EXPECT_EQ(std::u16string(find(titled)->title), std::u16string(255, u'T'));
    // The icon handle is the window's own id when it carries an icon.
    EXPECT_EQ(find(titled)->icon, static_cast<uint32_t>(titled));
    ASSERT_NE(find(plain), nullptr);
    EXPECT_EQ(std::u16string(find(plain)->title), u"\u4f1a");
    EXPECT_EQ(find(plain)->icon, 0u);
    EXPECT_EQ(find(untitled), nullptr);
    for (const WindowInfo& info : list)
        EXPECT_NE(info.window, 0u);
}

} // namespace
