#include "MediaFraming.h"

#include "ByteOrder.h"

#include <climits>
#include <cstring>

namespace media_framing {
namespace {

using byte_order::GetBe32;
using byte_order::PutBe32;

// The length comes first in both directions; it is unsigned on the wire, so a value with the top
// bit set is simply above the limit rather than a negative length.
Received ReadLength(const ReadExact& read, uint32_t limit, std::vector<uint8_t>& buffer, uint32_t& length)
{
    uint8_t head[4];
    if (!read(head, sizeof head))
        return Received::kEnd;
    length = GetBe32(head);
    if (length > limit || buffer.size() < length)
        return Received::kBroken;
    return length == 0 || read(buffer.data(), length) ? Received::kFrame : Received::kEnd;
}

} // namespace

bool BuildVideoFrameHead(int n, int timestamp, uint8_t out[kVideoFrameHeadSize])
{
    if (n < 0 || n > INT_MAX - 24)
        return false;
    std::memset(out, 0, kVideoFrameHeadSize);
    PutBe32(static_cast<uint32_t>(n) + 24, out);
    PutBe32(static_cast<uint32_t>(timestamp), out + 24);
    return true;
}

void BuildVideoInfo(int codec, uint8_t out[kVideoInfoSize])
{
    std::memset(out, 0, kVideoInfoSize);
    PutBe32(20, out);
    out[4] = 1;
    out[5] = static_cast<uint8_t>(codec);
}

bool BuildAudioFrameHead(int n, int timestamp, uint8_t out[kAudioFrameHeadSize])
{
    if (n < 0 || n > INT_MAX - 4)
        return false;
    PutBe32(static_cast<uint32_t>(n) + 4, out);
    PutBe32(static_cast<uint32_t>(timestamp), out + 4);
    return true;
}

void BuildAudioInfo(int format, int sampleRate, int channels, uint8_t out[kAudioInfoSize])
{
    std::memset(out, 0, kAudioInfoSize);
    PutBe32(7, out);
    out[8] = static_cast<uint8_t>(format);
    out[9] = static_cast<uint8_t>(sampleRate);
    out[10] = static_cast<uint8_t>(channels);
}

Received ReadVideoMessage(const ReadExact& read, std::vector<uint8_t>& buffer, Message& out)
{
    uint32_t length = 0;
    const Received whole = ReadLength(read, kVideoReceiveLimit, buffer, length);
    if (whole != Received::kFrame)
        return whole;
    const uint8_t* body = buffer.data();
    if (length == 4) {
        out = Message {};
        out.a = body[1];
        out.b = body[2];
        out.c = body[3];
        return Received::kInfo;
    }
    // Other short messages are not expected; their bytes are consumed so the framing holds.
    if (length < 24)
        return Received::kIgnored;
    out = Message {};
    out.data = body + 24;
    out.length = static_cast<int>(length - 24);
    out.timestamp = static_cast<int>(GetBe32(body + 20));
    return Received::kFrame;
}

Received ReadAudioMessage(const ReadExact& read, std::vector<uint8_t>& buffer, Message& out)
{
    uint32_t length = 0;
    const Received whole = ReadLength(read, kAudioReceiveLimit, buffer, length);
    if (whole != Received::kFrame)
        return whole;
    const uint8_t* body = buffer.data();
    if (length >= 24) {
        out = Message {};
        out.data = body + 4;
        out.length = static_cast<int>(length - 4);
        out.timestamp = static_cast<int>(GetBe32(body));
        return Received::kFrame;
    }
    // An information message needs its three value bytes to have been received.
    if (length >= 4 && body[0] == 1) {
        out = Message {};
        out.a = body[1];
        out.b = body[2];
        out.c = body[3];
        return Received::kInfo;
    }
    return Received::kIgnored;
}

} // namespace media_framing
