/*
 * Keeps one window's off-screen pixmap named and copies it into a shared-memory image on demand.
 * Open sets up the redirect, the event selection and the damage object, then names the pixmap of a
 * mapped window. The caller then alternates Wait, which turns queued X events into change bits,
 * with Grab, which reads the pixmap. Wait only reports a resize: pixmap and image follow when the
 * caller calls Rebind, while a window mapped again is renamed inside Wait itself. Close undoes the
 * setup and leaves the object ready for another Open.
 */
#include "x11/WindowCapture.h"

#include "x11/X11Connection.h"

#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace kestro::platform {

CompositeWindowCapture::~CompositeWindowCapture()
{
    Close();
}

bool CompositeWindowCapture::Supported(Display* display)
{
    int event = 0, error = 0, major = 0, minor = 0;
    if (!display || !XCompositeQueryExtension(display, &event, &error))
        return false;
    if (!XCompositeQueryVersion(display, &major, &minor) || (major == 0 && minor < 2))
        return false;
    return XDamageQueryExtension(display, &event, &error) && XShmQueryExtension(display);
}

bool CompositeWindowCapture::Open(Display* display, WindowId window)
{
    Close();
    int damageError = 0;
    if (!display || window == 0 || !XDamageQueryExtension(display, &damageEvent_, &damageError))
        return false;
    display_ = display;
    window_ = window;
    XWindowAttributes attributes;
    {
        X11ErrorTrap trap(display);
        const Status ok = XGetWindowAttributes(display, window, &attributes);
        if (trap.Check() != 0 || !ok) {
            Close();
            return false;
        }
    }
    X11ErrorTrap trap(display);
    // Selected before the pixmap is named, so a resize, unmap or destroy from here on reaches Wait
    // as an event.
    XSelectInput(display, window, StructureNotifyMask);
    XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
    // NonEmpty sends one event when the damage goes from empty to non-empty, then stays silent
    // until Wait subtracts it.
    damage_ = XDamageCreate(display, window, XDamageReportNonEmpty);
    if (trap.Check() != 0) {
        // The window went away between the two requests.
        damage_ = 0;
        Close();
        return false;
    }
    redirected_ = true;
    // The image must match the window's own visual and depth, which can differ from the screen's,
    // as with a 32-bit window on a 24-bit screen.
    visual_ = attributes.visual;
    depth_ = attributes.depth;
    border_ = attributes.border_width;
    contentWidth_ = attributes.width;
    contentHeight_ = attributes.height;
    wantedWidth_ = attributes.width;
    wantedHeight_ = attributes.height;
    mapped_ = attributes.map_state != IsUnmapped;
    if (mapped_ && !NamePixmap()) {
        Close();
        return false;
    }
    return true;
}

void CompositeWindowCapture::Close()
{
    image_.Destroy();
    if (display_) {
        X11ErrorTrap trap(display_);
        FreePixmap();
        if (damage_)
            XDamageDestroy(display_, damage_);
        if (redirected_)
            XCompositeUnredirectWindow(display_, window_, CompositeRedirectAutomatic);
        XSelectInput(display_, window_, NoEventMask);
        trap.Check(); // a destroyed window fails each of these: that is fine
    }
    damage_ = 0;
    redirected_ = false;
    display_ = nullptr;
    window_ = 0;
    mapped_ = false;
    contentWidth_ = contentHeight_ = 0;
}

void CompositeWindowCapture::FreePixmap()
{
    if (pixmap_)
        XFreePixmap(display_, pixmap_);
    pixmap_ = 0;
    pixmapWidth_ = pixmapHeight_ = 0;
}

