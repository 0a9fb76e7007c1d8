/*
 * Keeps a connection's socket, running flag and connection count behind one mutex, so that other
 * threads can stop it or send on it while its own thread receives. ChannelRuns::start makes a run
 * and its thread; Connect then stores the socket in the run, and senders get it only after
 * setConnected. The functions in channel_socket do the blocking work, which a shutdown of the
 * stored socket cuts short.
 */
#include "ChannelRun.h"

#include <algorithm>
#include <system_error>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

bool ChannelRun::running() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_running;
}

void ChannelRun::stop()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = false;
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
    m_stopped.notify_all();
}

void ChannelRun::adopt(int fd)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_fd = fd;
    // A stop that came before the socket was stored found m_fd at -1 and had nothing to shut down,
    // so it is done here.
    if (!m_running && fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void ChannelRun::setConnected()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_connected = m_fd >= 0;
    // Never reset within a run, so a reconnect always gets a new number.
    if (m_connected)
        ++m_connections;
}

int ChannelRun::sendSocket() const
{
    return sendSocket(nullptr);
}

int ChannelRun::sendSocket(int* connection) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Read under the same lock as the socket, so the two belong together; it is written even when
    // the result is -1.
    if (connection != nullptr)
        *connection = m_connections;
    return m_connected ? m_fd : -1;
}

void ChannelRun::dropConnection()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

void ChannelRun::closeSocket()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
    }
    // The system may reuse the closed number, so a later stop() must not find it here.
    m_fd = -1;
    m_connected = false;
}

bool ChannelRun::waitForStop(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_stopped.wait_for(guard, timeout, [this] { return !m_running; });
}

bool ChannelRuns::start(const std::string& ip, Body body)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Held under the lock up to the assignment of m_current, so two callers cannot both start a
    // run.
    if (m_current && m_current->running())
        return false;
    auto run = std::make_shared<ChannelRun>(ip);
    try {
        // Detached: the client object is never destroyed, so nothing would join a last run.
        m_threads.spawn([run, body = std::move(body)] {
            body(run);
            // A body that returns by itself must also clear the flag, or start() would refuse
            // every later run.
            run->stop();
        });
    } catch (const std::system_error&) {
        return false;
    }
    m_current = run;
    return true;
}

std::shared_ptr<ChannelRun> ChannelRuns::current() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_current;
}

bool ChannelRuns::running() const
{
    const auto run = current();
    return run && run->running();
}

void ChannelRuns::stop()
{
    if (const auto run = current())
        run->stop();
}

void ChannelRuns::stopAndJoin()
{
    // Stopping the current run is enough: start() replaces a run only once it is no longer
    // running.
    stop();
    m_threads.waitAll();
}

namespace channel_socket {

int Connect(ChannelRun& run, const std::string& ip, int port, int sendTimeoutSeconds)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    run.adopt(fd);
    if (sendTimeoutSeconds > 0) {
        timeval timeout { sendTimeoutSeconds, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    }
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Only a dotted IPv4 address passes, not a host name. The socket stays stored in the run on
    // failure, to be closed through closeSocket.
    if (::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1)
        return -1;
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (result != 0 && errno == EINTR);
    return result;
}

bool ReceiveExact(int fd, uint8_t* out, size_t n)
{
    return static_cast<bool>(kestro::platform::ReceiveWhole(fd, out, n));
}

bool SendAll(int fd, std::vector<Part> parts, size_t& sent, std::chrono::milliseconds timeout)
{
    const auto result
        = kestro::platform::SendWhole(fd, parts.data(), parts.size(), std::chrono::steady_clock::now() + timeout);
    // Counted on failure too, so the caller can see that part of a message went out.
    sent += result.bytes;
    return static_cast<bool>(result);
}

} // namespace channel_socket
