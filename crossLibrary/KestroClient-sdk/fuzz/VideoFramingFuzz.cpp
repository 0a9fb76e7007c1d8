// The video port's receive loop over an arbitrary byte stream.
#include "MediaFramingFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::vector<uint8_t> buffer(media_framing::kVideoReceiveLimit);
    return FuzzMediaStream(data, size, buffer, media_framing::ReadVideoMessage);
}
