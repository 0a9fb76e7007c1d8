#include "ClientVideoTcpChannel.h"

#include "MediaFraming.h"

#define VIDEO_LOG(level, ...)                       \
    do {                                            \
        if (m_log != nullptr)                       \
            m_log->logMsg(level, __VA_ARGS__);      \
    } while (0)

namespace {
// A receiver that stops reading must not hold the encoder thread for ever.
constexpr int kSendTimeoutSeconds = 3;
} // namespace

void ClientVideoTcpChannel::connect(const char* ip)
{
    m_runs.start(ip != nullptr ? ip : "", [this](const std::shared_ptr<ChannelRun>& run) { dispatchThreadFun(run); });
}

void ClientVideoTcpChannel::disconnect()
{
    m_runs.stop();
}

void ClientVideoTcpChannel::dispatchThreadFun(const std::shared_ptr<ChannelRun>& run)
{
    VIDEO_LOG(2, "video thread started");
    const int result = channel_socket::Connect(*run, run->ip(), kPort, kSendTimeoutSeconds);
    if (result != 0) {
        VIDEO_LOG(4, "video channel connect failed:%d", result);
    } else {
        run->setConnected();
        VIDEO_LOG(2, "video channel connect success");
        const int fd = run->sendSocket();
        std::vector<uint8_t> buffer(media_framing::kVideoReceiveLimit);
        const media_framing::ReadExact read = [fd](uint8_t* out, size_t n) { return channel_socket::ReceiveExact(fd, out, n); };
        while (run->running()) {
            media_framing::Message message;
            const auto kind = media_framing::ReadVideoMessage(read, buffer, message);
            if (kind == media_framing::Received::kEnd)
                break;
            if (m_callback == nullptr)
                continue;
            if (kind == media_framing::Received::kFrame)
                m_callback->onReceivedVideoFrame(run->ip().c_str(), message.data, message.length, message.timestamp);
            else if (kind == media_framing::Received::kInfo)
                m_callback->onReceivedVideoInfo(run->ip().c_str(), message.a, message.b, message.c);
        }
    }
    run->stop();
    {
        std::lock_guard<std::mutex> guard(m_sendLock);
        run->closeSocket();
    }
    VIDEO_LOG(2, "exit video channel");
}

int ClientVideoTcpChannel::sendData(std::vector<channel_socket::Part> parts)
{
    const auto run = m_runs.current();
    const int fd = run ? run->sendSocket() : -1;
    if (fd < 0)
        return -2;
    size_t sent = 0;
    if (channel_socket::SendAll(fd, std::move(parts), sent))
        return 0;
    VIDEO_LOG(4, "read video data failed");
    // Part of a message on the stream would misframe every later one: end this connection.
    if (sent > 0)
        run->stop();
    return -1;
}

bool ClientVideoTcpChannel::sendVideoFrame(const char* data, int length, int timestamp)
{
    uint8_t head[media_framing::kVideoFrameHeadSize];
    if (data == nullptr || !media_framing::BuildVideoFrameHead(length, timestamp, head))
        return false;
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (!m_runs.running())
        return false;
    return sendData({ { head, sizeof head }, { reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length) } }) == 0;
}

void ClientVideoTcpChannel::sendVideoInfo(int codec)
{
    uint8_t message[media_framing::kVideoInfoSize];
    media_framing::BuildVideoInfo(codec, message);
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (m_runs.running())
        sendData({ { message, sizeof message } });
}
