// Detached worker threads that their owner can wait for: each thread's last act is to sign off,
// after which it no longer touches its owner.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <utility>

namespace kestro {

class ThreadGroup {
public:
    // Runs f on a new detached thread; throws std::system_error when no thread can be made.
    template <typename F>
    void spawn(F f)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_count;
        }
        try {
            std::thread([this, f = std::move(f)]() mutable {
                f();
                signOff();
            }).detach();
        } catch (...) {
            signOff();
            throw;
        }
    }

    // Waits until every thread spawned so far has signed off. Not to be called from one of them.
    void waitAll()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_idle.wait(guard, [this] { return m_count == 0; });
    }

private:
    void signOff()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        --m_count;
        m_idle.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_idle;
    size_t m_count = 0;
};

} // namespace kestro
