// Monitors of the X screen through XRandR 1.5.
#pragma once

#include <string>
#include <vector>

namespace kestro::platform {

struct DisplayArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
inline bool operator==(const DisplayArea& a, const DisplayArea& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

struct MonitorInfo {
    std::string name;
    DisplayArea rect;
    int widthMm = 0;
    int heightMm = 0;
    // Exactly one monitor is primary: the flagged one, else the one at (0, 0), else the first.
    bool primary = false;
};

// The active monitors; empty without a display.
std::vector<MonitorInfo> ListMonitors();
// The whole screen (the root window's size); zero without a display.
DisplayArea ScreenSize();

// Adds (or replaces) a monitor without outputs, and removes one by name.
bool SetMonitor(const std::string& name, const DisplayArea& rect, int widthMm, int heightMm);
bool DeleteMonitor(const std::string& name);

} // namespace kestro::platform
