// Reverse control: touches made on the receiver's screen drive the PC's pointer.
#pragma once

#include "KestroClient-sdk.h"
#include "display/Rect.h"

#include <cstdint>

// Where one packet of touches lands.
struct TouchTarget {
    // 1: positions from the screen's origin; 0: offset by the rectangle's left and top.
    uint8_t mode = 1;
    int primaryWidth = 0;
    int primaryHeight = 0;
    RECT rect {};
};

class MouseAction {
public:
    virtual ~MouseAction() = default;
    // reserved is always 0.
    virtual void Apply(const TouchTarget& target, int reserved, int count, const _KestroTouchEvent* events) = 0;
};
