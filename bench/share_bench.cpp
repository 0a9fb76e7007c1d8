// Sharing end to end: the engine, through its C interface, connects to the receiver emulator in
// the sandbox and shares a 1920x1080 Xvfb screen with still, scrolling-text and full-motion
// content; the emulator decodes what arrives. Per content it prints connect-to-first-frame
// time, screen-to-received latency p50/p99, frames received per second, the sender's CPU per
// frame and the bit rate on the wire, next to ffmpeg's x11grab with libx264 on the same content.
//
// The latency is read from the pictures themselves: the painter writes a frame number into a
// bar of black and white blocks and notes when it showed; the receiver reads the number from
// each decoded picture and notes when its slice arrived.
//
//   tools/sandbox.sh build/default/bin/share_bench [--seconds N]    (default 10 s per content)
#include "BenchSupport.h"

#include "ControlReceiver.h"
#include "DiscoveryReceiver.h"
#include "ReceiverEmulator.h"
#include "Sandbox.h"
#include "SessionHost.h"
#include "VideoReceiver.h"

#include <X11/Xlib.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using kestro::emu::DecodedPicture;

// Runs each kind of content through the engine and then through ffmpeg, and holds the engine's
// figures against fixed targets. A forked painter draws on the virtual screen and notes in a
// shared mapping when each frame number showed; the main process, which hosts both engine and
// receiver emulator, looks up the number read from a decoded picture there and takes the
// difference as latency. The mapping must exist before the painter is forked, and the painter
// before the engine starts. RunOurs does one connect, share, measure and disconnect cycle per
// content.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrameRate = 30;
constexpr int kBitRate = 5000000; // what the engine chooses when the receiver names none
constexpr double kWarmUpSeconds = 1.0;

// The frame-number bar: 16 number bits and 4 check bits, one 48-pixel block each.
constexpr int kBarX = 48, kBarY = 48, kBlock = 48, kNumberBits = 16, kCheckBits = 4;
// 20 blocks make the bar 960 pixels wide, from x 48 to 1008 and y 48 to 96, clear of the moving
// content, which starts at y 160.
constexpr int kBarBits = kNumberBits + kCheckBits;
constexpr uint32_t kSlots = 1u << kNumberBits;

enum class Content { Still, ScrollingText, FullMotion };
const char* ContentName(Content c)
{
    switch (c) {
    case Content::Still: return "still (one change a second)";
    case Content::ScrollingText: return "scrolling text";
    case Content::FullMotion: return "full motion";
    }
    return "";
}

// Folds the four hex digits of the number together with xor, then with 5: 0x1234 gives 4, and 4
// xor 5 is 1. The 5 makes an all-black bar fail, since number 0 needs check 5, and an all-white
// one too, since 0xffff also needs 5 and not 15.
uint32_t CheckOf(uint32_t number)
{
    return (number ^ (number >> 4) ^ (number >> 8) ^ (number >> 12) ^ 0x5) & 0xf;
}

// On Linux the steady clock is the same for all processes, so the painter's times can be
// subtracted from those taken here.
int64_t NowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Shared with the painter process: which content to paint, and when each number showed.
struct PaintShared {
    std::atomic<int> content;
    std::atomic<bool> quit;
    // Indexed by frame number, in nanoseconds of the steady clock; 0 means the number has not been
    // shown yet.
    std::atomic<int64_t> shownAt[kSlots];
};

