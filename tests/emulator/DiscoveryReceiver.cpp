/*
 * Answers discovery datagrams over UDP as a receiver at a given address would, and records what
 * arrives. The constructor binds the socket and starts one thread, which receives, records, wakes
 * waiting tests and then sends whatever the current responder returns. Every datagram received is
 * recorded, but only those addressed to this receiver or to a broadcast address covering it are
 * answered. The mutex guards the records and the responder, which tests may replace while the
 * thread runs.
 */
#include "DiscoveryReceiver.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestro::emu {

namespace {

void AppendLe32(std::vector<uint8_t>& out, uint32_t value)
{
    // Lowest byte first: 300 is appended as 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::string Dotted(in_addr address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

} // namespace

std::vector<uint8_t> BuildDiscoveryReply(const std::string& local, const std::string& name, const std::string& version)
{
    in_addr a {};
    inet_pton(AF_INET, local.c_str(), &a);
    const auto* octets = reinterpret_cast<const uint8_t*>(&a.s_addr);
    std::vector<uint8_t> reply { 0x02, 4, octets[0], octets[1], octets[2], octets[3] };
    AppendLe32(reply, static_cast<uint32_t>(name.size()));
    for (char c : name)
        reply.push_back(static_cast<uint8_t>(c));
    AppendLe32(reply, static_cast<uint32_t>(version.size()));
    for (char c : version)
        reply.push_back(static_cast<uint8_t>(c));
    return reply;
}

DiscoveryReceiver::DiscoveryReceiver(std::string address)
    : m_address(std::move(address))
{
    kestro::test::RequireSandbox();
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    // IP_PKTINFO makes the kernel report the destination address of each datagram, which
    // receiveLoop needs to tell whether it was meant for this receiver.
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(m_fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in any {};
    any.sin_family = AF_INET;
    any.sin_port = htons(11105);
    // Bound to every address, since a socket bound to m_address alone would not get broadcasts on
    // Linux.
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        ::close(m_fd);
        // With no descriptor and no thread started, a later stop() finds nothing to join or close.
        m_fd = -1;
        return;
    }
    // Set before the thread starts, or the loop could see false and end at once.
    m_running = true;
    m_thread = std::thread([this] { receiveLoop(); });
}

DiscoveryReceiver::~DiscoveryReceiver()
{
    stop();
}

void DiscoveryReceiver::stop()
{
    m_running = false;
    // Joined before the socket is closed, so the loop never polls a descriptor that is closed or
    // already reused. The wait is short, as poll gives up after 50 ms. A second call finds nothing
    // left to do.
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void DiscoveryReceiver::answer(const std::string& name, const std::string& version)
{
    // Built once and captured by value, so each datagram gets the same bytes until the responder
    // is replaced.
    const auto reply = BuildDiscoveryReply(m_address, name, version);
    setResponder([reply](const DiscoveryDatagram&) { return std::vector<std::vector<uint8_t>> { reply }; });
}

void DiscoveryReceiver::setResponder(Responder responder)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_responder = std::move(responder);
}

std::vector<DiscoveryDatagram> DiscoveryReceiver::datagrams() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_datagrams;
}

bool DiscoveryReceiver::waitForDatagrams(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] { return m_datagrams.size() >= count; });
}

bool DiscoveryReceiver::addressedToUs(const std::string& destination) const
{
    if (destination == m_address || destination == "255.255.255.255")
        return true;
    // The directed broadcast of the receiver's /24 (the sandbox's subnets).
    const auto dot = m_address.rfind('.');
    return destination == m_address.substr(0, dot) + ".255";
}

void DiscoveryReceiver::receiveLoop()
{
    while (m_running) {
        pollfd pfd { m_fd, POLLIN, 0 };
        // The timeout lets the loop look at m_running again when no traffic comes; errors and
        // interruptions take the same way round.
        if (::poll(&pfd, 1, 50) <= 0)
            continue;
        uint8_t buffer[2048];
        alignas(cmsghdr) char control[256];
        sockaddr_in from {};
        iovec io { buffer, sizeof buffer };
        msghdr message {};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(m_fd, &message, 0);
        if (n < 0)
            continue;
        DiscoveryDatagram datagram;
        datagram.at = Clock::now();
        datagram.source = Dotted(from.sin_addr);
        datagram.sourcePort = ntohs(from.sin_port);
        datagram.bytes.assign(buffer, buffer + n);
        // ipi_addr is the destination in the packet's header, so a broadcast shows as the
        // broadcast address. Without this control message the destination stays empty, and the
        // datagram is recorded but normally not answered.
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                datagram.destination = Dotted(reinterpret_cast<const in_pktinfo*>(CMSG_DATA(c))->ipi_addr);
        Responder responder;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_datagrams.push_back(datagram);
            // Copied so that it runs without the lock: a responder may call datagrams() or
            // setResponder(), and a replacement takes effect with the next datagram.
            responder = m_responder;
        }
        m_changed.notify_all();
        if (!responder || !addressedToUs(datagram.destination))
            continue;
        for (const auto& reply : responder(datagram)) {
            // Sent from the receiver's own address, whatever address the datagram came to.
            alignas(cmsghdr) char sendControl[CMSG_SPACE(sizeof(in_pktinfo))] = {};
            // iovec has no const form; sendmsg only reads the bytes.
            iovec out { const_cast<uint8_t*>(reply.data()), reply.size() };
            msghdr answer {};
            answer.msg_name = &from;
            answer.msg_namelen = sizeof from;
            answer.msg_iov = &out;
            answer.msg_iovlen = 1;
            answer.msg_control = sendControl;
            // The buffer is sized with CMSG_SPACE, which includes trailing padding, while cmsg_len
            // below takes CMSG_LEN, which doesn't.
            answer.msg_controllen = sizeof sendControl;
            cmsghdr* c = CMSG_FIRSTHDR(&answer);
            c->cmsg_level = IPPROTO_IP;
            c->cmsg_type = IP_PKTINFO;
            c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo info {};
            // On sending, ipi_spec_dst sets the source address. The interface index stays 0, which
            // leaves the choice of interface to routing.
            inet_pton(AF_INET, m_address.c_str(), &info.ipi_spec_dst);
            std::memcpy(CMSG_DATA(c), &info, sizeof info);
            ::sendmsg(m_fd, &answer, MSG_NOSIGNAL);
        }
    }
}

} // namespace kestro::emu
