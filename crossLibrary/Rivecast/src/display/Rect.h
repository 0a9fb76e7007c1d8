// Helpers for the engine's rectangle (the public header's RECT: four int32 edges, right and
// bottom exclusive). RECT is a C record without initialisers: declare it as `RECT r{}`.
#pragma once

#include "Rivecast.h"

#include <cstdint>

inline int32_t RectWidth(const RECT& r) { return r.right - r.left; }
inline int32_t RectHeight(const RECT& r) { return r.bottom - r.top; }
inline bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline bool operator!=(const RECT& a, const RECT& b) { return !(a == b); }
