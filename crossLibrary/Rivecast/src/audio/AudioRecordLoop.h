// The system sound record loop shared by the engine's recorder and the Loopvox library:
// loopback capture of the default playback device, scaled by the user's volume, then either
// 16-bit PCM through the resampler (audio format 0) or MP3 frames of 417/418 bytes.
#pragma once

#include "audio/PlaybackDeviceSwitch.h"
#include "pulse/AudioSystem.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

using AudioPcmCallback = void (*)(const float* samples, int byteLength);
using AudioFrameCallback = void (*)(const unsigned char* data, int length);

// Where the two users of the loop differ.
struct AudioRecordPlan {
    // Log lines (level 1), or null for none.
    void (*log)(const char* text, int level) = nullptr;
    // The engine restarts on device loss with the after-loss device choice; Loopvox ends.
    bool restartOnDeviceLoss = true;
    // Read at the start of each run: 0 16-bit PCM, otherwise MP3; PCM's rate flag and channels.
    std::function<void(int* audioFormat, int* sampleRateFlag, int* channels)> configuration;
    kestro::platform::AudioSystemFactory connect;
    std::string deviceRecordPath;
};

class AudioRecordLoop {
public:
    explicit AudioRecordLoop(AudioRecordPlan plan);

    void SetCallbacks(AudioPcmCallback pcm, AudioFrameCallback frame)
    {
        pcmCallback.store(pcm);
        frameCallback.store(frame);
    }
    // Another sound server and record file; not while recording.
    void UseAudioSystem(kestro::platform::AudioSystemFactory connect, std::string deviceRecordPath)
    {
        plan.connect = std::move(connect);
        plan.deviceRecordPath = deviceRecordPath;
        deviceSwitch = PlaybackDeviceSwitch(std::move(deviceRecordPath));
    }
    // Runs until keepRunning turns false (checked during set-up as well as once per timer
    // period) or a run ends on a failure. Answers 0, or the result of the step that failed.
    int32_t Record(const std::function<bool()>& keepRunning);
    // During a callback, on the record thread: when the first sample of what it carries was
    // captured (for an MP3 frame, the first sample a decoder plays from it).
    std::chrono::steady_clock::time_point CapturedAt() const { return delivering; }

private:
    int32_t RunOnce(const std::function<bool()>& keepRunning, bool afterLoss, bool* lost);
    void Log(const char* text) const;
    void LogFormat(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    AudioRecordPlan plan;
    PlaybackDeviceSwitch deviceSwitch;
    std::atomic<AudioPcmCallback> pcmCallback{nullptr};
    std::atomic<AudioFrameCallback> frameCallback{nullptr};
    std::chrono::steady_clock::time_point delivering;
};
