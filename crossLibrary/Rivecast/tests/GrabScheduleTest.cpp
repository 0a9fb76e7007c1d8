// The capture loop's grab schedule on a clock the test moves: slots one interval apart however
// late each wake-up is, a new start after a frame taken more than an interval late, and no
// painted frame left ungrabbed by a grabber that wakes a little late every time.
#include "mirror/GrabSchedule.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Clock = GrabSchedule::Clock;
using std::chrono::microseconds;
constexpr microseconds kInterval(33333);
const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(1);

} // namespace

TEST(GrabScheduleTest, TheFirstFrameAnchorsAndLateWakeUpsDoNotAddUp)
{
    GrabSchedule schedule(kInterval);
    EXPECT_EQ(schedule.Next(), Clock::time_point{}) << "before any frame the grab starts at once";
    schedule.Delivered(kStart);
    for (int k = 1; k <= 1000; ++k) {
        ASSERT_EQ(schedule.Next(), kStart + k * kInterval) << k;
        // Each grab starts 0.3 ms late and takes 1.5 ms.
        schedule.Delivered(schedule.Next() + microseconds(1800));
    }
}

TEST(GrabScheduleTest, AFrameTakenMoreThanAnIntervalLateStartsTheScheduleAgain)
{
    struct Case {
        const char* name;
        microseconds late; // how long after its slot the frame was taken
        microseconds next; // the next slot, from the slot just used
    };
    const Case cases[] = {
        {"on time", microseconds(0), kInterval},
        {"a little late: the slot stays", microseconds(12000), kInterval},
        {"just under an interval: the slot stays (the next grab starts at once)", kInterval, kInterval},
        {"over an interval (a stall): anew from the frame", kInterval + microseconds(1), 2 * kInterval + microseconds(1)},
        {"after an idle screen: anew from the change", microseconds(2000000), microseconds(2000000) + kInterval},
    };
    for (const Case& c : cases) {
        GrabSchedule schedule(kInterval);
        schedule.Delivered(kStart);
        const Clock::time_point slot = schedule.Next();
        schedule.Delivered(slot + c.late);
        EXPECT_EQ(schedule.Next() - slot, c.next) << c.name;
    }
}

// A painter shows a frame every interval with a little jitter; the grabber wakes at its slot
// up to 0.5 ms late, takes the newest frame on the screen or, when none is new, waits for the
// next one. Every painted frame is taken, one per slot.
TEST(GrabScheduleTest, AGrabberWakingLateEveryTimeTakesEveryPaintedFrame)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> jitter(-2000, 2000), lateness(0, 500);
    constexpr int kFrames = 20000;
    std::vector<Clock::time_point> painted;
    for (int n = 0; n < kFrames; ++n)
        painted.push_back(kStart + microseconds(5000) + n * kInterval + microseconds(jitter(random)));
    GrabSchedule schedule(kInterval);
    int newest = -1, missed = 0, repeats = 0;
    for (;;) {
        Clock::time_point wake = std::max(schedule.Next(), kStart) + microseconds(lateness(random));
        int shown = newest;
        while (shown + 1 < kFrames && painted[shown + 1] <= wake)
            ++shown;
        if (shown == newest) {
            if (shown + 1 >= kFrames)
                break;
            wake = painted[++shown]; // the grab waits for the change
        }
        missed += shown - newest - 1;
        repeats += shown == newest;
        newest = shown;
        schedule.Delivered(wake + microseconds(1500));
    }
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(repeats, 0);
}
