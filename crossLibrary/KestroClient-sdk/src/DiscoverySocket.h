// The UDP socket of one discovery run or lookup, shared by its two threads.
#pragma once

#include "ReceiverReply.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kestro::discovery {

// One run: its socket lives as long as the last thread that uses it.
class DiscoveryRun {
public:
    // Opens the socket; ok() is false when that failed (errno tells why).
    DiscoveryRun();
    ~DiscoveryRun();
    DiscoveryRun(const DiscoveryRun&) = delete;
    DiscoveryRun& operator=(const DiscoveryRun&) = delete;

    bool ok() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // Ends the run: wakes the sender's pause and the receiver's receive.
    void stop();
    bool stopped() const { return m_stopped; }
    // Sleeps up to the given time; false when the run was stopped meanwhile.
    bool pause(std::chrono::milliseconds duration);

    // Sends one datagram to address:11105 (host order); errors are not looked at.
    void sendTo(uint32_t address, const uint8_t* data, size_t size) const;
    // Receives one datagram into a zeroed buffer and parses it as a reply. False on a time-out,
    // an error or when the run was stopped.
    bool receiveReply(ReceiverReply& reply) const;

private:
    int m_fd = -1;
    std::atomic<bool> m_stopped { false };
    std::mutex m_lock;
    std::condition_variable m_wake;
};

} // namespace kestro::discovery
