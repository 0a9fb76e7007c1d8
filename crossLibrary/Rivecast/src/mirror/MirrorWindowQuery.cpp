#include "mirror/MirrorWindowQuery.h"

#include "display/DisplayMonitors.h"
#include "x11/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <mutex>

namespace {

using kestro::platform::X11Connection;
using kestro::platform::X11ErrorTrap;

// One connection for these queries, opened on first use; the lock keeps each query whole.
std::mutex queryLock;

Display* QueryDisplay()
{
    static X11Connection connection;
    return connection.Get();
}

bool ReadAttributes(Display* display, MirrorWindow window, XWindowAttributes* attributes)
{
    if (!display || window == 0 || window == 1)
        return false;
    X11ErrorTrap trap(display);
    const Status ok = XGetWindowAttributes(display, window, attributes);
    return trap.Check() == 0 && ok != 0;
}

bool HasAtomInList(Display* display, MirrorWindow window, const char* listName, const char* atomName)
{
    const Atom list = XInternAtom(display, listName, True);
    const Atom wanted = XInternAtom(display, atomName, True);
    if (list == None || wanted == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    X11ErrorTrap trap(display);
    const int result = XGetWindowProperty(display, window, list, 0, 64, False, XA_ATOM, &type, &format, &count,
                                          &after, &data);
    bool found = false;
    if (trap.Check() == 0 && result == Success && data && format == 32) {
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            found = found || atoms[i] == wanted;
    }
    if (data)
        XFree(data);
    return found;
}

long WmState(Display* display, MirrorWindow window)
{
    const Atom wmState = XInternAtom(display, "WM_STATE", True);
    if (wmState == None)
        return -1;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    X11ErrorTrap trap(display);
    const int result = XGetWindowProperty(display, window, wmState, 0, 2, False, wmState, &type, &format, &count,
                                          &after, &data);
    long state = -1;
    if (trap.Check() == 0 && result == Success && data && format == 32 && count >= 1)
        state = static_cast<long>(reinterpret_cast<const unsigned long*>(data)[0]);
    if (data)
        XFree(data);
    return state;
}

} // namespace

MirrorWindow DesktopWindow()
{
    std::lock_guard lock(queryLock);
    Display* display = QueryDisplay();
    return display ? static_cast<MirrorWindow>(DefaultRootWindow(display)) : 0;
}

bool GetWindowRectIfAny(MirrorWindow window, RECT* rect)
{
    std::lock_guard lock(queryLock);
    Display* display = QueryDisplay();
    XWindowAttributes attributes;
    if (!rect || !ReadAttributes(display, window, &attributes))
        return false;
    int x = 0, y = 0;
    Window child = 0;
    X11ErrorTrap trap(display);
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child);
    if (trap.Check() != 0)
        return false;
    *rect = RECT{x, y, x + attributes.width, y + attributes.height};
    return true;
}

bool MirrorWindowExists(MirrorWindow window)
{
    std::lock_guard lock(queryLock);
    XWindowAttributes attributes;
    return ReadAttributes(QueryDisplay(), window, &attributes);
}

bool MirrorWindowMinimised(MirrorWindow window)
{
    std::lock_guard lock(queryLock);
    Display* display = QueryDisplay();
    if (!display || window == 0 || window == 1)
        return false;
    return WmState(display, window) == IconicState
        || HasAtomInList(display, window, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN");
}

bool MirrorWindowVisible(MirrorWindow window)
{
    std::lock_guard lock(queryLock);
    XWindowAttributes attributes;
    return ReadAttributes(QueryDisplay(), window, &attributes) && attributes.map_state == IsViewable;
}

bool MirrorWindowHasParent(MirrorWindow window)
{
    std::lock_guard lock(queryLock);
    Display* display = QueryDisplay();
    if (!display || window == 0 || window == 1)
        return false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    X11ErrorTrap trap(display);
    const Status ok = XQueryTree(display, window, &root, &parent, &children, &count);
    if (children)
        XFree(children);
    if (trap.Check() != 0 || !ok)
        return false;
    // Under a reparenting window manager a top-level client sits in a frame but carries WM_STATE.
    return parent != root && WmState(display, window) < 0;
}

void BringMirrorWindowForward(MirrorWindow window)
{
    std::lock_guard lock(queryLock);
    Display* display = QueryDisplay();
    if (!display || window == 0 || window == 1)
        return;
    X11ErrorTrap trap(display);
    XMapRaised(display, window);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = active;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // from an application
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    trap.Check();
}

bool PointerPosition(int* x, int* y)
{
    std::lock_guard lock(queryLock);
    Display* display = QueryDisplay();
    if (!display)
        return false;
    Window root = 0, child = 0;
    int windowX = 0, windowY = 0;
    unsigned int mask = 0;
    return XQueryPointer(display, DefaultRootWindow(display), &root, &child, x, y, &windowX, &windowY, &mask) != 0;
}

int ScreenRectViaVirtualScreen(int which, RECT* rect)
{
    return ScreenRect(which, rect);
}
