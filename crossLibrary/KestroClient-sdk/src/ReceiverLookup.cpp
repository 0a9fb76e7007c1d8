/*
 * A probe thread sends to the candidate addresses in rounds while a reply thread filters what
 * comes back. They share a run, which holds the socket and its stop state, and an outcome.
 * Whichever thread first sets claimed makes the report, so found and none exclude each other.
 * Every accepted start gets its own run and outcome, and destruction marks the outcome abandoned
 * to suppress a report still to come.
 */
#include "ReceiverLookup.h"

#include "CodeArithmetic.h"
#include "KestroConfig.h"
#include "net/NetworkAdapters.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <sys/socket.h>
#include <sys/time.h>

namespace kestro::discovery {

// An adapter whose address text does not parse is left out, so the list may be empty.
std::vector<uint32_t> AdapterAddresses()
{
    std::vector<uint32_t> addresses;
    for (const auto& adapter : kestro::platform::ListNetworkAdapters())
        if (auto address = kestro::code::ParseDottedAddress(adapter.address.c_str()))
            addresses.push_back(*address);
    return addresses;
}

ReceiverLookup::~ReceiverLookup()
{
    std::lock_guard<std::mutex> guard(m_startLock);
    // Set before the run is stopped, so a thread woken by the stop finds it and makes no callback.
    // A report already past its check is waited for below.
    if (m_outcome)
        m_outcome->abandoned = true;
    if (m_run)
        m_run->stop();
    m_threads.waitAll();
}

void ReceiverLookup::log(int level, const char* format, ...) const
{
    if (m_log == nullptr)
        return;
    char line[512] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished line, cut to 511 characters, goes through "%s" so that a percent sign in a
    // receiver's name is not read as a format.
    m_log->logMsg(level, "%s", line);
}

void ReceiverLookup::start(LookupPlan plan)
{
    {
        // The lock is released before plan.none is called at the end, so that callback may itself
        // call start.
        std::lock_guard<std::mutex> guard(m_startLock);
        // A lookup runs until its one outcome is claimed; its threads may still be ending then,
        // but with a socket and outcome of their own they cannot disturb the next lookup.
        if (m_outcome && !m_outcome->claimed)
            return;
        m_run.reset();
        m_outcome.reset();
        try {
            auto run = std::make_shared<DiscoveryRun>();
            if (!run->ok()) {
                std::fprintf(stderr, "create udp socket failed: %s\n", std::strerror(errno));
            } else {
                // Set before the reply thread blocks: a receive already waiting does not see it.
                timeval second { 1, 0 };
                // A receive then gives up after one second, which brings the reply thread back to
                // its stopped check.
                setsockopt(run->fd(), SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second);
                auto outcome = std::make_shared<Outcome>();
                // Both threads get copies of the plan because start returns before they end. The
                // members are set only after this spawn succeeds, so a failure leaves no lookup
                // that would block later ones.
                m_threads.spawn([this, run, outcome, plan] { win32QueryReceiver(run, outcome, plan); });
                m_run = run;
                m_outcome = outcome;
                try {
                    m_threads.spawn([this, run, outcome, plan] { readReplies(run, outcome, plan); });
                } catch (const std::exception&) {
                    // The probe thread still ends the lookup, with its none outcome.
                }
                return;
            }
        } catch (const std::exception&) {
            m_outcome.reset();
        }
    }
    // No thread could run the lookup: it ends here, still with one outcome.
    if (plan.none)
        plan.none();
}

// Rounds repeat the same addresses, so each is stored once. The lock is needed because the reply
// thread searches the list meanwhile.
void ReceiverLookup::Outcome::noteProbed(uint32_t address)
{
    std::lock_guard<std::mutex> guard(probedLock);
    if (std::find(probed.begin(), probed.end(), address) == probed.end())
        probed.push_back(address);
}

bool ReceiverLookup::Outcome::wasProbed(uint32_t address)
{
    std::lock_guard<std::mutex> guard(probedLock);
    return std::find(probed.begin(), probed.end(), address) != probed.end();
}

void ReceiverLookup::win32QueryReceiver(std::shared_ptr<DiscoveryRun> run, std::shared_ptr<Outcome> outcome, LookupPlan plan)
{
    const int sdkType = KestroConfig::GetInstance().clientSdkType();
    uint8_t probe[kDatagramSize] = { ProbeCode(sdkType) };
    uint8_t query[kDatagramSize] = { QueryCode(sdkType) };
    if (!plan.prepare()) {
        log(4, "invalid pin code, the ip byte is greater than 255 or less than 0");
        // exchange returns the old value, so only the first thread to get here sees false and may
        // report.
        if (!outcome->claimed.exchange(true) && !outcome->abandoned && plan.none)
            plan.none();
    } else {
        const auto startedAt = std::chrono::steady_clock::now();
        while (!run->stopped() && !outcome->claimed) {
            std::vector<uint32_t> candidates;
            try {
                candidates = plan.candidates();
            } catch (const std::bad_alloc&) {
                // An empty list makes this round idle; the next one tries again.
                candidates.clear();
            }
            for (uint32_t address : candidates) {
                // Noted before sending, or a quick reply could be dropped as coming from an
                // address not asked. Entries stay for the whole lookup, so late answers to earlier
                // rounds still count.
                outcome->noteProbed(address);
                for (int i = 0; i < kCopies; ++i)
                    run->sendTo(address, probe, sizeof probe);
                for (int i = 0; i < kCopies; ++i)
                    run->sendTo(address, query, sizeof query);
            }
            // Tested after sending, so even a slow first round goes out; the lookup can therefore
            // overrun kLookupTime by about one round.
            if (std::chrono::steady_clock::now() - startedAt >= kLookupTime) {
                log(1, "query receiver timeout.");
                break;
            }
            run->pause(kRoundPause);
        }
        if (!outcome->claimed.exchange(true) && !outcome->abandoned) {
            log(1, "no receiver found, going to report it.");
            if (plan.none)
                plan.none();
        }
    }
    // After a timeout or a bad code this is what ends the reply thread.
    run->stop();
}

void ReceiverLookup::readReplies(std::shared_ptr<DiscoveryRun> run, std::shared_ptr<Outcome> outcome, LookupPlan plan)
{
    ReceiverReply reply;
    while (!run->stopped()) {
        if (!run->receiveReply(reply))
            continue;
        // The socket can receive from any sender, so both the source port and the address must
        // match what was asked. A dropped reply does not end the lookup.
        if (reply.sourcePort != kDiscoveryPort || !outcome->wasProbed(reply.source)) {
            log(1, "reply from %s:%u, not an address asked, dropped", reply.ip, static_cast<unsigned>(reply.sourcePort));
            continue;
        }
        if (plan.logReplies)
            log(1, "found one receiver:ip=%s, name=%s, version=%s, local=%s", reply.ip, reply.name, reply.version, reply.local);
        // An old value of true means none was claimed first, and this reply came too late.
        if (outcome->claimed.exchange(true))
            break;
        // As claimed is already set, a start made from within found is accepted.
        if (!outcome->abandoned && plan.found)
            plan.found(reply);
        // The probe thread ends at once instead of at its next round.
        run->stop();
        break;
    }
}

} // namespace kestro::discovery
