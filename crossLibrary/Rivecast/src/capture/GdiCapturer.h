// Plain grabs with XGetImage, of a screen rectangle or of one window.
#pragma once

#include "capture/GrabBuffer.h"
#include "display/Rect.h"

#include <cstdint>
#include <memory>

class GdiCapturer {
public:
    GdiCapturer();
    ~GdiCapturer();
    GdiCapturer(const GdiCapturer&) = delete;
    GdiCapturer& operator=(const GdiCapturer&) = delete;

    // Forgets every handle and size without releasing.
    void Reset();
    bool InitForScreen(const RECT& rect);
    // window is an X window id; grabs then take rectangles in window coordinates.
    bool InitForWindow(uint32_t window, int width, int height);
    // Writes the rectangle (clipped to the screen or window) into out; byteCount gets the size.
    bool Grab(GrabBuffer* out, int* byteCount, const RECT& rect, bool cursor);
    void Release();

private:
    struct State;
    std::unique_ptr<State> state;
    int lastWidth = 0;
    int lastHeight = 0;
    uint32_t window = 0;
    RECT windowRect{};
    int windowWidth = 0;
    int windowHeight = 0;
    bool windowMode = false;
};

// The wait after each grab, in ms: 10, plus 15 before 6.2 with composition on.
int GdiPaceMilliseconds(bool versionBelow62, bool composition);