// The painter, in a child process started before any thread; runs until told to quit.
[[noreturn]] void PaintForever(PaintShared* shared)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        _exit(1);
    const int screen = DefaultScreen(display);
    const Window window = bench::MapPainterWindow(display, kWidth, kHeight);
    GC gc = XCreateGC(display, window, 0, nullptr);
    // The bar is drawn off screen and copied in one request, so no grab sees half of it.
    const Pixmap bar = XCreatePixmap(display, window, kBarBits * kBlock, kBlock, DefaultDepth(display, screen));
    XFontStruct* font = XLoadQueryFont(display, "fixed");
    if (font)
        XSetFont(display, gc, font->fid);
    const int lineHeight = font ? font->ascent + font->descent + 2 : 14;
    std::mt19937 random(42);
    const char* words[] = {"pipeline ", "capture ", "frame ", "encoder ", "receiver ", "screen ", "packet ", "share "};
    // Paints a grey background with 12 coloured boxes from y 160 down. The fill also wipes the
    // number bar, which stays away until the next change draws it again.
    auto desktop = [&] {
        XSetForeground(display, gc, 0xf0f0f0);
        XFillRectangle(display, window, gc, 0, 0, kWidth, kHeight);
        for (int i = 0; i < 12; ++i) {
            XSetForeground(display, gc, random() & 0xffffff);
            XFillRectangle(display, window, gc, (i % 4) * 480 + 20, (i / 4) * 360 + 160, 440, 300);
        }
    };
    desktop();
    XSync(display, False);
    const auto period = std::chrono::microseconds(1000000 / kFrameRate);
    auto next = Clock::now();
    auto lastStillChange = Clock::now();
    int painted = -1;
    uint32_t number = 0;
    long line = 0;
    while (!shared->quit) {
        // The deadline moves by a fixed step and not from the current time, so a slow paint is
        // made up by shorter sleeps and the rate does not drift.
        next += period;
        const auto content = static_cast<Content>(shared->content.load());
        if (static_cast<int>(content) != painted) {
            desktop();
            painted = static_cast<int>(content);
        }
        bool change = true;
        if (content == Content::ScrollingText) {
            // Moves the text up by one line and clears the strip left at the bottom. With a line
            // height of 14, rows 174 to 1079 go to 160 to 1065, and rows 1066 to 1079 are cleared.
            XCopyArea(display, window, window, gc, 0, 160 + lineHeight, kWidth, kHeight - 160 - lineHeight, 0, 160);
            XSetForeground(display, gc, 0xf0f0f0);
            XFillRectangle(display, window, gc, 0, kHeight - lineHeight, kWidth, lineHeight);
            XSetForeground(display, gc, 0x101010);
            std::string text = std::to_string(++line) + ": ";
            while (text.size() < 300)
                text += words[random() % 8];
            XDrawString(display, window, gc, 8, kHeight - 4, text.c_str(), static_cast<int>(text.size()));
        } else if (content == Content::FullMotion) {
            // 58 rows of 120 tiles, 6960 in all, get a new random colour on each tick, so next to
            // nothing can be predicted from the picture before.
            for (int y = 160; y < kHeight; y += 16)
                for (int x = 0; x < kWidth; x += 16) {
                    XSetForeground(display, gc, random() & 0xffffff);
                    XFillRectangle(display, window, gc, x, y, 16, 16);
                }
        } else {
            // On the still screen only the number bar changes, once a second.
            change = Clock::now() - lastStillChange >= 1s;
            if (change)
                lastStillChange = Clock::now();
        }
        if (change) {
            // The first number shown is 1. After 65535 it wraps to 0, which at 30 changes a second
            // takes about 36 minutes, so an old time in a slot is long past when the number
            // returns.
            number = (number + 1) % kSlots;
            // The number takes the low 16 bits and the check the 4 above; bit 0 is the leftmost
            // block.
            const uint32_t bits = number | (CheckOf(number) << kNumberBits);
            for (int i = 0; i < kBarBits; ++i) {
                XSetForeground(display, gc, (bits >> i) & 1 ? 0xffffff : 0x000000);
                XFillRectangle(display, bar, gc, i * kBlock, 0, kBlock, kBlock);
            }
            XCopyArea(display, bar, window, gc, 0, 0, kBarBits * kBlock, kBlock, kBarX, kBarY);
        }
        // XSync returns once the server has carried out the drawing, so the time noted below is
        // not earlier than the change on the screen.
        XSync(display, False);
        if (change)
            shared->shownAt[number] = NowNanoseconds();
        std::this_thread::sleep_until(next);
    }
    XCloseDisplay(display);
    _exit(0);
}

