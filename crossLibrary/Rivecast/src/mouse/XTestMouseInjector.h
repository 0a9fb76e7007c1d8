// MouseInjector through XTest. The X connection is opened by the first call, on the calling
// thread (reverse control's touch thread), and used only there.
#pragma once

#include "mouse/MouseInjector.h"

#include <memory>

namespace kestro::platform {
class XTestInput;
struct DisplayArea;
}

// The root pixel of a normalised coordinate on a primary monitor at origin with this extent.
int NormalisedToPixel(int normalised, int origin, int extent);
// Whole notches of a wheel: adds delta to the carried remainder and returns the clicks to make
// (positive away from the user / right), leaving the rest in remainder.
int WheelClicks(int delta, int* remainder);

class XTestMouseInjector : public MouseInjector {
public:
    XTestMouseInjector();
    ~XTestMouseInjector() override;

    void MoveAbsolute(int normalisedX, int normalisedY) override;
    void LeftButton(bool down) override;
    void RightButton(bool down) override;
    void Wheel(int delta) override;
    void HorizontalWheel(int delta) override;

private:
    kestro::platform::XTestInput* Input();
    void Click(unsigned int button, int count);

    std::unique_ptr<kestro::platform::XTestInput> input;
    int wheelRemainder = 0;
    int horizontalRemainder = 0;
};
