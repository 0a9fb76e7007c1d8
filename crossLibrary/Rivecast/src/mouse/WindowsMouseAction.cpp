/*
 * Turns packets of receiver touches into pointer moves, button changes and wheel deltas on a
 * MouseInjector. Apply filters the packets and picks a path by finger count: one finger goes
 * through MapTouch to a screen position and the press logic, two fingers are measured against the
 * last scroll step. Both paths share the wheel state, which a two-finger packet creates and a
 * finger-up on the one-finger path clears. The press and wheel fields have no lock, so calls to
 * Apply must not overlap.
 */
#include "mouse/WindowsMouseAction.h"

#include "EngineLog.h"
#include "mouse/XTestMouseInjector.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr int64_t kLongPressMs = 600;
constexpr int64_t kWheelStepMs = 30;

// A steady clock, so a change of the system time cannot stretch or cut a long press or a scroll
// step.
int64_t SteadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Scales the touch into the target rectangle, then expresses that pixel in 65536ths of the primary
// monitor. In mode 0 with left 1920, width 1280 and a primary width of 1920, x = 960 gives 640,
// absolute 2560 and normalised 87381: past 65536, so right of the primary. When it returns false,
// out may be partly written and must not be used.
bool MapTouch(const TouchTarget& target, int x, int y, MappedTouch* out)
{
    const int width = RectWidth(target.rect);
    const int height = RectHeight(target.rect);
    if (width <= 0 || height <= 0 || target.primaryWidth <= 0 || target.primaryHeight <= 0)
        return false;
    // The protocol hands on anything up to 65535.
    x = std::clamp(x, 0, kTouchSpaceWidth - 1);
    // Clamping to the last touch position keeps the scaled value at or below the rectangle's size
    // minus 1, since the division truncates.
    y = std::clamp(y, 0, kTouchSpaceHeight - 1);
    const int scaledX = static_cast<int>(static_cast<int64_t>(width) * x / kTouchSpaceWidth);
    const int scaledY = static_cast<int>(static_cast<int64_t>(height) * y / kTouchSpaceHeight);
    out->absoluteX = target.mode == 1 ? scaledX : target.rect.left + scaledX;
    out->absoluteY = target.mode == 1 ? scaledY : target.rect.top + scaledY;
    // 64 bits are needed: pixel 32768 times 65536 is already 2^31, too large for an int.
    const int64_t normalisedX = static_cast<int64_t>(out->absoluteX) * 65536 / target.primaryWidth;
    const int64_t normalisedY = static_cast<int64_t>(out->absoluteY) * 65536 / target.primaryHeight;
    // A target far off a tiny primary: no screen is there.
    constexpr int64_t kFarthest = int64_t { 65536 } * 256;
    // The limit of 2^24 also makes the narrowing to int below lossless.
    if (normalisedX < -kFarthest || normalisedX > kFarthest || normalisedY < -kFarthest || normalisedY > kFarthest)
        return false;
    out->normalisedX = static_cast<int>(normalisedX);
    out->normalisedY = static_cast<int>(normalisedY);
    return true;
}

WindowsMouseAction& WindowsMouseAction::Instance()
{
    // Never destroyed: the sessions' touch threads may still drive it while the process exits.
    static auto* instance = new WindowsMouseAction(std::make_unique<XTestMouseInjector>());
    return *instance;
}

// The clock falls back to SteadyMilliseconds because calling an empty std::function throws. Inside
// the initialisers, injector means the parameter, not the member.
WindowsMouseAction::WindowsMouseAction(std::unique_ptr<MouseInjector> injector, Clock clock)
    : injector(std::move(injector)), now(clock ? std::move(clock) : Clock(SteadyMilliseconds))
{
}

void WindowsMouseAction::Apply(const TouchTarget& target, int, int count, const _KestroTouchEvent* events)
{
    if (!enabled || !events || count < 1 || count >= 3)
        return;
    if (count == 2)
        ApplyTwoFingers(events);
    else
        ApplyOneFinger(target, events[0]);
}

