// The receiver's side of the touch ports: builds touch back-control packets (port 11101) and
// parses the mirror-back touch packets the sender writes (port 11110).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kestro::emu {

struct TouchPoint {
    uint8_t action = 0;
    uint8_t id = 0;
    uint16_t x = 0;
    uint16_t y = 0;
};

struct TouchPacketOptions {
    uint32_t magic = 0xff55aa00;
    uint32_t timestamp = 0;
    std::optional<int8_t> count;      // default: the number of points
    std::optional<uint32_t> total;    // default: 13 + 6 x points
};

std::vector<uint8_t> TouchPacketBytes(const std::vector<TouchPoint>& points, const TouchPacketOptions& options = {});

struct ReceivedTouchPacket {
    uint32_t total = 0;
    uint32_t timestamp = 0;
    int count = 0;
    std::vector<TouchPoint> points;
};

// Splits a recorded stream into packets; false when a packet is malformed or cut short.
bool ParseTouchPackets(const std::vector<uint8_t>& stream, std::vector<ReceivedTouchPacket>& out);

} // namespace kestro::emu
