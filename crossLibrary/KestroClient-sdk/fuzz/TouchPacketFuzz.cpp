// The touch back-control port's receive loop and conversion over an arbitrary byte stream.
#include "TouchPacket.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    const touch_packet::ReadExact read = [&](uint8_t* out, size_t n) {
        if (size - at < n)
            return false;
        std::memcpy(out, data + at, n);
        at += n;
        return true;
    };
    // Starts zeroed for each input but is kept across its packets, so that the conversion of a
    // point can depend on the packets before it.
    touch_packet::PressedTable pressed {};
    touch_packet::Packet packet;
    for (;;) {
        const auto kind = touch_packet::ReadPacket(read, packet);
        if (kind == touch_packet::Received::kEnd)
            break;
        // Anything that is neither a packet nor the end is skipped, and reading goes on.
        if (kind != touch_packet::Received::kPacket)
            continue;
        // Checked before the loop below uses the count as an index limit.
        if (packet.count < 0 || packet.count > touch_packet::kMaxPoints)
            __builtin_trap();
        for (int k = 0; k < packet.count; ++k) {
            const auto e = touch_packet::ToBackControlEvent(packet.points[static_cast<size_t>(k)], pressed);
            // Converted points must lie in 0..15359 by 0..8639, and the type must be 0, 1 or 2.
            if (e.x < 0 || e.x >= 1920 * 8 || e.y < 0 || e.y >= 1080 * 8 || e.type < 0 || e.type > 2)
                __builtin_trap();
        }
    }
    return 0;
}
