// The audio port's receive loop over an arbitrary byte stream.
#include "MediaFraming.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Allocated once and reused, so bytes of an earlier input may still lie behind the current
    // message.
    static std::vector<uint8_t> buffer(media_framing::kAudioReceiveLimit);
    size_t at = 0;
    // All or nothing: a short read copies nothing and leaves the position alone. As at never
    // passes size, the subtraction cannot wrap.
    const media_framing::ReadExact read = [&](uint8_t* out, size_t n) {
        if (size - at < n)
            return false;
        std::memcpy(out, data + at, n);
        at += n;
        return true;
    };
    media_framing::Message message;
    for (;;) {
        const auto kind = media_framing::ReadAudioMessage(read, buffer, message);
        if (kind == media_framing::Received::kEnd)
            break;
        if (kind == media_framing::Received::kFrame) {
            // Every frame byte lies inside what was received.
            if (message.length < 0 || message.data + message.length > buffer.data() + buffer.size())
                __builtin_trap();
            // Touches the last byte of the frame; an empty frame has none, and index -1 would be
            // out of range.
            volatile uint8_t sink = message.length > 0 ? message.data[message.length - 1] : 0;
            (void)sink;
        }
    }
    return 0;
}
