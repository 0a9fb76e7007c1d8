// The emulated receiver: one listener per TCP channel on one address of the sandbox.
// Each channel's behaviour is set by the tests through its listener's handler; by default a
// listener accepts and records what arrives.
#pragma once

#include "Sandbox.h"
#include "TcpListener.h"

#include <map>
#include <memory>
#include <string>

namespace kestro::emu {

enum ReceiverPort : uint16_t {
    kTouchBackPort = 11101,
    kControlPort = 11102,
    kAudioPort = 11103,
    kVideoPort = 11104,
    kDiscoveryPort = 11105,
    kAnnotationPort = 11106,
    kMirrorBackTouchPort = 11110,
};

class ReceiverEmulator {
public:
    explicit ReceiverEmulator(std::string address = kestro::test::kSandboxAddressB);
    ~ReceiverEmulator();

    const std::string& address() const { return m_address; }
    bool ok() const;
    TcpListener& port(uint16_t number);
    TcpListener& control() { return port(kControlPort); }
    TcpListener& video() { return port(kVideoPort); }
    TcpListener& audio() { return port(kAudioPort); }
    TcpListener& touchBack() { return port(kTouchBackPort); }
    TcpListener& mirrorBackTouch() { return port(kMirrorBackTouchPort); }
    TcpListener& annotation() { return port(kAnnotationPort); }
    // Connections accepted on every TCP port together.
    size_t totalConnections() const;
    void stop();

private:
    std::string m_address;
    std::map<uint16_t, std::unique_ptr<TcpListener>> m_ports;
};

} // namespace kestro::emu
