// The session's side of the system sound: the audio information message for the configured
// output, and the frame sender with its failure count.
#pragma once

#include "EngineSettings.h"

#include <atomic>
#include <chrono>
#include <cstdint>

struct KestroClientSDK;

struct AudioInfoMessage {
    int format;
    int sampleRate; // the rate value: 1 for 44100 Hz, 2 for 48000 Hz
    int channels;
};

// MP3 (any audio format but 0): format 2, rate 1, stereo; 16-bit PCM: format 1, rate 2 with
// the 48 kHz flag else 1, the configured channels.
AudioInfoMessage AudioInfoFor(const AudioSenderConfiguration& configuration);
// Logs and sends the audio information on the session's audio channel.
void SendAudioInfoTo(KestroClientSDK* handle, const AudioSenderConfiguration& configuration);

// Failures of the audio frame sends, counted in windows of 5 s.
class AudioFrameSender {
public:
    // Counts into counters of its own, or into the share's.
    AudioFrameSender() : failures(ownFailures), windowStart(ownWindowStart) {}
    AudioFrameSender(std::atomic<int>& failures, std::atomic<int64_t>& windowStart)
        : failures(failures), windowStart(windowStart)
    {
    }

    // Sends one frame stamped with the engine's stopwatch at the capture of its first sample
    // when the share is playing and audio is on; frames are not retried. Answers the protocol
    // library's result, or -1 when the frame was not offered.
    int Send(KestroClientSDK* handle, const unsigned char* data, int length, bool playing, bool audioEnabled,
        std::chrono::steady_clock::time_point captured);
    void ResetStatistics();
    int Failures() const { return failures.load(); }

private:
    std::atomic<int> ownFailures{0};
    std::atomic<int64_t> ownWindowStart{0};
    std::atomic<int>& failures;
    std::atomic<int64_t>& windowStart;
};
