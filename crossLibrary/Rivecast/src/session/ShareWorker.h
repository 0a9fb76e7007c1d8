// The one thread on which every change of a share happens: start, stop, restart, retarget and
// the receiver's updates. The host's thread and the protocol library's threads hand their
// changes over and never run two at once, so the pipeline and the recorder are never started
// twice, joined twice or left running after a stop.
//
// Post queues a change (optionally after a delay) and returns at once: the protocol threads
// use it, so their event loops (pings, the silence rule) never wait for a share. Run queues a
// change and waits for it; on the worker itself it runs at once, so a change may call another.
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
    void Run(const Task& task);
    bool OnWorkerThread() const;
    // Changes queued and not yet run (delayed ones included).
    size_t Pending() const;

private:
    struct Entry {
        Clock::time_point due;
        uint64_t order;
        Task task;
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
