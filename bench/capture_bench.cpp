// Shares a 1920x1080 Xvfb screen with four kinds of content (still, scrolling text, video-like,
// and noise as a stress row) and prints, per content, the pipeline's frame rates, per-stage
// times, capture-to-packet latency, CPU per frame and per thread, and output bit rate; then the
// same share on the hardware encoder library's path (VA-API where a render node can encode
// H.264, else the library's software back-end); then runs ffmpeg's x11grab with libx264 on the
// same content from the same start (each tool gets a fresh painter) and prints its bit rate and
// the ratio of CPU per frame, its start-up left out. The painter runs in a child process so that
// its CPU is not counted. Then shares one 1280x720 window of changing
// content through Grabwin (XComposite), through XGetImage, and against ffmpeg's x11grab of the
// same area.
//
//   capture_bench [--seconds N]        (default 10 s per content and tool)
#include "BenchSupport.h"
#include "EngineSettings.h"
#include "IntelEncodeDLL.h"
#include "capture/GrabwinLoader.h"
#include "mirror/WindowsMirror.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bench::SelfCpuSeconds;
using bench::StopChild;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrameRate = 30;
constexpr int kBitRate = 4000000;
constexpr double kWarmUpSeconds = 1.0;

enum class Content { Still, ScrollingText, VideoLike, Noise };
const char* ContentName(Content c)
{
    switch (c) {
    case Content::Still: return "still";
    case Content::ScrollingText: return "scrolling text";
    case Content::VideoLike: return "video-like (panning texture, moving object, mild noise)";
    case Content::Noise: return "noise: random 16x16 blocks every frame (stress, not codable at this rate)";
    }
    return "";
}

// A smooth texture twice the screen's width, for the video-like scene to pan across.
Pixmap MakeTexture(Display* display, Window window)
{
    const int screen = DefaultScreen(display);
    const int width = 2 * kWidth;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < width; ++x) {
            // Periodic in x over the width, so the pan wraps without a seam.
            const double u = 2 * M_PI * x / kWidth;
            const double t = std::sin(u * 3 + std::sin(y * 0.013) * 2) * std::cos(y * 0.021 + std::cos(u * 2));
            const auto channel = [](double c) { return static_cast<uint32_t>(std::clamp(c, 0.0, 255.0)); };
            pixels[static_cast<size_t>(y) * width + x] = channel(120 + 90 * t) << 16 |
                                                         channel(110 + 70 * std::sin(u + y * 0.004)) << 8 |
                                                         channel(100 - 80 * t);
        }
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), width, kHeight, 32, width * 4);
    const Pixmap pixmap = XCreatePixmap(display, window, width, kHeight, DefaultDepth(display, screen));
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, width, kHeight);
    XFreeGC(display, gc);
    image->data = nullptr; // the vector owns it
    XDestroyImage(image);
    return pixmap;
}