bool CompositeWindowCapture::NamePixmap()
{
    X11ErrorTrap trap(display_);
    FreePixmap();
    // The id is chosen on the client side and returned at once; whether the server accepted it
    // shows only in trap.Check after the round trip below.
    const Pixmap pixmap = XCompositeNameWindowPixmap(display_, window_);
    XWindowAttributes attributes;
    const Status ok = XGetWindowAttributes(display_, window_, &attributes);
    if (trap.Check() != 0 || !ok) {
        // No pixmap for an unmapped or destroyed window; a named one must still be freed.
        X11ErrorTrap cleanup(display_);
        XFreePixmap(display_, pixmap);
        cleanup.Check();
        return false;
    }
    pixmap_ = pixmap;
    border_ = attributes.border_width;
    pixmapWidth_ = attributes.width;
    pixmapHeight_ = attributes.height;
    contentWidth_ = attributes.width;
    contentHeight_ = attributes.height;
    // The image never exceeds the pixmap: wanted 800x600 on a 640x700 window gives 640x600. It is
    // allocated again only when that size changes.
    const int width = std::min(wantedWidth_, pixmapWidth_);
    const int height = std::min(wantedHeight_, pixmapHeight_);
    if (width != image_.Width() || height != image_.Height()) {
        if (!image_.Create(display_, width, height, visual_, depth_)) {
            FreePixmap();
            return false;
        }
    }
    return true;
}

// On a hidden window this returns false but keeps the wanted size, which NamePixmap uses at the
// next MapNotify.
bool CompositeWindowCapture::Rebind(int width, int height)
{
    if (!display_ || width <= 0 || height <= 0)
        return false;
    wantedWidth_ = width;
    wantedHeight_ = height;
    return mapped_ && NamePixmap();
}

const XImage* CompositeWindowCapture::Grab()
{
    if (!display_ || !pixmap_ || !image_.Image())
        return nullptr;
    // The named pixmap includes the window border, so with a border of 2 the content starts at (2,
    // 2).
    return image_.GrabFrom(pixmap_, border_, border_) ? image_.Image() : nullptr;
}

unsigned CompositeWindowCapture::Wait(int timeoutMs, int wakeFd)
{
    if (!display_)
        return kFailed;
    // A fixed deadline keeps unrelated events and interrupted polls from stretching the timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    unsigned seen = kNothing;
    for (;;) {
        // Drained before poll, because Xlib may already have read events from the socket into its
        // queue, where poll can't see them.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == damageEvent_ + XDamageNotify) {
                const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
                if (notify.damage == damage_)
                    seen |= kDamaged;
                continue;
            }
            if (event.xany.window != window_)
                continue;
            switch (event.type) {
            case ConfigureNotify:
                // Moves also send ConfigureNotify, so only a size that differs counts.
                if (event.xconfigure.width != contentWidth_ || event.xconfigure.height != contentHeight_) {
                    contentWidth_ = event.xconfigure.width;
                    contentHeight_ = event.xconfigure.height;
                    seen |= kResized;
                }
                break;
            case MapNotify:
                mapped_ = true;
                // A mapped window has a new pixmap: the old one keeps the old picture.
                if (NamePixmap())
                    seen |= kMapped;
                break;
            case UnmapNotify:
                mapped_ = false;
                seen |= kUnmapped;
                break;
            case DestroyNotify:
                seen |= kClosed;
                break;
            default:
                break;
            }
        }
        // Handled before the subtract, since the damage object went with the window.
        if (seen & kClosed) {
            // Nothing of the window is left to undo.
            redirected_ = false;
            damage_ = 0;
            pixmap_ = 0;
            return seen;
        }
        if (seen & kDamaged) {
            X11ErrorTrap trap(display_);
            // Clears all damage before the caller grabs, so anything drawn after this point raises
            // a new event for the next Wait.
            XDamageSubtract(display_, damage_, None, None);
            trap.Check();
        }
        if (seen != kNothing)
            return seen;
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // With timeoutMs 0 the queue is still drained once, but poll is never reached.
        if (remaining <= 0)
            return kNothing;
        XFlush(display_);
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = poll(fds, wakeFd >= 0 ? 2 : 1, static_cast<int>(remaining));
        if (ready < 0 && errno != EINTR)
            return kFailed;
        if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP)))
            return kFailed;
        // The descriptor is not read here, so it stays readable until the caller drains it.
        if (wakeFd >= 0 && ready > 0 && (fds[1].revents & POLLIN))
            return kWoken;
    }
}

} // namespace kestro::platform
