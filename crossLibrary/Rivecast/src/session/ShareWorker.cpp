/*
 * Runs queued tasks one at a time on a single thread, which the first queued task starts. Callers
 * add entries under the lock and signal; Loop picks the entry due first, releases the lock and
 * runs it. Once the stopping flag is set new entries are refused, and the destructor waits for
 * Loop to finish.
 */
#include "session/ShareWorker.h"

#include <algorithm>

ShareWorker::~ShareWorker()
{
    std::thread ending;
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        changed.notify_all();
        // The handle is moved out under the lock because other methods read it there; the join
        // comes after the lock is released, since Loop needs it to finish.
        ending = std::move(thread);
    }
    if (ending.joinable())
        ending.join();
}

// The caller holds the lock. Loop begins by taking the same lock, so threadId is set before any
// task runs.
void ShareWorker::StartLocked()
{
    if (thread.joinable() || stopping)
        return;
    thread = std::thread([this] { Loop(); });
    threadId = thread.get_id();
}

void ShareWorker::Post(Task task, std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> guard(lock);
    if (stopping)
        return;
    StartLocked();
    entries.push_back({Clock::now() + delay, nextOrder++, std::move(task)});
    changed.notify_all();
}

void ShareWorker::PostReceiverWork(int kind, Task task, std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> guard(lock);
    if (stopping)
        return;
    StartLocked();
    const auto waiting = std::find_if(entries.begin(), entries.end(), [kind](const Entry& e) { return e.kind == kind; });
    if (waiting != entries.end()) {
        // The waiting entry keeps its due time and order, and the new delay is ignored: posted at
        // 0 ms with a 500 ms delay and again at 200 ms, the newer task still runs at 500 ms.
        waiting->task = std::move(task);
        return;
    }
    entries.push_back({Clock::now() + delay, nextOrder++, std::move(task), kind});
    changed.notify_all();
}

void ShareWorker::DropReceiverWork()
{
    std::lock_guard<std::mutex> guard(lock);
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.kind >= 0; }),
                  entries.end());
    changed.notify_all();
}

void ShareWorker::Run(const Task& task)
{
    if (OnWorkerThread()) {
        task();
        return;
    }
    std::mutex doneLock;
    std::condition_variable doneChanged;
    bool done = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (stopping)
            return;
        StartLocked();
        // The lambda refers to Run's locals, so Run must not return before done is set. Signalling
        // under doneLock keeps doneChanged alive until the notify call has ended.
        entries.push_back({Clock::now(), nextOrder++, [&] {
                               task();
                               std::lock_guard<std::mutex> finished(doneLock);
                               done = true;
                               doneChanged.notify_all();
                           }});
        changed.notify_all();
    }
    std::unique_lock<std::mutex> waiting(doneLock);
    doneChanged.wait(waiting, [&] { return done; });
}

bool ShareWorker::OnWorkerThread() const
{
    std::lock_guard<std::mutex> guard(lock);
    return thread.joinable() && threadId == std::this_thread::get_id();
}

size_t ShareWorker::Pending() const
{
    std::lock_guard<std::mutex> guard(lock);
    return entries.size();
}

void ShareWorker::Loop()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        // The earliest due entry; among equals the one queued first.
        auto next = std::min_element(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        const auto now = Clock::now();
        if (next == entries.end()) {
            if (stopping)
                return;
            changed.wait(guard);
            continue;
        }
        if (next->due > now) {
            if (stopping) {
                // Delayed changes are dropped at the end; a waiting Run is never delayed.
                entries.clear();
                return;
            }
            // A copy: the wait reads its deadline again after waking, when a Post may have
            // moved the entries.
            const Clock::time_point due = next->due;
            changed.wait_until(guard, due);
            continue;
        }
        // Taken out of the queue before unlocking: while the task runs, it or another thread may
        // add entries, which can invalidate the iterator.
        Task task = std::move(next->task);
        entries.erase(next);
        guard.unlock();
        task();
        guard.lock();
    }
}
