/*
 * Plays the system tray on an X display: the constructor creates a host window, takes the tray
 * selection for it and broadcasts that a tray has arrived, then starts the thread that runs Serve.
 * Serve owns the reading of m_display from then on and moves each icon that asks into the host
 * window, while the test reads m_ok and m_docked as atomics. Click uses a connection of its own,
 * and the destructor joins the thread before it closes the display.
 */
#include "TrayHost.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <poll.h>

namespace kestro::test {

TrayHost::TrayHost(int x, int y)
{
    // Has to come before the other Xlib calls, since the display is opened here and then used by
    // the serving thread.
    XInitThreads();
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return;
    const int screen = DefaultScreen(m_display);
    const Window root = RootWindow(m_display, screen);
    XSetWindowAttributes attributes{};
    // Keeps a window manager from placing or framing the window, so it stays at the given root
    // coordinates and a test can compute where to click: a host at (1200, 200) has its centre at
    // (1232, 232).
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(m_display, screen);
    m_window = XCreateWindow(m_display, root, x, y, 64, 64, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(m_display, m_window);
    char name[32];
    snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", screen);
    const Atom selection = XInternAtom(m_display, name, False);
    XSetSelectionOwner(m_display, selection, m_window, CurrentTime);
    // XSetSelectionOwner reports no result, so the owner is read back. If it is another window,
    // m_ok stays false and no thread starts.
    if (XGetSelectionOwner(m_display, selection) != m_window)
        return;
    // Tell the clients that a tray is here.
    XClientMessageEvent manager{};
    manager.type = ClientMessage;
    manager.window = root;
    manager.message_type = XInternAtom(m_display, "MANAGER", False);
    manager.format = 32;
    manager.data.l[0] = CurrentTime;
    manager.data.l[1] = static_cast<long>(selection);
    manager.data.l[2] = static_cast<long>(m_window);
    XSendEvent(m_display, root, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&manager));
    XFlush(m_display);
    m_ok = true;
    m_thread = std::thread([this] { Serve(); });
}

TrayHost::~TrayHost()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    // Closing the connection destroys the host window after the save set is rescued (an
    // XDestroyWindow first would destroy the docked icon with it).
    if (m_display)
        XCloseDisplay(m_display);
}

void TrayHost::Serve()
{
    const Atom opcode = XInternAtom(m_display, "_NET_SYSTEM_TRAY_OPCODE", False);
    constexpr long kRequestDock = 0;
    pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
    while (!m_stop) {
        // XPending comes before poll because Xlib may already hold events it has read from the
        // socket, which poll would not report. The 20 ms limit lets the loop notice m_stop.
        if (!XPending(m_display)) {
            poll(&fd, 1, 20);
            continue;
        }
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type != ClientMessage || event.xclient.message_type != opcode || event.xclient.data.l[1] != kRequestDock)
            continue;
        const Window icon = static_cast<Window>(event.xclient.data.l[2]);
        // As a tray does: when the host goes, the server gives the icon back to the root.
        XAddToSaveSet(m_display, icon);
        XReparentWindow(m_display, icon, m_window, 0, 0);
        XResizeWindow(m_display, icon, 64, 64);
        XMapRaised(m_display, icon);
        XFlush(m_display);
        // Published last, so a non-zero dockedIcon() means that the reparent and map requests have
        // been sent.
        m_docked = icon;
    }
}

bool TrayHost::Click(int x, int y, int button)
{
    // A separate connection, so that these calls do not mix with the ones Serve makes on
    // m_display.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int event, error, major, minor;
    const bool ok = XTestQueryExtension(display, &event, &error, &major, &minor);
    if (ok) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, static_cast<unsigned>(button), True, CurrentTime);
        XTestFakeButtonEvent(display, static_cast<unsigned>(button), False, 10);
        XFlush(display);
    }
    XCloseDisplay(display);
    return ok;
}

} // namespace kestro::test
