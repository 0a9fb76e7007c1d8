/*
 * Fakes pointer motion and button presses through the XTest extension, on a connection the object
 * owns. The constructor asks for the extension once, and the input calls return early without it,
 * so available_ also vouches for a non-null display in them.
 */
#include "x11/XTestInput.h"

#include <X11/extensions/XTest.h>

namespace kestro::platform {

XTestInput::XTestInput()
{
    Display* display = connection_.Get();
    if (!display)
        return;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    available_ = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) != 0;
}

void XTestInput::ScreenSize(int* width, int* height) const
{
    Display* display = connection_.Get();
    *width = display ? DisplayWidth(display, DefaultScreen(display)) : 0;
    *height = display ? DisplayHeight(display, DefaultScreen(display)) : 0;
}

void XTestInput::MoveTo(int x, int y)
{
    if (!available_)
        return;
    Display* display = connection_.Get();
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    // Nothing here reads a reply, so without the flush the event could sit in Xlib's output
    // buffer.
    XFlush(display);
}

void XTestInput::Button(unsigned int button, bool down)
{
    if (!available_)
        return;
    Display* display = connection_.Get();
    XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
    XFlush(display);
}

} // namespace kestro::platform
