/*
 * Cuts the encoder's byte stream into whole frames, trusting that the buffer begins at a frame
 * header.
 */
#include "audio/Mp3FrameBuffer.h"

#include <cstring>

int Mp3FrameBuffer::Append(const uint8_t* data, int length, int time)
{
    if (!data || length <= 0)
        return 0;
    const int room = kCapacity - held;
    // What does not fit is dropped; the answer tells how much was taken.
    const int taken = length < room ? length : room;
    std::memcpy(stream + held, data, static_cast<size_t>(taken));
    held += taken;
    if (time != 0) {
        baseTime = time;
        frameCounter = 0;
    }
    return taken;
}

int Mp3FrameBuffer::PopFrame(uint8_t* out, int* time)
{
    if (held < 4)
        return 0;
    // The header's padding bit adds one byte: 144 * 128000 / 44100 is 417.96, so lengths
    // alternate.
    const int length = (stream[2] & 0x02) ? 418 : 417;
    if (held < length)
        return 0;
    std::memcpy(out, stream, static_cast<size_t>(length));
    std::memmove(stream, stream + length, static_cast<size_t>(held - length));
    held -= length;
    // Counted from the base so rounding does not add up: frame 2 is at 52 ms.
    if (time)
        *time = baseTime + static_cast<int>(frameCounter * 1152.0 / 44.1);
    ++frameCounter;
    return length;
}

void Mp3FrameBuffer::Reset()
{
    held = 0;
    frameCounter = 0;
    baseTime = 0;
}
