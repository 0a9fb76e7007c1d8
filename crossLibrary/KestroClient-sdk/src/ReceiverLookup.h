// What the four code lookups share: probe rounds to candidate addresses on UDP 11105 until a
// receiver answers or 3000 ms have passed, and exactly one outcome per lookup. Only a reply from
// a probed address and the discovery port counts: another host that sees a probe cannot answer
// in the receiver's place.
#pragma once

#include "DiscoverySocket.h"
#include "KestroChannelCallbacks.h"
#include "ThreadGroup.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kestro::discovery {

struct LookupPlan {
    // Runs once on the probe thread; false when the code gives no valid address.
    std::function<bool()> prepare;
    // The candidate addresses of one probe round (host order).
    std::function<std::vector<uint32_t>()> candidates;
    std::function<void(const ReceiverReply&)> found;
    std::function<void()> none;
    // Whether each reply is logged before it is claimed.
    bool logReplies = true;
};

class ReceiverLookup {
public:
    static constexpr std::chrono::milliseconds kLookupTime { 3000 };
    static constexpr std::chrono::milliseconds kRoundPause { 300 };
    static constexpr int kCopies = 5;

    ReceiverLookup() = default;
    // Ends a lookup still running without an outcome and waits for its threads.
    ~ReceiverLookup();
    ReceiverLookup(const ReceiverLookup&) = delete;
    ReceiverLookup& operator=(const ReceiverLookup&) = delete;

    void setLogCallback(LogCallback* log) { m_log = log; }
    // Starts a lookup unless one is running, that is, has not yet reported its outcome (then
    // the call is ignored).
    void start(LookupPlan plan);
    void log(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));

private:
    struct Outcome {
        // Claimed once, by the first reply or by the probe thread's none: one outcome per lookup.
        std::atomic<bool> claimed { false };
        // Set when the lookup object goes away: no outcome is reported any more.
        std::atomic<bool> abandoned { false };
        // The addresses probed so far: only they may answer.
        std::mutex probedLock;
        std::vector<uint32_t> probed;
        void noteProbed(uint32_t address);
        bool wasProbed(uint32_t address);
    };

    void win32QueryReceiver(std::shared_ptr<DiscoveryRun> run, std::shared_ptr<Outcome> outcome, LookupPlan plan);
    void readReplies(std::shared_ptr<DiscoveryRun> run, std::shared_ptr<Outcome> outcome, LookupPlan plan);

    LogCallback* m_log = nullptr;
    std::mutex m_startLock;
    // Each lookup has its own socket and outcome; a new one need not wait for the last one's
    // reply thread to leave.
    std::shared_ptr<DiscoveryRun> m_run;
    std::shared_ptr<Outcome> m_outcome;
    ThreadGroup m_threads;
};

// The first IPv4 address of every adapter, in list order (host order).
std::vector<uint32_t> AdapterAddresses();

} // namespace kestro::discovery
