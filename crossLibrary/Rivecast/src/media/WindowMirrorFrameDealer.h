// Dealer of MSStruct window-frame records.
#pragma once

#include "media/IAVDealerBase.h"
#include "media/MSStruct.h"

class WindowMirrorFrameDealer : public IAVDealerBase<MSStruct> {
public:
    // Takes up to two values, width then height; a longer list is refused.
    bool Configure(const DealerParameters& parameters) override;
    // A zeroed record without pixels.
    MSStruct* Create() override;
    // Frees the pixels (when set) and the record.
    bool Destroy(MSStruct** item) override;
    // Records carry their own size, so nothing is ever out of date.
    bool ParametersChanged(const DealerParameters& parameters) override;

    int Width() const { return width; }
    int Height() const { return height; }

private:
    int width = 0;
    int height = 0;
};