// The content painter, in a child process with its own connection; runs until killed.
[[noreturn]] void PaintForever(Content content)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        _exit(1);
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0xf0f0f0;
    const Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window);
    GC gc = XCreateGC(display, window, 0, nullptr);
    XFontStruct* font = XLoadQueryFont(display, "fixed");
    if (font)
        XSetFont(display, gc, font->fid);
    const int lineHeight = font ? font->ascent + font->descent + 2 : 14;
    std::mt19937 random(42);
    const Pixmap texture = content == Content::VideoLike ? MakeTexture(display, window) : 0;
    // A still desktop: a few panels drawn once.
    for (int i = 0; i < 12; ++i) {
        XSetForeground(display, gc, random() & 0xffffff);
        XFillRectangle(display, window, gc, (i % 4) * 480 + 20, (i / 4) * 360 + 20, 440, 320);
    }
    XSync(display, False);
    const auto period = std::chrono::microseconds(1000000 / kFrameRate);
    auto next = Clock::now();
    long line = 0;
    const char* words[] = {"pipeline ", "capture ", "frame ", "encoder ", "receiver ", "screen ", "packet ", "share "};
    for (;;) {
        next += period;
        if (content == Content::ScrollingText) {
            // Scroll up by one text line per frame and write a new line at the bottom.
            XCopyArea(display, window, window, gc, 0, lineHeight, kWidth, kHeight - lineHeight, 0, 0);
            XSetForeground(display, gc, 0xf0f0f0);
            XFillRectangle(display, window, gc, 0, kHeight - lineHeight, kWidth, lineHeight);
            XSetForeground(display, gc, 0x101010);
            std::string text = std::to_string(++line) + ": ";
            while (text.size() < 300)
                text += words[random() % 8];
            XDrawString(display, window, gc, 8, kHeight - 4, text.c_str(), static_cast<int>(text.size()));
        } else if (content == Content::VideoLike) {
            // The texture pans 6 px per frame; a ball moves over it; a few hundred specks of noise.
            const int offset = static_cast<int>((line * 6) % kWidth);
            XCopyArea(display, texture, window, gc, offset, 0, kWidth, kHeight, 0, 0);
            const double phase = ++line * 0.05;
            XSetForeground(display, gc, 0xe8d040);
            XFillArc(display, window, gc, static_cast<int>(kWidth / 2 + 600 * std::sin(phase)) - 90,
                     static_cast<int>(kHeight / 2 + 300 * std::sin(phase * 1.7)) - 90, 180, 180, 0, 360 * 64);
            for (int i = 0; i < 400; ++i) {
                const uint32_t shade = 0x60 + random() % 0x40;
                XSetForeground(display, gc, shade << 16 | shade << 8 | shade);
                XFillRectangle(display, window, gc, random() % kWidth, random() % kHeight, 2, 2);
            }
        } else if (content == Content::Noise) {
            // Every 16x16 block changes colour every frame.
            for (int y = 0; y < kHeight; y += 16)
                for (int x = 0; x < kWidth; x += 16) {
                    XSetForeground(display, gc, random() & 0xffffff);
                    XFillRectangle(display, window, gc, x, y, 16, 16);
                }
        }
        XSync(display, False);
        std::this_thread::sleep_until(next);
    }
}

constexpr int kWindowX = 100;
constexpr int kWindowY = 100;
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;

// One titled 1280x720 window whose 16x16 blocks change colour every frame, over a still
// desktop; its id goes to fd. Runs until killed.
[[noreturn]] void PaintWindowForever(int fd)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        _exit(1);
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x304050;
    const Window desktop = XCreateWindow(display, root, 0, 0, kWidth, kHeight, 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapWindow(display, desktop);
    attributes.background_pixel = 0xf0f0f0;
    const Window window = XCreateWindow(display, root, kWindowX, kWindowY, kWindowWidth, kWindowHeight, 0,
                                        CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                        &attributes);
    XStoreName(display, window, "capture_bench window");
    XMapRaised(display, window);
    XSync(display, False);
    const uint32_t id = static_cast<uint32_t>(window);
    if (write(fd, &id, sizeof id) != sizeof id)
        _exit(1);
    close(fd);
    GC gc = XCreateGC(display, window, 0, nullptr);
    std::mt19937 random(7);
    const auto period = std::chrono::microseconds(1000000 / kFrameRate);
    auto next = Clock::now();
    for (;;) {
        next += period;
        for (int y = 0; y < kWindowHeight; y += 16)
            for (int x = 0; x < kWindowWidth; x += 16) {
                XSetForeground(display, gc, random() & 0xffffff);
                XFillRectangle(display, window, gc, x, y, 16, 16);
            }
        XSync(display, False);
        std::this_thread::sleep_until(next);
    }
}

