/*
 * Answers the pipeline's questions about windows by passing them to the platform layer, but turns
 * away ids 0 and 1 first, so a query about such an id answers false and a request to bring it
 * forward does nothing.
 */
#include "mirror/MirrorWindowQuery.h"

#include "display/DisplayMonitors.h"
#include "x11/Windows.h"

namespace platform = kestro::platform;

namespace {

// 1 names the extended screen, not a window.
bool IsWindowId(MirrorWindow window)
{
    return window != 0 && window != 1;
}

} // namespace

MirrorWindow DesktopWindow()
{
    return platform::RootWindowId();
}

bool GetWindowRectIfAny(MirrorWindow window, RECT* rect)
{
    platform::WindowRect r;
    // rect is written only on success, so the caller's rectangle keeps its old value when the
    // answer is false. A window at 100,50 of 640x480 gives right 740 and bottom 530.
    if (!rect || !IsWindowId(window) || !platform::ReadWindowRect(window, &r))
        return false;
    *rect = RECT{r.x, r.y, r.x + r.width, r.y + r.height};
    return true;
}

bool MirrorWindowExists(MirrorWindow window)
{
    return IsWindowId(window) && platform::WindowExists(window);
}

bool MirrorWindowMinimised(MirrorWindow window)
{
    return IsWindowId(window) && platform::WindowMinimised(window);
}

bool MirrorWindowVisible(MirrorWindow window)
{
    return IsWindowId(window) && platform::WindowViewable(window);
}

bool MirrorWindowHasParent(MirrorWindow window)
{
    return IsWindowId(window) && platform::WindowHasParent(window);
}

void BringMirrorWindowForward(MirrorWindow window)
{
    if (IsWindowId(window))
        platform::BringWindowForward(window);
}

bool PointerPosition(int* x, int* y)
{
    return platform::ReadPointerPosition(x, y);
}

int ScreenRectViaVirtualScreen(int which, RECT* rect)
{
    return ScreenRect(which, rect);
}
