// Encode sizes chosen from the captured and the wanted picture sizes. Pure functions, so the
// tables are tested on their own.
#pragma once

struct FrameSize {
    int width = 0;
    int height = 0;
    bool operator==(const FrameSize& other) const { return width == other.width && height == other.height; }
    bool operator!=(const FrameSize& other) const { return !(*this == other); }
};

inline int CutToMultipleOf16(int value)
{
    return value > 0 ? value & ~15 : 0;
}

// The wanted size limited to the capture: a wanted side larger than the captured one becomes
// the captured side cut down to a multiple of 16.
FrameSize ClampWantedSize(FrameSize capture, FrameSize wanted);

// The first target of a share: one of 3840x2160, 2560x1440, 1920x1072 or 1280x720, turned to
// the capture's orientation. Smaller wanted sizes are scaled up to 1280x720.
FrameSize ChooseTargetSize(FrameSize capture, FrameSize wanted);

// The target after a shared window changed size, starting from the smaller of the first target
// and the new size. A portrait window keeps a portrait target.
FrameSize ResizeTargetSize(FrameSize firstTarget, FrameSize newSize);
