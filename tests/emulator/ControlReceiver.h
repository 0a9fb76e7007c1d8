// The receiver's side of the control channel (TCP 11102): unscrambles the sender's 16-byte
// packets, records each with its arrival time, answers requests by a script the test sets, and
// sends requests, commands and responses of its own at any time.
#pragma once

#include "TcpListener.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestro::emu {

using ControlBytes = std::array<uint8_t, 16>;

// Scrambles or unscrambles one packet: the receiver's own scrambler, apart from the library's.
ControlBytes ScrambleControl(ControlBytes packet);
// Kind 1 request or kind 3 command; payload bytes 0 to 11.
ControlBytes MakeControlPacket(uint8_t kind, uint8_t code, std::vector<uint8_t> payload = {}, uint8_t lastByte = 2);

struct ControlPacketRecord {
    Clock::time_point at;
    size_t connection; // index among the accepted connections, from 0
    ControlBytes bytes; // unscrambled
    uint8_t kind() const { return bytes[2]; }
    uint8_t code() const { return bytes[3]; }
    const uint8_t* payload() const { return bytes.data() + 4; }
};

// What the receiver does when a request arrives.
struct ControlAnswer {
    enum Action { kRespond, kIgnore, kClose, kReset };
    Action action = kRespond;
    uint8_t status = 1;
    std::array<uint8_t, 8> data {};
    std::chrono::milliseconds delay { 0 };

    static ControlAnswer respond(uint8_t status, std::vector<uint8_t> data = {}, std::chrono::milliseconds delay = {});
    static ControlAnswer respondValue(uint8_t status, int32_t littleEndian, std::chrono::milliseconds delay = {});
    static ControlAnswer ignore() { return ControlAnswer { kIgnore }; }
    static ControlAnswer close() { return ControlAnswer { kClose }; }
    static ControlAnswer reset() { return ControlAnswer { kReset }; }
};

class ControlReceiver {
public:
    // Takes over the listener's handler. Default script: answer pings and requests 25, 41 and
    // 100 with status 1 and zero data; no answer to anything else.
    explicit ControlReceiver(TcpListener& listener);
    // Stops the listener (joining its handlers) before the receiver goes.
    ~ControlReceiver();
    ControlReceiver(const ControlReceiver&) = delete;
    ControlReceiver& operator=(const ControlReceiver&) = delete;

    void setAnswer(uint8_t code, ControlAnswer answer);
    void clearAnswer(uint8_t code);
    // While silent nothing is sent, not even the scripted answers; the socket stays open.
    void setSilent(bool silent);

    // To the newest connection; false when there is none or the send failed.
    bool sendRequest(uint8_t code, std::vector<uint8_t> payload = {});
    bool sendCommand(uint8_t code, std::vector<uint8_t> payload = {});
    bool sendResponse(uint8_t code, uint8_t status, std::vector<uint8_t> data = {});
    // Raw bytes, already scrambled or deliberately not.
    bool sendRaw(const std::vector<uint8_t>& bytes);
    void closeConnection();
    void resetConnection();

    std::vector<ControlPacketRecord> packets() const;
    std::vector<ControlPacketRecord> requests(uint8_t code) const;
    size_t connectionCount() const { return m_listener.connectionCount(); }
    bool waitForConnections(size_t count, std::chrono::milliseconds timeout) const
    {
        return m_listener.waitForConnections(count, timeout);
    }
    // Waits until count requests with this code have arrived (on any connection).
    bool waitForRequests(uint8_t code, size_t count, std::chrono::milliseconds timeout) const;
    bool waitFor(const std::function<bool(const std::vector<ControlPacketRecord>&)>& done,
                 std::chrono::milliseconds timeout) const;
    // Waits until the newest connection was closed by the sender.
    bool waitForPeerClose(std::chrono::milliseconds timeout) const;

private:
    struct Delayed {
        Clock::time_point due;
        std::shared_ptr<Connection> connection;
        ControlBytes bytes;
    };

    void serve(const std::shared_ptr<Connection>& connection);
    void answer(const std::shared_ptr<Connection>& connection, const ControlBytes& request);
    bool sendTo(const std::shared_ptr<Connection>& connection, const ControlBytes& plain);
    std::shared_ptr<Connection> newest() const;
    void delayLoop();

    TcpListener& m_listener;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::map<uint8_t, ControlAnswer> m_script;
    bool m_silent = false;
    std::vector<ControlPacketRecord> m_packets;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::vector<Delayed> m_delayed;
    bool m_stopping = false;
    std::thread m_delayThread;
};

} // namespace kestro::emu
