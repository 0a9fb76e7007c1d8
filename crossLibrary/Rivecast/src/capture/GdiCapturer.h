// Plain grabs with XGetImage, of a screen rectangle or of one window.
#pragma once

#include "capture/CaptureSource.h"

#include <cstdint>
#include <memory>

class GdiCapturer : public CaptureSource {
public:
    GdiCapturer();
    ~GdiCapturer() override;
    GdiCapturer(const GdiCapturer&) = delete;
    GdiCapturer& operator=(const GdiCapturer&) = delete;

    bool InitForScreen(const RECT& rect);
    // window is an X window id; grabs then take rectangles in window coordinates.
    bool InitForWindow(uint32_t window, int width, int height);
    // Writes the rectangle (clipped to the screen or window) into out; byteCount gets the size.
    bool Grab(GrabBuffer* out, int* byteCount, const RECT& rect, bool cursor);
    // Drops the connection and every size, so a later init starts afresh; Release logs it.
    void Reset();
    void Release() override;

    bool Init(const CaptureTarget& target) override;
    // The target's rectangle; AccessLost when the window or screen changed size.
    GrabResult Grab(GrabView* view, bool cursor) override;
    std::chrono::milliseconds RestAfterGrab() const override;

private:
    struct State;
    GrabResult GrabInto(GrabBuffer* out, const RECT& rect, bool cursor);
    std::unique_ptr<State> state;
    int lastWidth = 0;
    int lastHeight = 0;
    // The window's rectangle as the first init after a release read it.
    RECT windowRect{};
    bool windowMode = false;
    RECT targetRect{};
    GrabBuffer picture;
};

// The wait after each grab, in ms: 10, plus 15 before 6.2 with composition on.
int GdiPaceMilliseconds(bool versionBelow62, bool composition);
