#include "MediaReceiver.h"

#include <algorithm>

namespace kestro::emu {
namespace {

uint32_t Be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void AppendBe32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

bool AllZero(const uint8_t* p, size_t n)
{
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// Calls body(bytes, length) per message; false when the stream ends inside one.
template <typename Body>
bool Split(const std::vector<uint8_t>& stream, Body body)
{
    size_t at = 0;
    while (at < stream.size()) {
        // Fewer than four bytes cannot hold a length field, so the stream was cut; an empty stream
        // skips the loop and counts as complete.
        if (stream.size() - at < 4)
            return false;
        const uint32_t length = Be32(stream.data() + at);
        at += 4;
        // Comparing with the bytes that remain, instead of adding length to at, cannot overflow
        // even for 0xffffffff.
        if (stream.size() - at < length)
            return false;
        if (!body(stream.data() + at, length))
            return false;
        at += length;
    }
    return true;
}

} // namespace

// A refused body ends the parse, but the messages before it stay in out. A 30-byte body is a
// frame: 20 reserved bytes, the timestamp in bytes 20 to 23, then 6 bytes of data.
bool ParseSentVideo(const std::vector<uint8_t>& stream, std::vector<VideoMessage>& out)
{
    out.clear();
    return Split(stream, [&](const uint8_t* p, uint32_t length) {
        VideoMessage m;
        if (length == 20 && p[0] == 1) {
            m.info = true;
            m.codec = p[1];
            m.reservedZero = AllZero(p + 2, 18);
        } else if (length >= 24) {
            m.reservedZero = AllZero(p, 20);
            m.timestamp = Be32(p + 20);
            m.data.assign(p + 24, p + length);
        } else {
            return false;
        }
        out.push_back(std::move(m));
        return true;
    });
}

uint32_t MessageLength(const uint8_t* head)
{
    return Be32(head);
}

bool ParseAudioBody(const uint8_t* p, uint32_t length, AudioMessage& m)
{
    m = AudioMessage();
    if (length == 7) {
        m.info = true;
        m.reservedZero = AllZero(p, 4);
        m.format = p[4];
        m.sampleRate = p[5];
        m.channels = p[6];
        return true;
    }
    if (length < 28)
        return false;
    m.timestamp = Be32(p);
    m.data.assign(p + 4, p + length);
    return true;
}

bool ParseSentAudio(const std::vector<uint8_t>& stream, std::vector<AudioMessage>& out)
{
    out.clear();
    return Split(stream, [&](const uint8_t* p, uint32_t length) {
        AudioMessage m;
        if (!ParseAudioBody(p, length, m))
            return false;
        out.push_back(std::move(m));
        return true;
    });
}

std::vector<uint8_t> VideoPayload(const std::vector<VideoMessage>& messages)
{
    std::vector<uint8_t> out;
    for (const auto& m : messages)
        out.insert(out.end(), m.data.begin(), m.data.end());
    return out;
}

std::vector<uint8_t> VideoFrameMessage(const std::vector<uint8_t>& data, uint32_t timestamp)
{
    std::vector<uint8_t> out;
    // The length covers the 24 header bytes but not itself: 100 bytes of data announce 124 and
    // make a 128-byte message.
    AppendBe32(out, static_cast<uint32_t>(data.size() + 24));
    // ParseSentVideo would report reservedZero as false for these bytes.
    out.insert(out.end(), 20, 0xee);
    AppendBe32(out, timestamp);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> VideoInfoMessage(uint8_t a, uint8_t b, uint8_t c)
{
    std::vector<uint8_t> out;
    AppendBe32(out, 4);
    out.insert(out.end(), { 0x01, a, b, c });
    return out;
}

std::vector<uint8_t> AudioFrameMessage(const std::vector<uint8_t>& data, uint32_t timestamp)
{
    std::vector<uint8_t> out;
    AppendBe32(out, static_cast<uint32_t>(data.size() + 4));
    AppendBe32(out, timestamp);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> AudioInfoMessage(uint8_t first, uint8_t format, uint8_t rate, uint8_t channels, uint32_t length)
{
    std::vector<uint8_t> body { first, format, rate, channels };
    // Cuts or pads the body: length 1 keeps only first, length 7 adds three zeros after channels.
    body.resize(length, 0);
    std::vector<uint8_t> out;
    AppendBe32(out, length);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> LengthPrefixed(uint32_t length, size_t fill)
{
    std::vector<uint8_t> out;
    AppendBe32(out, length);
    // With length 1000 and fill 16 the message announces 1000 bytes but carries 16, which Split
    // would report as cut short.
    out.insert(out.end(), std::min<size_t>(fill, length), 0x5a);
    return out;
}

} // namespace kestro::emu
