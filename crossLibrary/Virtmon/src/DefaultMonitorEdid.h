// The EDID announced for each virtual monitor: a 1920 x 1080 at 60 Hz panel.
#pragma once

#include <cstdint>

extern const uint8_t DefaultMonitorEdid[256];