// Reads the frame number of a picture; false when the bar does not check.
bool ReadNumber(const DecodedPicture& picture, uint32_t* number)
{
    uint32_t bits = 0;
    for (int i = 0; i < kBarBits; ++i) {
        // Samples the middle of each block, away from edges blurred by coding, and scales to the
        // decoded size: in a 1280x720 picture the first block is read at x 72 * 1280 / 1920 = 48.
        const int x = (kBarX + i * kBlock + kBlock / 2) * picture.width / kWidth;
        const int y = (kBarY + kBlock / 2) * picture.height / kHeight;
        if (picture.Y(x, y) > 128)
            bits |= 1u << i;
    }
    *number = bits & (kSlots - 1);
    return (bits >> kNumberBits) == CheckOf(*number);
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(values.size() * p))];
}

// What the receiver saw of one run.
class Measure {
public:
    explicit Measure(PaintShared* shared) : shared(shared) {}
    // Turns a picture into at most one latency value, under the lock that also guards Begin, End
    // and the copy RunOurs takes at the end.
    void OnPicture(const DecodedPicture& picture)
    {
        uint32_t number = 0;
        if (!ReadNumber(picture, &number))
            return;
        std::lock_guard<std::mutex> guard(lock);
        // Only the first picture with a number counts; repeats of an unchanged screen would look
        // like ever longer delays. The number is remembered outside the measured time too, so one
        // first seen during warm-up is not counted after Begin.
        if (number == lastNumber)
            return;
        lastNumber = number;
        const int64_t shown = shared->shownAt[number].load();
        const int64_t arrived = std::chrono::duration_cast<std::chrono::nanoseconds>(picture.at.time_since_epoch()).count();
        // Drops numbers with no time noted yet, and pictures that seem to arrive before their
        // number showed.
        if (measuring && shown > 0 && arrived >= shown)
            latencies.push_back((arrived - shown) / 1e6);
    }
    void Begin()
    {
        std::lock_guard<std::mutex> guard(lock);
        measuring = true;
    }
    void End()
    {
        std::lock_guard<std::mutex> guard(lock);
        measuring = false;
    }

    PaintShared* shared;
    std::mutex lock;
    bool measuring = false;
    // One past the highest number, so the first picture never looks like a repeat.
    uint32_t lastNumber = kSlots;
    std::vector<double> latencies;
};

// Figures of one run: connectToFirstFrame and the latencies are in milliseconds, seconds and
// senderCpu in seconds.
struct RunFigures {
    double connectToFirstFrame = 0, seconds = 0, senderCpu = 0;
    long framesReceived = 0;
    long long bytesReceived = 0;
    std::vector<double> latencies;
};

