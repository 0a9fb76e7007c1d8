// Window titles and icons come from other programs: the UTF-8 decoding, the title cut and the
// _NET_WM_ICON parse on arbitrary bytes, with their invariants checked.
#include "x11/Windows.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::u16string title = kestro::platform::Utf8ToUtf16(text);
    // Never more units than bytes, never a lone surrogate.
    if (title.size() > size)
        std::abort();
    for (size_t i = 0; i < title.size(); ++i) {
        const char16_t c = title[i];
        if (c >= 0xD800 && c <= 0xDBFF && (i + 1 >= title.size() || title[i + 1] < 0xDC00 || title[i + 1] > 0xDFFF))
            std::abort();
        if (c >= 0xDC00 && c <= 0xDFFF && (i == 0 || title[i - 1] < 0xD800 || title[i - 1] > 0xDBFF))
            std::abort();
    }
    char16_t record[256];
    const size_t units = kestro::platform::CopyTitleUnits(title, record, 255);
    if (units > 255 || record[units] != 0 || (units > 0 && record[units - 1] >= 0xD800 && record[units - 1] <= 0xDBFF))
        std::abort();

    // The same bytes as 32-bit property values, as Xlib hands them out.
    std::vector<unsigned long> values(size / 4);
    for (size_t i = 0; i < values.size(); ++i) {
        uint32_t v;
        std::memcpy(&v, data + i * 4, 4);
        values[i] = v;
    }
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    const int maxSide = size > 0 ? data[0] : 0;
    if (kestro::platform::ParseIconProperty(values.data(), values.size(), maxSide, &width, &height, &argb)) {
        if (width <= 0 || height <= 0 || argb.size() != static_cast<size_t>(width) * height ||
            argb.size() + 2 > values.size())
            std::abort();
    }
    return 0;
}
