/*
 * Paints a cursor pixel by pixel over a BGRA picture, skipping whatever falls outside it. A cursor
 * without colour data is drawn from its AND and XOR masks; one with colours is blended by alpha,
 * or XORed where its mask bit is set.
 */
#include "capture/DrawCursor.h"

#include <cstring>

namespace {

bool MaskBit(const kestro::platform::CursorImage& cursor, int row, int column)
{
    // Rows are padded: index by the row's byte stride, not by the cursor's width.
    const size_t byte = static_cast<size_t>(row) * cursor.maskBytesPerRow + column / 8;
    // Bits beyond the mask read as 0, so a colour cursor without a mask is simply blended.
    if (cursor.maskBytesPerRow <= 0 || byte >= cursor.mask.size())
        return false;
    // The leftmost pixel is the highest bit: column 10 is in byte 1, shifted right by 5.
    return (cursor.mask[byte] >> (7 - column % 8)) & 1;
}

} // namespace

bool DrawCursor(uint8_t* pixels, const RECT& rect, int width, int height,
                const kestro::platform::CursorImage* cursor)
{
    return DrawCursor(pixels, width * 4, rect, width, height, cursor);
}

bool DrawCursor(uint8_t* pixels, int bytesPerRow, const RECT& rect, int width, int height,
                const kestro::platform::CursorImage* cursor)
{
    if (!cursor || !pixels)
        return false;
    if (!cursor->visible)
        return true;
    if (cursor->width <= 0 || cursor->height <= 0)
        return false;
    const bool monochrome = cursor->color.empty();
    // The colour lookup below has no bounds check of its own, so a short array is refused here.
    if (!monochrome && cursor->color.size() < static_cast<size_t>(cursor->width) * cursor->height)
        return false;
    // A cursor on a monitor left of this one is not ours to draw.
    if (cursor->x < rect.left)
        return true;
    // The hot spot, not the corner, sits at the cursor position. With x 105, left 100 and hotX 10
    // the origin is -5, and the first five columns are skipped.
    const int originX = cursor->x - rect.left - cursor->hotX;
    const int originY = cursor->y - rect.top - cursor->hotY;

    for (int row = 0; row < cursor->height; ++row) {
        const int y = originY + row;
        if (y < 0 || y >= height)
            continue;
        for (int column = 0; column < cursor->width; ++column) {
            const int x = originX + column;
            if (x < 0 || x >= width)
                continue;
            uint8_t* at = pixels + static_cast<size_t>(y) * bytesPerRow + static_cast<size_t>(x) * 4;
            uint32_t target;
            std::memcpy(&target, at, 4); // 0xAARRGGBB from B, G, R, A bytes
            const bool andBit = MaskBit(*cursor, row, column);
            if (monochrome) {
                // The mask holds two pictures stacked: the AND rows first, then the XOR rows,
                // starting cursor->height rows further down.
                const bool xorBit = MaskBit(*cursor, row + cursor->height, column);
                const uint32_t colour = xorBit ? 0xffffffffu : 0xff000000u;
                // AND 0 paints black or white. AND 1 inverts the colour where XOR is 1 and leaves
                // it alone where XOR is 0.
                target = andBit ? target ^ colour : colour;
            } else {
                const uint32_t colour = cursor->color[static_cast<size_t>(row) * cursor->width + column];
                if (andBit) {
                    if (colour != 0)
                        target ^= colour;
                } else {
                    const uint32_t a = colour >> 24;
                    uint32_t blended = 0xff000000u;
                    for (int shift = 0; shift < 24; shift += 8) {
                        const uint32_t c = (colour >> shift) & 0xff;
                        const uint32_t t = (target >> shift) & 0xff;
                        // Each channel is weighted by the cursor's alpha: 200 over 100 at alpha
                        // 128 gives (25600 + 12700) / 255 = 150. The result itself is opaque.
                        blended |= ((c * a + t * (255 - a)) / 255) << shift;
                    }
                    target = blended;
                }
            }
            std::memcpy(at, &target, 4);
        }
    }
    return true;
}
