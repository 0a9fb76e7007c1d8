// The receiver's side of UDP 11105: records every discovery query and probe that reaches this
// namespace and answers those addressed to the receiver (its own address or a broadcast) from
// its own address, by a script.
#pragma once

#include "Sandbox.h"
#include "TcpListener.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestro::emu {

struct DiscoveryDatagram {
    Clock::time_point at;
    std::string source;        // sender's address
    uint16_t sourcePort = 0;
    std::string destination;   // address the datagram was sent to (unicast or broadcast)
    std::vector<uint8_t> bytes;
    uint8_t code() const { return bytes.empty() ? 0 : bytes[0]; }
};

// The reply layout: byte 1 the address block length, the address, then name and version each
// behind a little-endian 32-bit length.
std::vector<uint8_t> BuildDiscoveryReply(const std::string& local, const std::string& name, const std::string& version);

class DiscoveryReceiver {
public:
    // The replies to one datagram (none when empty).
    using Responder = std::function<std::vector<std::vector<uint8_t>>(const DiscoveryDatagram&)>;

    // Listens on every address of the namespace, port 11105; answers as `address`.
    explicit DiscoveryReceiver(std::string address = kestro::test::kSandboxAddressB);
    ~DiscoveryReceiver();
    DiscoveryReceiver(const DiscoveryReceiver&) = delete;
    DiscoveryReceiver& operator=(const DiscoveryReceiver&) = delete;

    bool ok() const { return m_fd >= 0; }
    const std::string& address() const { return m_address; }
    // Answers every query and probe addressed to the receiver with one reply of these texts.
    void answer(const std::string& name, const std::string& version);
    // Answers only with what the responder returns; an empty responder keeps silent.
    void setResponder(Responder responder);

    std::vector<DiscoveryDatagram> datagrams() const;
    bool waitForDatagrams(size_t count, std::chrono::milliseconds timeout) const;
    void stop();

private:
    void receiveLoop();
    bool addressedToUs(const std::string& destination) const;

    std::string m_address;
    int m_fd = -1;
    std::atomic<bool> m_running { false };
    std::thread m_thread;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    Responder m_responder;
    std::vector<DiscoveryDatagram> m_datagrams;
};

} // namespace kestro::emu
