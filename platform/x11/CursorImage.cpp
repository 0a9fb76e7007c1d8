/*
 * Fetches the current cursor through XFixes and fills a CursorImage with straight ARGB. The
 * caller's object stays untouched unless the fetch succeeds.
 */
#include "x11/CursorImage.h"

#include <X11/extensions/Xfixes.h>

namespace kestro::platform {

bool ReadCursorImage(Display* display, CursorImage* cursor)
{
    int eventBase = 0, errorBase = 0;
    if (!display || !cursor || !XFixesQueryExtension(display, &eventBase, &errorBase))
        return false;
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image)
        return false;
    cursor->visible = true; // XFixes has no hidden state
    cursor->x = image->x;
    cursor->y = image->y;
    cursor->hotX = image->xhot;
    cursor->hotY = image->yhot;
    cursor->width = image->width;
    cursor->height = image->height;
    // Clears what an earlier cursor may have left, as the caller can reuse the object.
    cursor->mask.clear();
    cursor->maskBytesPerRow = 0;
    const size_t count = static_cast<size_t>(image->width) * image->height;
    cursor->color.resize(count);
    for (size_t i = 0; i < count; ++i) {
        // Elements are unsigned long (8 bytes on x86-64) holding premultiplied ARGB.
        const uint32_t argb = static_cast<uint32_t>(image->pixels[i]);
        const uint32_t a = argb >> 24;
        auto straight = [a](uint32_t c) {
            if (a == 0)
                return 0u;
            // Adding a / 2 rounds to nearest: c = 64 with a = 128 gives 16384 / 128 = 128. A
            // colour above its alpha would exceed 255, hence the limit below.
            const uint32_t value = (c * 255u + a / 2) / a;
            return value > 255u ? 255u : value;
        };
        cursor->color[i] = (a << 24) | (straight((argb >> 16) & 0xff) << 16) |
                           (straight((argb >> 8) & 0xff) << 8) | straight(argb & 0xff);
    }
    XFree(image);
    return true;
}

} // namespace kestro::platform
