/*
 * Keeps one pixel format and size and allocates libavutil frames to match; frames made earlier
 * keep their own format after Configure, and ParametersChanged tells whether new values would
 * differ.
 */
#include "media/VideoAVFrameDealer.h"

namespace {
constexpr size_t kVideoParameterCount = 4;
}

bool VideoAVFrameDealer::Configure(const DealerParameters& parameters)
{
    if (parameters.size() < kVideoParameterCount)
        return false;
    pixelFormat = parameters[0];
    width = parameters[1];
    height = parameters[2];
    return true;
}

AVFrame* VideoAVFrameDealer::Create()
{
    if (pixelFormat < 0 || width <= 0 || height <= 0)
        return nullptr;
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    // These three must be set before av_frame_get_buffer, which works out the buffer size from
    // them.
    frame->format = pixelFormat;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 1) < 0) {
        av_frame_free(&frame);
        return nullptr;
    }
    return frame;
}

bool VideoAVFrameDealer::Destroy(AVFrame** item)
{
    if (!item || !*item)
        return false;
    av_frame_free(item);
    return true;
}

bool VideoAVFrameDealer::ParametersChanged(const DealerParameters& parameters)
{
    // A list that Configure would refuse counts as no change.
    if (parameters.size() < kVideoParameterCount)
        return false;
    return parameters[0] != pixelFormat || parameters[1] != width || parameters[2] != height;
}
