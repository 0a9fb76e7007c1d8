/*
 * Supports audio tests with signal analysis, a sink for recorder callbacks, shell control of
 * PulseAudio and two sound sources. Recorder data enters through static callbacks, which find the
 * registered Collector through a global pointer and append to it; test threads wait on its
 * condition variable and then copy the data out. Encoded frames can go on to the decoder, and its
 * samples to the tone measurement. Each player owns a thread that opens a playback stream, writes
 * chunks until told to stop or a write fails, and is joined by the destructor.
 */
#include "AudioTestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <pulse/simple.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace audiotest {

namespace {
// The collector that the static callbacks deliver to, or null when there is none; read and written
// only under currentLock.
Collector* current = nullptr;
std::mutex currentLock;
constexpr double kPi = 3.14159265358979323846;
} // namespace

// Feeds the frames to one decoder in order, so state carried between MP3 frames survives. Returns
// an empty vector if the decoder cannot be opened.
std::vector<float> DecodeMp3(const std::vector<std::vector<uint8_t>>& frames, int* sampleRate, int* channels)
{
    std::vector<float> out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MP3);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context || avcodec_open2(context, codec, nullptr) < 0)
        return out;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes out what the decoder has ready. The rate and channel count are overwritten by each
    // decoded frame, so the caller sees those of the last one.
    auto drain = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            if (sampleRate)
                *sampleRate = frame->sample_rate;
            if (channels)
                *channels = frame->ch_layout.nb_channels;
            const auto format = static_cast<AVSampleFormat>(frame->format);
            for (int i = 0; i < frame->nb_samples; ++i) {
                // Planar formats keep the first channel alone in data[0], so i indexes it
                // directly; the interleaved format needs a stride of the channel count. Integer
                // samples are scaled to -1..1, for example 16384 becomes 0.5. A frame in another
                // format adds no samples.
                if (format == AV_SAMPLE_FMT_FLTP)
                    out.push_back(reinterpret_cast<const float*>(frame->data[0])[i]);
                else if (format == AV_SAMPLE_FMT_S16P)
                    out.push_back(reinterpret_cast<const int16_t*>(frame->data[0])[i] / 32768.0f);
                else if (format == AV_SAMPLE_FMT_FLT)
                    out.push_back(reinterpret_cast<const float*>(frame->data[0])[i * frame->ch_layout.nb_channels]);
            }
        }
    };
    for (const auto& data : frames) {
        // libavcodec may read past the end of a packet, so the input is copied in front of zeroed
        // padding. The packet size below leaves the padding out.
        std::vector<uint8_t> padded(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::copy(data.begin(), data.end(), padded.begin());
        packet->data = padded.data();
        packet->size = static_cast<int>(data.size());
        // Draining after each accepted packet keeps the decoder ready for the next; a rejected
        // packet is skipped and decoding goes on.
        if (avcodec_send_packet(context, packet) == 0)
            drain();
    }
    // A null packet starts the flush, which releases frames the decoder still holds back.
    avcodec_send_packet(context, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return out;
}

// Example: (0,1), (1,2), (10,14), (11,15) with window 1 give offsets 1, 1 at the start and 4, 4 at
// the end, so the result is 3. With a window of zero or more, the first and last points always
// qualify, so neither median sees an empty list. On a short run a point may count in both.
double MedianOffsetChange(const std::vector<std::pair<double, double>>& points, double window)
{
    if (points.empty())
        return 0;
    std::vector<double> first, last;
    for (const auto& [x, y] : points) {
        if (x <= points.front().first + window)
            first.push_back(y - x);
        if (x >= points.back().first - window)
            last.push_back(y - x);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        // For an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3.
        return v[v.size() / 2];
    };
    return median(last) - median(first);
}

ToneMeasure MeasureTone(const float* samples, size_t count, int sampleRate)
{
    ToneMeasure measure;
    if (count < 2)
        return measure;
    double sum = 0;
    float peak = 0;
    for (size_t i = 0; i < count; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
        peak = std::max(peak, std::abs(samples[i]));
    }
    // Crossings with some hysteresis, so that coding noise in a quiet stretch is no tone.
    const float threshold = peak / 4;
    size_t crossings = 0;
    // The last side clearly reached, 0 before the first. Samples within the threshold leave it
    // unchanged, so a slow pass through zero counts once.
    int side = 0;
    for (size_t i = 0; i < count; ++i) {
        const int now = samples[i] > threshold ? 1 : (samples[i] < -threshold ? -1 : 0);
        if (now != 0 && side != 0 && now != side)
            ++crossings;
        if (now != 0)
            side = now;
    }
    measure.rms = std::sqrt(sum / static_cast<double>(count));
    // A sine crosses zero twice per period: 880 crossings in 44100 samples at 44100 Hz are 880 / 2
    // / 1 s = 440 Hz.
    measure.frequency = crossings / 2.0 / (static_cast<double>(count) / sampleRate);
    return measure;
}

Collector::Collector()
{
    std::lock_guard<std::mutex> guard(currentLock);
    current = this;
}

// Taking currentLock waits for a callback in progress, so none is still using this object when its
// members are destroyed.
Collector::~Collector()
{
    std::lock_guard<std::mutex> guard(currentLock);
    current = nullptr;
}

// Static, so it can serve as a plain function pointer. currentLock stays held during the append to
// keep the collector alive; the order is currentLock first, then the instance's lock. The bytes
// are copied and stamped with their arrival time.
void Collector::OnFrame(const unsigned char* data, int length)
{
    std::lock_guard<std::mutex> guard(currentLock);
    if (!current)
        return;
    std::lock_guard<std::mutex> inner(current->lock);
    current->frames.push_back({std::vector<uint8_t>(data, data + length), std::chrono::steady_clock::now()});
    current->changed.notify_all();
}

void Collector::OnPcm(const float* samples, int byteLength)
{
    std::lock_guard<std::mutex> guard(currentLock);
    if (!current)
        return;
    std::lock_guard<std::mutex> inner(current->lock);
    // byteLength counts bytes, not samples: 8 bytes append two floats.
    current->pcm.insert(current->pcm.end(), samples, samples + byteLength / sizeof(float));
    current->changed.notify_all();
}

std::vector<Collector::Frame> Collector::Frames() const
{
    std::lock_guard<std::mutex> guard(lock);
    return frames;
}

std::vector<float> Collector::Pcm() const
{
    std::lock_guard<std::mutex> guard(lock);
    return pcm;
}

size_t Collector::FrameCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    return frames.size();
}

