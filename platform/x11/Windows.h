// Facts about the windows of the screen, over the shared connection: which top-level windows a
// user may share, their titles and icons, and the few states the capture pipeline reads.
// Every call survives a window that goes away between two requests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestro::platform {

// X window id; 0 is no window.
using WindowId = uint32_t;

struct ShareableWindow {
    WindowId window = 0;
    std::u16string title; // whole title, UTF-16
    std::string className; // WM_CLASS class part
    bool hasIcon = false;  // _NET_WM_ICON holds at least one picture
};

// Titled, visible (mapped or minimised) top-level windows, not the desktop and not on another
// virtual desktop, topmost first. With a window manager the list is its client list (stacking
// order when it keeps one); without one, the root's children (descending to the client that
// carries WM_STATE when there is one).
std::vector<ShareableWindow> ListShareableWindows();

// The title as _NET_WM_NAME (UTF-8), else WM_NAME; empty when neither is set.
std::u16string WindowTitle(WindowId window);
// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);
// Copies at most maxUnits units and a terminating zero into out (maxUnits + 1 units long),
// never ending inside a surrogate pair. Answers the units copied.
size_t CopyTitleUnits(const std::u16string& title, char16_t* out, size_t maxUnits);

// One picture of _NET_WM_ICON, as 0xAARRGGBB pixels: the largest not above maxSide, else the
// smallest. False when the window has none.
bool ReadWindowIcon(WindowId window, int maxSide, int* width, int* height, std::vector<uint32_t>* argb);
// The same choice over the property's values (width, height, then the pixels, for each picture
// in turn; another program wrote them, so every length is checked against count).
bool ParseIconProperty(const unsigned long* values, size_t count, int maxSide, int* width, int* height,
                       std::vector<uint32_t>* argb);

struct WindowRect {
    int x = 0; // root coordinates of the window's top-left corner
    int y = 0;
    int width = 0;
    int height = 0;
};

WindowId RootWindowId();
bool WindowExists(WindowId window);
bool ReadWindowRect(WindowId window, WindowRect* rect);
// Iconic WM_STATE or _NET_WM_STATE_HIDDEN.
bool WindowMinimised(WindowId window);
// Mapped with every ancestor.
bool WindowViewable(WindowId window);
// True for a window inside another window that is not a managed top-level client.
bool WindowHasParent(WindowId window);
// Maps, raises and activates the window; never waits for its owner.
void BringWindowForward(WindowId window);
bool ReadPointerPosition(int* x, int* y);
// True while a compositing manager owns _NET_WM_CM_S<screen>: only then does a translucent
// window show as such (without one the server shows its transparent pixels black).
bool CompositingManagerRunning();

} // namespace kestro::platform