pid_t StartWindowPainter(uint32_t* window)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        PaintWindowForever(fds[1]);
    }
    close(fds[1]);
    if (read(fds[0], window, sizeof *window) != sizeof *window)
        *window = 0;
    close(fds[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return pid;
}

pid_t StartPainter(Content content)
{
    const pid_t pid = fork();
    if (pid == 0)
        PaintForever(content);
    // Let the first picture reach the screen.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return pid;
}

struct Percentiles {
    double p50 = 0, p95 = 0;
};

Percentiles Of(std::vector<double> values)
{
    Percentiles p;
    if (values.empty())
        return p;
    std::sort(values.begin(), values.end());
    p.p50 = values[values.size() / 2];
    p.p95 = values[std::min(values.size() - 1, values.size() * 95 / 100)];
    return p;
}

class Recorder : public MirrorObserver {
public:
    void OnFrameProduced(double grabMs, double convertMs) override
    {
        std::lock_guard lock(mutex);
        if (!measuring)
            return;
        ++framesIn;
        grab.push_back(grabMs);
        convert.push_back(convertMs);
    }
    void OnFrameEncoded(double encodeMs, double latencyMs, int bytes) override
    {
        std::lock_guard lock(mutex);
        if (!measuring)
            return;
        encode.push_back(encodeMs);
        if (bytes > 0) {
            ++framesOut;
            latency.push_back(latencyMs);
        }
    }
    void Packet(int length)
    {
        std::lock_guard lock(mutex);
        if (measuring) {
            outputBytes += length;
            ++packets;
        }
    }
    void Begin()
    {
        std::lock_guard lock(mutex);
        measuring = true;
    }
    void End()
    {
        std::lock_guard lock(mutex);
        measuring = false;
    }

    std::mutex mutex;
    bool measuring = false;
    long framesIn = 0, framesOut = 0;
    long long outputBytes = 0;
    long packets = 0; // on the library's path one packet is one frame
    std::vector<double> grab, convert, encode, latency;
};

struct Parameters : UserVideoParameters {
    int UserWidth() const override { return kWidth; }
    int UserHeight() const override { return kHeight; }
    int UserBitRate() const override { return kBitRate; }
};

// CPU seconds of each thread of this process by id, with its name.
std::map<int, std::pair<std::string, double>> ThreadCpu()
{
    std::map<int, std::pair<std::string, double>> threads;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return threads;
    while (dirent* entry = readdir(tasks)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0)
            continue;
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/stat";
        FILE* file = std::fopen(path.c_str(), "r");
        if (!file)
            continue;
        char line[1024] = {};
        const size_t n = std::fread(line, 1, sizeof line - 1, file);
        std::fclose(file);
        line[n] = 0;
        const char* open = std::strchr(line, '(');
        const char* close = std::strrchr(line, ')');
        unsigned long utime = 0, stime = 0;
        if (!open || !close ||
            std::sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
            continue;
        threads[tid] = {std::string(open + 1, close), static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK)};
    }
    closedir(tasks);
    return threads;
}

struct OurFigures {
    double seconds = 0, cpu = 0;
    Recorder recorder;
    std::vector<std::pair<std::string, double>> threads; // name, CPU seconds while measured
};

// The hardware path hands packets to the first callback of the process: every run's packets
// go through this one, to the run being measured.
std::atomic<Recorder*> activeRecorder{nullptr};

void CountPacket(const unsigned char*, int length)
{
    if (Recorder* recorder = activeRecorder.load())
        recorder->Packet(length);
}

// hardware: the share takes the hardware encoder library's path. window 0 shares the primary
// screen; else that window.
void RunOurs(double seconds, bool hardware, OurFigures* figures, uint32_t window = 0)
{
    StoreEncodeMode(hardware ? 2 : -1);
    activeRecorder = &figures->recorder;
    Parameters parameters;
    WindowsMirror mirror;
    mirror.SetWatcherEnabled(false);
    mirror.SetUserParameterSource(&parameters);
    mirror.SetObserver(&figures->recorder);
    mirror.SetPacketCallback(&CountPacket);
    mirror.SetEncoderParameters(kWidth, kHeight, static_cast<float>(kFrameRate), 5, kBitRate);
    if (window) {
        mirror.SetShareType(RIVECAST_SHARE_WINDOW);
        mirror.SetTargetWindow(window);
        mirror.StartGrabwinCapture();
    } else {
        mirror.SetShareType(RIVECAST_SHARE_PRIMARY);
    }
    mirror.Start();
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpSeconds));
    const double cpuStart = SelfCpuSeconds();
    const auto threadsStart = ThreadCpu();
    const auto start = Clock::now();
    figures->recorder.Begin();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    figures->recorder.End();
    figures->seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures->cpu = SelfCpuSeconds() - cpuStart;
    for (const auto& [tid, thread] : ThreadCpu()) {
        const auto before = threadsStart.find(tid);
        const double used = thread.second - (before == threadsStart.end() ? 0 : before->second.second);
        if (used > 0.005 * seconds)
            figures->threads.emplace_back(thread.first, used);
    }
    std::sort(figures->threads.begin(), figures->threads.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    mirror.Stop();
    mirror.StopGrabwinCapture();
    activeRecorder = nullptr;
}

