/*
 * Turns a stream of touch packets into host touch events, and touch events back into packets. On
 * the way in, ReadPacket finds the magic, checks the length against the count and fills a Packet;
 * ToBackControlEvent then takes one point at a time and needs the same pressed table on each call,
 * because a first press and a move arrive with the same action. On the way out,
 * BuildMirrorBackPacket scales each event through ToTouchSpace. Nothing is kept here between
 * calls.
 */
#include "TouchPacket.h"

#include "ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace touch_packet {

using byte_order::GetLe16;
using byte_order::GetLe32;
using byte_order::PutLe16;
using byte_order::PutLe32;

Received ReadPacket(const ReadExact& read, Packet& out)
{
    uint8_t packet[kMaxPacketSize];
    for (;;) {
        if (!read(packet, kHeadSize))
            return Received::kEnd;
        if (GetLe32(packet) == kMagic)
            break;
    }
    // Signed, so a length with the top bit set turns negative and ends the channel.
    const auto total = static_cast<int32_t>(GetLe32(packet + 4));
    if (total <= static_cast<int32_t>(kHeadSize) || total > static_cast<int32_t>(kMaxPacketSize))
        return Received::kEnd;
    // The body is read before the count is checked, so a dropped packet still leaves the stream at
    // the next head.
    if (!read(packet + kHeadSize, static_cast<size_t>(total) - kHeadSize))
        return Received::kEnd;
    if (total < 13)
        return Received::kDropped;
    const int count = static_cast<int8_t>(packet[12]);
    // Two points need 13 + 12 = 25 bytes; eight need 61, which still fits the buffer.
    if (count < 0 || count > kMaxPoints || 13 + 6 * count != total)
        return Received::kDropped;
    out.count = count;
    for (int k = 0; k < count; ++k) {
        const uint8_t* p = packet + 13 + 6 * k;
        Point& point = out.points[static_cast<size_t>(k)];
        point.action = p[0];
        point.id = static_cast<int8_t>(p[1]);
        point.x = GetLe16(p + 2);
        point.y = GetLe16(p + 4);
    }
    return Received::kPacket;
}

_KestroTouchEvent ToBackControlEvent(const Point& point, PressedTable& pressed)
{
    _KestroTouchEvent event {};
    event.id = point.id;
    // The receiver's touch space is 0..kSpace-1 on each axis; larger values are clamped to its
    // edge, so the host is only ever handed 0..1919 and 0..1079.
    event.x = std::min<int>(point.x, kSpace - 1) * 1920 / kSpace;
    event.y = std::min<int>(point.y, kSpace - 1) * 1080 / kSpace;
    // The cast keeps a negative id inside the table: -1 uses slot 255.
    uint8_t& down = pressed[static_cast<uint8_t>(point.id)];
    if (point.action == kActionUp) {
        event.type = 2;
        down = 0;
    } else if (down != 0) {
        event.type = 1;
    } else {
        event.type = 0;
        down = 1;
    }
    return event;
}

uint32_t TimestampNow()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    localtime_r(&now.tv_sec, &local);
    return static_cast<uint32_t>(local.tm_sec % 60) * 1000u + static_cast<uint32_t>(now.tv_nsec / 1000000);
}

int ToTouchSpace(int value, int origin, int size)
{
    // Worked in 64 bits, as value - origin can overflow an int; size must be above zero, which
    // BuildMirrorBackPacket checks first.
    const int64_t offset = std::clamp<int64_t>(int64_t(value) - origin, 0, size);
    // For a width of 1920, 960 gives 4096 and 1920 gives 8192, cut to 8191.
    return static_cast<int>(std::min<int64_t>(offset * kSpace / size, kSpace - 1));
}

size_t BuildMirrorBackPacket(int left, int top, int width, int height, int count, const _KestroTouchEvent* events,
                             uint32_t timestamp, uint8_t out[kMaxPacketSize])
{
    if (width <= 0 || height <= 0 || count < 0 || count > kMaxPoints || (count > 0 && events == nullptr))
        return 0;
    std::memset(out, 0, kMaxPacketSize);
    const size_t total = 13 + 6 * static_cast<size_t>(count);
    PutLe32(kMagic, out);
    PutLe32(static_cast<uint32_t>(total), out + 4);
    PutLe32(timestamp, out + 8);
    out[12] = static_cast<uint8_t>(count);
    for (int k = 0; k < count; ++k) {
        const _KestroTouchEvent& event = events[k];
        uint8_t* p = out + 13 + 6 * k;
        p[0] = event.type == 2 ? kActionUp : kActionDownOrMove;
        p[1] = static_cast<uint8_t>(event.id);
        PutLe16(static_cast<uint16_t>(ToTouchSpace(event.x, left, width)), p + 2);
        PutLe16(static_cast<uint16_t>(ToTouchSpace(event.y, top, height)), p + 4);
    }
    return total;
}

} // namespace touch_packet