// Later waits count from zero again, since they compare against the current sizes.
void Collector::Clear()
{
    std::lock_guard<std::mutex> guard(lock);
    frames.clear();
    pcm.clear();
}

// Returns at once if enough frames are already there. The wait releases the lock so that OnFrame
// can append, and on timeout the result is the condition's final value.
bool Collector::WaitForFrames(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, timeout, [&] { return frames.size() >= count; });
}

bool Collector::WaitForPcmSamples(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, timeout, [&] { return pcm.size() >= count; });
}

// Merges stderr into the output and strips trailing newlines and spaces. The status is what pclose
// returns, not a bare exit code, so callers only compare it with 0; -1 also stands for a pipe that
// could not be opened.
std::string Pulse::Run(const std::string& command, int* status)
{
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return output;
    }
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    const int result = pclose(pipe);
    if (status)
        *status = result;
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.pop_back();
    return output;
}

bool Pulse::Available()
{
    int status = 0;
    Run("pactl info", &status);
    return status == 0;
}

int Pulse::LoadNullSink(const std::string& name, const std::string& description, int rate)
{
    std::string command = "pactl load-module module-null-sink sink_name=" + name + " sink_properties=device.description=" + description;
    if (rate > 0)
        command += " rate=" + std::to_string(rate);
    int status = 0;
    const std::string output = Run(command, &status);
    // On success pactl prints the new module's index, which Unload takes later.
    return status == 0 ? std::atoi(output.c_str()) : -1;
}

bool Pulse::Unload(int module)
{
    int status = 0;
    Run("pactl unload-module " + std::to_string(module), &status);
    return status == 0;
}

std::string Pulse::DefaultSink()
{
    return Run("pactl get-default-sink");
}

bool Pulse::SetDefaultSink(const std::string& name)
{
    int status = 0;
    Run("pactl set-default-sink " + name, &status);
    return status == 0;
}

bool Pulse::SetVolumePercent(const std::string& sink, int percent)
{
    int status = 0;
    Run("pactl set-sink-volume " + sink + " " + std::to_string(percent) + "%", &status);
    return status == 0;
}

bool Pulse::SetMute(const std::string& sink, bool muted)
{
    int status = 0;
    Run("pactl set-sink-mute " + sink + (muted ? " 1" : " 0"), &status);
    return status == 0;
}

bool Pulse::Muted(const std::string& sink)
{
    return Run("pactl get-sink-mute " + sink).find("yes") != std::string::npos;
}

namespace {

// A playback stream into the default sink that keeps about buffered µs ahead of what plays.
pa_simple* OpenPlayback(const char* name, const pa_sample_spec& layout, pa_usec_t buffered)
{
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    // The target fill level in bytes: 20000 µs of stereo float at 44100 Hz is 882 frames of 8
    // bytes, 7056 bytes. The fields set to -1 leave the choice to the server.
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(buffered, &layout));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    int error = 0;
    return pa_simple_new(nullptr, name, PA_STREAM_PLAYBACK, nullptr, "playback", &layout, nullptr, &attr, &error);
}

} // namespace

