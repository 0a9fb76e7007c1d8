// The receive loop of a media port over an arbitrary byte stream, shared by the video and audio
// targets: each passes its own parser and a buffer of its port's receive limit.
#pragma once

#include "MediaFraming.h"

#include <cstring>

inline int FuzzMediaStream(const uint8_t* data, size_t size, std::vector<uint8_t>& buffer,
                           media_framing::Received (*readMessage)(const media_framing::ReadExact&, std::vector<uint8_t>&, media_framing::Message&))
{
    size_t at = 0;
    const media_framing::ReadExact read = [&](uint8_t* out, size_t n) {
        if (size - at < n)
            return false;
        std::memcpy(out, data + at, n);
        at += n;
        return true;
    };
    media_framing::Message message;
    for (;;) {
        const auto kind = readMessage(read, buffer, message);
        if (kind == media_framing::Received::kEnd || kind == media_framing::Received::kBroken)
            break;
        if (kind == media_framing::Received::kFrame) {
            // Every frame byte lies inside what was received.
            if (message.length < 0 || message.data + message.length > buffer.data() + buffer.size())
                __builtin_trap();
            volatile uint8_t sink = message.length > 0 ? message.data[message.length - 1] : 0;
            (void)sink;
        }
    }
    return 0;
}
