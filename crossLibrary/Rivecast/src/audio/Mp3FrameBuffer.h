// Collects the encoder's MP3 stream and cuts it into whole frames: 417 bytes, 418 with the
// padding bit (128 kbit/s at 44100 Hz).
#pragma once

#include <cstdint>

class Mp3FrameBuffer {
public:
    static constexpr int kCapacity = 51200;
    static constexpr int kLargestFrame = 418;

    // Appends what fits and answers how many bytes that was; a base time other than 0
    // restarts the frame times from it.
    int Append(const uint8_t* data, int length, int baseTime);
    // Copies the next whole frame into out (room for kLargestFrame) and gives its length,
    // or 0 when no whole frame is held. time: base time + the frame's place × 1152 / 44.1 ms.
    int PopFrame(uint8_t* out, int* time);
    void Reset();
    int Held() const { return held; }

private:
    int frameCounter = 0;
    int baseTime = 0;
    uint8_t stream[kCapacity];
    int held = 0;
};

// The engine keeps the record's size.
static_assert(sizeof(Mp3FrameBuffer) == 51212, "Mp3FrameBuffer layout");
