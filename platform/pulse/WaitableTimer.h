// A periodic timer the record thread waits on (timerfd): first after a delay, then at a
// fixed period.
#pragma once

#include <cstdint>

namespace kestro::platform {

class WaitableTimer {
public:
    WaitableTimer();
    ~WaitableTimer();
    WaitableTimer(const WaitableTimer&) = delete;
    WaitableTimer& operator=(const WaitableTimer&) = delete;

    bool Valid() const { return fd >= 0; }
    // Delays in 100-ns units and milliseconds, as the capture loop counts them.
    bool Set(int64_t firstDelay100ns, int periodMs);
    // Returns once the timer has fired at least once since the last wait; false when it
    // cannot be waited on.
    bool Wait();
    void Cancel();

private:
    int fd = -1;
};

} // namespace kestro::platform
