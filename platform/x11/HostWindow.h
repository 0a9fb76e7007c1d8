// A window of another client (the host's view) watched from a connection of our own, so that a
// window destroyed under us is an answer, never the end of the process.
#pragma once

#include "x11/X11Connection.h"

#include <cstdint>

namespace kestro::platform {

class HostWindow {
public:
    explicit HostWindow(uint32_t window);
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // The window's current size; false when there is no display or the window is gone.
    bool Size(int* width, int* height);

private:
    X11Connection connection_;
    uint32_t window_;
};

} // namespace kestro::platform
