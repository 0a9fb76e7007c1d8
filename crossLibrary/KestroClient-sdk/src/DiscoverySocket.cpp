/*
 * Sends discovery datagrams and receives the replies over one UDP socket, owned by the run from
 * construction to destruction. A sending thread can alternate sendTo and pause while another loops
 * on receiveReply; stop sets the shared flag and wakes both. It only shuts the socket down, and
 * the destructor closes it, so the descriptor stays valid for a thread still using it.
 */
#include "DiscoverySocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestro::discovery {

DiscoveryRun::DiscoveryRun()
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

DiscoveryRun::~DiscoveryRun()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void DiscoveryRun::stop()
{
    {
        // The flag is atomic, yet it is set under the lock: otherwise a pause that has just
        // checked it and is about to wait could miss the wake-up.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopped = true;
    }
    m_wake.notify_all();
    // Wakes a receive in progress; on an unconnected UDP socket the call reports ENOTCONN but
    // still ends the wait.
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

bool DiscoveryRun::pause(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> guard(m_lock);
    // wait_for returns the predicate's value, true once stopped, hence the negation. A run stopped
    // earlier returns false without sleeping.
    return !m_wake.wait_for(guard, duration, [this] { return m_stopped.load(); });
}

void DiscoveryRun::sendTo(uint32_t address, const uint8_t* data, size_t size) const
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(kDiscoveryPort);
    to.sin_addr.s_addr = htonl(address);
    ::sendto(m_fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

bool DiscoveryRun::receiveReply(ReceiverReply& reply) const
{
    uint8_t buffer[kReplyBufferSize] = {};
    sockaddr_in from {};
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    // A receive ended by the shutdown can return 0 and not an error, so the flag is checked as
    // well. On failure reply is left as it was.
    if (n < 0 || m_stopped)
        return false;
    reply = ReceiverReply {};
    inet_ntop(AF_INET, &from.sin_addr, reply.ip, sizeof reply.ip);
    reply.source = ntohl(from.sin_addr.s_addr);
    reply.sourcePort = ntohs(from.sin_port);
    ParseReceiverReply(buffer, static_cast<size_t>(n), reply);
    return true;
}

} // namespace kestro::discovery
