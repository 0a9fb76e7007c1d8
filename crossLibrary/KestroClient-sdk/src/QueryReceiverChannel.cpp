/*
 * Each run has two threads sharing one socket: one broadcasts queries in rounds, the other passes
 * replies to the callback. Repeated replies are not merged, so one receiver can be reported many
 * times. Starting, stopping and destroying are serialised by m_lock, and stopping the shared run
 * is what makes both threads leave.
 */
#include "QueryReceiverChannel.h"

#include "CodeArithmetic.h"
#include "KestroConfig.h"
#include "net/NetworkAdapters.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/socket.h>
#include <sys/time.h>

using kestro::discovery::DiscoveryRun;
using kestro::discovery::ReceiverReply;

// The wait happens with m_lock held, so a callback must not call startQuery or stopQuery during
// destruction.
QueryReceiverChannel::~QueryReceiverChannel()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = false;
    if (m_run)
        m_run->stop();
    m_threads.waitAll();
}

void QueryReceiverChannel::startQuery()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_running)
        return;
    // Drops only this object's share; threads of a stopped run keep theirs until they leave, so a
    // restart need not wait for them.
    m_run.reset();
    try {
        auto run = std::make_shared<DiscoveryRun>();
        if (!run->ok()) {
            std::fprintf(stderr, "create udp socket failed: %s\n", std::strerror(errno));
            return;
        }
        const int on = 1;
        // Without this option the system refuses sends to a broadcast address.
        setsockopt(run->fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        m_running = true;
        m_run = run;
        m_threads.spawn([this, run] { win32QueryReceiver(run); });
        m_threads.spawn([this, run] { readReceiverResponseThreadFun(run); });
    } catch (const std::exception&) {
        // Without both threads there is no run: a later start may try again.
        m_running = false;
        // If only the second spawn failed, the query thread is already sending, and this ends it.
        if (m_run)
            m_run->stop();
    }
}

void QueryReceiverChannel::stopQuery()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = false;
    if (m_run)
        m_run->stop();
}

void QueryReceiverChannel::win32QueryReceiver(std::shared_ptr<DiscoveryRun> run)
{
    // Only the first byte is set, the rest being zero. The SDK type is read once, so a change
    // applies from the next run.
    const uint8_t query[kestro::discovery::kDatagramSize] = { kestro::discovery::QueryCode(KestroConfig::GetInstance().clientSdkType()) };
    while (!run->stopped()) {
        try {
            for (const auto& adapter : kestro::platform::ListNetworkAdapters()) {
                const auto broadcast = kestro::code::ParseDottedAddress(adapter.broadcast.c_str());
                if (!broadcast)
                    continue;
                for (int i = 0; i < kCopies; ++i)
                    run->sendTo(*broadcast, query, sizeof query);
            }
        } catch (const std::bad_alloc&) {
            // No adapter list this round; the next round tries again.
        }
        run->pause(kRoundPause);
    }
}

void QueryReceiverChannel::readReceiverResponseThreadFun(std::shared_ptr<DiscoveryRun> run)
{
    ReceiverReply reply;
    while (!run->stopped()) {
        if (run->receiveReply(reply) && m_callback != nullptr)
            m_callback->onFoundOnReceiver(reply.ip, reply.name, reply.version, reply.local);
    }
}
