// A host of the engine for tests: every EngineCallbackTable slot recorded with its arguments and
// the thread it ran on, and every engine log line the designer table receives.
#pragma once

#include "Rivecast.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace session_test {

// The slot each callback of the recording table records as.
enum Slot : int {
    kDisconnectSlot = 0,
    kLostSlot = 1,
    kConnectSlot = 2,
    kStartSlot = 3,
    kStopSlot = 4,
    kNoWindowSlot = 5,
    kMirrorbackStartSlot = 6,
    kMirrorbackStopSlot = 7,
    kByomStartSlot = 8,
    kByomStopSlot = 9,
    kReceiverInfoSlot = 10,
    kNeedPasswordSlot = 11,
    kPasswordResultSlot = 12,
    kFoundDeviceSlot = 13,
    kReceiverStartsWindowSlot = 14,
    kReceiverStopsWindowSlot = 15,
    kLocalIpSlot = 16,
    kAuthorizedSlot = 17,
    kWaitSlot = 18,
    kSizeQuestionSlot = 23,
    kStopWindowCaptureSlot = 24,
    kResetCaptureSlot = 25,
};

// Waits until the predicate holds; false after the deadline.
template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct HostEvent {
    int slot = -1;
    std::optional<std::string> ip; // empty when the engine passed null
    std::vector<int> ints;         // bools as 0/1
    std::vector<std::string> texts;
    LocalIPChangeList changes {};
    std::thread::id thread;
};

class HostRecorder {
public:
    void add(HostEvent event);
    void addLog(const char* line);
    void clear();

    std::vector<HostEvent> events() const;
    std::vector<HostEvent> of(int slot) const;
    size_t count(int slot) const;
    std::vector<std::string> logs() const;
    // The lines with the milliseconds since the recorder was made, for failure reports.
    std::vector<std::string> timedLogs() const;
    size_t logCount(const std::string& line) const;

    // Waits until `count` events of the slot have arrived.
    bool waitCount(int slot, size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    bool waitLog(const std::string& line, size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    bool waitFor(const std::function<bool(const std::vector<HostEvent>&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<HostEvent> m_events;
    std::vector<std::string> m_logs;
    std::vector<long long> m_logTimes;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

HostRecorder& Host();
// A table with every slot recorded.
EngineCallbackTable RecordingTable();
// Log level 3 to the recorder, then the first InitShareScreen with the recording table.
void StartEngine(const char* pinServerHost, int pinServerPort, const char* clientName);

} // namespace session_test