// The thread is declared last in the class, so the other members, the atomics included, are
// initialised before Play reads them.
TonePlayer::TonePlayer(float amplitude, float frequency, int rate)
    : amplitude(amplitude), frequency(frequency), rate(rate), thread(&TonePlayer::Play, this)
{
}

TonePlayer::~TonePlayer()
{
    running.store(false);
    thread.join();
}

void TonePlayer::Play()
{
    const pa_sample_spec layout{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(rate), 2};
    int error = 0;
    pa_simple* stream = OpenPlayback("Kestro test tone", layout, 200000);
    if (!stream)
        return;
    started.store(true);
    // Ten milliseconds of stereo: 441 frames, 882 floats at 44100 Hz.
    std::vector<float> chunk(static_cast<size_t>(rate / 100) * 2);
    // Frames generated so far, counted across chunks so that the sine's phase runs on without
    // clicks.
    uint64_t made = 0;
    while (running.load()) {
        // Read once per chunk, so a new amplitude takes effect at a chunk boundary.
        const float a = amplitude.load();
        for (size_t i = 0; i < chunk.size() / 2; ++i, ++made) {
            const float v = a * static_cast<float>(std::sin(2 * kPi * frequency * static_cast<double>(made) / rate));
            chunk[2 * i] = chunk[2 * i + 1] = v;
        }
        // Blocks while the stream's buffer is full, which paces the loop without a sleep.
        if (pa_simple_write(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0)
            break;
    }
    pa_simple_free(stream);
}

// The length is turned into samples per channel: 100 ms at 44100 Hz is 4410.
BeepPlayer::BeepPlayer(float amplitude, float frequency, std::chrono::milliseconds length, int rate)
    : amplitude(amplitude), frequency(frequency), length(static_cast<int>(length.count() * rate / 1000)), rate(rate),
      thread(&BeepPlayer::Play, this)
{
}

BeepPlayer::~BeepPlayer()
{
    running.store(false);
    thread.join();
}

// Files a request and waits for Play to raise the beep counter; comparing with the earlier count
// ignores spurious wake-ups. The epoch is also the answer when no beep began within five seconds.
std::chrono::steady_clock::time_point BeepPlayer::Beep()
{
    std::unique_lock<std::mutex> guard(lock);
    const uint64_t before = beeps;
    asked = true;
    changed.wait_for(guard, 5s, [&] { return failed || beeps != before; });
    return beeps != before ? played : std::chrono::steady_clock::time_point{};
}

void BeepPlayer::Play()
{
    const pa_sample_spec layout{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(rate), 2};
    int error = 0;
    pa_simple* stream = OpenPlayback("Kestro test beep", layout, 20000);
    if (stream)
        started.store(true);
    const size_t chunkFrames = static_cast<size_t>(rate / 200);
    std::vector<float> chunk(chunkFrames * 2);
    int left = 0;  // samples of the beep still to write
    int64_t at = 0; // its sample count
    while (stream && running.load()) {
        bool starting = false;
        {
            // The lock covers only picking up the request, not the blocking write, so Beep can get
            // in meanwhile. A request made during a beep stays pending until that one is fully
            // written.
            std::lock_guard<std::mutex> guard(lock);
            if (asked && left == 0) {
                asked = false;
                starting = true;
                left = length;
                at = 0;
            }
        }
        for (size_t i = 0; i < chunkFrames; ++i) {
            float v = 0;
            if (left > 0) {
                v = amplitude * static_cast<float>(std::sin(2 * kPi * frequency * static_cast<double>(at++) / rate));
                --left;
            }
            chunk[2 * i] = chunk[2 * i + 1] = v;
        }
        if (pa_simple_write(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0)
            break;
        if (starting) {
            // The latency runs to the last sample written; the beep began a chunk before it.
            const pa_usec_t latency = pa_simple_get_latency(stream, &error);
            const auto now = std::chrono::steady_clock::now();
            std::lock_guard<std::mutex> guard(lock);
            // Example: with 25000 µs of latency and a chunk of 220 frames (4988 µs at 44100 Hz),
            // the beep's first sample plays 20012 µs from now.
            played = now + std::chrono::microseconds(latency) -
                std::chrono::microseconds(pa_bytes_to_usec(chunk.size() * sizeof(float), &layout));
            ++beeps;
            changed.notify_all();
        }
    }
    // Reached on a failed open, a failed write or a normal stop; a waiting Beep is woken instead
    // of sitting out its timeout.
    std::lock_guard<std::mutex> guard(lock);
    failed = true;
    changed.notify_all();
    if (stream)
        pa_simple_free(stream);
}

} // namespace audiotest
