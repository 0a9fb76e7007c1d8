/*
 * Makes and frees window-frame records on the C heap; calloc matters because Destroy also frees
 * pixels, which must be null in a record not yet filled.
 */
#include "media/WindowMirrorFrameDealer.h"

#include <cstdlib>

bool WindowMirrorFrameDealer::Configure(const DealerParameters& parameters)
{
    if (parameters.size() > 2)
        return false;
    // A missing value keeps the earlier one: {1280} changes only the width.
    if (parameters.size() > 0)
        width = parameters[0];
    if (parameters.size() > 1)
        height = parameters[1];
    return true;
}

MSStruct* WindowMirrorFrameDealer::Create()
{
    return static_cast<MSStruct*>(std::calloc(1, sizeof(MSStruct)));
}

bool WindowMirrorFrameDealer::Destroy(MSStruct** item)
{
    if (!item || !*item)
        return false;
    std::free((*item)->pixels);
    std::free(*item);
    *item = nullptr;
    return true;
}

bool WindowMirrorFrameDealer::ParametersChanged(const DealerParameters&)
{
    return false;
}
