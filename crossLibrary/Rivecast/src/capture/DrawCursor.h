// Draws a cursor into a grabbed picture. Pure: the cursor is handed in.
#pragma once

#include "display/Rect.h"
#include "x11/CursorImage.h"

#include <cstdint>

// pixels: packed BGRA of width x height showing rect of the screen. False when there is no
// cursor; true (nothing drawn) when it is hidden or left of the rectangle.
bool DrawCursor(uint8_t* pixels, const RECT& rect, int width, int height,
                const kestro::platform::CursorImage* cursor);
// The same into rows bytesPerRow apart.
bool DrawCursor(uint8_t* pixels, int bytesPerRow, const RECT& rect, int width, int height,
                const kestro::platform::CursorImage* cursor);
