/*
 * Asks the X server for the size of another client's window, turning an X error into false and
 * writing the outputs only on success.
 */
#include "x11/HostWindow.h"

namespace kestro::platform {

HostWindow::HostWindow(uint32_t window) : window_(window) {}

bool HostWindow::Size(int* width, int* height)
{
    Display* display = connection_.Get();
    if (!display || window_ == 0)
        return false;
    X11ErrorTrap trap(display);
    XWindowAttributes attributes {};
    Status ok = XGetWindowAttributes(display, window_, &attributes);
    if (trap.Check() != 0 || ok == 0)
        return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

} // namespace kestro::platform
