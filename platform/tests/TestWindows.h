// Ordinary (managed) X windows for tests: titled, filled with one colour, with or without an
// icon, and the properties a window manager or desktop would set. Each call waits until the
// server has done it.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestro::test {

class TestWindows {
public:
    TestWindows();
    ~TestWindows();
    bool Ok() const { return display_ != nullptr; }
    Display* Get() const { return display_; }

    // A window filled with 0xRRGGBB and titled through _NET_WM_NAME (UTF-8) and WM_NAME; an
    // empty title sets neither. Mapped windows are on the screen when this returns.
    Window Create(int x, int y, int width, int height, uint32_t rgb, const std::string& utf8Title, bool map = true);
    // WM_NAME alone, as Latin-1 STRING (and _NET_WM_NAME removed).
    void SetLatin1Name(Window window, const std::string& latin1);
    void SetIcon(Window window, int width, int height, uint32_t argb);
    void SetCardinal(Window window, const char* property, unsigned long value);
    void SetAtomProperty(Window window, const char* property, const char* atom);
    void SetWmState(Window window, long state);
    void Map(Window window);
    void Unmap(Window window);
    void Destroy(Window window);
    void Raise(Window window);
    void Move(Window window, int x, int y);
    void Resize(Window window, int width, int height);
    void Fill(Window window, uint32_t rgb);

private:
    void WaitFor(Window window, int type);
    Display* display_ = nullptr;
    std::vector<Window> windows_;
};

// Runs a window manager (openbox) on the display for the object's life; Ok() is false when none
// is installed or it did not take over the screen.
class TestWindowManager {
public:
    TestWindowManager();
    ~TestWindowManager();
    bool Ok() const { return ok_; }

private:
    int pid_ = -1;
    bool ok_ = false;
};

} // namespace kestro::test
