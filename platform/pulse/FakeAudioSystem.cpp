/*
 * Simulates a sound server in memory and hands out connections and loopback captures that work on
 * its shared state. The factory yields a FakeAudioSystem, whose OpenLoopback makes a FakeCapture;
 * both hold the server by shared_ptr, so it lives as long as they do. Tests change devices, tone
 * and injected failures under m_lock, and captures read them at the next packet. Device loss
 * travels as a counter per device id in m_lostAt, which a capture compares with the value it was
 * opened with. No thread runs here: packets are worked out from the clock when the reader asks,
 * and volume reports run inside ChangeVolume.
 */
#include "pulse/FakeAudioSystem.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kestro::platform {

namespace {
using Clock = std::chrono::steady_clock;
constexpr double kPi = 3.14159265358979323846;
} // namespace

class FakeCapture final : public AudioCapture {
public:
    // OpenLoopback builds this while holding m_lock, which is not recursive, so nothing here may
    // take it. The atomic m_openCaptures needs no lock.
    FakeCapture(std::shared_ptr<FakeAudioServer> server, FakeAudioServer::Device device, uint64_t lossMark)
        : m_server(std::move(server)), m_device(std::move(device)), m_lossMark(lossMark)
    {
        m_format.channels = m_device.channels;
        m_format.sampleRate = m_device.sampleRate;
        // Four bytes per float sample: a 6-channel device gives 24 bytes per frame.
        m_format.blockAlign = 4 * m_device.channels;
        m_server->m_openCaptures++;
    }
    ~FakeCapture() override { m_server->m_openCaptures--; }

    AudioMixFormat MixFormat() const override { return m_format; }
    // 100000 units of 100 ns are 10 ms, the length of the packets NextPacketSize offers.
    int64_t DevicePeriod() const override { return 100000; }
    int32_t Start() override
    {
        m_started = true;
        // Frame 0 belongs to this moment, so m_origin and m_made are reset together; a second
        // Start begins the sine again at t = 0.
        m_origin = Clock::now();
        m_made = 0;
        std::lock_guard<std::mutex> guard(m_server->m_lock);
        m_server->m_captureStart = m_origin;
        return kAudioOk;
    }
    int32_t Stop() override
    {
        m_started = false;
        return kAudioOk;
    }
    int32_t Reset() override { return kAudioOk; }
    int32_t NextPacketSize(uint32_t* frames) override
    {
        *frames = 0;
        if (Lost())
            return kAudioDeviceInvalidated;
        if (!m_started)
            return kAudioOk;
        // A packet is offered once the clock has passed its last frame. At 44100 Hz a packet is
        // 441 frames; 25 ms after Start 1102 are due, so with 441 released one more is ready
        // (882), and after that none (1323). A slow reader gets the backlog packet by packet.
        const double seconds = std::chrono::duration<double>(Clock::now() - m_origin).count();
        const auto due = static_cast<uint64_t>(seconds * m_format.sampleRate);
        const uint64_t packet = static_cast<uint64_t>(m_format.sampleRate) / 100;
        if (due >= m_made + packet)
            *frames = static_cast<uint32_t>(packet);
        return kAudioOk;
    }
    int32_t GetBuffer(const float** data, uint32_t* frames, uint32_t* flags, Clock::time_point* captured) override
    {
        float amplitude, frequency;
        {
            std::lock_guard<std::mutex> guard(m_server->m_lock);
            // The injected failure is used up by one call. It returns before m_made moves, so the
            // next call delivers the same frames.
            if (m_server->m_failBuffer != kAudioOk) {
                const int32_t failure = m_server->m_failBuffer;
                m_server->m_failBuffer = kAudioOk;
                return failure;
            }
            amplitude = m_server->m_amplitude;
            frequency = m_server->m_frequency;
            // The monitor carries the device's own volume and mute.
            const auto device = m_server->m_devices.find(m_device.id);
            if (device == m_server->m_devices.end() || device->second.muted)
                amplitude = 0;
            else
                amplitude *= device->second.level;
        }
        uint32_t count = 0;
        // NextPacketSize takes m_lock through Lost, so the guard above must have ended by now or
        // this would deadlock.
        NextPacketSize(&count);
        m_buffer.resize(static_cast<size_t>(count) * m_format.channels);
        for (uint32_t i = 0; i < count; ++i) {
            // Time counts from frame 0 and not from the packet's start, which keeps the sine's
            // phase unbroken between packets. At 48000 Hz the second packet starts at 480 / 48000
            // = 0.01 s.
            const double t = static_cast<double>(m_made + i) / m_format.sampleRate;
            const float value = amplitude * static_cast<float>(std::sin(2 * kPi * frequency * t));
            for (int c = 0; c < m_format.channels; ++c)
                m_buffer[static_cast<size_t>(i) * m_format.channels + c] = value;
        }
        *data = m_buffer.data();
        *frames = count;
        *flags = 0;
        *captured = m_origin + std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(m_made) / m_format.sampleRate));
        return kAudioOk;
    }
    int32_t ReleaseBuffer(uint32_t frames) override
    {
        // Only released frames count as delivered: after a smaller count the next packet starts
        // with the first frame not released.
        m_made += frames;
        m_server->m_framesCaptured += frames;
        return kAudioOk;
    }

