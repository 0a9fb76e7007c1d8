// A sound server in memory, for tests of the recorder without PulseAudio: devices with names,
// volumes and mute; a loopback that makes a sine at the device's rate and channel count in
// real time; device loss and volume changes injected by the test.
#pragma once

#include "pulse/AudioSystem.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

namespace kestro::platform {

class FakeAudioServer : public std::enable_shared_from_this<FakeAudioServer> {
public:
    struct Device {
        std::string id;
        std::string friendlyName;
        int sampleRate = 44100;
        int channels = 2;
        float level = 1.0f;
        bool muted = false;
    };

    void AddDevice(Device device);
    void RemoveDevice(const std::string& id); // invalidates its captures
    void SetDefault(const std::string& id);   // as another program would: invalidates captures of the old default
    std::string Default() const;
    // A volume change made by the user: reported to the watchers.
    void ChangeVolume(const std::string& id, float level, bool muted);
    Device Get(const std::string& id) const;

    // The sine every capture makes (peak amplitude, Hz).
    void SetTone(float amplitude, float frequency);
    // The next Connect fails with this result (kAudioOk to succeed again).
    void FailConnect(int32_t result);
    // The next GetBuffer of an open capture fails with this result.
    void FailNextBuffer(int32_t result);

    AudioSystemFactory Factory();
    int Connections() const { return m_connections.load(); }
    int OpenCaptures() const { return m_openCaptures.load(); }
    // When the latest capture started: its first frame's capture time.
    std::chrono::steady_clock::time_point LastCaptureStart() const;
    // Frames handed out by every capture so far.
    uint64_t FramesCaptured() const { return m_framesCaptured.load(); }
    // How many loopbacks have been opened so far, and on which devices.
    std::vector<std::string> CaptureHistory() const;
    // Every default change made through a connection (not by SetDefault).
    std::vector<std::string> DefaultChanges() const;
    std::vector<std::pair<std::string, bool>> MuteChanges() const;

private:
    friend class FakeAudioSystem;
    friend class FakeCapture;

    mutable std::mutex m_lock;
    std::map<std::string, Device> m_devices;
    std::vector<std::string> m_order;
    std::string m_default;
    float m_amplitude = 0.5f;
    float m_frequency = 440.0f;
    int32_t m_failConnect = kAudioOk;
    int32_t m_failBuffer = kAudioOk;
    std::atomic<int> m_connections{0};
    std::atomic<int> m_openCaptures{0};
    std::atomic<uint64_t> m_framesCaptured{0};
    std::vector<std::string> m_captureHistory;
    std::chrono::steady_clock::time_point m_captureStart;
    std::vector<std::string> m_defaultChanges;
    std::vector<std::pair<std::string, bool>> m_muteChanges;
    std::map<std::string, uint64_t> m_lostAt;
    std::vector<std::pair<std::string, AudioSystem::VolumeReport*>> m_watchers;
};

} // namespace kestro::platform
