// What the control tests record: events by the record's slot numbers, and log lines.
#pragma once

#include "ClientControlChannel.h"
#include "ControlReceiver.h"
#include "TcpListener.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace control_test {

using namespace std::chrono_literals;
using kestro::emu::Clock;

// Events by the record's slot numbers; the two annotation commands, which have no slot, as 108 and 109.
struct Event {
    int slot;
    std::string ip;
    std::vector<int> args;
    Clock::time_point at;
};

class Recorder {
public:
    void add(int slot, const char* ip, std::vector<int> args = {})
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back({ slot, ip != nullptr ? ip : "", std::move(args), Clock::now() });
        m_changed.notify_all();
    }
    void addLog(int level, const char* text)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_logs.emplace_back(text);
        (void)level;
    }
    std::vector<Event> events() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }
    std::vector<int> slots() const
    {
        std::vector<int> out;
        for (const auto& e : events())
            out.push_back(e.slot);
        return out;
    }
    size_t count(int slot) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<size_t>(std::count_if(m_events.begin(), m_events.end(), [&](const Event& e) { return e.slot == slot; }));
    }
    bool waitCount(int slot, size_t n, std::chrono::milliseconds timeout = 10s) const
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] {
            return static_cast<size_t>(std::count_if(m_events.begin(), m_events.end(), [&](const Event& e) { return e.slot == slot; })) >= n;
        });
    }
    // The last event of a slot (waits for the n-th one first).
    Event nth(int slot, size_t n) const
    {
        waitCount(slot, n);
        std::lock_guard<std::mutex> guard(m_lock);
        size_t seen = 0;
        for (const auto& e : m_events)
            if (e.slot == slot && ++seen == n)
                return e;
        return { -1, "", {}, {} };
    }
    bool logged(const std::string& needle) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::any_of(m_logs.begin(), m_logs.end(), [&](const std::string& l) { return l.find(needle) != std::string::npos; });
    }
    std::vector<std::string> logs() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_logs;
    }

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<Event> m_events;
    std::vector<std::string> m_logs;
};

// The silence rule's clock, moved only by the test.
class ManualClock {
public:
    ClientControlChannel::Clock source()
    {
        return [this] { return m_now.load(); };
    }
    void advance(std::chrono::milliseconds by) { m_now += static_cast<long>(by.count()); }

private:
    std::atomic<long> m_now { 1000000 };
};

// Silences the receiver and returns once the sender has read every byte the receiver sent
// before, so that nothing arriving later moves the sender's activity time.
inline bool Quiet(kestro::emu::ControlReceiver& receiver)
{
    receiver.setSilent(true);
    // The receiver sends an answer before it reads the next packet: once one more ping has
    // arrived, no answer is on its way any more.
    if (!receiver.waitForRequests(0, receiver.requests(0).size() + 1, 10s))
        return false;
    auto answers = [](const std::vector<kestro::emu::ControlPacketRecord>& all) {
        return static_cast<size_t>(std::count_if(all.begin(), all.end(),
            [](const kestro::emu::ControlPacketRecord& p) { return p.kind() == 2; }));
    };
    // The sender answers this ping only after everything that came before it.
    const size_t before = answers(receiver.packets());
    return receiver.sendRequest(0)
        && receiver.waitFor([&](const auto& all) { return answers(all) > before; }, 10s);
}

// Returns once the sender has checked the silence rule after this call. sendMark makes the
// sender send a request the receiver does not answer (a long press); the sender checks the
// rule right before each ping, so a ping that follows the mark on the wire was checked later.
inline bool SilenceChecked(const kestro::emu::ControlReceiver& receiver, const std::function<void()>& sendMark)
{
    constexpr uint8_t kMark = 32;
    const size_t marks = receiver.requests(kMark).size();
    sendMark();
    return receiver.waitFor([&](const std::vector<kestro::emu::ControlPacketRecord>& all) {
        size_t seen = 0;
        for (const auto& p : all) {
            if (p.kind() == 1 && p.code() == kMark)
                ++seen;
            else if (seen > marks && p.kind() == 1 && p.code() == 0)
                return true;
        }
        return false;
    }, 10s);
}

} // namespace control_test
