// LAN discovery: queries every adapter's directed broadcast address on UDP 11105 every 300 ms
// and reports every reply.
#pragma once

#include "DiscoverySocket.h"
#include "KestroChannelCallbacks.h"
#include "ThreadGroup.h"

#include <atomic>
#include <memory>
#include <mutex>

class QueryReceiverChannel {
public:
    static constexpr std::chrono::milliseconds kRoundPause { 300 };
    static constexpr int kCopies = 5;

    QueryReceiverChannel() = default;
    // Stops a run and waits for its threads.
    ~QueryReceiverChannel();
    QueryReceiverChannel(const QueryReceiverChannel&) = delete;
    QueryReceiverChannel& operator=(const QueryReceiverChannel&) = delete;

    // Ignored while a run is going on.
    void startQuery();
    // Ends the run at once: its query thread stops sending and its reply thread stops receiving.
    void stopQuery();
    void setQueryReceiverChannelCallback(QueryReceiverChannelCallback* callback) { m_callback = callback; }

private:
    void win32QueryReceiver(std::shared_ptr<kestro::discovery::DiscoveryRun> run);
    void readReceiverResponseThreadFun(std::shared_ptr<kestro::discovery::DiscoveryRun> run);

    std::atomic<bool> m_running { false };
    std::shared_ptr<kestro::discovery::DiscoveryRun> m_run;
    QueryReceiverChannelCallback* m_callback = nullptr;
    std::mutex m_lock;
    // The query and reply threads of every run; a stopped run's threads leave on their own.
    kestro::ThreadGroup m_threads;
};
