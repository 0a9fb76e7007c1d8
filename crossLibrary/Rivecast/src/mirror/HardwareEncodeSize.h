// Size and bit rate of a share on the hardware encoder. Pure functions.
#pragma once

#include "mirror/TargetSize.h"

// screen: the shared screen's size cut to multiples of 16. The wanted size limited to the
// screen; sizes between 1920x1080 and 3840x2160 (exclusive) become 2560x1440 on a screen
// below 3840x2160, 1920x1080 on a screen with neither side 3840 or 2160, else stay.
FrameSize HardwareEncodeSize(FrameSize screen, FrameSize wanted);

// Bit rate in bit/s from the lower of the width and the height classes: 8, 6.4, 4.8, 3.2, 2.4
// or 1.6 Mbit/s.
int HardwareBitRate(FrameSize size);
