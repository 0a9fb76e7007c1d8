// Plays a 1920x1080, 30 frames/s receiver stream (desktop-like and full-motion content, encoded
// beforehand) into a 1920x1080 X window and prints the player's CPU per frame (decode, conversion,
// render; the X server's own share not counted) and the receive-to-screen latency (from the
// packet handed to the player to the picture presented), each beside ffmpeg's single-threaded
// decode of the same stream.
//
//   mirrorback_bench [--seconds N]        (default 10 s per content)
#include "MirrorbackStream.h"
#include "mirrorback/MirrorbackDealer.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920, kHeight = 1080, kFrameRate = 30;

// Sums the CPU time of all threads in this process, so work the player does on threads of its own
// is included; child processes are not.
double ProcessCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Shared between main, which records push times, and the player's presented hook, which turns them
// into latencies. The lock guards both vectors, and a packet's stamp is its index in pushed.
struct Latency {
    std::mutex lock;
    std::vector<Clock::time_point> pushed;
    std::vector<double> ms;

    static void Presented(void* context, int stamp)
    {
        auto* self = static_cast<Latency*>(context);
        // Read before taking the lock, so waiting for main does not add to the latency.
        const auto now = Clock::now();
        std::lock_guard<std::mutex> guard(self->lock);
        // A stamp outside the pushed range is ignored instead of indexing past the vector.
        if (stamp >= 0 && static_cast<size_t>(stamp) < self->pushed.size())
            self->ms.push_back(std::chrono::duration<double, std::milli>(now - self->pushed[stamp]).count());
    }
};

// Sorts its own copy, so the caller's order is kept. With 300 values p = 0.5 reads entry 150; the
// clamp keeps p = 1 on the last entry, and no values give 0.
double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 10;
    // Stops one short of the end so that argv[i + 1] exists; a trailing --seconds without a value
    // is ignored.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1, std::atoi(argv[i + 1]));
    av_log_set_level(AV_LOG_QUIET);
    // Xlib requires this before any other Xlib call when several threads may use it.
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display (run inside tools/sandbox.sh)\n");
        return 1;
    }
    XSetWindowAttributes attributes {};
    // Keeps a window manager from moving, resizing or decorating the window, so it stays at
    // exactly the stream's size.
    attributes.override_redirect = True;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display, window);
    // Waits until the server has handled the creation and mapping, so the window exists there
    // before its id goes to the player.
    XSync(display, False);

    const int frames = seconds * kFrameRate;
    std::printf("%-44s %10s %10s %10s %9s %10s\n", "1920x1080, 30 frames/s", "CPU/frame", "lat p50", "lat p95",
                "shown", "Mbit/s");
    for (const bool fullMotion : { false, true }) {
        const char* content = fullMotion ? "full motion" : "desktop";
        kestro::emu::MirrorbackStream stream(kWidth, kHeight, kFrameRate);
        if (!stream.ok()) {
            std::fprintf(stderr, "no H.264 encoder\n");
            return 1;
        }
        // The whole stream is encoded before the CPU clock starts, so the encoder's cost stays out
        // of the player's figure.
        std::vector<std::vector<uint8_t>> units;
        for (int i = 0; i < frames; ++i)
            units.push_back(stream.encodeMoving(i, fullMotion));
        const std::string file = "/tmp/mirrorback_bench_" + std::to_string(getpid()) + ".h264";
        size_t bytes = 0;
        {
            // The inner scope closes and flushes the file before ffmpeg reads it.
            std::ofstream out(file, std::ios::binary);
            for (const auto& unit : units) {
                out.write(reinterpret_cast<const char*>(unit.data()), unit.size());
                bytes += unit.size();
            }
        }

        // Declared before the player so that it is destroyed after it: the hook keeps a pointer to
        // this object.
        Latency latency;
        // Sized up front, so each push time is stored in place under its stamp.
        latency.pushed.resize(frames);
        MirrorbackDealer player;
        player.SetPresentedHook(&Latency::Presented, &latency);
        player.InitSdl(static_cast<uint32_t>(window));
        // Taken after InitSdl, so the player's setup is not charged to the frames.
        const double cpuStart = ProcessCpuSeconds();
        const auto start = Clock::now();
        for (int i = 0; i < frames; ++i) {
            // Each deadline is computed from the common start, so one late wake-up does not delay
            // later frames: packet 10 is due at 333,333 microseconds.
            std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * i / kFrameRate));
            {
                // The time must be stored before the push, since the hook may look it up as soon
                // as the packet is in. The lock is released first, so a hook running during
                // PushPacket can take it.
                std::lock_guard<std::mutex> guard(latency.lock);
                latency.pushed[i] = Clock::now();
            }
            player.PushPacket(units[i].data(), static_cast<int>(units[i].size()), i);
        }
        // The last pictures reach the screen.
        const auto drainEnd = Clock::now() + std::chrono::seconds(2);
        while (player.PresentedFrames() < static_cast<uint64_t>(frames) && Clock::now() < drainEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Read before Release, so teardown is not counted; the polling above is.
        const double cpu = ProcessCpuSeconds() - cpuStart;
        const uint64_t presented = player.PresentedFrames();
        player.Release();
        std::vector<double> ms;
        {
            std::lock_guard<std::mutex> guard(latency.lock);
            ms = latency.ms;
        }
        const double rate = bytes * 8.0 / seconds / 1e6;
        const std::string ours = std::string("MirrorbackDealer, ") + content;
        // CPU is divided by the pictures presented, not the packets pushed, so dropped pictures
        // raise the cost per frame. With none presented it prints 0.
        std::printf("%-44s %8.2fms %8.2fms %8.2fms %5llu/%-3d %10.2f\n", ours.c_str(),
                    presented ? cpu * 1000 / presented : 0.0, Percentile(ms, 0.5), Percentile(ms, 0.95),
                    static_cast<unsigned long long>(presented), frames, rate);

        // The same stream through ffmpeg's decoder, one thread, no display.
        rusage before {}, after {};
        // RUSAGE_CHILDREN accumulates over all children waited for, so only the difference belongs
        // to this run; it includes the small cost of the shell that system starts.
        getrusage(RUSAGE_CHILDREN, &before);
        const std::string command = "ffmpeg -v quiet -threads 1 -f h264 -i " + file + " -f null - >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        getrusage(RUSAGE_CHILDREN, &after);
        // User plus system time, in line with the process CPU clock used for the player.
        auto secondsOf = [](const rusage& u) {
            return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
        };
        const std::string theirs = std::string("ffmpeg -threads 1 (decode only), ") + content;
        // A non-zero status, such as when the shell cannot find ffmpeg, skips the comparison but
        // not the remaining content.
        if (status == 0)
            std::printf("%-44s %8.2fms %10s %10s %9s %10.2f\n", theirs.c_str(),
                        (secondsOf(after) - secondsOf(before)) * 1000 / frames, "-", "-", "-", rate);
        else
            std::printf("ffmpeg not available for the comparison\n");
        std::remove(file.c_str());
    }
    std::printf("targets: CPU/frame < 5 ms, latency p50 < 30 ms (desktop content)\n");
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
