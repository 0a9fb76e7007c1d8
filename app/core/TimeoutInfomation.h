// A watcher thread that drops items not refreshed within the time-out. Each entry keeps a copy
// of its item's key, so a pass never reads an item: the item may go while a pass runs.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

template <typename T>
class TimeoutInfomation {
public:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        T* item;
        QString key;
        Clock::time_point lastSeen;
    };
    using ExpiryCallback = std::function<void(const Entry&)>;
    static constexpr const char* kThreadName = "kestro-expiry";

    TimeoutInfomation() = default;
    virtual ~TimeoutInfomation() { Stop(); }
    TimeoutInfomation(const TimeoutInfomation&) = delete;
    TimeoutInfomation& operator=(const TimeoutInfomation&) = delete;

    virtual bool IsSameItem(const Entry& a, const Entry& b) const = 0;
    virtual bool RemoveAfterTimeout(const Entry& entry) = 0;

    bool running() const { return m_runningFlag.load(); }
    int checkInterval() const { return m_checkIntervalMs; }
    void setCheckInterval(int milliseconds) { m_checkIntervalMs = milliseconds; }
    int timeout() const { return m_timeoutMs; }
    bool hasExpiryCallback() const { return static_cast<bool>(m_expired); }
    void setExpiryCallback(ExpiryCallback callback) { m_expired = std::move(callback); }

    // Starts the one watcher thread; a running one is stopped and joined first.
    void Start()
    {
        Stop();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = true;
        m_runningFlag = true;
        m_thread = std::thread(&TimeoutInfomation::Run, this);
        pthread_setname_np(m_thread.native_handle(), kThreadName);
    }

    // Wakes the watcher at once and waits for its thread to end.
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running = false;
            m_runningFlag = false;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Adds an entry, or refreshes the one of the same item.
    void Add(T* item, const QString& key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Entry added{item, key, Clock::now()};
        for (Entry& entry : m_entries) {
            if (IsSameItem(entry, added)) {
                entry.lastSeen = added.lastSeen;
                return;
            }
        }
        m_entries.push_back(added);
    }

    // Refreshes the first entry with this key; false when there is none.
    bool Refresh(const QString& key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Entry& entry : m_entries) {
            if (entry.key == key) {
                entry.lastSeen = Clock::now();
                return true;
            }
        }
        return false;
    }

    bool Remove(const QString& key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->key == key) {
                m_entries.erase(it);
                return true;
            }
        }
        return false;
    }

    std::vector<Entry> TakeAll()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Entry> all;
        all.swap(m_entries);
        return all;
    }

    size_t size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries.size();
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_running) {
            // One pass a check interval; a stop wakes the wait at once.
            const auto interval = std::chrono::milliseconds(m_checkIntervalMs > 0 ? m_checkIntervalMs : 0);
            m_wake.wait_for(lock, interval, [this] { return !m_running; });
            if (!m_running)
                break;
            const auto now = Clock::now();
            std::vector<Entry> expired;
            for (size_t i = m_entries.size(); i-- > 0;) {
                const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_entries[i].lastSeen);
                if (age.count() >= m_timeoutMs && RemoveAfterTimeout(m_entries[i])) {
                    expired.push_back(m_entries[i]);
                    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
            if (expired.empty())
                continue;
            lock.unlock();
            for (const Entry& entry : expired) {
                if (!m_runningFlag.load())
                    break;
                if (m_expired)
                    m_expired(entry);
            }
            lock.lock();
        }
    }

    int m_checkIntervalMs = 1000;
    const int m_timeoutMs = 2000;
    std::atomic<bool> m_runningFlag{false};
    bool m_running = false; // under m_mutex, for the wait's predicate
    std::thread m_thread;
    std::vector<Entry> m_entries;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    ExpiryCallback m_expired;
};
