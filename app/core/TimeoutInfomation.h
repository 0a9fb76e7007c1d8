// A watcher thread that drops keys not refreshed within the time-out. It keeps keys only, never
// the items they name, so a pass never reaches an item that may go while it runs. Its clock can
// be replaced, so that a test moves time by hand and runs a pass with Tick.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

template <typename Key>
class TimeoutInfomation {
public:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        Key key;
        Clock::time_point lastSeen;
    };
    using ExpiryCallback = std::function<void(const Key&)>;
    static constexpr const char* kThreadName = "kestro-expiry";

    TimeoutInfomation() = default;
    ~TimeoutInfomation() { Stop(); }
    TimeoutInfomation(const TimeoutInfomation&) = delete;
    TimeoutInfomation& operator=(const TimeoutInfomation&) = delete;

    bool running() const { return m_runningFlag.load(); }
    int checkInterval() const { return m_checkIntervalMs; }
    void setCheckInterval(int milliseconds) { m_checkIntervalMs = milliseconds; }
    int timeout() const { return m_timeoutMs; }
    bool hasExpiryCallback() const { return static_cast<bool>(m_expired); }
    void setExpiryCallback(ExpiryCallback callback) { m_expired = std::move(callback); }
    void setClock(std::function<Clock::time_point()> now)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_now = std::move(now);
    }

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

    // Adds an entry, or refreshes the one of the same key.
    void Add(const Key& key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Entry* entry = Find(key)) {
            entry->lastSeen = m_now();
            return;
        }
        m_entries.push_back({key, m_now()});
    }

    // Refreshes the entry of this key; false when there is none.
    bool Refresh(const Key& key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Entry* entry = Find(key);
        if (entry)
            entry->lastSeen = m_now();
        return entry != nullptr;
    }

    bool Remove(const Key& key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Entry* entry = Find(key);
        if (entry)
            m_entries.erase(m_entries.begin() + (entry - m_entries.data()));
        return entry != nullptr;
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

    // One pass at this time: takes out every key unseen for the time-out or longer, walking from
    // the last entry to the first, and answers them in that order.
    std::vector<Key> Tick(Clock::time_point now)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Key> expired;
        for (size_t i = m_entries.size(); i-- > 0;) {
            const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_entries[i].lastSeen);
            if (age.count() >= m_timeoutMs) {
                expired.push_back(m_entries[i].key);
                m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        return expired;
    }

private:
    Entry* Find(const Key& key)
    {
        for (Entry& entry : m_entries)
            if (entry.key == key)
                return &entry;
        return nullptr;
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_running) {
            // One pass a check interval; a stop wakes the wait at once.
            const auto interval = std::chrono::milliseconds(m_checkIntervalMs > 0 ? m_checkIntervalMs : 0);
            m_wake.wait_for(lock, interval, [this] { return !m_running; });
            if (!m_running)
                break;
            const Clock::time_point now = m_now();
            lock.unlock();
            for (const Key& key : Tick(now)) {
                if (!m_runningFlag.load())
                    break;
                if (m_expired)
                    m_expired(key);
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
    std::function<Clock::time_point()> m_now = &Clock::now; // under m_mutex
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    ExpiryCallback m_expired;
};
