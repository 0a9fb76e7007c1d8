// What the capture loop asks of a grabber: prepare for a target, grab into one view, let go.
#pragma once

#include "capture/GrabBuffer.h"
#include "display/Rect.h"

#include <chrono>
#include <cstdint>

// window 0: the screen rectangle rect. Else an X window id, grabbed in its own coordinates
// over rect.
struct CaptureTarget {
    uint32_t window = 0;
    RECT rect{};
};

class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    // Reads the target's geometry once; false when the grabber cannot serve it.
    virtual bool Init(const CaptureTarget& target) = 0;
    // The picture stays valid until the next call. On NewFrame and TimedOut the view is set.
    virtual GrabResult Grab(GrabView* view, bool cursor) = 0;
    virtual void Release() = 0;
    // How long the pacing leaves the server alone after the last grab that delivered.
    virtual std::chrono::milliseconds RestAfterGrab() const { return std::chrono::milliseconds(0); }
};
