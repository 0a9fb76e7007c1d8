// The mouse cursor as the grabbers draw it.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace kestro::platform {

struct CursorImage {
    bool visible = true;
    int x = 0; // pointer position on the screen
    int y = 0;
    int hotX = 0;
    int hotY = 0;
    int width = 0;
    int height = 0;
    // Bits most significant first, maskBytesPerRow per row. A colour cursor has height rows of
    // AND mask (or none, meaning all clear); a monochrome one has the AND mask over the XOR mask.
    std::vector<uint8_t> mask;
    int maskBytesPerRow = 0;
    // Straight (not premultiplied) ARGB, width * height; empty for a monochrome cursor.
    std::vector<uint32_t> color;
};

// The current cursor through XFixes, as a colour cursor with a clear AND mask.
bool ReadCursorImage(Display* display, CursorImage* cursor);

} // namespace kestro::platform
