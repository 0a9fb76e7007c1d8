/*
 * Wraps a monotonic timerfd: Set arms it, Wait blocks in read until it expires, and Cancel disarms
 * it but leaves the descriptor open for another Set.
 */
#include "pulse/WaitableTimer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>

namespace kestro::platform {

WaitableTimer::WaitableTimer() : fd(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC)) {}

WaitableTimer::~WaitableTimer()
{
    if (fd >= 0)
        close(fd);
}

bool WaitableTimer::Set(int64_t firstDelay100ns, int periodMs)
{
    if (fd < 0)
        return false;
    itimerspec timing{};
    // An it_value of zero would disarm the timer, so a delay of zero or less becomes 1 ns.
    // 15000000 units are 1.5 s, split into 1 s and 500000000 ns.
    const int64_t firstNs = firstDelay100ns > 0 ? firstDelay100ns * 100 : 1;
    timing.it_value.tv_sec = static_cast<time_t>(firstNs / 1000000000);
    timing.it_value.tv_nsec = static_cast<long>(firstNs % 1000000000);
    const int64_t periodNs = static_cast<int64_t>(periodMs > 0 ? periodMs : 1) * 1000000;
    timing.it_interval.tv_sec = static_cast<time_t>(periodNs / 1000000000);
    timing.it_interval.tv_nsec = static_cast<long>(periodNs % 1000000000);
    return timerfd_settime(fd, 0, &timing, nullptr) == 0;
}

bool WaitableTimer::Wait()
{
    if (fd < 0)
        return false;
    uint64_t expirations = 0;
    for (;;) {
        // Reading hands over the expiration count and resets it, so several missed periods end in
        // a single return.
        const ssize_t n = read(fd, &expirations, sizeof expirations);
        if (n == sizeof expirations)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

void WaitableTimer::Cancel()
{
    if (fd < 0)
        return;
    itimerspec timing{};
    timerfd_settime(fd, 0, &timing, nullptr);
}

} // namespace kestro::platform
