/*
 * Drives the X server as a separate client, so that tests have known pixels and a known primary
 * monitor to look at. One connection, opened in the constructor, serves the whole object; check
 * Ok() before any other call, as they use it unchecked. Changes end in XSync, so other connections
 * see them once a call returns. Windows and the test monitor are remembered and taken away by the
 * destructor.
 */
#include "TestPainter.h"

#include "x11/X11Connection.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace kestro::test {

TestPainter::TestPainter()
{
    XInitThreads();
    display_ = XOpenDisplay(nullptr);
}

TestPainter::~TestPainter()
{
    if (!display_)
        return;
    // Needs the connection still open, so it comes before XCloseDisplay.
    RestoreMonitors();
    for (Window window : windows_)
        XDestroyWindow(display_, window);
    XCloseDisplay(display_);
}

Window TestPainter::Show(int x, int y, int width, int height, uint32_t rgb)
{
    XSetWindowAttributes attributes {};
    // Keeps a window manager from moving or framing the window, so it stays at (x, y).
    attributes.override_redirect = True;
    attributes.background_pixel = rgb;
    const Window window = XCreateWindow(display_, DefaultRootWindow(display_), x, y, width, height, 0,
                                        CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect | CWBackPixel, &attributes);
    // Must come before mapping, or the Expose event waited for below could be missed. That wait
    // has no time limit, so the window must lie at least partly on the screen.
    XSelectInput(display_, window, ExposureMask);
    XMapRaised(display_, window);
    windows_.push_back(window);
    // Wait until it is on the screen, then paint it ourselves.
    XEvent event;
    XWindowEvent(display_, window, ExposureMask, &event);
    Paint(window, rgb);
    return window;
}

void TestPainter::Paint(Window window, uint32_t rgb)
{
    XWindowAttributes attributes;
    // Asks the server for the size, so a window is filled whole after Resize too.
    XGetWindowAttributes(display_, window, &attributes);
    GC gc = XCreateGC(display_, window, 0, nullptr);
    XSetForeground(display_, gc, rgb);
    XFillRectangle(display_, window, gc, 0, 0, attributes.width, attributes.height);
    XFreeGC(display_, gc);
    XSync(display_, False);
}

void TestPainter::Fill(Window window, uint32_t rgb)
{
    // The background covers parts exposed later; Paint changes what is visible now.
    XSetWindowBackground(display_, window, rgb);
    Paint(window, rgb);
}

void TestPainter::Move(Window window, int x, int y)
{
    XMoveWindow(display_, window, x, y);
    XSync(display_, False);
}

void TestPainter::Resize(Window window, int width, int height)
{
    XResizeWindow(display_, window, width, height);
    XSync(display_, False);
}

void TestPainter::Hide(Window window)
{
    XUnmapWindow(display_, window);
    XSync(display_, False);
}

void TestPainter::WarpPointer(int x, int y)
{
    XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
    XSync(display_, False);
}

namespace {
const char kTestMonitor[] = "KESTRO-TEST";
}

bool TestPainter::SetPrimaryMonitor(int width, int height)
{
    // The server keeps an output in one monitor only: drop ours before setting it again.
    RestoreMonitors();
    const Window root = DefaultRootWindow(display_);
    XRRScreenResources* resources = XRRGetScreenResources(display_, root);
    if (!resources)
        return false;
    if (resources->noutput < 1) {
        XRRFreeScreenResources(resources);
        return false;
    }
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display_, 1);
    monitor->name = XInternAtom(display_, kTestMonitor, False);
    monitor->primary = True;
    monitor->automatic = False;
    monitor->x = 0;
    monitor->y = 0;
    monitor->width = width;
    monitor->height = height;
    // 1920 pixels give 1920 * 254 / 960 = 508 mm; 1080 give 285, as the division drops the
    // fraction.
    monitor->mwidth = width * 254 / 960; // 96 dpi
    monitor->mheight = height * 254 / 960;
    // Claiming the output makes this monitor take the place of the server's automatic one.
    monitor->outputs[0] = resources->outputs[0];
    XRRSetMonitor(display_, root, monitor);
    XFree(monitor);
    XRRFreeScreenResources(resources);
    XSync(display_, False);
    monitorSet_ = true;
    return true;
}

void TestPainter::RestoreMonitors()
{
    if (!monitorSet_)
        return;
    XRRDeleteMonitor(display_, DefaultRootWindow(display_), XInternAtom(display_, kTestMonitor, False));
    XSync(display_, False);
    monitorSet_ = false;
}

uint32_t PixelAt(const uint8_t* pixels, int bytesPerRow, int x, int y)
{
    // Bytes lie in the order blue, green, red, alpha, so 0x123456 is stored as 56 34 12 and alpha
    // is left out. With 256 bytes per row, pixel (10, 10) starts at 2560 + 40 = 2600.
    const uint8_t* p = pixels + static_cast<size_t>(y) * bytesPerRow + static_cast<size_t>(x) * 4;
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

void ResetMonitors()
{
    platform::X11Connection connection;
    Display* d = connection.Get();
    int count = 0;
    // False asks for inactive monitors too, so those are not left behind.
    XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), False, &count);
    for (int i = 0; i < count; ++i)
        XRRDeleteMonitor(d, DefaultRootWindow(d), monitors[i].name);
    // The names used in the loop live in this array, so it is freed afterwards.
    XRRFreeMonitors(monitors);
    XSync(d, False);
}

} // namespace kestro::test
