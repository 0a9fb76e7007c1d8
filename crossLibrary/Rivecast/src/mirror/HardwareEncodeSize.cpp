/*
 * Caps a wanted share size to the screen, moves in-between sizes to a standard one, and looks up a
 * bit rate by size class.
 */
#include "mirror/HardwareEncodeSize.h"

#include <algorithm>

namespace {

// Class 0 (A) is the largest.
int SizeClass(int value, const int (&limits)[5])
{
    for (int i = 0; i < 5; ++i)
        if (value >= limits[i])
            return i;
    return 5;
}

} // namespace

FrameSize HardwareEncodeSize(FrameSize screen, FrameSize wanted)
{
    FrameSize size{std::min(wanted.width, screen.width), std::min(wanted.height, screen.height)};
    // Both sides must lie strictly inside the range, so 1920x1200 passes through unchanged.
    if (size.width > 1920 && size.width < 3840 && size.height > 1080 && size.height < 2160) {
        if (screen.width < 3840 && screen.height < 2160)
            size = {2560, 1440};
        else if (screen.width != 3840 && screen.height != 2160)
            size = {1920, 1080};
    }
    return size;
}

int HardwareBitRate(FrameSize size)
{
    static const int widths[5] = {3840, 3000, 2560, 1920, 1280};
    static const int heights[5] = {2160, 2000, 1440, 1080, 720};
    static const int rates[6] = {8000000, 6400000, 4800000, 3200000, 2400000, 1600000};
    // A higher class index means smaller, so the weaker side decides: 2560x1080 gives classes 2
    // and 3, hence 3200000.
    return rates[std::max(SizeClass(size.width, widths), SizeClass(size.height, heights))];
}
