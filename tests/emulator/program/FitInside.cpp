#include "FitInside.h"

#include <cstdint>

namespace kestro::emu {

FitRect FitInside(int pictureWidth, int pictureHeight, int windowWidth, int windowHeight)
{
    if (pictureWidth <= 0 || pictureHeight <= 0 || windowWidth <= 0 || windowHeight <= 0)
        return { 0, 0, 0, 0 };
    // Compared in 64 bits: width times height of two large sizes overflows an int.
    const bool wide = int64_t(pictureWidth) * windowHeight >= int64_t(pictureHeight) * windowWidth;
    const int width = wide ? windowWidth : static_cast<int>(int64_t(pictureWidth) * windowHeight / pictureHeight);
    const int height = wide ? static_cast<int>(int64_t(pictureHeight) * windowWidth / pictureWidth) : windowHeight;
    return { (windowWidth - width) / 2, (windowHeight - height) / 2, width, height };
}

} // namespace kestro::emu
