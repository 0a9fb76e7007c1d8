#include "Stopwatch.h"

#include <algorithm>
#include <chrono>

int64_t Stopwatch::Milliseconds(std::chrono::steady_clock::time_point at)
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(at.time_since_epoch()).count();
}

int64_t Stopwatch::Elapsed()
{
    return ElapsedAt(std::chrono::steady_clock::now());
}

int64_t Stopwatch::ElapsedAt(std::chrono::steady_clock::time_point at)
{
    const int64_t now = Milliseconds(std::chrono::steady_clock::now()) + 1;
    int64_t begun = start.load(std::memory_order_acquire);
    if (begun == 0 && start.compare_exchange_strong(begun, now, std::memory_order_acq_rel))
        begun = now;
    return std::max<int64_t>(0, Milliseconds(at) + 1 - begun);
}

void Stopwatch::Restart()
{
    start.store(Milliseconds(std::chrono::steady_clock::now()) + 1, std::memory_order_release);
}

void Stopwatch::Reset()
{
    start.store(0, std::memory_order_release);
}

Stopwatch& EngineStopwatch()
{
    static Stopwatch stopwatch;
    return stopwatch;
}
