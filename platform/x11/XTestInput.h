// Pointer input through XTest on a connection of our own (the caller's thread only).
// Positions are root pixels; buttons are X buttons (1 left, 3 right, 4/5 wheel, 6/7 tilt).
#pragma once

#include "x11/X11Connection.h"

namespace kestro::platform {

class XTestInput {
public:
    XTestInput();
    XTestInput(const XTestInput&) = delete;
    XTestInput& operator=(const XTestInput&) = delete;

    // False without a display or without the XTest extension.
    bool Available() const { return available_; }
    // The root window's size; zero without a display.
    void ScreenSize(int* width, int* height) const;
    void MoveTo(int x, int y);
    void Button(unsigned int button, bool down);

private:
    X11Connection connection_;
    bool available_ = false;
};

} // namespace kestro::platform
