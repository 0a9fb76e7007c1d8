/*
 * Hands out frames from the process-wide GrabwinFrameQueue without copying: Grab takes one record,
 * owns it in frame and points the view at its pixels, so the view ends with the next Grab or
 * Release.
 */
#include "capture/GrabwinSource.h"

#include "media/GrabwinFrameQueue.h"

#include <utility>

namespace {
// How long one look at the queue waits, so that a stop is seen soon.
constexpr auto kGrabwinWait = std::chrono::milliseconds(200);
} // namespace

void GrabwinSource::FrameFree::operator()(MSStruct* record) const
{
    FreeGrabwinFrame(record);
}

GrabwinSource::GrabwinSource(std::function<bool()> keepWaiting) : keepWaiting(std::move(keepWaiting)) {}

GrabwinSource::~GrabwinSource() = default;

bool GrabwinSource::Init(const CaptureTarget&)
{
    return true;
}

GrabResult GrabwinSource::Grab(GrabView* view, bool)
{
    // The old record is freed only after Take returns, and also when Take brings nothing.
    frame.reset(GrabwinFrameQueue::Instance().Take(kGrabwinWait, keepWaiting));
    if (!frame) {
        *view = {};
        return GrabResult::TemporaryError;
    }
    *view = {frame->pixels, frame->width, frame->height, frame->width * 4};
    return GrabResult::NewFrame;
}

void GrabwinSource::Release()
{
    frame.reset();
    GrabwinFrameQueue::Instance().WakeAll();
}
