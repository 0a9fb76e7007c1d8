// The system sound path on a private PulseAudio: a tone played into the default sink (by
// paplay, a child, so its CPU is not counted) is recorded, encoded to MP3 and sent on a
// protocol session to an in-process receiver emulator. Prints the CPU used per second of sound
// and the capture-to-wire latency split per stage: the record stream (a packet's last sample
// from its capture, as the stream's latency gives it, to the recorder), the encoder (from the
// recorder holding the last sample a frame decodes to, to the frame's send) and the whole;
// then ffmpeg's pulse input with libmp3lame on the same monitor, at the same LAME quality, for
// the CPU comparison. Last, beeps played at known moments through a short playback buffer:
// the stamp each beep's first sample carries (its frame's stamp plus its place in the frame)
// against the stopwatch when it played.
//
//   tools/sandbox.sh --pulse build/default/bin/audio_bench [--seconds N]    (default 20 s)
#include "ControlReceiver.h"
#include "KestroClient-sdk.h"
#include "ReceiverEmulator.h"
#include "Stopwatch.h"
#include "AudioTestSupport.h"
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
// With the decoder's own delay: decoded frame k ends with input sample (k+1)·1152 − 1105.
constexpr int64_t kCodecDelay = kEncoderDelay + 529;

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

struct Packet {
    int64_t first = 0; // its first input sample
    int64_t frames = 0;
    Clock::time_point captured, arrived;
};

struct SentFrame {
    Clock::time_point sent, stamped; // stamped: the capture of its first sample
    std::vector<uint8_t> data;
};

struct Timing {
    std::mutex lock;
    std::vector<Packet> packets;
    std::vector<SentFrame> sent;
    int64_t inputFrames = 0;
    KestroClientSDK* session = nullptr;
    AudioRecordLoop* loop = nullptr;
    std::atomic<int> failures{0};
} timing;

void OnPcm(const float*, int bytes)
{
    const Clock::time_point captured = timing.loop->CapturedAt();
    std::lock_guard<std::mutex> guard(timing.lock);
    timing.packets.push_back({timing.inputFrames, bytes / 8, captured, Clock::now()});
    timing.inputFrames += bytes / 8;
}

