// A small X client for tests: shows override-redirect windows filled with one colour and can
// stand one primary monitor in for the screen's own; and the reset of the screen's monitors
// that display tests start and end with.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace kestro::test {

class TestPainter {
public:
    TestPainter();
    ~TestPainter();
    bool Ok() const { return display_ != nullptr; }
    // A mapped window at (x, y) of the root, filled with 0xRRGGBB; drawn when this returns.
    Window Show(int x, int y, int width, int height, uint32_t rgb);
    void Fill(Window window, uint32_t rgb);
    void Move(Window window, int x, int y);
    void Resize(Window window, int width, int height);
    void Hide(Window window);
    void WarpPointer(int x, int y);
    // Replaces the monitor of the screen's output by one primary monitor of this size at (0, 0);
    // the destructor puts the screen's own back.
    bool SetPrimaryMonitor(int width, int height);
    void RestoreMonitors();
    Display* Get() const { return display_; }

private:
    void Paint(Window window, uint32_t rgb);
    Display* display_ = nullptr;
    std::vector<Window> windows_;
    bool monitorSet_ = false;
};

// Reads the BGRA pixel at (x, y) of a packed picture as 0xRRGGBB.
uint32_t PixelAt(const uint8_t* pixels, int bytesPerRow, int x, int y);

// Puts the screen back to its single automatic monitor.
void ResetMonitors();

} // namespace kestro::test
