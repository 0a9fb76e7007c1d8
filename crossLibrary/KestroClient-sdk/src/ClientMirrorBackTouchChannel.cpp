/*
 * Sends touch packets to the receiver over a TCP connection owned by a run thread. That thread
 * waits, connects and then reads until the connection ends, while the caller of touchMirrirBack
 * builds and writes each packet itself. The two meet at m_sendLock, which covers both the use of
 * the socket for sending and its closing. disconnect asks the current run to stop, and the run's
 * own thread does the closing.
 */
#include "ClientMirrorBackTouchChannel.h"

#include "ChannelLog.h"
#include "TouchPacket.h"

#include <cerrno>
#include <sys/socket.h>

void ClientMirrorBackTouchChannel::connect(const char* ip)
{
    const char* remote = ip != nullptr ? ip : "";
    CHANNEL_LOG(2, "going to connect mirror back touch channel: remote=%s", remote);
    // A call during a run, even one still in its connect delay, changes nothing, also when ip
    // names another receiver.
    if (m_runs.running()) {
        CHANNEL_LOG(2, "already connected to remote=%s", remote);
        return;
    }
    CHANNEL_LOG(2, "connect thread is not started, so going to connect remote=%s", remote);
    m_runs.start(remote, [this](const std::shared_ptr<ChannelRun>& run) { dispatchThreadFun(run); });
}

void ClientMirrorBackTouchChannel::disconnect()
{
    const auto run = m_runs.current();
    CHANNEL_LOG(2, "going to disconnect mirror back touch:%s", run ? run->ip().c_str() : "");
    m_runs.stop();
}

bool ClientMirrorBackTouchChannel::isConnected() const
{
    return m_runs.running();
}

void ClientMirrorBackTouchChannel::dispatchThreadFun(const std::shared_ptr<ChannelRun>& run)
{
    // A stop during the wait ends this run before it connects.
    if (!run->waitForStop(m_connectDelay)
        && channel_socket::Connect(*run, run->ip(), kPort, channel_socket::kSendTimeoutSeconds) == 0 && run->running()) {
        run->setConnected();
        CHANNEL_LOG(2, "connect mirror back touch:%s success", run->ip().c_str());
        const int fd = run->sendSocket();
        uint8_t block[64];
        for (;;) {
            // Received bytes are thrown away; the read is there to block until the peer closes (0)
            // or an error ends the connection. An interrupting signal is neither, so it retries.
            const ssize_t r = ::recv(fd, block, sizeof block, 0);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
        }
    }
    run->stop();
    {
        // Without the lock, the descriptor could be closed and its number reused while a touch is
        // still being written to it.
        std::lock_guard<std::mutex> guard(m_sendLock);
        run->closeSocket();
    }
    CHANNEL_LOG(2, "exit mirror back touch thread:%s", run->ip().c_str());
}

void ClientMirrorBackTouchChannel::touchMirrirBack(int left, int top, int width, int height, int count, const _KestroTouchEvent* events)
{
    CHANNEL_LOG(2, "mirror back touch, point count=%d", count);
    std::lock_guard<std::mutex> guard(m_sendLock);
    const auto run = m_runs.current();
    const int fd = run ? run->sendSocket() : -1;
    // Touches made before the connection is up are dropped, not queued.
    if (fd < 0)
        return;
    CHANNEL_LOG(1, "mirror back touch socket is connected, going to send the data");
    uint8_t packet[touch_packet::kMaxPacketSize];
    const size_t total = touch_packet::BuildMirrorBackPacket(left, top, width, height, count, events, touch_packet::TimestampNow(), packet);
    if (total == 0)
        return;
    size_t sent = 0;
    // A packet cut off midway would make the receiver take the next packet's first bytes as its
    // rest, so the run ends. If nothing was sent, the stream is still aligned and just this touch
    // is lost.
    if (!channel_socket::SendAll(fd, { { packet, total } }, sent, channel_socket::kSendTimeout) && sent > 0)
        run->stop();
}
