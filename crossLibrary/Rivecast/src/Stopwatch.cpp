/*
 * Keeps the start time in a single atomic, so that starting, reading and clearing need no lock.
 */
#include "Stopwatch.h"

#include <chrono>

int64_t Stopwatch::NowMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t Stopwatch::Elapsed()
{
    const int64_t now = NowMilliseconds() + 1;
    int64_t begun = start.load(std::memory_order_acquire);
    // If two threads race to start, the loser's failed exchange loads the winner's start into
    // begun, and it goes on to the subtraction.
    if (begun == 0 && start.compare_exchange_strong(begun, now, std::memory_order_acq_rel))
        return 0;
    return now - begun;
}

void Stopwatch::Restart()
{
    start.store(NowMilliseconds() + 1, std::memory_order_release);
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
