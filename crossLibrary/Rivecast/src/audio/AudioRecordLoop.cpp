#include "audio/AudioRecordLoop.h"

#include "audio/AudioCaptureClock.h"
#include "audio/AudioResampler.h"
#include "audio/IAEPVC.h"
#include "audio/Mp3Encoder.h"
#include "audio/Mp3FrameBuffer.h"
#include "pulse/WaitableTimer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

using namespace kestro::platform;

namespace {

constexpr int32_t kNullPointer = static_cast<int32_t>(0x80004003);
// Only the rate the encoder is opened with; the first packet reopens it if the mix rate differs.
constexpr int kMp3InputRate = 44100;

// LAME is told two channels: other layouts are made stereo first (mono doubled, the rest
// cut to the front pair). The sound server already delivers stereo.
const float* Stereo(const std::vector<float>& samples, int channels, uint32_t frames, std::vector<float>* stereo)
{
    // Stereo input is passed through without a copy, so the result may point into samples or into
    // stereo and holds only until either changes.
    if (channels == 2)
        return samples.data();
    stereo->resize(static_cast<size_t>(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        const float* frame = samples.data() + static_cast<size_t>(i) * channels;
        (*stereo)[2 * i] = frame[0];
        (*stereo)[2 * i + 1] = channels > 1 ? frame[1] : frame[0];
    }
    return stereo->data();
}

} // namespace

// The parameter has been moved from by the time deviceSwitch is built, hence this->plan. It relies
// on plan being declared before deviceSwitch.
AudioRecordLoop::AudioRecordLoop(AudioRecordPlan plan) : plan(std::move(plan)), deviceSwitch(this->plan.deviceRecordPath) {}

void AudioRecordLoop::Log(const char* text) const
{
    if (plan.log)
        plan.log(text, 1);
}

void AudioRecordLoop::LogFormat(const char* format, ...) const
{
    if (!plan.log)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 511 characters and the terminator.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    plan.log(line, 1);
}

int32_t AudioRecordLoop::Record(const std::function<bool()>& keepRunning)
{
    bool afterLoss = false;
    for (;;) {
        bool lost = false;
        const int32_t result = RunOnce(keepRunning, afterLoss, &lost);
        // Only a lost device leads to another run. Other failures, and a stop asked for in the
        // meantime, end here with the run's own result.
        if (!lost || !plan.restartOnDeviceLoss || !keepRunning())
            return result;
        // Stays set for all later runs, so they all use the after-loss device choice.
        afterLoss = true;
    }
}

int32_t AudioRecordLoop::RunOnce(const std::function<bool()>& keepRunning, bool afterLoss, bool* lost)
{
    Log("au param init.\n");
    int audioFormat = 1, sampleRateFlag = 0, channels = 2;
    if (plan.configuration)
        plan.configuration(&audioFormat, &sampleRateFlag, &channels);

    int32_t status = kAudioOk;
    std::unique_ptr<AudioSystem> system = plan.connect ? plan.connect(&status) : nullptr;
    if (!system && status == kAudioOk)
        status = kAudioServiceNotRunning;

    std::string previousId;
    bool switched = false;
    if (!afterLoss) {
        switched = system && deviceSwitch.SwitchDefaultPlaybackDevice(*system, kVirtualDeviceWord, &previousId);
        Log("au rec not err.\n");
    } else {
        switched = system && deviceSwitch.SwitchDefaultPlaybackDeviceAfterLoss(*system, kVirtualDeviceWord, &previousId);
        Log("au rec err.\n");
    }

    IAEPVC listener;
    std::string volumeId;
    std::unique_ptr<AudioCapture> capture;
    // Every end, failed or not, comes through here.
    auto release = [&](int32_t result) {
        if (!volumeId.empty())
            system->WatchVolume(volumeId, nullptr);
        capture.reset();
        if (switched)
            deviceSwitch.RestoreDefaultPlaybackDevice(*system, previousId);
        system.reset();
        return result;
    };

    if (!system) {
        Log("au com fai.\n");
        return status;
    }
    Log("au com fir.\n");
    std::vector<AudioDevice> devices;
    if ((status = system->ListDevices(&devices)) != kAudioOk) {
        Log("au cc ins fai.\n");
        return release(status);
    }
    Log("au cc ins.\n");
    std::string deviceId;
    if ((status = system->DefaultDevice(&deviceId)) != kAudioOk) {
        Log("au g def dev fai.\n");
        return release(status);
    }
    Log("au g def dev.\n");

    // The samples are scaled by the volume of the user's own device. The capture of a device
    // already carries that device's volume and mute, so when it is the captured one nothing
    // is scaled, and it is never muted (that would silence the capture too): without a
    // virtual device to switch to, the local speakers keep playing.
    const std::string userDevice = switched && !previousId.empty() ? previousId : deviceId;
    float savedLevel = 1.0f;
    bool savedMute = false;
    if ((status = system->GetVolume(userDevice, &savedLevel, &savedMute)) != kAudioOk) {
        Log("au dev vol fai.\n");
        return release(status);
    }
    Log("au dev vol.\n");
    const bool scaleHere = userDevice != deviceId;
    listener.OnNotify(scaleHere ? (savedMute ? 0.0f : savedLevel) : 1.0f);
    if ((status = system->WatchVolume(userDevice, [&listener, scaleHere](float level, bool muted) {
            if (scaleHere)
                listener.OnNotify(muted ? 0.0f : level);
        })) != kAudioOk) {
        Log("au rg vol fai.\n");
        return release(status);
    }
    Log("au rg vol .\n");
    volumeId = userDevice;

    if (!keepRunning())
        return release(kAudioOk);
    capture = system->OpenLoopback(deviceId, &status);
    if (!capture) {
        *lost = status == kAudioDeviceInvalidated;
        return release(status);
    }
    const AudioMixFormat mix = capture->MixFormat();
    LogFormat("[Audio] BlockAlign:%d , sample/s :%d , sample/bit : %d.\n", mix.blockAlign, mix.sampleRate, mix.bitsPerSample);
    capture->Reset();
    Log("au ddealer s  .\n");
    if ((status = capture->Start()) != kAudioOk) {
        *lost = status == kAudioDeviceInvalidated;
        return release(status);
    }

    WaitableTimer timer;
    const int64_t period = capture->DevicePeriod();
    if (period <= 0 || !timer.Set(period / 2, static_cast<int>(period / 20000))) {
        Log("au dev per fai  .\n");
        capture->Stop();
        return release(kAudioFailed);
    }

    AudioResampler resampler;
    Mp3Encoder encoder;
    std::unique_ptr<Mp3FrameBuffer> frames;
    if (audioFormat == 0) {
        resampler.Init(mix.channels, AV_SAMPLE_FMT_FLT, mix.sampleRate, channels, AV_SAMPLE_FMT_S16,
            sampleRateFlag ? 48000 : 44100);
    } else {
        encoder.Init(kMp3InputRate);
        frames = std::make_unique<Mp3FrameBuffer>();
    }
    // Stamps never go back: the server's latency reports jitter by a fraction of a millisecond.
    std::chrono::steady_clock::time_point lastDelivered;
    auto deliver = [&](const uint8_t* data, int length, std::chrono::steady_clock::time_point captured) {
        lastDelivered = std::max(lastDelivered, captured);
        delivering = lastDelivered;
        if (AudioFrameCallback callback = frameCallback.load())
            callback(data, length);
    };
    AudioCaptureClock clock;
    clock.Reset(mix.sampleRate);
    // MP3 frames popped since the encoder began; frame k starts at output sample
    // k × 1152 − the codec delay.
    int64_t framesOut = 0;
    auto deliverFrames = [&](const uint8_t* data, int length) {
        const int64_t first = framesOut * 1152 - encoder.CodecDelay();
        const int64_t input = first * encoder.InputRate() / kMp3InputRate;
        deliver(data, length, clock.TimeOf(input));
        clock.DropBefore(input);
        ++framesOut;
    };

    std::vector<float> samples, stereo;
    std::vector<uint8_t> mp3;
    uint8_t frame[Mp3FrameBuffer::kLargestFrame];
    uint32_t packetFrames = 0;
    int32_t failure = kAudioOk;
    while (keepRunning() && failure == kAudioOk && !*lost) {
        timer.Wait();
        uint32_t count = 0;
        const int32_t next = capture->NextPacketSize(&count);
        if (next == kAudioDeviceInvalidated) {
            Log("au [ERROR] AUDCLNT_E_DEVICE_INVALIDATED.\n");
            *lost = true;
            break;
        }
        if (next == kAudioServiceNotRunning)
            Log("au [ERROR] AUDCLNT_E_SERVICE_NOT_RUNNING.\n");
        else if (next == kNullPointer)
            Log("au [ERROR] E_POINTER.\n");
        else if (next != kAudioOk)
            Log("au [UNKNOW] Unknow Return Value.\n");
        else
            packetFrames = count;

        while (packetFrames > 0) {
            const float* data = nullptr;
            uint32_t got = 0, flags = 0;
            std::chrono::steady_clock::time_point captured;
            if ((failure = capture->GetBuffer(&data, &got, &flags, &captured)) != kAudioOk)
                break;
            const int bytes = static_cast<int>(got) * mix.blockAlign;
            samples.assign(data, data + static_cast<size_t>(got) * mix.channels);
            const float volume = listener.Volume();
            if (volume != 1.0f)
                for (float& sample : samples)
                    sample *= volume;

            if (audioFormat == 0) {
                // What comes out first is what the resampler still held.
                const auto held = std::chrono::duration<double>(static_cast<double>(resampler.Delay()) / mix.sampleRate);
                const uint8_t* pcm = nullptr;
                int pcmBytes = 0;
                if (resampler.Convert(reinterpret_cast<const uint8_t*>(samples.data()), bytes, &pcm, &pcmBytes) > 0)
                    deliver(pcm, pcmBytes, captured - std::chrono::duration_cast<std::chrono::steady_clock::duration>(held));
            } else {
                delivering = captured;
                if (AudioPcmCallback callback = pcmCallback.load())
                    callback(samples.data(), bytes);
                if (encoder.InputRate() != mix.sampleRate) {
                    encoder.Close();
                    encoder.Init(mix.sampleRate);
                    frames->Reset();
                    clock.Reset(mix.sampleRate);
                    framesOut = 0;
                }
                clock.Add(captured, got);
                if (encoder.Encode(Stereo(samples, mix.channels, got, &stereo), static_cast<int>(got), &mp3) > 0)
                    frames->Append(mp3.data(), static_cast<int>(mp3.size()), 0);
                while (keepRunning()) {
                    const int length = frames->PopFrame(frame, nullptr);
                    if (length == 0)
                        break;
                    deliverFrames(frame, length);
                }
            }

            if ((failure = capture->ReleaseBuffer(got)) != kAudioOk)
                break;
            const int32_t more = capture->NextPacketSize(&count);
            if (more == kAudioDeviceInvalidated) {
                // The device went while packets were coming: the same loss as above.
                Log("au [ERROR] AUDCLNT_E_DEVICE_INVALIDATED.\n");
                *lost = true;
                break;
            }
            if ((failure = more) != kAudioOk)
                break;
            packetFrames = count;
        }
    }

    if (failure == kAudioOk) {
        if (audioFormat == 0) {
            resampler.Free();
        } else {
            if (encoder.Flush(&mp3) > 0)
                frames->Append(mp3.data(), static_cast<int>(mp3.size()), 0);
            for (int length; (length = frames->PopFrame(frame, nullptr)) > 0;)
                deliverFrames(frame, length);
            Log("Audio Quit...\n");
        }
    }
    encoder.Close();
    timer.Cancel();
    const int32_t stopped = capture->Stop();
    release(kAudioOk);
    if (failure != kAudioOk)
        return failure;
    if (*lost)
        return kAudioDeviceInvalidated;
    return stopped;
}
