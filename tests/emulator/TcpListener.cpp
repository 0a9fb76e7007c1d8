/*
 * Runs the TCP side of an emulated receiver on blocking sockets: one thread accepts, and a further
 * thread for each kept connection runs the handler, or drains the socket when none is set.
 * Incoming bytes pass through record into a buffer that other threads can copy or wait on.
 * Connections are shared pointers that stay in the listener's list, so they can still be inspected
 * after they end. stop joins the accept thread first, then shuts the sockets down, which wakes
 * handlers blocked in a read, and joins those.
 */
#include "TcpListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestro::emu {

Connection::Connection(int fd, std::string peer)
    : m_fd(fd)
    , m_peer(std::move(peer))
    , m_acceptedAt(Clock::now())
{
}

Connection::~Connection()
{
    // close only shuts the socket down, so the descriptor is released here; after reset m_fd is -1
    // and nothing is left to release.
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {
// Counts a thread as a reader for as long as it may use the descriptor; reset waits for the count
// to reach zero before closing.
struct ReaderScope {
    explicit ReaderScope(std::atomic<int>& count) : m_count(count) { ++m_count; }
    ~ReaderScope() { --m_count; }
    std::atomic<int>& m_count;
};
} // namespace

void Connection::record(const uint8_t* data, size_t n)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_received.insert(m_received.end(), data, data + n);
    m_changed.notify_all();
}

bool Connection::readExact(void* out, size_t n, std::chrono::milliseconds timeout)
{
    ReaderScope scope(m_readers);
    auto* p = static_cast<uint8_t*>(out);
    // The deadline covers all n bytes, not each recv, so a peer that trickles data does not extend
    // it.
    const auto deadline = Clock::now() + timeout;
    size_t got = 0;
    while (got < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        if (m_resetting)
            return false;
        pollfd pfd { m_fd, POLLIN, 0 };
        const int ready = ::poll(&pfd, 1, static_cast<int>(left));
        // A poll timeout and an interrupting signal both go back to the deadline check.
        if (ready <= 0)
            continue;
        const ssize_t r = ::recv(m_fd, p + got, n - got, 0);
        if (r <= 0) {
            // A reset from this side also ends recv, and must not be recorded as the peer's doing.
            m_peerClosed = (r == 0 || errno == ECONNRESET) && !m_resetting;
            // Taking the lock after the flag is set means waitForBytes can't test its condition,
            // miss the change and then sleep through the notification.
            std::lock_guard<std::mutex> guard(m_lock);
            m_changed.notify_all();
            return false;
        }
        record(p + got, static_cast<size_t>(r));
        got += static_cast<size_t>(r);
    }
    return true;
}

void Connection::drain()
{
    ReaderScope scope(m_readers);
    uint8_t buffer[4096];
    while (!m_resetting) {
        const ssize_t r = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (r <= 0) {
            m_peerClosed = (r == 0 || errno == ECONNRESET) && !m_resetting;
            std::lock_guard<std::mutex> guard(m_lock);
            m_changed.notify_all();
            return;
        }
        record(buffer, static_cast<size_t>(r));
    }
}

