// Socket and thread bookkeeping shared by the TCP channels that own one connection at a time.
//
// Each connect starts a run with its own socket and flags, so the thread of an earlier run
// can never clear, close or read from a later one. A thread blocked in recv is woken by
// shutdown from stop(); only the run's own thread closes the socket.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include "ThreadGroup.h"
#include <vector>

#include "net/WholeBuffer.h"

class ChannelRun {
public:
    explicit ChannelRun(std::string ip) : m_ip(std::move(ip)) { }

    const std::string& ip() const { return m_ip; }
    bool running() const;
    // Clears the running flag, wakes a waiting thread and shuts the socket down.
    void stop();
    // Stores the run's socket; when the run was stopped meanwhile it is shut down at once.
    void adopt(int fd);
    // The socket is connected: senders may use it from now on.
    void setConnected();
    // The socket for senders: -1 before the connection is up or once it is closed.
    int sendSocket() const;
    // The same, with the number of the connection it belongs to (1 for the run's first).
    int sendSocket(int* connection) const;
    // Ends the current connection (the receive wakes) but not the run, which may connect again.
    void dropConnection();
    // Closes the socket; called by the run's own thread only (with the channel's send lock held).
    void closeSocket();
    // Waits until stop() or the time has passed; true when the run was stopped.
    bool waitForStop(std::chrono::milliseconds timeout);

private:
    const std::string m_ip;
    mutable std::mutex m_lock;
    std::condition_variable m_stopped;
    bool m_running = true;
    bool m_connected = false;
    int m_fd = -1;
    int m_connections = 0;
};

// The current run of one channel; its threads are detached and waited for on destruction.
class ChannelRuns {
public:
    using Body = std::function<void(const std::shared_ptr<ChannelRun>&)>;

    ChannelRuns() = default;
    ChannelRuns(const ChannelRuns&) = delete;
    ChannelRuns& operator=(const ChannelRuns&) = delete;
    ~ChannelRuns() { stopAndJoin(); }

    // Starts body on a thread of its own unless the current run is still running.
    bool start(const std::string& ip, Body body);
    std::shared_ptr<ChannelRun> current() const;
    bool running() const;
    void stop();
    // Stops the current run and waits for every thread; never call from a run's own thread.
    void stopAndJoin();

private:
    mutable std::mutex m_lock;
    std::shared_ptr<ChannelRun> m_current;
    kestro::ThreadGroup m_threads;
};

namespace channel_socket {

// A blocking TCP socket connected to ip:port; stored in run before connecting, so that stop()
// also interrupts the connect. Returns 0, or the failing call's result (-1).
int Connect(ChannelRun& run, const std::string& ip, int port, int sendTimeoutSeconds);
// Receives exactly n bytes; false on error or end of stream.
bool ReceiveExact(int fd, uint8_t* out, size_t n);
using Part = kestro::platform::SendPiece;
// A message that cannot go out whole within this fails; so does a connect that takes longer.
constexpr int kSendTimeoutSeconds = 3;
constexpr std::chrono::seconds kSendTimeout { kSendTimeoutSeconds };

using Deadline = kestro::platform::TransferDeadline;
// Sends the parts back to back as one message, adding to sent what went out; false on a
// send error or when the whole message is not out within timeout (one budget for the message,
// however many partial writes it takes). Gathered into one send so that a small head never
// waits for its data.
bool SendAll(int fd, std::vector<Part> parts, size_t& sent, std::chrono::milliseconds timeout);

} // namespace channel_socket