void OnFrame(const unsigned char* data, int length)
{
    const Clock::time_point stamped = timing.loop->CapturedAt();
    if (KestroClientSendShareScreenAudioFrame(timing.session, reinterpret_cast<const char*>(data), length,
            static_cast<int>(EngineStopwatch().ElapsedAt(stamped))) != 0)
        timing.failures++;
    std::lock_guard<std::mutex> guard(timing.lock);
    timing.sent.push_back({Clock::now(), stamped, std::vector<uint8_t>(data, data + length)});
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The packet holding input sample index, or null.
const Packet* PacketOf(const std::vector<Packet>& packets, int64_t index)
{
    auto p = std::upper_bound(packets.begin(), packets.end(), index, [](int64_t i, const Packet& q) { return i < q.first; });
    if (p == packets.begin())
        return nullptr;
    --p;
    return index < p->first + p->frames ? &*p : nullptr;
}

Clock::time_point CaptureOf(const Packet& packet, int64_t index)
{
    return packet.captured + std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(index - packet.first) / kRate));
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
    timing.loop = &loop;
    loop.SetCallbacks(&OnPcm, &OnFrame);
    std::atomic<bool> running{true};
    std::atomic<pid_t> recordThread{0};
    std::thread recorder([&] {
        recordThread.store(static_cast<pid_t>(gettid()));
        loop.Record([&] { return running.load(); });
    });
    // The sandbox's null sink holds a second or two before the monitor delivers.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    const double threadBefore = ThreadCpuSeconds(recordThread.load());
    int64_t framesBefore;
    size_t sentBefore;
    {
        std::lock_guard<std::mutex> guard(timing.lock);
        framesBefore = timing.inputFrames;
        sentBefore = timing.sent.size();
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpuUsed = CpuSeconds(RUSAGE_SELF) - cpuBefore;
    const double threadUsed = ThreadCpuSeconds(recordThread.load()) - threadBefore;
    int64_t framesAfter;
    {
        std::lock_guard<std::mutex> guard(timing.lock);
        framesAfter = timing.inputFrames;
    }
    running.store(false);
    recorder.join();

    // Per stage, over the frames sent while measuring.
    std::vector<double> recordStage, encoderStage, total, before;
    {
        std::lock_guard<std::mutex> guard(timing.lock);
        for (const Packet& p : timing.packets)
            if (p.first >= framesBefore)
                recordStage.push_back(Ms(p.arrived - CaptureOf(p, p.first + p.frames - 1)));
        for (size_t k = sentBefore; k < timing.sent.size(); ++k) {
            const auto frame = static_cast<int64_t>(k);
            const Packet* last = PacketOf(timing.packets, (frame + 1) * 1152 - kCodecDelay);
            const Packet* counted = PacketOf(timing.packets, (frame + 1) * 1152 - kEncoderDelay);
            if (!last || !counted)
                break;
            encoderStage.push_back(Ms(timing.sent[k].sent - last->arrived));
            total.push_back(Ms(timing.sent[k].sent - CaptureOf(*last, (frame + 1) * 1152 - kCodecDelay)));
            before.push_back(Ms(timing.sent[k].sent - counted->arrived));
        }
    }
    const double sound = static_cast<double>(framesAfter - framesBefore) / kRate;

    // The tool a user would pick instead: ffmpeg's pulse input with libmp3lame.
    const double childBefore = CpuSeconds(RUSAGE_CHILDREN);
    const pid_t ffmpeg = Spawn({"ffmpeg", "-nostdin", "-loglevel", "quiet", "-f", "pulse", "-i", "bench_speakers.monitor",
        "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame", "-b:a", "128k", "-compression_level", "3", "-t", std::to_string(seconds), "-f", "mp3", "-y",
        "/dev/null"});
    int status = 0;
    if (ffmpeg > 0)
        waitpid(ffmpeg, &status, 0);
    const double ffmpegCpu = CpuSeconds(RUSAGE_CHILDREN) - childBefore;
    if (player > 0) {
        kill(player, SIGTERM);
        waitpid(player, nullptr, 0);
    }
    std::remove(wav.c_str());

    // Beeps on silence: each beep's stamp against the stopwatch at the moment it played.
    constexpr int kBeeps = 10;
    std::vector<double> beepOffsets;
    {
        std::lock_guard<std::mutex> guard(timing.lock);
        timing.packets.clear();
        timing.sent.clear();
        timing.inputFrames = 0;
    }
    audiotest::BeepPlayer beeper(0.5f, 880, std::chrono::milliseconds(100));
    EngineStopwatch().Restart();
    running.store(true);
    std::thread beepRecorder([&] { loop.Record([&] { return running.load(); }); });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::vector<double> played;
    for (int i = 0; i < kBeeps && beeper.Started(); ++i) {
        const Clock::time_point at = beeper.Beep();
        if (at == Clock::time_point{})
            break;
        played.push_back(static_cast<double>(EngineStopwatch().ElapsedAt(at)) + Ms(at - Clock::time_point{}) -
            std::floor(Ms(at - Clock::time_point{})));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    running.store(false);
    beepRecorder.join();
    KestroClientDisconnect(timing.session);
    {
        std::lock_guard<std::mutex> guard(timing.lock);
        std::vector<std::vector<uint8_t>> frames;
        for (const SentFrame& f : timing.sent)
            frames.push_back(f.data);
        const std::vector<float> decoded = audiotest::DecodeMp3(frames);
        // A frame decodes to 1152 samples; the first sample's stamp, at sub-millisecond precision.
        auto stampOf = [&](size_t sample) {
            const SentFrame& f = timing.sent[std::min(sample / 1152, timing.sent.size() - 1)];
            const double stamp = static_cast<double>(EngineStopwatch().ElapsedAt(f.stamped)) + Ms(f.stamped - Clock::time_point{}) -
                std::floor(Ms(f.stamped - Clock::time_point{}));
            return stamp + static_cast<double>(sample % 1152) * 1000.0 / kRate;
        };
        for (double when : played) {
            // The first loud sample after 10 ms of quiet within 150 ms of the beep's moment.
            size_t at = 0;
            while (at < decoded.size() && stampOf(at) < when - 150)
                ++at;
            for (size_t quiet = 0; at < decoded.size() && stampOf(at) < when + 150; ++at) {
                const bool loud = std::fabs(decoded[at]) >= 0.05f;
                if (loud && quiet >= 441) {
                    beepOffsets.push_back(stampOf(at) - when);
                    break;
                }
                quiet = loud ? 0 : quiet + 1;
            }
        }
    }

    std::printf("system sound, %.1f s of a 440 Hz tone at 44100 Hz, MP3 128 kbit/s\n", sound);
    std::printf("%-44s %14s %10s %10s\n", "", "CPU (% of core)", "p50 (ms)", "p99 (ms)");
    std::printf("%-44s %14.2f %10.1f %10.1f\n", "Kestro capture to wire (process)", 100 * cpuUsed / std::max(sound, 0.001),
        Percentile(total, 0.5), Percentile(total, 0.99));
    std::printf("%-44s %14.2f\n", "  of which the record thread", 100 * threadUsed / std::max(sound, 0.001));
    std::printf("%-44s %14s %10.1f %10.1f\n", "  record stream: capture -> recorder", "", Percentile(recordStage, 0.5),
        Percentile(recordStage, 0.99));
    std::printf("%-44s %14s %10s %10s\n", "  resampler", "", "none", "(44.1 kHz)");
    std::printf("%-44s %14s %10.1f %10.1f\n", "  encoder: frame, look-ahead, reservoir", "", Percentile(encoderStage, 0.5),
        Percentile(encoderStage, 0.99));
    std::printf("%-44s %14s %10.1f %10.1f\n", "  recorder -> wire as counted before", "", Percentile(before, 0.5),
        Percentile(before, 0.99));
    if (ffmpeg > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        std::printf("%-44s %14.2f %10s %10s\n", "ffmpeg -f pulse, libmp3lame q3", 100 * ffmpegCpu / seconds, "-", "-");
    else
        std::printf("%-44s %14s\n", "ffmpeg -f pulse, libmp3lame q3", "did not run");
    std::sort(beepOffsets.begin(), beepOffsets.end());
    if (beepOffsets.empty())
        std::printf("beep stamp - play time: no beep found\n");
    else
        std::printf("beep stamp - play time (ms): median %.1f, min %.1f, max %.1f over %zu beeps\n", Percentile(beepOffsets, 0.5),
            beepOffsets.front(), beepOffsets.back(), beepOffsets.size());
    std::printf("frames sent %zu, send failures %d; targets: CPU at most ffmpeg's, capture to wire p50 <= 50 ms, beep stamp within 30 ms\n",
        total.size(), timing.failures.load());
    return 0;
}