bool Connection::send(const void* data, size_t n)
{
    // Keeps concurrent messages from interleaving, and keeps reset from closing the descriptor in
    // the middle of a send.
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (m_fd < 0)
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    size_t sent = 0;
    while (sent < n) {
        // MSG_NOSIGNAL makes a write to a closed connection return an error where SIGPIPE would
        // end the process. A short write continues from sent.
        const ssize_t r = ::send(m_fd, p + sent, n - sent, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        sent += static_cast<size_t>(r);
    }
    return true;
}

void Connection::close()
{
    const int fd = m_fd.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void Connection::reset()
{
    // An abortive close sends RST only once no reader holds the socket: wake readers first.
    const int fd = m_fd.load();
    if (fd < 0)
        return;
    // Linger on with zero seconds makes the final close drop unsent data and send RST.
    linger l { 1, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    // Set before the shutdown, so that the readers it wakes already see that the end is local.
    m_resetting = true;
    ::shutdown(fd, SHUT_RD);
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (m_readers > 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> guard(m_sendLock);
    m_fd = -1;
    ::close(fd);
}

std::vector<uint8_t> Connection::received() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

bool Connection::waitForBytes(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    // The peer's close ends the wait early, so the size decides the result: enough bytes before
    // the close is still success.
    return m_changed.wait_for(guard, timeout, [&] { return m_received.size() >= count || m_peerClosed; })
        && m_received.size() >= count;
}

TcpListener::TcpListener(std::string address, uint16_t port, Handler handler)
    : m_address(std::move(address))
    , m_port(port)
    , m_handler(std::move(handler))
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, m_address.c_str(), &addr.sin_addr);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_fd, 16) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    // For port 0 the system picks a free port; reading the address back makes port() report the
    // real one.
    socklen_t length = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length);
    m_port = ntohs(addr.sin_port);
    // Must be set before the thread starts, or acceptLoop could see false and end at once.
    m_running = true;
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

TcpListener::~TcpListener()
{
    stop();
}

void TcpListener::setHandler(Handler handler)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_handler = std::move(handler);
}

void TcpListener::setReceiveBufferSize(int bytes)
{
    // Accepted sockets take the listening socket's buffer sizes.
    if (m_fd >= 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void TcpListener::acceptLoop()
{
    while (m_running) {
        pollfd pfd { m_fd, POLLIN, 0 };
        // The short timeout lets the loop notice within about 50 ms that stop has cleared
        // m_running.
        if (::poll(&pfd, 1, 50) <= 0)
            continue;
        sockaddr_in peer {};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        if (m_refusing) {
            linger l { 1, 0 };
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            ::close(fd);
            ++m_refused;
            std::lock_guard<std::mutex> guard(m_lock);
            m_changed.notify_all();
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        auto connection = std::make_shared<Connection>(fd, text);
        std::lock_guard<std::mutex> guard(m_lock);
        m_connections.push_back(connection);
        // Each thread gets its own copy, so a later setHandler affects only connections accepted
        // after it.
        Handler handler = m_handler;
        m_handlerThreads.emplace_back([handler, connection] {
            if (handler)
                handler(connection);
            else
                connection->drain();
        });
        m_changed.notify_all();
    }
}

void TcpListener::setRefusing(bool refusing)
{
    m_refusing = refusing;
}

size_t TcpListener::refusedCount() const
{
    return m_refused;
}

bool TcpListener::closeNewest()
{
    std::shared_ptr<Connection> newest;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_connections.empty())
            return false;
        // The list keeps ended connections too, so the newest may already be closed; the result is
        // still true.
        newest = m_connections.back();
    }
    newest->close();
    return true;
}

void TcpListener::stop()
{
    // The exchange lets one call do the shutdown; a later one finds m_fd at -1 and returns.
    if (!m_running.exchange(false)) {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        return;
    }
    // Once the accept thread is gone, no connection or handler thread can be added behind the
    // steps below.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& c : m_connections)
            c->close();
        // The threads are moved out so that the joins run without m_lock, which a finishing
        // handler may need.
        threads.swap(m_handlerThreads);
    }
    for (auto& t : threads)
        t.join();
    ::close(m_fd);
    m_fd = -1;
}

std::vector<std::shared_ptr<Connection>> TcpListener::connections() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_connections;
}

size_t TcpListener::connectionCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_connections.size();
}

bool TcpListener::waitForConnections(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    // Counts connections kept since the start, ended ones included; refused ones never enter the
    // list.
    return m_changed.wait_for(guard, timeout, [&] { return m_connections.size() >= count; });
}

std::shared_ptr<Connection> TcpListener::connection(size_t index) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return index < m_connections.size() ? m_connections[index] : nullptr;
}

} // namespace kestro::emu
