// Pointer input of the PC, in the terms reverse control uses: an absolute position normalised
// to 0..65536 across the primary monitor (further for monitors right of or below it), the left
// and right buttons, and wheel deltas (120 to a notch; positive is away from the user and right).
#pragma once

class MouseInjector {
public:
    virtual ~MouseInjector() = default;
    virtual void MoveAbsolute(int normalisedX, int normalisedY) = 0;
    virtual void LeftButton(bool down) = 0;
    virtual void RightButton(bool down) = 0;
    virtual void Wheel(int delta) = 0;
    virtual void HorizontalWheel(int delta) = 0;
};
