// The playback side of the sound server as the system recorder sees it: output devices with
// a friendly name, the default one, each device's volume and mute with change reports, and a
// loopback capture of what a device plays. PulseAudio implements it (PulseAudioSystem); tests
// use the synthetic FakeAudioSystem.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestro::platform {

// Results in the shape of the recorder's error words: 0 done, negative a failure.
enum AudioResult : int32_t {
    kAudioOk = 0,
    kAudioFailed = static_cast<int32_t>(0x80004005),             // any other failure
    kAudioNoDevice = static_cast<int32_t>(0x80070490),           // no such device
    kAudioDeviceInvalidated = static_cast<int32_t>(0x88890004),  // the captured device went away or stopped being the default
    kAudioServiceNotRunning = static_cast<int32_t>(0x88890010),  // no sound server, or it refused us
};

struct AudioDevice {
    std::string id;           // the sink name
    std::string friendlyName; // the sink description
};

// The capture stream's sample layout: interleaved 32-bit float.
struct AudioMixFormat {
    int channels = 2;
    int sampleRate = 44100;
    int bitsPerSample = 32;
    int blockAlign = 8; // bytes per frame
};

// Set on a packet that follows lost audio (the server dropped data or the reader fell behind).
constexpr uint32_t kAudioPacketDiscontinuity = 0x1;

// A loopback capture of one output device. Packets are read on one thread.
class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    virtual AudioMixFormat MixFormat() const = 0;
    // The device period in 100-ns units.
    virtual int64_t DevicePeriod() const = 0;
    virtual int32_t Start() = 0;
    virtual int32_t Stop() = 0;
    // Drops what was captured so far.
    virtual int32_t Reset() = 0;
    // Frames in the next packet, 0 when none is waiting; kAudioDeviceInvalidated once the
    // device has gone.
    virtual int32_t NextPacketSize(uint32_t* frames) = 0;
    // The next packet, valid until ReleaseBuffer, and when its first frame was captured (the
    // stream's buffering taken off).
    virtual int32_t GetBuffer(const float** data, uint32_t* frames, uint32_t* flags,
        std::chrono::steady_clock::time_point* captured) = 0;
    virtual int32_t ReleaseBuffer(uint32_t frames) = 0;
};

class AudioSystem {
public:
    // Linear volume 0..1 (0 when muted) of the watched device; on the server's thread.
    using VolumeReport = std::function<void(float level, bool muted)>;

    virtual ~AudioSystem() = default;
    virtual int32_t ListDevices(std::vector<AudioDevice>* devices) = 0;
    virtual int32_t DefaultDevice(std::string* id) = 0;
    virtual int32_t SetDefaultDevice(const std::string& id) = 0;
    // level: the linear volume, without the mute.
    virtual int32_t GetVolume(const std::string& id, float* level, bool* muted) = 0;
    virtual int32_t SetMute(const std::string& id, bool muted) = 0;
    // Reports every later change of the device's volume or mute; an empty report stops it.
    virtual int32_t WatchVolume(const std::string& id, VolumeReport report) = 0;
    // Captures what the device plays, already after its own volume and mute.
    virtual std::unique_ptr<AudioCapture> OpenLoopback(const std::string& id, int32_t* result) = 0;
};

// Makes a connection to the sound server; null with the reason in result.
using AudioSystemFactory = std::function<std::unique_ptr<AudioSystem>(int32_t* result)>;

// The PulseAudio server named by the environment (PULSE_SERVER, or the user's own).
std::unique_ptr<AudioSystem> ConnectPulseAudio(int32_t* result);

} // namespace kestro::platform
