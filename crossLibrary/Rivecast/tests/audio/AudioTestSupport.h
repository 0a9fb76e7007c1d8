// Helpers for the system sound tests: MP3 decoding and tone measurement, a frame collector
// behind the recorders' plain callbacks, and control of the sandbox's private PulseAudio.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audiotest {

using namespace std::chrono_literals;

// Decodes MP3 frames (each a whole frame) with libavcodec; the first channel's samples.
std::vector<float> DecodeMp3(const std::vector<std::vector<uint8_t>>& frames, int* sampleRate = nullptr, int* channels = nullptr);

struct ToneMeasure {
    double rms = 0;
    double frequency = 0; // from the zero crossings
};
ToneMeasure MeasureTone(const float* samples, size_t count, int sampleRate);
inline ToneMeasure MeasureTone(const std::vector<float>& samples, int sampleRate)
{
    return MeasureTone(samples.data(), samples.size(), sampleRate);
}

// Collects what a recorder hands to its frame and PCM callbacks; one collector at a time.
class Collector {
public:
    struct Frame {
        std::vector<uint8_t> data;
        std::chrono::steady_clock::time_point at;
    };
    Collector();
    ~Collector();
    static void OnFrame(const unsigned char* data, int length);
    static void OnPcm(const float* samples, int byteLength);

    std::vector<Frame> Frames() const;
    std::vector<float> Pcm() const;
    size_t FrameCount() const;
    void Clear();
    // Waits until at least count frames (or PCM bytes) have come.
    bool WaitForFrames(size_t count, std::chrono::milliseconds timeout = 20s) const;
    bool WaitForPcmSamples(size_t count, std::chrono::milliseconds timeout = 20s) const;

private:
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<Frame> frames;
    std::vector<float> pcm;
};

// The sandbox's PulseAudio through pactl.
struct Pulse {
    static bool Available();
    // Loads a null sink; answers the module index (or -1).
    static int LoadNullSink(const std::string& name, const std::string& description, int rate = 0);
    static bool Unload(int module);
    static std::string DefaultSink();
    static bool SetDefaultSink(const std::string& name);
    static bool SetVolumePercent(const std::string& sink, int percent);
    static bool SetMute(const std::string& sink, bool muted);
    static bool Muted(const std::string& sink);
    static std::string Run(const std::string& command, int* status = nullptr);
};

// Plays a sine into the default sink (following it when it changes) from a thread of its own.
class TonePlayer {
public:
    TonePlayer(float amplitude, float frequency, int rate = 44100);
    ~TonePlayer();
    bool Started() const { return started.load(); }
    void SetAmplitude(float amplitude) { this->amplitude.store(amplitude); }

private:
    void Play();
    std::atomic<float> amplitude;
    float frequency;
    int rate;
    std::atomic<bool> running{true};
    std::atomic<bool> started{false};
    std::thread thread;
};

// Plays silence into the default sink through a short buffer and, on request, a beep: a
// burst of a sine whose first sample's play time is read from the stream's own latency.
class BeepPlayer {
public:
    BeepPlayer(float amplitude, float frequency, std::chrono::milliseconds length, int rate = 44100);
    ~BeepPlayer();
    bool Started() const { return started.load(); }
    // Starts a beep with the next chunk written and answers when its first sample plays (a
    // few tens of milliseconds ahead); the epoch when the stream has failed.
    std::chrono::steady_clock::time_point Beep();

private:
    void Play();
    float amplitude, frequency;
    int length, rate;
    std::atomic<bool> running{true};
    std::atomic<bool> started{false};
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false, failed = false;
    std::chrono::steady_clock::time_point played;
    uint64_t beeps = 0;
    std::thread thread;
};

// The leading whole messages of an audio stream (each a 4-byte big-endian length, then the
// message): the sender may be in the middle of one.
inline std::vector<uint8_t> WholeAudioMessages(std::vector<uint8_t> bytes)
{
    size_t at = 0, whole = 0;
    while (at + 4 <= bytes.size()) {
        const uint32_t length = (uint32_t(bytes[at]) << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
        if (at + 4 + length > bytes.size())
            break;
        at += 4 + length;
        whole = at;
    }
    bytes.resize(whole);
    return bytes;
}

// Waits for a predicate with a deadline.
template <typename Predicate>
bool WaitUntil(Predicate predicate, std::chrono::milliseconds timeout = 20s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// How far y - x moved between the start and the end of a run of (x, y) points sorted by x:
// the median of the first `window` of x against the median of the last, so that single
// late or bunched points do not count.
double MedianOffsetChange(const std::vector<std::pair<double, double>>& points, double window);

// Waits until count() has not changed for quiet (what is on its way has arrived).
template <typename Count>
bool WaitQuiet(Count count, std::chrono::milliseconds quiet = 300ms, std::chrono::milliseconds timeout = 20s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto last = count();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        const auto now = count();
        if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= quiet) {
            return true;
        }
    }
    return false;
}

} // namespace audiotest