private:
    bool Lost()
    {
        std::lock_guard<std::mutex> guard(m_server->m_lock);
        // Any difference means loss. A capture opened at count 1 is lost once RemoveDevice makes
        // it 2, and adding the device again does not revive it.
        return m_server->m_lostAt[m_device.id] != m_lossMark;
    }

    std::shared_ptr<FakeAudioServer> m_server;
    FakeAudioServer::Device m_device;
    uint64_t m_lossMark;
    AudioMixFormat m_format;
    bool m_started = false;
    Clock::time_point m_origin;
    uint64_t m_made = 0;
    std::vector<float> m_buffer;
};

class FakeAudioSystem final : public AudioSystem {
public:
    explicit FakeAudioSystem(std::shared_ptr<FakeAudioServer> server) : m_server(std::move(server)) { m_server->m_connections++; }
    ~FakeAudioSystem() override
    {
        // The server's watcher list holds a pointer to m_report, so the entry has to go before
        // this object does.
        WatchVolume("", nullptr);
        m_server->m_connections--;
    }

    int32_t ListDevices(std::vector<AudioDevice>* devices) override
    {
        std::lock_guard<std::mutex> guard(m_server->m_lock);
        devices->clear();
        for (const auto& id : m_server->m_order)
            devices->push_back({id, m_server->m_devices[id].friendlyName});
        return kAudioOk;
    }
    int32_t DefaultDevice(std::string* id) override
    {
        std::lock_guard<std::mutex> guard(m_server->m_lock);
        *id = m_server->m_default;
        return id->empty() ? kAudioNoDevice : kAudioOk;
    }
    int32_t SetDefaultDevice(const std::string& id) override
    {
        std::lock_guard<std::mutex> guard(m_server->m_lock);
        // An unknown id is refused before anything is recorded, so m_defaultChanges lists only
        // changes that took effect.
        if (!m_server->m_devices.count(id))
            return kAudioNoDevice;
        m_server->m_default = id;
        m_server->m_defaultChanges.push_back(id);
        return kAudioOk;
    }
    int32_t GetVolume(const std::string& id, float* level, bool* muted) override
    {
        std::lock_guard<std::mutex> guard(m_server->m_lock);
        const auto found = m_server->m_devices.find(id);
        if (found == m_server->m_devices.end())
            return kAudioNoDevice;
        *level = found->second.level;
        *muted = found->second.muted;
        return kAudioOk;
    }
    int32_t SetMute(const std::string& id, bool muted) override
    {
        std::lock_guard<std::mutex> guard(m_server->m_lock);
        const auto found = m_server->m_devices.find(id);
        if (found == m_server->m_devices.end())
            return kAudioNoDevice;
        found->second.muted = muted;
        m_server->m_muteChanges.emplace_back(id, muted);
        return kAudioOk;
    }
    int32_t WatchVolume(const std::string& id, VolumeReport report) override
    {
        std::lock_guard<std::mutex> guard(m_server->m_lock);
        auto& watchers = m_server->m_watchers;
        // A connection has at most one watch, found by the address of its m_report. The old one is
        // dropped first, even if the new id turns out to be unknown.
        watchers.erase(std::remove_if(watchers.begin(), watchers.end(), [this](const auto& w) { return w.second == &m_report; }),
            watchers.end());
        m_report = std::move(report);
        if (m_report) {
            if (!m_server->m_devices.count(id))
                return kAudioNoDevice;
            watchers.emplace_back(id, &m_report);
        }
        return kAudioOk;
    }
    std::unique_ptr<AudioCapture> OpenLoopback(const std::string& id, int32_t* result) override
    {
        std::lock_guard<std::mutex> guard(m_server->m_lock);
        const auto found = m_server->m_devices.find(id);
        if (found == m_server->m_devices.end()) {
            *result = kAudioNoDevice;
            return nullptr;
        }
        m_server->m_captureHistory.push_back(id);
        *result = kAudioOk;
        // The loss count is read under the same lock as the device lookup, so a removal right
        // after this is noticed by the capture.
        return std::make_unique<FakeCapture>(m_server, found->second, m_server->m_lostAt[id]);
    }

private:
    std::shared_ptr<FakeAudioServer> m_server;
    VolumeReport m_report;
};

