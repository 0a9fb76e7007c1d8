/*
 * Builds and parses touch packets of one layout: a 13-byte header of little-endian magic, total
 * and timestamp plus a count byte, then six bytes per point. The builder lets a test make header
 * fields contradict the points, while the parser accepts only packets whose fields agree.
 */
#include "TouchReceiver.h"

namespace kestro::emu {
namespace {

void AppendLe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

std::vector<uint8_t> TouchPacketBytes(const std::vector<TouchPoint>& points, const TouchPacketOptions& options)
{
    std::vector<uint8_t> out;
    AppendLe32(out, options.magic);
    // Two points give 13 + 12 = 25. An override changes only this field, not the bytes that
    // follow.
    AppendLe32(out, options.total.value_or(static_cast<uint32_t>(13 + 6 * points.size())));
    AppendLe32(out, options.timestamp);
    out.push_back(static_cast<uint8_t>(options.count.value_or(static_cast<int8_t>(points.size()))));
    for (const auto& p : points)
        out.insert(out.end(), { p.action, p.id, static_cast<uint8_t>(p.x), static_cast<uint8_t>(p.x >> 8),
                                static_cast<uint8_t>(p.y), static_cast<uint8_t>(p.y >> 8) });
    return out;
}

bool ParseTouchPackets(const std::vector<uint8_t>& stream, std::vector<ReceivedTouchPacket>& out)
{
    // On failure out keeps the packets parsed before the bad one; an empty stream succeeds with
    // none.
    out.clear();
    size_t at = 0;
    while (at < stream.size()) {
        if (stream.size() - at < 13 || Le32(stream.data() + at) != 0xff55aa00)
            return false;
        ReceivedTouchPacket packet;
        packet.total = Le32(stream.data() + at + 4);
        packet.timestamp = Le32(stream.data() + at + 8);
        // Read as signed, so a byte of 0xff becomes -1 and is refused below.
        packet.count = static_cast<int8_t>(stream[at + 12]);
        if (packet.count < 0 || packet.count > 8 || packet.total != 13u + 6u * static_cast<uint32_t>(packet.count)
            || stream.size() - at < packet.total)
            return false;
        for (int k = 0; k < packet.count; ++k) {
            const uint8_t* p = stream.data() + at + 13 + 6 * k;
            packet.points.push_back({ p[0], p[1], static_cast<uint16_t>(p[2] | (p[3] << 8)), static_cast<uint16_t>(p[4] | (p[5] << 8)) });
        }
        at += packet.total;
        out.push_back(std::move(packet));
    }
    return true;
}

} // namespace kestro::emu
