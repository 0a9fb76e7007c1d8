// The library's process-wide recorder: the engine's record loop for MP3, with no log and no
// restart on device loss.
#pragma once

#include "audio/AudioRecordLoop.h"

#include <atomic>
#include <mutex>

class LoopvoxRecorder {
public:
    static LoopvoxRecorder& Instance();

    // One recording at a time; a second caller waits for the first to end.
    int32_t RecordAudio();
    void Stop() { stops++; }
    void SetCallbacks(AudioPcmCallback pcm, AudioFrameCallback mp3) { loop.SetCallbacks(pcm, mp3); }
    // The sound server to record from (tests); by default the user's PulseAudio.
    void UseAudioSystem(kestro::platform::AudioSystemFactory connect, std::string deviceRecordPath);

private:
    LoopvoxRecorder();

    std::mutex recording;
    AudioRecordLoop loop;
    // Counts stops: a recording ends as soon as one is made after it began.
    std::atomic<uint64_t> stops{0};
};
