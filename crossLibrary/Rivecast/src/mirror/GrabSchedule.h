// When the capture loop starts its next grab: on an absolute schedule of one frame interval,
// so that each wake-up's lateness does not add up and leave a painted frame ungrabbed now and
// then. A frame taken more than an interval after its slot (after an idle screen, or a stall)
// starts the schedule again from itself instead of catching up with a burst. Frames that come
// after their slot are taken as they come: the grab waits for the change itself.
#pragma once

#include <chrono>

class GrabSchedule {
public:
    using Clock = std::chrono::steady_clock;

    explicit GrabSchedule(std::chrono::microseconds interval = std::chrono::microseconds(0)) : interval(interval) {}

    // The earliest start of the next grab; the clock's epoch (at once) before the first frame.
    Clock::time_point Next() const { return next; }
    // A frame was handed on; its grab had its picture at taken.
    void Delivered(Clock::time_point taken);

private:
    std::chrono::microseconds interval;
    Clock::time_point next;
    bool anchored = false;
};
