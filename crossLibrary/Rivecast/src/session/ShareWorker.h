// The one thread on which every change of a share happens: start, stop, restart, retarget and
// the receiver's updates. The host's thread and the protocol library's threads hand their
// changes over and never run two at once, so the pipeline and the recorder are never started
// twice, joined twice or left running after a stop.
//
// Post queues a change (optionally after a delay) and returns at once: the protocol threads
// use it, so their event loops (pings, the silence rule) never wait for a share. Run queues a
// change and waits for it; on the worker itself it runs at once, so a change may call another.
//
// What the receiver asks for on its own (a start, a stop, new encoder values) is posted as
// receiver work of a kind: at most one entry of each kind waits, a newer one taking the waiting
// one's turn, so a flood of requests costs one change. The host's stop and disconnect drop it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ShareWorker {
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    ShareWorker() = default;
    // Runs what is queued and due, drops the delayed rest, joins the thread.
    ~ShareWorker();
    ShareWorker(const ShareWorker&) = delete;
    ShareWorker& operator=(const ShareWorker&) = delete;

    void Post(Task task, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Queues receiver work of this kind (0 or more), or replaces the waiting one of the kind.
    void PostReceiverWork(int kind, Task task, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Drops every receiver work entry that waits.
    void DropReceiverWork();
    void Run(const Task& task);
    bool OnWorkerThread() const;
    // Changes queued and not yet run (delayed ones included).
    size_t Pending() const;

private:
    struct Entry {
        Clock::time_point due;
        uint64_t order;
        Task task;
        int kind = -1; // receiver work of this kind; -1 for everything else
    };
    void Loop();
    void StartLocked();

    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<Entry> entries;
    uint64_t nextOrder = 0;
    bool stopping = false;
    std::thread thread;
    std::thread::id threadId;
};
