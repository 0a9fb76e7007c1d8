// Window frames that Grabwin (XComposite) sent, taken from the frame queue one per grab.
#pragma once

#include "capture/CaptureSource.h"

#include <functional>
#include <memory>

struct MSStruct;

class GrabwinSource : public CaptureSource {
public:
    // A grab waits for a frame while keepWaiting answers true.
    explicit GrabwinSource(std::function<bool()> keepWaiting);
    ~GrabwinSource() override;

    // Grabwin captures the window already: nothing to prepare.
    bool Init(const CaptureTarget& target) override;
    // TemporaryError when no frame came within the wait.
    GrabResult Grab(GrabView* view, bool cursor) override;
    // Frees the last frame and wakes whoever waits on the queue.
    void Release() override;

private:
    struct FrameFree {
        void operator()(MSStruct* record) const;
    };
    std::function<bool()> keepWaiting;
    std::unique_ptr<MSStruct, FrameFree> frame;
};
