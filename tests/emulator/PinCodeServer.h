// A PIN-code server on a sandbox address: reads one length-prefixed CastCommand request per
// connection and answers by a script (a reply, wrong lengths, silence or a close). Messages are
// built and read by FlatBuffers field id, independently of the library's schema file.
#pragma once

#include "Sandbox.h"
#include "TcpListener.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestro::emu {

// The fields of a reply; dataType 6 carries the address data.
struct PinCodeResponse {
    uint8_t cmdType = 2;
    uint8_t status = 1;
    uint8_t dataType = 6;
    std::vector<std::string> ipList;
    std::string name;
    std::string version;
};

// A finished CastCommand buffer (no length prefix).
std::vector<uint8_t> BuildPinCodeResponse(const PinCodeResponse& response);

struct PinCodeScript {
    // Dribble sends the reply one byte at a time, dribbleInterval apart.
    enum class Action { Reply, Silent, Close, Dribble };
    Action action = Action::Reply;
    std::chrono::milliseconds dribbleInterval { 100 };
    std::vector<uint8_t> body;
    // The length sent before the body; its real size when unset.
    std::optional<uint32_t> announcedLength;
};

// What a request held, as the server read it.
struct PinCodeRequest {
    bool verified = false;    // the buffer passed the FlatBuffers verifier
    uint8_t cmdType = 0;
    uint8_t dataType = 0;
    bool hasCmd = false;
    std::string code;
};

class PinCodeServer {
public:
    explicit PinCodeServer(std::string address = kestro::test::kSandboxAddressB);

    bool ok() const { return m_listener.ok(); }
    uint16_t port() const { return m_listener.port(); }
    const std::string& address() const { return m_address; }
    void setScript(PinCodeScript script);
    std::vector<PinCodeRequest> requests() const;
    size_t connectionCount() const { return m_listener.connectionCount(); }
    bool waitForConnections(size_t count, std::chrono::milliseconds timeout) const { return m_listener.waitForConnections(count, timeout); }
    // Waits until the sender has closed `count` connections after their reply or silence.
    bool waitForSenderCloses(size_t count, std::chrono::milliseconds timeout) const;
    void stop() { m_listener.stop(); }

private:
    void serve(const std::shared_ptr<Connection>& connection);
    void noteSenderClose(const Connection& connection);

    std::string m_address;
    mutable std::mutex m_lock;
    PinCodeScript m_script;
    std::vector<PinCodeRequest> m_requests;
    mutable std::condition_variable m_closed;
    size_t m_senderCloses = 0;
    TcpListener m_listener;
};

} // namespace kestro::emu
