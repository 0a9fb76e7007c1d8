// Reverse control over a MouseInjector: one finger moves and clicks the left button (held
// still for more than 0.6 s it also right-clicks once), two fingers scroll.
//
// Threads: Apply runs on the touch back-control thread only; SetEnable on the thread that
// starts or stops a share. The clock is passed in so that the time rules can be tested.
#pragma once

#include "mouse/MouseAction.h"
#include "mouse/MouseInjector.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// The receiver's touch space.
constexpr int kTouchSpaceWidth = 1920;
constexpr int kTouchSpaceHeight = 1080;

struct MappedTouch {
    int absoluteX = 0, absoluteY = 0;     // pixels of the PC's screen
    int normalisedX = 0, normalisedY = 0; // 0..65536 across the primary monitor
};

// The pointer position of a touch at (x, y) of the touch space, clamped into it; false when
// the target or the primary monitor has no area.
bool MapTouch(const TouchTarget& target, int x, int y, MappedTouch* out);

class WindowsMouseAction : public MouseAction {
public:
    using Clock = std::function<int64_t()>; // milliseconds

    // The process-wide instance, over XTest.
    static WindowsMouseAction& Instance();

    explicit WindowsMouseAction(std::unique_ptr<MouseInjector> injector, Clock clock = {});

    void SetEnable(bool on) { enabled = on; }
    void Apply(const TouchTarget& target, int reserved, int count, const _KestroTouchEvent* events) override;

private:
    struct WheelState {
        int64_t time = 0;
        int x = 0, y = 0;
        int id = 0;
        int type = 0;
    };
    void ApplyTwoFingers(const _KestroTouchEvent* received);
    void ApplyOneFinger(const TouchTarget& target, const _KestroTouchEvent& event);

    std::unique_ptr<MouseInjector> injector;
    Clock now;
    std::unique_ptr<WheelState> wheel;
    int64_t pressTime = 0;
    int lastX = 0, lastY = 0;
    // A left press that has not been released nor turned into a right click yet.
    bool pressActive = false;
    // Off until a screen share switches it on.
    std::atomic<bool> enabled { false };
};
