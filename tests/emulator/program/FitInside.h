// Where the receiver's window draws a picture: the largest rectangle of the picture's shape
// inside the window, centred (black bars on the two other sides).
#pragma once

namespace kestro::emu {

struct FitRect {
    int x, y, width, height;
};

// All zero when a size is not positive.
FitRect FitInside(int pictureWidth, int pictureHeight, int windowWidth, int windowHeight);

} // namespace kestro::emu
