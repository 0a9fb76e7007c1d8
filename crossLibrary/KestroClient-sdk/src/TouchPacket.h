// The touch packet of the touch back-control and mirror-back touch ports (little-endian):
// magic, total length T = 13 + 6 x count, timestamp, count, then 6 bytes per point
// (action, pointer id, x, y in 0..8191). Built and parsed here only.
#pragma once

#include "KestroClient-sdk.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace touch_packet {

inline constexpr uint32_t kMagic = 0xff55aa00;
inline constexpr size_t kHeadSize = 8;
inline constexpr size_t kMaxPacketSize = 64;
inline constexpr int kMaxPoints = 8;
inline constexpr int kSpace = 8192;
inline constexpr uint8_t kActionUp = 4;
inline constexpr uint8_t kActionDownOrMove = 7;

struct Point {
    uint8_t action = 0;
    int8_t id = 0;
    uint16_t x = 0;
    uint16_t y = 0;
};

struct Packet {
    int count = 0;
    std::array<Point, kMaxPoints> points {};
};

// One pressed flag per pointer id byte.
using PressedTable = std::array<uint8_t, 256>;

using ReadExact = std::function<bool(uint8_t* out, size_t n)>;

enum class Received { kEnd, kDropped, kPacket };

// Reads one packet, skipping heads with the wrong magic 8 bytes at a time. A packet whose
// count disagrees with its length is read and dropped; a length of 8 or less or one above
// the 64-byte packet ends the channel.
Received ReadPacket(const ReadExact& read, Packet& out);

// A received point in the 1920 x 1080 space, with its down, move or up type from the table.
_KestroTouchEvent ToBackControlEvent(const Point& point, PressedTable& pressed);

// The sender's time stamp: second of the minute x 1000 + milliseconds, local time.
uint32_t TimestampNow();

// A mirror-back packet for events in the caller's view (left, top, width, height); returns its
// length, or 0 when the call is refused (size not positive, count outside 0..8, no events).
size_t BuildMirrorBackPacket(int left, int top, int width, int height, int count, const _KestroTouchEvent* events,
                             uint32_t timestamp, uint8_t out[kMaxPacketSize]);

// A view coordinate in the 8192 space: clamped to the view, at most 8191.
int ToTouchSpace(int value, int origin, int size);

} // namespace touch_packet
