// Desktop duplication on X11: MIT-SHM grabs from one segment allocated once, XDamage on the
// root to tell a new frame from a still screen, a RandR screen change as access lost.
#pragma once

#include "capture/CaptureSource.h"
#include "display/Rect.h"

#include <memory>

namespace kestro::platform {
struct GrabArea;
}

class DxgiDuplicationCapturer : public CaptureSource {
public:
    DxgiDuplicationCapturer();
    ~DxgiDuplicationCapturer() override;
    DxgiDuplicationCapturer(const DxgiDuplicationCapturer&) = delete;
    DxgiDuplicationCapturer& operator=(const DxgiDuplicationCapturer&) = delete;

    // Prepares for the rectangle (clipped to the screen). On failure every grab fails.
    void Init(const RECT& rect);
    // Producer-thread only. Waits up to 100 ms for a change inside the rectangle, then writes
    // the rectangle's picture into out (re-sized only when its size changes). Handed the buffer
    // of the last grab again, it rewrites only what changed: on a time-out nothing but the
    // cursor, so the buffer goes on holding the last picture without a copy.
    GrabResult Capture(GrabBuffer* out, const RECT& rect, bool cursor);
    // Capture without the copy: the picture is the grabber's own image, the cursor drawn into it
    // (and taken out again at the next call). A rectangle the image does not cover whole is
    // copied into fallback, which the view then shows.
    GrabResult CaptureView(GrabView* out, const RECT& rect, bool cursor, GrabBuffer* fallback);
    void Release() override;
    bool Ready() const;

    // The screen rectangle of the target; grabs are views with the cursor drawn.
    bool Init(const CaptureTarget& target) override;
    GrabResult Grab(GrabView* view, bool cursor) override;
    // A grab through the copy leaves the server 5 ms.
    std::chrono::milliseconds RestAfterGrab() const override;

private:
    struct State;
    GrabResult Refresh(const RECT& rect, kestro::platform::GrabArea* changed);
    std::unique_ptr<State> state;
    GrabBuffer fallback; // the view's picture when the rectangle is not whole on the image
    bool lastGrabCopied = false;
};
