// Dealer of libavutil frames for the capture pipeline's pools.
#pragma once

#include "media/IAVDealerBase.h"

extern "C" {
#include <libavutil/frame.h>
}

class VideoAVFrameDealer : public IAVDealerBase<AVFrame> {
public:
    // Needs at least four values: pixel format (AVPixelFormat), width, height; the fourth is
    // not used (pass 0). A shorter list is refused and the earlier parameters stay.
    bool Configure(const DealerParameters& parameters) override;
    // A frame of the stored format and size with its buffer (alignment 1); null when the
    // parameters are unset or the buffer cannot be allocated.
    AVFrame* Create() override;
    bool Destroy(AVFrame** item) override;
    // Needs at least four values, as Configure.
    bool ParametersChanged(const DealerParameters& parameters) override;

    int PixelFormat() const { return pixelFormat; }
    int Width() const { return width; }
    int Height() const { return height; }

private:
    int pixelFormat = -1;
    int width = 0;
    int height = 0;
};