void WindowsMouseAction::ApplyTwoFingers(const _KestroTouchEvent* received)
{
    // Positions outside the touch space are clamped into it, as for one finger.
    _KestroTouchEvent events[2] = { received[0], received[1] };
    for (_KestroTouchEvent& e : events) {
        e.x = std::clamp(e.x, 0, kTouchSpaceWidth - 1);
        e.y = std::clamp(e.y, 0, kTouchSpaceHeight - 1);
    }
    // The first two-finger packet only sets the starting point; there is no earlier position to
    // scroll from.
    if (!wheel) {
        wheel = std::make_unique<WheelState>();
        *wheel = { now(), events[0].x, events[0].y, events[0].id, events[0].type };
        return;
    }
    // The tracked finger is looked up by id, since its place in the packet may change. Measuring
    // against another finger would scroll by the distance between the two.
    const _KestroTouchEvent* found = nullptr;
    for (size_t i = 0; i < 2 && !found; ++i)
        if (events[i].id == wheel->id)
            found = &events[i];
    // The tracked finger is gone, so the next two-finger packet sets a new starting point.
    if (!found) {
        wheel.reset();
        return;
    }
    WriteLog("\nWheel loop:\n", 3);
    WriteLogFormat(3, "id:%d , (%d,%d),%d\n", found->id, found->x, found->y, found->type);
    const int64_t at = now();
    // Returning early leaves the stored position and time alone, so travel adds up: a finger at y
    // 500, then 510, 520 and 530 at 10 ms intervals gives a single Wheel(30).
    if (at - wheel->time < kWheelStepMs)
        return;
    // Raw receiver pixels, as the receiver's own scrolling speed.
    const int dy = found->y - wheel->y;
    // Old minus new, the reverse of dy: a finger moving left scrolls right, and one moving down
    // scrolls away from the user, so the content follows the finger.
    const int dx = wheel->x - found->x;
    // The next step tracks the packet's first finger, whichever was measured now. Id and position
    // come from the same entry, so the next difference compares one finger with itself.
    wheel->id = events[0].id;
    wheel->type = events[0].type;
    wheel->x = events[0].x;
    wheel->y = events[0].y;
    WriteLogFormat(3, "Spend Time:%lf, distance : %d\n", (at - wheel->time) / 1000.0, dy);
    injector->Wheel(dy);
    injector->HorizontalWheel(dx);
    wheel->time = at;
}

// Type 0 presses the left button and type 2 releases it; other types only move the pointer, though
// they can complete a long press.
void WindowsMouseAction::ApplyOneFinger(const TouchTarget& target, const _KestroTouchEvent& event)
{
    MappedTouch position;
    if (!MapTouch(target, event.x, event.y, &position))
        return;
    WriteLogFormat(3,
                   "[Mouse Touch] Primary : %d * %d\n[Mouse Touch] Screen : %d,%d,%d,%d\n"
                   "[Mouse Touch] Screen:%d. dx:%d,dy:%d\n",
                   target.primaryWidth, target.primaryHeight, target.rect.left, target.rect.top, target.rect.right,
                   target.rect.bottom, target.mode, position.normalisedX, position.normalisedY);
    if (event.type == 2)
        wheel.reset();
    WriteLogFormat(1, "[Mouse] Move : %d,%d.\n", position.absoluteX, position.absoluteY);
    // The move comes before the button change, so that the press or release lands where the finger
    // is.
    injector->MoveAbsolute(position.normalisedX, position.normalisedY);
    const int64_t at = now();
    if (event.type == 2) {
        WriteLogFormat(1, "[Mouse] Up : %d,%d.\n", position.absoluteX, position.absoluteY);
        injector->LeftButton(false);
        pressActive = false;
    } else if (event.type == 0) {
        WriteLogFormat(1, "[Mouse] Down : %d,%d.\n", position.absoluteX, position.absoluteY);
        injector->LeftButton(true);
        lastX = position.absoluteX;
        lastY = position.absoluteY;
        pressTime = at;
        pressActive = true;
    }
    // Tested only when a packet arrives, and only in the exact pixel of the press. Pressed at 1000
    // ms, a packet at 1600 does nothing and one at 1601 right-clicks. A finger-up has cleared
    // pressActive above, so lifting late does not right-click.
    if (pressActive && position.absoluteX == lastX && position.absoluteY == lastY && at - pressTime > kLongPressMs) {
        injector->RightButton(true);
        injector->RightButton(false);
        // Once per press; the left button stays down until the finger lifts.
        pressActive = false;
    }
}
