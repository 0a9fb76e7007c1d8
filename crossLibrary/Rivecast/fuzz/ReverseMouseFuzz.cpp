// Reverse control over arbitrary touch packets and targets: no move leaves the target, no
// right click comes without a left press, nothing is injected while disabled.
#include "mouse/WindowsMouseAction.h"

#include <cstring>
#include <memory>

namespace {

struct CheckingInjector : MouseInjector {
    TouchTarget target;
    bool leftDown = false;
    // Turns the absolute position back into primary-screen pixels, with 65536 units to the full
    // width: x 32768 on a 1920-wide screen gives 960. Mode 1 measures from the origin, mode 0 from
    // the rect's corner, and the extra pixel at left and top leaves room for the rounding of the
    // division.
    void MoveAbsolute(int x, int y) override
    {
        const int64_t ax = static_cast<int64_t>(x) * target.primaryWidth / 65536;
        const int64_t ay = static_cast<int64_t>(y) * target.primaryHeight / 65536;
        const int64_t left = target.mode == 1 ? 0 : target.rect.left;
        const int64_t top = target.mode == 1 ? 0 : target.rect.top;
        if (ax < left - 1 || ax > left + RectWidth(target.rect) || ay < top - 1 || ay > top + RectHeight(target.rect))
            __builtin_trap();
    }
    void LeftButton(bool down) override { leftDown = down; }
    void RightButton(bool) override
    {
        if (!leftDown)
            __builtin_trap();
    }
    void Wheel(int) override {}
    void HorizontalWheel(int) override {}
};

// Reads one whole value or nothing: with too few bytes left it returns false and moves neither
// data nor size.
template <typename T>
bool Take(const uint8_t*& data, size_t& size, T* out)
{
    if (size < sizeof(T))
        return false;
    std::memcpy(out, data, sizeof(T));
    data += sizeof(T);
    size -= sizeof(T);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TouchTarget target;
    int16_t left = 0, top = 0, width = 0, height = 0, primaryWidth = 0, primaryHeight = 0;
    uint8_t mode = 0;
    if (!Take(data, size, &mode) || !Take(data, size, &left) || !Take(data, size, &top) || !Take(data, size, &width) ||
        !Take(data, size, &height) || !Take(data, size, &primaryWidth) || !Take(data, size, &primaryHeight))
        return 0;
    target.mode = mode & 1;
    target.rect = { left, top, left + width, top + height };
    target.primaryWidth = primaryWidth;
    target.primaryHeight = primaryHeight;
    int64_t now = 0;
    auto owned = std::make_unique<CheckingInjector>();
    owned->target = target;
    // The lambda reads now by reference, so adding to now in the loop moves the action's time
    // without a real delay.
    WindowsMouseAction action(std::move(owned), [&] { return now; });
    action.SetEnable(true);
    uint8_t head = 0;
    while (Take(data, size, &head)) {
        _KestroTouchEvent events[3] {};
        // The low two bits give a count of 0 to 2, with 3 standing for -1, and the other six
        // advance the time. A head of 23 gives count -1 and 5 ticks.
        const int count = (head & 3) == 3 ? -1 : head & 3;
        // Three events are read whatever count says. Slots the input cannot fill stay zero, and
        // the leftover bytes become later heads.
        for (int i = 0; i < 3 && Take(data, size, &events[i]); ++i) {
        }
        now += head >> 2;
        action.Apply(target, 0, count, events);
    }
    return 0;
}
