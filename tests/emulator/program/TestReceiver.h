// The test receiver as one object: the emulator's channels scripted as a receiver that a person
// casts to. It answers discovery under its name, takes any sender that connects (or only one
// that knows its password), accepts shares, decodes the video and meters the sound, and plays a
// test pattern back when the sender asks for mirror-back.
#pragma once

#include "AudioLevelMeter.h"
#include "ControlReceiver.h"
#include "DiscoveryReceiver.h"
#include "ReceiverEmulator.h"
#include "VideoReceiver.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kestro::emu {

struct TestReceiverOptions {
    std::string address = kestro::test::kSandboxAddressB;
    std::string name = "Kestro test receiver";
    std::string version = "1.0.0";
    std::string password;    // empty: no password
    bool mirrorBack = false; // offer mirror-back and play a test pattern back
};

class TestReceiver {
public:
    explicit TestReceiver(TestReceiverOptions options);
    ~TestReceiver();
    TestReceiver(const TestReceiver&) = delete;
    TestReceiver& operator=(const TestReceiver&) = delete;

    bool ok() const;
    // The newest decoded picture not taken yet.
    std::optional<DecodedPicture> takePicture();
    AudioLevelMeter& level() { return m_level; }
    size_t picturesDecoded() const { return m_video.decodedCount(); }
    uint64_t videoBytes() const { return m_video.bytesReceived(); }
    // Address of the sender on the newest control connection that is still open; empty if none.
    std::string sender();

private:
    void serveAudio(const std::shared_ptr<Connection>& connection);
    void watchControl();
    void answerPassword(const ControlPacketRecord& request);

    const TestReceiverOptions m_options;
    ReceiverEmulator m_emulator;
    ControlReceiver m_control;
    VideoReceiver m_video;
    DiscoveryReceiver m_discovery;
    AudioLevelMeter m_level;

    std::mutex m_lock;
    std::optional<DecodedPicture> m_picture;

    std::atomic<bool> m_stopping { false };
    bool m_mirroring = false; // watcher thread only
    int m_mirrorIndex = 0;
    uint32_t m_mirrorStamp = 0;
    std::thread m_watcher;
};

} // namespace kestro::emu
