// The engine's system sound recorder: one record thread running the shared record loop with
// the engine's audio configuration, its log and a restart on device loss.
#pragma once

#include "audio/AudioBase.h"

#include <atomic>
#include <mutex>
#include <thread>

class WindowsAudio final : public AudioBase {
public:
    // The process-wide recorder, on the sound server named by the environment.
    static WindowsAudio& Instance();

    // A recorder of its own, for tests and measurements.
    WindowsAudio(kestro::platform::AudioSystemFactory connect, std::string deviceRecordPath);
    ~WindowsAudio();

    // Stops and joins an earlier record thread first.
    void Start() override;
    // Returns once the record thread has ended (within one timer period of the loop).
    void Stop() override;
    // The PCM callback is cleared; frame gets every MP3 frame or PCM buffer.
    void SetCallbacks(AudioFrameCallback frame) override;
    bool IsRecording() const { return recording.load(); }
    // In the frame callback: when the frame's first sample was captured.
    std::chrono::steady_clock::time_point FrameCapturedAt() const { return loop.CapturedAt(); }
    // A Stop has been asked for and the record thread is finishing (its last frames).
    bool IsStopping() const { return recording.load() && runNumber.load() != activeRun.load(); }

private:
    void RecordThread(uint64_t run);
    void StopLocked();

    AudioRecordLoop loop;
    // Start and Stop come from the host's and the protocol library's threads.
    std::mutex control;
    std::thread thread;
    // The record thread runs while this still holds the value its Start gave it; Start sets it
    // before the thread exists, so a Stop during the set-up is never lost.
    std::atomic<uint64_t> runNumber{0};
    std::atomic<bool> recording{false};
    std::atomic<uint64_t> activeRun{0};
};
