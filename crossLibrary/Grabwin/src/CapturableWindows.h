// The window list: every top-level window a user may capture, by the rules of the engine's
// share list (one implementation, in platform/x11/Windows.h).
#pragma once

#include "Grabwin.h"

#include <string>
#include <vector>

struct CapturableWindow {
    GrabwinWindow window;
    std::u16string title;
    std::string className;
    bool hasIcon;
};

// Rebuilds the process-wide list and answers one record per window.
std::vector<WindowInfo> RunningWindowsInfo();
