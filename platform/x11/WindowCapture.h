// Capture of one window through XComposite: the window is redirected off screen (automatic
// redirection, so it still shows), its pixmap is named and read into one MIT-SHM image, XDamage
// tells when its content changed and ConfigureNotify when its size did. The window is read
// whole even where other windows cover it.
//
// Threads: one owner at a time; the display must be opened after InitializeX11.
#pragma once

#include "x11/ScreenGrab.h"
#include "x11/Windows.h"

#include <X11/Xlib.h>

namespace kestro::platform {

class CompositeWindowCapture {
public:
    // What Wait saw, as bits: several may come together.
    enum Change : unsigned {
        kNothing = 0,
        kDamaged = 1,  // the content changed
        kResized = 2,  // the window has a new size (ContentWidth/ContentHeight)
        kMapped = 4,   // shown again: its pixmap was named anew at the image size
        kUnmapped = 8, // hidden: no new content until it is shown again
        kClosed = 16,  // destroyed: the capture is over
        kWoken = 32,   // the wake descriptor became readable
        kFailed = 64,  // the connection failed
    };

    CompositeWindowCapture() = default;
    ~CompositeWindowCapture();
    CompositeWindowCapture(const CompositeWindowCapture&) = delete;
    CompositeWindowCapture& operator=(const CompositeWindowCapture&) = delete;

    // Composite 0.2 or later (named pixmaps), XDamage and MIT-SHM are all there.
    static bool Supported(Display* display);

    // Redirects the window, watches it, and names its pixmap at its present size (later, when it
    // is mapped, for a window that is not). False when the window is gone or a step failed.
    bool Open(Display* display, WindowId window);
    void Close();

    // Waits up to timeoutMs for a change of the window or for wakeFd (when >= 0).
    unsigned Wait(int timeoutMs, int wakeFd);

    int ContentWidth() const { return contentWidth_; }
    int ContentHeight() const { return contentHeight_; }
    // Names the window's pixmap again and makes the image width x height, cut to the window.
    bool Rebind(int width, int height);
    int ImageWidth() const { return image_.Width(); }
    int ImageHeight() const { return image_.Height(); }
    // Reads the pixmap into the image; null while no pixmap is named or on an X error.
    const XImage* Grab();

private:
    bool NamePixmap();
    void FreePixmap();

    Display* display_ = nullptr;
    WindowId window_ = 0;
    bool redirected_ = false;
    Damage damage_ = 0;
    int damageEvent_ = 0;
    Pixmap pixmap_ = 0;
    int pixmapWidth_ = 0;
    int pixmapHeight_ = 0;
    int border_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    int contentWidth_ = 0;
    int contentHeight_ = 0;
    int wantedWidth_ = 0;
    int wantedHeight_ = 0;
    bool mapped_ = false;
    ShmImage image_;
};

} // namespace kestro::platform
