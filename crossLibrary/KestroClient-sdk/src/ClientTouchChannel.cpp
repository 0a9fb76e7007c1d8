/*
 * Turns touch packets read from the receiver into pointer events and hands them to the callback.
 * One run thread connects, reads a packet at a time and converts its points against a table of
 * pressed pointers that lives as long as the connection. The callback runs on that same thread, so
 * a slow handler delays the next read.
 */
#include "ClientTouchChannel.h"

#include "ChannelLog.h"
#include "TouchPacket.h"

void ClientTouchChannel::connect(const char* ip)
{
    m_runs.start(ip != nullptr ? ip : "", [this](const std::shared_ptr<ChannelRun>& run) { dispatchThreadFun(run); });
}

void ClientTouchChannel::disconnect()
{
    m_runs.stop();
}

void ClientTouchChannel::dispatchThreadFun(const std::shared_ptr<ChannelRun>& run)
{
    if (channel_socket::Connect(*run, run->ip(), kPort, 0) == 0) {
        run->setConnected();
        const int fd = run->sendSocket();
        const touch_packet::ReadExact read = [fd](uint8_t* out, size_t n) { return channel_socket::ReceiveExact(fd, out, n); };
        // Every connection starts with every pointer up.
        touch_packet::PressedTable pressed {};
        while (run->running()) {
            touch_packet::Packet packet;
            const auto kind = touch_packet::ReadPacket(read, packet);
            if (kind == touch_packet::Received::kEnd)
                break;
            // A dropped packet leaves the connection and the pressed table as they were.
            if (kind == touch_packet::Received::kDropped)
                continue;
            _KestroTouchEvent events[touch_packet::kMaxPoints] = {};
            for (int k = 0; k < packet.count; ++k) {
                const auto& point = packet.points[static_cast<size_t>(k)];
                // Logged before the conversion, which is handed the table to work on. The cast
                // keeps a negative id inside it: -1 becomes index 255.
                CHANNEL_LOG(2, "pid=%d touched==%d", point.id, pressed[static_cast<uint8_t>(point.id)]);
                events[k] = touch_packet::ToBackControlEvent(point, pressed);
            }
            if (m_callback != nullptr)
                m_callback->onServerTouchBack(run->ip().c_str(), packet.count, events);
        }
    }
    run->stop();
    run->closeSocket();
}
