// The display driver's record of a grown screen is read back from a file at its next start:
// any bytes parse to sizes a screen can have (or none), and what parses formats and parses
// back the same.
#include "driver/ScreenGrowth.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using kestro::platform::ScreenChange;

namespace {

bool Same(const ScreenChange& a, const ScreenChange& b)
{
    return a.width == b.width && a.height == b.height && a.widthMm == b.widthMm && a.heightMm == b.heightMm &&
           a.grownWidth == b.grownWidth && a.grownHeight == b.grownHeight && a.monitors == b.monitors;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ScreenChange change =
        kestro::platform::ParseScreenChange(std::string(reinterpret_cast<const char*>(data), size));
    const auto side = [](int value) { return value > 0 && value <= kestro::platform::kMaxScreenSide; };
    if (change.width != 0 && !(side(change.width) && side(change.height) && side(change.grownWidth) &&
                               side(change.grownHeight) && change.widthMm >= 0 && change.heightMm >= 0))
        std::abort();
    for (const std::string& name : change.monitors)
        if (name.empty() || name.find('\n') != std::string::npos)
            std::abort();
    if (!Same(kestro::platform::ParseScreenChange(kestro::platform::FormatScreenChange(change)), change))
        std::abort();
    return 0;
}
