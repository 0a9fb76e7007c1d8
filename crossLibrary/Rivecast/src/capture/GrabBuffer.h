// A grabbed picture: packed 32-bit BGRA rows (B, G, R, A bytes), top row first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct GrabBuffer {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0; // width * 4: rows are packed

    size_t ByteCount() const { return static_cast<size_t>(bytesPerRow) * static_cast<size_t>(height); }
    uint8_t* Data() { return pixels.data(); }
    const uint8_t* Data() const { return pixels.data(); }
};

// A grabbed picture left where the grabber holds it: packed BGRA rows bytesPerRow apart, the
// fourth byte undefined. Valid until the grabber's next call.
struct GrabView {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
};

// The outcome of one grab, as every grabber answers it; the capture loop decides what follows.
enum class GrabResult {
    NewFrame,       // a fresh picture
    TimedOut,       // nothing changed within the wait: the last picture again
    AccessLost,     // the screen or window was reconfigured: prepare again, no picture
    TemporaryError, // no picture this time (X error, nothing yet): try the next frame
    Error,          // no picture, nor will there be (not prepared, connection broken)
};
