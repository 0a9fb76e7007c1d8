#include "display/Monitors.h"

#include "x11/X11Connection.h"

#include <X11/extensions/Xrandr.h>

namespace kestro::platform {

namespace {

// Version 1.4 fails and 1.5 or 2.0 passes; the monitor requests need at least 1.5.
bool HasMonitors(Display* display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XRRQueryExtension(display, &eventBase, &errorBase) &&
           XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
}

} // namespace

std::vector<MonitorInfo> ListMonitors()
{
    std::vector<MonitorInfo> result;
    SharedX11Display connection;
    Display* display = connection.Get();
    if (!display)
        return result;
    if (!HasMonitors(display)) {
        // Without RandR 1.5 the whole screen is the one monitor.
        const DisplayArea screen = ScreenSize();
        if (screen.width > 0)
            result.push_back({"screen", screen, 0, 0, true});
        return result;
    }
    int count = 0;
    X11ErrorTrap trap(display);
    // True asks for active monitors only. On failure the pointer is null and the list comes out
    // empty.
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    trap.Check();
    for (int i = 0; monitors && i < count; ++i) {
        MonitorInfo info;
        // A monitor whose name cannot be fetched is still listed, with an empty name.
        if (char* name = XGetAtomName(display, monitors[i].name)) {
            info.name = name;
            XFree(name);
        }
        info.rect = {monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
        info.widthMm = monitors[i].mwidth;
        info.heightMm = monitors[i].mheight;
        info.primary = monitors[i].primary != 0;
        result.push_back(info);
    }
    if (monitors)
        XRRFreeMonitors(monitors);

    // Each pass runs only if the one before found nothing. With unflagged monitors at 1920,0 and
    // 0,0, the second one becomes primary.
    int primary = -1;
    for (size_t i = 0; i < result.size() && primary < 0; ++i)
        if (result[i].primary)
            primary = static_cast<int>(i);
    for (size_t i = 0; i < result.size() && primary < 0; ++i)
        if (result[i].rect.x == 0 && result[i].rect.y == 0)
            primary = static_cast<int>(i);
    if (primary < 0 && !result.empty())
        primary = 0;
    // Rewrites every flag, so if the server flagged two monitors only the first stays primary.
    for (size_t i = 0; i < result.size(); ++i)
        result[i].primary = static_cast<int>(i) == primary;
    return result;
}

DisplayArea ScreenSize()
{
    SharedX11Display connection;
    Display* display = connection.Get();
    if (!display)
        return {};
    // Asked of the server: Xlib's cached size is stale after a resize this connection never saw.
    Window root;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, DefaultRootWindow(display), &root, &x, &y, &width, &height, &border, &depth))
        return {};
    return {0, 0, static_cast<int>(width), static_cast<int>(height)};
}

bool SetMonitor(const std::string& name, const DisplayArea& rect, int widthMm, int heightMm)
{
    SharedX11Display connection;
    Display* display = connection.Get();
    if (!display || !HasMonitors(display) || rect.width <= 0 || rect.height <= 0)
        return false;
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 0);
    if (!monitor)
        return false;
    monitor->name = XInternAtom(display, name.c_str(), False);
    monitor->x = rect.x;
    monitor->y = rect.y;
    monitor->width = rect.width;
    monitor->height = rect.height;
    monitor->mwidth = widthMm;
    monitor->mheight = heightMm;
    // Not primary, so adding it does not claim that role; not automatic, as it is defined by a
    // client and not derived from an output.
    monitor->primary = False;
    monitor->automatic = False;
    {
        // The server does not replace a monitor of the same name in place.
        X11ErrorTrap gone(display);
        // Deleting an unknown name raises an X error. This separate trap absorbs it, so a
        // first-time add is not reported as failed.
        XRRDeleteMonitor(display, DefaultRootWindow(display), monitor->name);
        gone.Check();
    }
    X11ErrorTrap trap(display);
    XRRSetMonitor(display, DefaultRootWindow(display), monitor);
    // XRRSetMonitor returns nothing, so the trapped error is the only sign of a refusal.
    const bool ok = trap.Check() == 0;
    XRRFreeMonitors(monitor);
    return ok;
}

bool DeleteMonitor(const std::string& name)
{
    SharedX11Display connection;
    Display* display = connection.Get();
    if (!display || !HasMonitors(display))
        return false;
    X11ErrorTrap trap(display);
    // An unknown name still gets an atom, but the server rejects the deletion and the result is
    // false.
    XRRDeleteMonitor(display, DefaultRootWindow(display), XInternAtom(display, name.c_str(), False));
    return trap.Check() == 0;
}

} // namespace kestro::platform