// Measures one content with a fresh emulator against the engine that main started once. Returns
// false if the emulator, the connection or the first picture fails to come; figures are complete
// only on true.
bool RunOurs(Content content, double seconds, PaintShared* shared, RunFigures* figures)
{
    using session_test::Host;
    kestro::emu::ReceiverEmulator emu;
    kestro::emu::ControlReceiver receiver(emu.control());
    kestro::emu::DiscoveryReceiver discovery;
    kestro::emu::VideoReceiver video(emu.video());
    if (!emu.ok() || !discovery.ok())
        return false;
    discovery.answer("Bench Room", "3.2.1");
    receiver.setAnswer(1, kestro::emu::ControlAnswer::respond(1, {kFrameRate, 5, 5, 0}));
    receiver.setAnswer(2, kestro::emu::ControlAnswer::respond(1));
    Measure measure(shared);
    video.setPictureObserver([&](const DecodedPicture& p) { measure.OnPicture(p); });
    std::this_thread::sleep_for(500ms); // the new content reaches the screen

    // The engine lives through all runs, so its event counts go on growing; waiting for one more
    // than the count before the request keeps an event of an earlier run from passing for this
    // one.
    const size_t connects = Host().count(2), starts = Host().count(3), stops = Host().count(4);
    const auto asked = Clock::now();
    ConnectShareScreenReceiver(RIVECAST_CONNECT_BY_IP, kestro::test::kSandboxAddressB);
    if (!Host().waitCount(2, connects + 1, 10s) || !(GetClientStatus() & RIVECAST_STATUS_CONNECTED))
        return false;
    StartShareScreen(RIVECAST_SHARE_PRIMARY, 0, -1, -1, -1, -1, -1);
    if (!Host().waitCount(3, starts + 1, 10s) || !video.waitForPictures(1, 10s))
        return false;
    // The receiver was made for this run, so its first frame is also the first of this share. Its
    // arrival time is used, which leaves out decoding and the wake-up of this thread.
    const auto first = video.frames().front().at;
    figures->connectToFirstFrame = std::chrono::duration<double, std::milli>(first - asked).count();

    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpSeconds));
    const size_t framesBefore = video.frameCount();
    const size_t picturesBefore = video.decodedCount();
    // Engine and emulator share this process, so the CPU time the video receiver reports for
    // itself is taken off and the rest is put down to the sender.
    const double cpuBefore = bench::SelfCpuSeconds() - video.cpuSeconds();
    const auto start = Clock::now();
    measure.Begin();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    measure.End();
    figures->seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures->senderCpu = bench::SelfCpuSeconds() - video.cpuSeconds() - cpuBefore;
    const auto frames = video.frames();
    // Skips the warm-up frames by index and stops at the first one that arrived after the measured
    // time, as frames keep coming until the share is stopped.
    for (size_t i = framesBefore; i < frames.size() && frames[i].at <= start + std::chrono::duration<double>(seconds); ++i)
        figures->bytesReceived += static_cast<long long>(frames[i].size);
    figures->framesReceived = static_cast<long>(video.decodedCount() - picturesBefore);
    {
        // The share is still running here, so pictures may be adding values during the copy.
        std::lock_guard<std::mutex> guard(measure.lock);
        figures->latencies = measure.latencies;
    }
    // Stop, then disconnect, each waiting up to 10 s for its event, so that the next run starts
    // from a disconnected engine.
    StopShareScreen();
    Host().waitCount(4, stops + 1, 10s);
    const size_t disconnects = Host().count(0);
    DisconnectShareScreenReceiver();
    Host().waitCount(0, disconnects + 1, 10s);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 10;
    // The bound leaves out a last argument with no value after it. Values below 1, and text that
    // atof reads as 0, become 1 second.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1.0, std::atof(argv[i + 1]));
    kestro::test::RequireSandbox();
    // An anonymous shared mapping starts as zeros: still content, quit false and no number shown.
    // It has to be made before the fork for both processes to see the same memory.
    auto* shared = static_cast<PaintShared*>(
        mmap(nullptr, sizeof(PaintShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (shared == MAP_FAILED)
        return 1;
    // Both children are forked before any thread starts.
    const pid_t xvfb = bench::StartXvfb(kWidth, kHeight);
    if (xvfb < 0) {
        std::fprintf(stderr, "share_bench: Xvfb did not start\n");
        return 1;
    }
    // A fork copies just the calling thread, so a lock held by another one would stay locked in
    // the child. Xvfb comes first because the painter opens the display at once.
    const pid_t painter = fork();
    if (painter == 0)
        PaintForever(shared);

    session_test::StartEngine(nullptr, 0, "Bench PC");
    std::printf("share_bench: %dx%d Xvfb on %s, receiver emulator on %s, %.0f s per run "
                "(first %.0f s not counted)\n\n",
                kWidth, kHeight, std::getenv("DISPLAY"), kestro::test::kSandboxAddressB, seconds, kWarmUpSeconds);
    bool allMet = true;
    for (Content content : {Content::Still, Content::ScrollingText, Content::FullMotion}) {
        // The painter picks this up at its next tick and repaints the whole window.
        shared->content = static_cast<int>(content);
        RunFigures ours;
        if (!RunOurs(content, seconds, shared, &ours)) {
            std::printf("== %s ==\n  ours   : the share did not start\n\n", ContentName(content));
            allMet = false;
            continue;
        }
        // Runs after the share has ended, while the painter still shows the same content, so the
        // two do not compete for the CPU.
        const bench::FfmpegFigures ffmpeg = bench::RunFfmpeg(seconds, kWidth, kHeight, kBitRate);
        const double p50 = Percentile(ours.latencies, 0.50), p99 = Percentile(ours.latencies, 0.99);
        const double cpuPerFrame = ours.framesReceived ? ours.senderCpu / ours.framesReceived : 0;
        std::printf("== %s ==\n", ContentName(content));
        std::printf("  ours   : connect to first frame %.0f ms\n", ours.connectToFirstFrame);
        std::printf("           screen-to-received latency p50 %.1f ms  p99 %.1f ms  (%zu changes)\n", p50, p99,
                    ours.latencies.size());
        std::printf("           frames received (decoded) %.1f/s, bit rate on the wire %.2f Mbit/s\n",
                    ours.framesReceived / ours.seconds, ours.bytesReceived * 8 / ours.seconds / 1e6);
        std::printf("           sender CPU %.2f s in %.1f s (%.0f%% of a core) = %.2f ms per frame received\n",
                    ours.senderCpu, ours.seconds, 100 * ours.senderCpu / ours.seconds, cpuPerFrame * 1000);
        if (ffmpeg.ran) {
            const double ffmpegPerFrame = ffmpeg.cpu / ffmpeg.frames;
            std::printf("  ffmpeg : %ld frames in %.1f s (%.1f/s), CPU %.2f s = %.2f ms per frame (x11grab, libx264 "
                        "ultrafast, no network)\n",
                        ffmpeg.frames, ffmpeg.seconds, ffmpeg.frames / ffmpeg.seconds, ffmpeg.cpu, ffmpegPerFrame * 1000);
            std::printf("  CPU per frame, ours / ffmpeg's: %.2f\n", cpuPerFrame / ffmpegPerFrame);
        } else {
            std::printf("  ffmpeg : did not run (is the ffmpeg package installed?)\n");
        }
        const bool firstMet = ours.connectToFirstFrame <= 1000;
        // Without any latency value both percentiles are 0 and would pass, hence the check for an
        // empty list.
        const bool latencyMet = !ours.latencies.empty() && p50 <= 20 && p99 <= 40;
        std::printf("  targets: first frame <= 1 s %s; latency p50 <= 20 ms and p99 <= 40 ms %s", firstMet ? "met" : "MISSED",
                    latencyMet ? "met" : "MISSED");
        if (content == Content::Still) {
            // A backlog shows as frames sent while nothing changes, or as a change arriving
            // later than the grab after the one that saw it.
            const double worst = ours.latencies.empty() ? 0 : *std::max_element(ours.latencies.begin(), ours.latencies.end());
            // In 10 s a still screen changes about 10 times, so up to 15 frames pass the limit of
            // 1.5. The worst change may take two frame periods, 2000 / 30 = 66.7 ms.
            const double framesPerChange = ours.latencies.empty() ? 0 : double(ours.framesReceived) / ours.latencies.size();
            const bool backlogMet = !ours.latencies.empty() && framesPerChange <= 1.5 && worst <= 2000.0 / kFrameRate;
            std::printf("; no backlog on a still screen (%.1f frames per change, worst change %.1f ms) %s",
                        framesPerChange, worst, backlogMet ? "met" : "MISSED");
            allMet = allMet && backlogMet;
        }
        std::printf("\n\n");
        allMet = allMet && firstMet && latencyMet;
        std::fflush(stdout);
    }
    // The painter sees this at its next tick and closes its display; waiting for it here keeps the
    // server up until then.
    shared->quit = true;
    waitpid(painter, nullptr, 0);
    std::printf("share_bench: %s\n", allMet ? "every target met" : "some targets missed");
    // _exit does not flush stdio, so the last lines must be written out before it.
    std::fflush(stdout);
    bench::StopChild(xvfb);
    // The engine keeps X connections open for the life of the process; with the server gone,
    // closing them at exit would only report the broken connections.
    _exit(0);
}
