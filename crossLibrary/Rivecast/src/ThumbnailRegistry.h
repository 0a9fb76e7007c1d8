// Registered window thumbnails. There is no thumbnail compositor on this platform, so an
// entry only records the binding; a binding with a null source or destination window is
// refused as the invalid-argument case. Used from the host thread only.
#pragma once

#include "Rivecast.h"

#include <cstdint>
#include <vector>

class ThumbnailRegistry {
public:
    static ThumbnailRegistry& Instance();

    bool Register(HWND source, HWND destination, HWND placement, RECT destRect);
    bool Unregister(HWND source);
    // Frees every entry; the remaining count, 0.
    int Clear();

    size_t Count() const { return entries.size(); }

private:
    struct Entry {
        uint32_t thumbnailId;
        HWND placement;
        HWND source;
        RECT destination{};
        bool hasRectangle;
    };

    std::vector<Entry> entries;
    uint32_t nextThumbnailId = 1;
};
