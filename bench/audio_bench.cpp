// The system sound path on a private PulseAudio: a tone played into the default sink (by
// paplay, a child, so its CPU is not counted) is recorded, encoded to MP3 and sent on a
// protocol session to an in-process receiver emulator. Prints the CPU used per second of sound
// and the capture-to-wire latency (from a packet's arrival at the recorder to the send of the
// MP3 frame holding its last sample), then ffmpeg's pulse input with libmp3lame on the same
// monitor, at the same LAME quality, for the CPU comparison.
//
//   tools/sandbox.sh --pulse build/default/bin/audio_bench [--seconds N]    (default 20 s)
#include "ControlReceiver.h"
#include "KestroClient-sdk.h"
#include "ReceiverEmulator.h"
#include "Stopwatch.h"
#include "audio/AudioRecordLoop.h"

#include <lame/lame.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// posix_spawnp takes the environment explicitly; passing this one on gives paplay and ffmpeg the
// PULSE_SERVER that main insists on.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
// LAME's encoder delay at 44.1 kHz: output frame k ends with input sample (k+1)·1152 − 576.
constexpr int64_t kEncoderDelay = 576;

double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// Returns what the command wrote to standard output and drops its error output; a command that
// could not be started gives an empty string.
std::string Run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    pclose(pipe);
    return out;
}

// args is taken by value so that argv can point into writable strings that live until the spawn
// returns. The caller must reap the child; -1 means none was started.
pid_t Spawn(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

bool WriteToneWav(const std::string& path, double seconds)
{
    const auto frames = static_cast<uint32_t>(seconds * kRate);
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36, plus 4 bytes
    // per stereo 16-bit frame. One second gives 176400 data bytes and a RIFF size of 176436.
    u32(36 + frames * 4);
    out.write("WAVEfmt ", 8);
    u32(16), u16(1), u16(2), u32(kRate), u32(kRate * 4), u16(4), u16(16);
    out.write("data", 4);
    u32(frames * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440.0 * i / kRate));
        u16(static_cast<uint16_t>(v)), u16(static_cast<uint16_t>(v));
    }
    return static_cast<bool>(out);
}

// Shared by the recorder's callbacks and main. lock guards captured, sent and inputFrames;
// failures is atomic because OnFrame raises it outside the lock. session is set before the
// recorder thread starts.
struct Timing {
    std::mutex lock;
    std::vector<std::pair<int64_t, Clock::time_point>> captured; // input frames so far, when
    std::vector<Clock::time_point> sent;
    int64_t inputFrames = 0;
    KestroClientSDK* session = nullptr;
    std::atomic<int> failures{0};
} timing;

// A frame is two 4-byte floats, hence 8 bytes: a packet of 4096 bytes adds 512 frames. The running
// total is stored with the arrival time, so main can find the packet that brought a given sample.
void OnPcm(const float*, int bytes)
{
    std::lock_guard<std::mutex> guard(timing.lock);
    timing.inputFrames += bytes / 8;
    timing.captured.emplace_back(timing.inputFrames, Clock::now());
}

// The time is taken after the send returns, so the latency includes the send itself. A failed send
// is recorded too, which keeps the index in sent equal to the encoder's frame number.
void OnFrame(const unsigned char* data, int length)
{
    if (KestroClientSendShareScreenAudioFrame(timing.session, reinterpret_cast<const char*>(data), length,
            static_cast<int>(EngineStopwatch().Elapsed())) != 0)
        timing.failures++;
    std::lock_guard<std::mutex> guard(timing.lock);
    timing.sent.push_back(Clock::now());
}

