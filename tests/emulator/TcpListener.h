// A TCP port of the emulated receiver: accepts connections and hands each to a handler thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestro::emu {

using Clock = std::chrono::steady_clock;

// One accepted connection. Every byte received is also recorded with its arrival time.
class Connection {
public:
    explicit Connection(int fd, std::string peer);
    ~Connection();

    // Reads exactly n bytes; false on close, error or when the deadline passes.
    bool readExact(void* out, size_t n, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Reads whatever arrives until the peer closes or the connection is closed locally.
    void drain();
    bool send(const void* data, size_t n);
    bool send(const std::vector<uint8_t>& bytes) { return send(bytes.data(), bytes.size()); }
    // Orderly close, or an abortive one (RST) with reset.
    void close();
    void reset();

    const std::string& peer() const { return m_peer; }
    // Bytes received so far (a copy), and the time the connection was accepted.
    std::vector<uint8_t> received() const;
    Clock::time_point acceptedAt() const { return m_acceptedAt; }
    bool waitForBytes(size_t count, std::chrono::milliseconds timeout) const;
    // The peer ended the connection, with FIN or RST (a close with unread data sends RST).
    bool closedByPeer() const { return m_peerClosed; }

private:
    void record(const uint8_t* data, size_t n);

    std::atomic<int> m_fd;
    std::atomic<int> m_readers { 0 };
    std::atomic<bool> m_resetting { false };
    std::string m_peer;
    Clock::time_point m_acceptedAt;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<uint8_t> m_received;
    std::atomic<bool> m_peerClosed { false };
    std::mutex m_sendLock;
};

class TcpListener {
public:
    using Handler = std::function<void(const std::shared_ptr<Connection>&)>;

    // Binds address:port (SO_REUSEADDR); the default handler records until the peer closes.
    TcpListener(std::string address, uint16_t port, Handler handler = {});
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    bool ok() const { return m_fd >= 0; }
    uint16_t port() const { return m_port; }
    void setHandler(Handler handler);
    // Receive buffer of the connections accepted from now on (a small one fills up soon when
    // the receiver stops reading).
    void setReceiveBufferSize(int bytes);
    // While refusing, each new connection is reset as soon as it is accepted (the sender's
    // connect succeeds, its first read fails) and is not handed to the handler.
    void setRefusing(bool refusing);
    size_t refusedCount() const;
    // Closes the newest accepted connection (FIN); false when there is none.
    bool closeNewest();
    // Stops accepting and closes every connection; joins all threads.
    void stop();

    std::vector<std::shared_ptr<Connection>> connections() const;
    size_t connectionCount() const;
    bool waitForConnections(size_t count, std::chrono::milliseconds timeout) const;
    std::shared_ptr<Connection> connection(size_t index) const;

private:
    void acceptLoop();

    std::string m_address;
    uint16_t m_port;
    int m_fd = -1;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_refusing { false };
    std::atomic<size_t> m_refused { 0 };
    std::thread m_acceptThread;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    Handler m_handler;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::vector<std::thread> m_handlerThreads;
};

} // namespace kestro::emu
