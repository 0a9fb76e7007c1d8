/*
 * One thread connects and pumps incoming messages to a callback, while other threads send on the
 * same socket through the current run. SendData takes no lock itself: its callers hold the
 * sendLock that Run takes before closing, so the descriptor is not closed in mid-send.
 */
#include "MediaConnection.h"

namespace media_connection {

void Run(ChannelRun& run, const Port& port, int sendTimeoutSeconds, std::mutex& sendLock,
         const Connected& connected, const Deliver& deliver)
{
    const int result = channel_socket::Connect(run, run.ip(), port.number, sendTimeoutSeconds);
    if (result != 0) {
        connected(result);
    } else {
        run.setConnected();
        connected(0);
        const int fd = run.sendSocket();
        // One buffer serves every message, and a frame's data points into it, so deliver must
        // finish with or copy the data before returning.
        std::vector<uint8_t> buffer(port.receiveLimit);
        const media_framing::ReadExact read = [fd](uint8_t* out, size_t n) { return channel_socket::ReceiveExact(fd, out, n); };
        while (run.running()) {
            media_framing::Message message;
            const auto kind = port.readMessage(read, buffer, message);
            if (kind == media_framing::Received::kEnd)
                break;
            if (kind != media_framing::Received::kIgnored)
                deliver(kind, message);
        }
    }
    run.stop();
    std::lock_guard<std::mutex> guard(sendLock);
    run.closeSocket();
}

int SendData(const ChannelRuns& runs, std::vector<channel_socket::Part> parts, const std::function<void()>& sendFailed)
{
    const auto run = runs.current();
    const int fd = run ? run->sendSocket() : -1;
    if (fd < 0)
        return -2;
    size_t sent = 0;
    if (channel_socket::SendAll(fd, std::move(parts), sent, channel_socket::kSendTimeout))
        return 0;
    if (sendFailed)
        sendFailed();
    // With no byte sent the stream still stands at a message boundary, so the run may go on.
    if (sent > 0)
        run->stop();
    return -1;
}

} // namespace media_connection
