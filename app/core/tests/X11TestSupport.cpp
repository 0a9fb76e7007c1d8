/*
 * Finds, closes and counts windows by title and moves the pointer, straight through Xlib. Each
 * public function opens its own display connection, does its work, and closes it again, so no
 * state is kept between calls. Both title functions share one walk over the root's direct children
 * and differ in the visitor they pass.
 */
#include "X11TestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstring>

namespace kestro::test {

namespace {

// Calls `visit` for each mapped top-level window with this title.
template <typename Visit>
int ForEachMappedWindowTitled(Display* display, const char* title, Visit visit)
{
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    int found = 0;
    // XQueryTree may leave children null when the root has none, hence the check before XFree.
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            char* name = nullptr;
            // The attributes are read only after the call that fills them succeeded. XFetchName
            // allocates the name, so it is freed below for windows whose title differs as well.
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
                XFetchName(display, children[i], &name) && name && std::strcmp(name, title) == 0) {
                ++found;
                visit(children[i]);
            }
            if (name)
                XFree(name);
        }
        if (children)
            XFree(children);
    }
    return found;
}

} // namespace

int CloseWindowsTitled(const char* title)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return -1;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const int asked = ForEachMappedWindowTitled(display, title, [&](Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        // Format 32 selects data.l, whose items are longs even where a long has 64 bits.
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the message to the client that created the
        // window.
        XSendEvent(display, window, False, NoEventMask, &event);
    });
    XSync(display, False);
    XCloseDisplay(display);
    return asked;
}

int MappedWindowsTitled(const char* title)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return -1;
    const int found = ForEachMappedWindowTitled(display, title, [](Window) {});
    XCloseDisplay(display);
    return found;
}

bool MovePointer(int x, int y)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    // The motion is requested only once the server has confirmed XTest; otherwise ok stays false.
    const bool ok = XTestQueryExtension(display, &event, &error, &major, &minor) &&
                    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return ok;
}

} // namespace kestro::test