// The library's back-end: VA-API when a render node can encode, else its software one.
std::string ChooseLibraryBackend()
{
    char backend[256], encoder[256], device[256], version[256];
    if (IntelSdkEncode_Init(backend, encoder, device, version) < 0) {
        setenv("KESTRO_HWENC_BACKEND", "software", 1);
        if (IntelSdkEncode_Init(backend, encoder, device, version) < 0)
            return {};
    }
    return std::string(encoder) + (device[0] ? std::string(" on ") + device : std::string());
}

void PrintOurs(const char* name, const OurFigures& ours)
{
    const Recorder& r = ours.recorder;
    const double cpuPerFrame = r.framesOut ? ours.cpu / r.framesOut : 0;
    std::printf("  %-10s: frames in %.1f/s, out %.1f/s, grab p50 %.2f ms, CPU %.0f%% of a core = %.2f ms per frame out\n",
                name, r.framesIn / ours.seconds, r.framesOut / ours.seconds, Of(r.grab).p50,
                100 * ours.cpu / ours.seconds, cpuPerFrame * 1000);
}

// One 1280x720 window of changing content: Grabwin (XComposite), XGetImage, ffmpeg x11grab.
void WindowRow(double seconds)
{
    uint32_t window = 0;
    const pid_t painter = StartWindowPainter(&window);
    if (!window) {
        StopChild(painter);
        std::printf("== window share ==\n  the window painter did not start\n\n");
        return;
    }
    OurFigures composite;
    RunOurs(seconds, false, &composite, window);
    SetGrabwinLibraryName("libGrabwin-absent.so");
    OurFigures getImage;
    RunOurs(seconds, false, &getImage, window);
    SetGrabwinLibraryName("libGrabwin.so");
    const bench::FfmpegFigures ffmpeg =
        bench::RunFfmpeg(seconds, kWindowWidth, kWindowHeight, kBitRate, kWindowX, kWindowY);
    StopChild(painter);
    std::printf("== window share: %dx%d window, full motion ==\n", kWindowWidth, kWindowHeight);
    PrintOurs("XComposite", composite);
    PrintOurs("XGetImage", getImage);
    const auto perFrame = [](const OurFigures& f) {
        return f.recorder.framesOut ? f.cpu / f.recorder.framesOut : 0.0;
    };
    if (ffmpeg.ran) {
        const double ffmpegPerFrame = ffmpeg.cpu / ffmpeg.frames;
        std::printf("  ffmpeg    : %ld frames in %.1f s (%.1f/s), CPU %.2f s = %.2f ms per frame\n", ffmpeg.frames,
                    ffmpeg.seconds, ffmpeg.frames / ffmpeg.seconds, ffmpeg.cpu, ffmpegPerFrame * 1000);
        std::printf("  CPU per frame against ffmpeg's: XComposite %.2f, XGetImage %.2f\n\n",
                    perFrame(composite) / ffmpegPerFrame, perFrame(getImage) / ffmpegPerFrame);
    } else {
        std::printf("  ffmpeg    : did not run (is the ffmpeg package installed?)\n\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 10;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1.0, std::atof(argv[i + 1]));
    // Forked before any thread starts, so the children are plain copies of this process.
    const pid_t xvfb = bench::StartXvfb(kWidth, kHeight);
    if (xvfb < 0) {
        std::fprintf(stderr, "capture_bench: Xvfb did not start\n");
        return 1;
    }
    std::printf("capture_bench: %dx%d Xvfb on %s, %d frames/s, %.1f Mbit/s configured, %.0f s per run "
                "(first %.0f s of ours not counted)\n\n",
                kWidth, kHeight, std::getenv("DISPLAY"), kFrameRate, kBitRate / 1e6, seconds, kWarmUpSeconds);
    const std::string libraryBackend = ChooseLibraryBackend();
    const Content contents[] = {Content::Still, Content::ScrollingText, Content::VideoLike, Content::Noise};
    for (Content content : contents) {
        // Each tool gets a fresh painter: the same content from the same start, so the tools
        // see the same phase of it.
        OurFigures ours;
        pid_t painter = StartPainter(content);
        RunOurs(seconds, false, &ours);
        StopChild(painter);
        OurFigures library;
        if (!libraryBackend.empty()) {
            painter = StartPainter(content);
            RunOurs(seconds, true, &library);
            StopChild(painter);
        }
        painter = StartPainter(content);
        const bench::FfmpegFigures ffmpeg = bench::RunFfmpeg(seconds, kWidth, kHeight, kBitRate, 0, 0, kWarmUpSeconds);
        StopChild(painter);

        Recorder& r = ours.recorder;
        const Percentiles grab = Of(r.grab), convert = Of(r.convert), encode = Of(r.encode), latency = Of(r.latency);
        const double cpuPerFrame = r.framesOut ? ours.cpu / r.framesOut : 0;
        const double cpuPerFrameIn = r.framesIn ? ours.cpu / r.framesIn : 0;
        std::printf("== %s ==\n", ContentName(content));
        std::printf("  ours   : frames in %.1f/s, out %.1f/s (the rest came back from the encoder as skipped)\n",
                    r.framesIn / ours.seconds, r.framesOut / ours.seconds);
        std::printf("           grab (with the wait for a change) p50 %6.2f ms  p95 %6.2f ms\n", grab.p50, grab.p95);
        std::printf("           convert p50 %6.2f ms  p95 %6.2f ms\n", convert.p50, convert.p95);
        std::printf("           encode  p50 %6.2f ms  p95 %6.2f ms\n", encode.p50, encode.p95);
        std::printf("           capture-to-packet p50 %6.2f ms  p95 %6.2f ms\n", latency.p50, latency.p95);
        std::printf("           CPU %.2f s in %.1f s (%.0f%% of a core) = %.2f ms per frame out, %.2f ms per frame in\n",
                    ours.cpu, ours.seconds, 100 * ours.cpu / ours.seconds, cpuPerFrame * 1000, cpuPerFrameIn * 1000);
        std::printf("           output %.2f Mbit/s against %.2f configured (%.0f%%)\n",
                    r.outputBytes * 8 / ours.seconds / 1e6, kBitRate / 1e6,
                    100.0 * r.outputBytes * 8 / ours.seconds / kBitRate);
        std::printf("           per thread:");
        for (const auto& [name, used] : ours.threads)
            std::printf(" %s %.0f%%", name.c_str(), 100 * used / ours.seconds);
        std::printf(" (of a core)\n");
        const long libraryFrames = library.recorder.packets;
        if (libraryBackend.empty()) {
            std::printf("  library: no back-end (neither VA-API nor libx264)\n");
        } else {
            const double libraryPerFrame = libraryFrames ? library.cpu / libraryFrames : 0;
            std::printf("  library: %s: frames out %.1f/s, CPU %.2f s (%.0f%% of a core) = %.2f ms per frame, "
                        "output %.2f Mbit/s\n",
                        libraryBackend.c_str(), libraryFrames / library.seconds, library.cpu,
                        100 * library.cpu / library.seconds, libraryPerFrame * 1000,
                        library.recorder.outputBytes * 8 / library.seconds / 1e6);
        }
        if (ffmpeg.ran) {
            const double ffmpegPerFrame = ffmpeg.cpu / ffmpeg.frames;
            std::printf("  ffmpeg : %ld frames in %.1f s (%.1f/s), CPU %.2f s = %.2f ms per frame, output %.2f Mbit/s "
                        "(start-up and first %.0f s not counted)\n",
                        ffmpeg.frames, ffmpeg.seconds, ffmpeg.frames / ffmpeg.seconds, ffmpeg.cpu,
                        ffmpegPerFrame * 1000, ffmpeg.bitRate / 1e6, kWarmUpSeconds);
            std::printf("  CPU per frame, ours / ffmpeg's: %.2f (per frame in: %.2f); CPU per second: %.2f\n\n",
                        cpuPerFrame / ffmpegPerFrame, cpuPerFrameIn / ffmpegPerFrame,
                        (ours.cpu / ours.seconds) / (ffmpeg.cpu / ffmpeg.seconds));
        } else {
            std::printf("  ffmpeg : did not run (is the ffmpeg package installed?)\n\n");
        }
        std::fflush(stdout);
    }
    WindowRow(seconds);
    std::fflush(stdout);
    StopChild(xvfb);
    // The engine keeps X connections open for the life of the process; with the server gone,
    // closing them at exit would only report the broken connections.
    _exit(0);
}
