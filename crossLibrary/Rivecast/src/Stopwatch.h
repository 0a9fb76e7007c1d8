// The engine's millisecond clock for media time stamps, on a monotonic clock.
// Any thread may read or reset it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

class Stopwatch {
public:
    // Milliseconds since the start; the first call after construction or Reset starts it
    // and returns 0.
    int64_t Elapsed();
    // The reading at an earlier moment (0 for one before the start), starting it as Elapsed does.
    int64_t ElapsedAt(std::chrono::steady_clock::time_point at);
    // Starts counting anew from now.
    void Restart();
    // Back to not started, so the next Elapsed starts it again.
    void Reset();
    bool Started() const { return start.load(std::memory_order_acquire) != 0; }

private:
    static int64_t Milliseconds(std::chrono::steady_clock::time_point at);
    // 0 means not started; a start is stored as now + 1 so that it is never 0.
    std::atomic<int64_t> start{0};
};

// The process-wide stopwatch that stamps the media frames.
Stopwatch& EngineStopwatch();
