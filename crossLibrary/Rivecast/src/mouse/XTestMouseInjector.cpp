/*
 * Turns normalised positions, button changes and wheel deltas into XTest events. Each event goes
 * through Input, which creates the XTest object on first use and yields null when it is
 * unavailable, and the event is then dropped. Positions are scaled to the primary monitor and
 * clamped to the screen. Wheel deltas become whole clicks, with the rest carried over separately
 * for each axis.
 */
#include "mouse/XTestMouseInjector.h"

#include "display/Monitors.h"
#include "x11/XTestInput.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr unsigned int kLeftButton = 1;
constexpr unsigned int kRightButton = 3;
// X reports scrolling as presses of buttons 4 to 7, so a wheel click is a press and a release.
constexpr unsigned int kWheelUp = 4, kWheelDown = 5, kWheelLeft = 6, kWheelRight = 7;
constexpr int kNotch = 120;

// Falls back to the whole screen when no monitor is marked primary.
kestro::platform::DisplayArea PrimaryArea()
{
    for (const kestro::platform::MonitorInfo& monitor : kestro::platform::ListMonitors())
        if (monitor.primary)
            return monitor.rect;
    return kestro::platform::ScreenSize();
}

} // namespace

// Pixel 100 of 1920 arrives as 3413; 3413 * 1920 / 65536 is 99.99, which rounds back to 100 where
// truncation would give 99.
int NormalisedToPixel(int normalised, int origin, int extent)
{
    // Rounded: the normalised value was truncated from a pixel on the way in.
    return origin + static_cast<int>((static_cast<int64_t>(normalised) * extent + 32768) >> 16);
}

// A remainder of 100 plus a delta of 50 gives 1 click and leaves 30; a total of -150 gives -1 and
// leaves -30. The remainder stays within -119 to 119.
int WheelClicks(int delta, int* remainder)
{
    const int64_t total = static_cast<int64_t>(*remainder) + delta;
    const int64_t clicks = total / kNotch; // toward zero: the rest keeps its sign
    *remainder = static_cast<int>(total - clicks * kNotch);
    return static_cast<int>(clicks);
}

// Defined here because destroying the unique_ptr needs the complete XTestInput, which the header
// only declares.
XTestMouseInjector::XTestMouseInjector() = default;
XTestMouseInjector::~XTestMouseInjector() = default;

// An unavailable object is kept, not made again; only Available is asked anew on each call.
kestro::platform::XTestInput* XTestMouseInjector::Input()
{
    if (!input)
        input = std::make_unique<kestro::platform::XTestInput>();
    return input->Available() ? input.get() : nullptr;
}

void XTestMouseInjector::MoveAbsolute(int normalisedX, int normalisedY)
{
    kestro::platform::XTestInput* x = Input();
    if (!x)
        return;
    const kestro::platform::DisplayArea primary = PrimaryArea();
    int screenWidth = 0, screenHeight = 0;
    x->ScreenSize(&screenWidth, &screenHeight);
    if (primary.width <= 0 || primary.height <= 0 || screenWidth <= 0 || screenHeight <= 0)
        return;
    // 65536 maps to one pixel past the monitor's edge, hence the clamp. The size check above also
    // ensures that its upper bound is not below 0.
    const int px = std::clamp(NormalisedToPixel(normalisedX, primary.x, primary.width), 0, screenWidth - 1);
    const int py = std::clamp(NormalisedToPixel(normalisedY, primary.y, primary.height), 0, screenHeight - 1);
    x->MoveTo(px, py);
}

void XTestMouseInjector::LeftButton(bool down)
{
    if (kestro::platform::XTestInput* x = Input())
        x->Button(kLeftButton, down);
}

void XTestMouseInjector::RightButton(bool down)
{
    if (kestro::platform::XTestInput* x = Input())
        x->Button(kRightButton, down);
}

void XTestMouseInjector::Click(unsigned int button, int count)
{
    kestro::platform::XTestInput* x = Input();
    for (int i = 0; x && i < count; ++i) {
        x->Button(button, true);
        x->Button(button, false);
    }
}

void XTestMouseInjector::Wheel(int delta)
{
    // With 0 clicks the button chosen below does not matter, as Click then sends nothing.
    const int clicks = WheelClicks(delta, &wheelRemainder);
    Click(clicks > 0 ? kWheelUp : kWheelDown, std::abs(clicks));
}

void XTestMouseInjector::HorizontalWheel(int delta)
{
    const int clicks = WheelClicks(delta, &horizontalRemainder);
    Click(clicks > 0 ? kWheelRight : kWheelLeft, std::abs(clicks));
}