void FakeAudioServer::AddDevice(Device device)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Adding a known id again replaces its data but keeps its place in the listing order.
    if (!m_devices.count(device.id))
        m_order.push_back(device.id);
    if (m_default.empty())
        m_default = device.id;
    m_devices[device.id] = device;
}

void FakeAudioServer::RemoveDevice(const std::string& id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_devices.erase(id);
    m_order.erase(std::remove(m_order.begin(), m_order.end(), id), m_order.end());
    // The counter outlives the device entry, which is how open captures learn of the removal.
    m_lostAt[id]++;
    // The default passes to the earliest added device left; with none left it becomes empty, and
    // DefaultDevice then answers kAudioNoDevice.
    if (m_default == id)
        m_default = m_order.empty() ? "" : m_order.front();
}

void FakeAudioServer::SetDefault(const std::string& id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_lostAt[m_default]++;
    m_default = id;
}

std::string FakeAudioServer::Default() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_default;
}

void FakeAudioServer::ChangeVolume(const std::string& id, float level, bool muted)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto& device = m_devices[id];
    device.level = level;
    device.muted = muted;
    // Reports run on the caller's thread with m_lock held, so a report must not call back into the
    // server or a connection: that would deadlock.
    for (const auto& watcher : m_watchers)
        if (watcher.first == id && *watcher.second)
            (*watcher.second)(level, muted);
}

FakeAudioServer::Device FakeAudioServer::Get(const std::string& id) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_devices.find(id);
    return found == m_devices.end() ? Device{} : found->second;
}

void FakeAudioServer::SetTone(float amplitude, float frequency)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_amplitude = amplitude;
    m_frequency = frequency;
}

void FakeAudioServer::FailConnect(int32_t result)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_failConnect = result;
}

void FakeAudioServer::FailNextBuffer(int32_t result)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_failBuffer = result;
}

AudioSystemFactory FakeAudioServer::Factory()
{
    // The server must already be owned by a shared_ptr for shared_from_this to work. The factory
    // keeps only a weak reference, so a stored factory does not prolong the server's life, and
    // connecting after its end gives kAudioServiceNotRunning.
    std::weak_ptr<FakeAudioServer> weak = shared_from_this();
    return [weak](int32_t* result) -> std::unique_ptr<AudioSystem> {
        auto server = weak.lock();
        if (!server) {
            *result = kAudioServiceNotRunning;
            return nullptr;
        }
        {
            // Unlike the buffer failure, this one stays until FailConnect(kAudioOk) clears it.
            std::lock_guard<std::mutex> guard(server->m_lock);
            *result = server->m_failConnect;
        }
        if (*result != kAudioOk)
            return nullptr;
        return std::make_unique<FakeAudioSystem>(server);
    };
}

std::chrono::steady_clock::time_point FakeAudioServer::LastCaptureStart() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_captureStart;
}

std::vector<std::string> FakeAudioServer::CaptureHistory() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_captureHistory;
}

std::vector<std::string> FakeAudioServer::DefaultChanges() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_defaultChanges;
}

std::vector<std::pair<std::string, bool>> FakeAudioServer::MuteChanges() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_muteChanges;
}

} // namespace kestro::platform