// CPU seconds of one thread of this process.
double ThreadCpuSeconds(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // The text after the name starts at field 3, the state, so i follows the numbering of the stat
    // line, where 14 is utime and 15 is stime.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Picks the nearest rank without interpolating. With 5 values and p = 0.99 the index is 0.99 * 4 +
// 0.5 = 4.46, cut to 4, the largest value.
double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 20;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(2.0, std::atof(argv[i + 1]));
    if (!std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr, "run inside tools/sandbox.sh --pulse\n");
        return 2;
    }
    Run("pactl load-module module-null-sink sink_name=bench_speakers sink_properties=device.description=Speakers");
    Run("pactl set-default-sink bench_speakers");
    const std::string wav = "/tmp/kestro-audio-bench-" + std::to_string(getpid()) + ".wav";
    // The one tone has to last through the settling waits, the recording and then ffmpeg's run of
    // the same length: 50 s for the default 20.
    if (!WriteToneWav(wav, 2 * seconds + 10)) {
        std::fprintf(stderr, "cannot write %s\n", wav.c_str());
        return 1;
    }
    const pid_t player = Spawn({"paplay", wav});

    kestro::emu::ReceiverEmulator emulator;
    kestro::emu::ControlReceiver control(emulator.control());
    _KestroClientParameter p{};
    std::strncpy(p.deviceName, "Audio bench", sizeof p.deviceName - 1);
    p.clientType = 3;
    p.clientSdkType = 1;
    KestroClientInit(&timing.session, &p);
    KestroClientConnect(timing.session, kestro::test::kSandboxAddressA, emulator.address().c_str());
    emulator.audio().waitForConnections(1, std::chrono::seconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    KestroClientSendShareScreenAudioInfo(timing.session, 2, 1, 2);

    AudioRecordPlan plan;
    plan.configuration = [](int* format, int*, int*) { *format = 1; };
    plan.connect = &kestro::platform::ConnectPulseAudio;
    AudioRecordLoop loop(plan);
    loop.SetCallbacks(&OnPcm, &OnFrame);
    std::atomic<bool> running{true};
    std::atomic<pid_t> recordThread{0};
    // The thread uses loop, running and recordThread by reference, so it must be joined before
    // they go out of scope. It stores its own thread id because ThreadCpuSeconds looks it up under
    // /proc/self/task.
    std::thread recorder([&] {
        recordThread.store(static_cast<pid_t>(gettid()));
        loop.Record([&] { return running.load(); });
    });
    // The sandbox's null sink holds a second or two before the monitor delivers.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // The process figure covers all threads, the in-process emulator's work included; the record
    // thread is therefore measured separately as well.
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    const double threadBefore = ThreadCpuSeconds(recordThread.load());
    int64_t framesBefore;
    {
        std::lock_guard<std::mutex> guard(timing.lock);
        framesBefore = timing.inputFrames;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpuUsed = CpuSeconds(RUSAGE_SELF) - cpuBefore;
    // Read while the thread still runs: once it has ended, its /proc entry is gone and
    // ThreadCpuSeconds would return 0.
    const double threadUsed = ThreadCpuSeconds(recordThread.load()) - threadBefore;
    int64_t framesAfter;
    {
        std::lock_guard<std::mutex> guard(timing.lock);
        framesAfter = timing.inputFrames;
    }
    running.store(false);
    // OnFrame sends on the session, so the recorder has to finish before the session is
    // disconnected.
    recorder.join();
    KestroClientDisconnect(timing.session);

    std::vector<double> latencies;
    {
        std::lock_guard<std::mutex> guard(timing.lock);
        size_t at = 0;
        for (size_t k = 0; k < timing.sent.size(); ++k) {
            // Frame 0 ends with input sample 1152 - 576 = 576. If packets brought 441 frames each,
            // the totals would be 441 and 882, and the second packet's arrival would count.
            const int64_t last = static_cast<int64_t>(k + 1) * 1152 - kEncoderDelay;
            // last grows with k, so at only moves forward and one pass over captured serves all
            // frames.
            while (at < timing.captured.size() && timing.captured[at].first < last)
                ++at;
            // No packet reaches this frame's last sample, and later frames need even more input,
            // so the matching ends here.
            if (at == timing.captured.size())
                break;
            latencies.push_back(std::chrono::duration<double, std::milli>(timing.sent[k] - timing.captured[at].second).count());
        }
    }
    // Seconds of sound come from the frames received, not from the clock: 882000 frames are 20 s.
    const double sound = static_cast<double>(framesAfter - framesBefore) / kRate;

    // The tool a user would pick instead: ffmpeg's pulse input with libmp3lame.
    const double childBefore = CpuSeconds(RUSAGE_CHILDREN);
    const pid_t ffmpeg = Spawn({"ffmpeg", "-nostdin", "-loglevel", "quiet", "-f", "pulse", "-i", "bench_speakers.monitor",
        "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame", "-b:a", "128k", "-compression_level", "3", "-t", std::to_string(seconds), "-f", "mp3", "-y",
        "/dev/null"});
    int status = 0;
    if (ffmpeg > 0)
        waitpid(ffmpeg, &status, 0);
    // RUSAGE_CHILDREN counts only children already waited for. paplay is still unreaped here, so
    // the difference is ffmpeg's CPU alone; reaping the player earlier would add its share.
    const double ffmpegCpu = CpuSeconds(RUSAGE_CHILDREN) - childBefore;
    if (player > 0) {
        kill(player, SIGTERM);
        waitpid(player, nullptr, 0);
    }
    std::remove(wav.c_str());

    std::printf("system sound, %.1f s of a 440 Hz tone at 44100 Hz, MP3 128 kbit/s\n", sound);
    std::printf("%-34s %14s %16s %16s\n", "", "CPU (% of core)", "latency p50 (ms)", "latency p99 (ms)");
    // The floor of 0.001 s avoids a division by zero when no sound arrived.
    std::printf("%-34s %14.2f %16.1f %16.1f\n", "Kestro recorder + sender (process)", 100 * cpuUsed / std::max(sound, 0.001),
        Percentile(latencies, 0.5), Percentile(latencies, 0.99));
    std::printf("%-34s %14.2f\n", "  of which the record thread", 100 * threadUsed / std::max(sound, 0.001));
    if (ffmpeg > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        std::printf("%-34s %14.2f %16s %16s\n", "ffmpeg -f pulse, libmp3lame q3", 100 * ffmpegCpu / seconds, "-", "-");
    else
        std::printf("%-34s %14s\n", "ffmpeg -f pulse, libmp3lame q3", "did not run");
    std::printf("frames sent %zu, send failures %d; targets: under 2 %% of a core, latency under 60 ms\n", latencies.size(),
        timing.failures.load());
    return 0;
}
