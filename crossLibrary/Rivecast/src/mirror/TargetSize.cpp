/*
 * Picks encode sizes by comparing the long and short sides of a picture with fixed thresholds, so
 * portrait and landscape share one table. The first target comes from the wanted size limited to
 * the capture. A later one comes from the new window size, with each side capped by the first
 * target.
 */
#include "mirror/TargetSize.h"

#include <algorithm>
#include <utility>

FrameSize ClampWantedSize(FrameSize capture, FrameSize wanted)
{
    // A wanted width of 1920 on a 1366 wide capture becomes 1360; a side that fits is left as it
    // is.
    if (wanted.width > capture.width)
        wanted.width = CutToMultipleOf16(capture.width);
    if (wanted.height > capture.height)
        wanted.height = CutToMultipleOf16(capture.height);
    return wanted;
}

namespace {

// (long, short) of the target for the long and short sides of the wanted size.
std::pair<int, int> TargetForSides(int longSide, int shortSide)
{
    if (longSide >= 3840 && shortSide >= 2160)
        return {3840, 2160};
    if (longSide >= 3840 && shortSide >= 1441)
        return {2560, 1440};
    // A 2560x1440 picture stops here and, after the cut to 16, gives 1920x1072.
    if (longSide >= 2560 && shortSide >= 1072 && shortSide <= 1440)
        return {1920, 1080};
    if (longSide >= 2560 && shortSide >= 1441)
        return {2560, 1440};
    if (longSide >= 1920 && shortSide >= 1072)
        return {1920, 1080};
    return {1280, 720};
}

} // namespace

FrameSize ChooseTargetSize(FrameSize capture, FrameSize wanted)
{
    const FrameSize clamped = ClampWantedSize(capture, wanted);
    const bool portrait = capture.height > capture.width;
    const int longSide = portrait ? clamped.height : clamped.width;
    const int shortSide = portrait ? clamped.width : clamped.height;
    const auto [targetLong, targetShort] = TargetForSides(longSide, shortSide);
    if (portrait)
        return {CutToMultipleOf16(targetShort), CutToMultipleOf16(targetLong)};
    return {CutToMultipleOf16(targetLong), CutToMultipleOf16(targetShort)};
}

FrameSize ResizeTargetSize(FrameSize firstTarget, FrameSize newSize)
{
    const bool portrait = newSize.height > newSize.width;
    const int firstLong = std::max(firstTarget.width, firstTarget.height);
    const int firstShort = std::min(firstTarget.width, firstTarget.height);
    const int longSide = std::min(firstLong, portrait ? newSize.height : newSize.width);
    const int shortSide = std::min(firstShort, portrait ? newSize.width : newSize.height);
    // A first target of 1920x1072 and a new window of 1200x2000 give sides 1920 and 1072, which
    // keep this default; the swap then makes it 1072x1920.
    FrameSize target{1920, 1072};
    if (longSide >= 3840 && shortSide >= 2160)
        target = {3840, 2160};
    else if (longSide >= 2560 && shortSide >= 1441)
        target = {2560, 1440};
    else if (longSide < 1920 || shortSide < 1072)
        target = {1280, 720};
    if (portrait)
        std::swap(target.width, target.height);
    return target;
}
