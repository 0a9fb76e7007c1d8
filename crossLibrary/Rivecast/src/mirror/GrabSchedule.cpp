/*
 * Moves the schedule on one interval per delivered frame, or re-anchors it.
 */
#include "mirror/GrabSchedule.h"

void GrabSchedule::Delivered(Clock::time_point taken)
{
    if (!anchored || taken - next > interval) {
        next = taken + interval;
        anchored = true;
        return;
    }
    next += interval;
}
