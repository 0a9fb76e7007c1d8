#include "ClientAudioTcpChannel.h"

#include "MediaFraming.h"

#define AUDIO_LOG(level, ...)                       \
    do {                                            \
        if (m_log != nullptr)                       \
            m_log->logMsg(level, __VA_ARGS__);      \
    } while (0)

namespace {
// A receiver that stops reading must not hold the audio thread for ever.
constexpr int kSendTimeoutSeconds = 3;
} // namespace

void ClientAudioTcpChannel::connect(const char* ip)
{
    m_runs.start(ip != nullptr ? ip : "", [this](const std::shared_ptr<ChannelRun>& run) { dispatchThreadFun(run); });
}

void ClientAudioTcpChannel::disconnect()
{
    m_runs.stop();
}

void ClientAudioTcpChannel::dispatchThreadFun(const std::shared_ptr<ChannelRun>& run)
{
    const int result = channel_socket::Connect(*run, run->ip(), kPort, kSendTimeoutSeconds);
    if (result != 0) {
        AUDIO_LOG(4, "connect audio channel failed:%d", result);
    } else {
        run->setConnected();
        AUDIO_LOG(2, "connect audio channel success");
        const int fd = run->sendSocket();
        std::vector<uint8_t> buffer(media_framing::kAudioReceiveLimit);
        const media_framing::ReadExact read = [fd](uint8_t* out, size_t n) { return channel_socket::ReceiveExact(fd, out, n); };
        while (run->running()) {
            media_framing::Message message;
            const auto kind = media_framing::ReadAudioMessage(read, buffer, message);
            if (kind == media_framing::Received::kEnd)
                break;
            if (m_callback == nullptr)
                continue;
            if (kind == media_framing::Received::kFrame)
                m_callback->onReceivedAudioFrame(run->ip().c_str(), message.data, message.length, message.timestamp);
            else if (kind == media_framing::Received::kInfo)
                m_callback->onReceivedAudioInfo(run->ip().c_str(), message.a, message.b, message.c);
        }
    }
    run->stop();
    {
        std::lock_guard<std::mutex> guard(m_sendLock);
        run->closeSocket();
    }
    AUDIO_LOG(2, "exit audio channel thread");
}

int ClientAudioTcpChannel::sendData(std::vector<channel_socket::Part> parts)
{
    const auto run = m_runs.current();
    const int fd = run ? run->sendSocket() : -1;
    if (fd < 0)
        return -2;
    size_t sent = 0;
    if (channel_socket::SendAll(fd, std::move(parts), sent))
        return 0;
    // Part of a message on the stream would misframe every later one: end this connection.
    if (sent > 0)
        run->stop();
    return -1;
}

bool ClientAudioTcpChannel::sendAudioFrame(const char* data, int length, int timestamp)
{
    if (length < media_framing::kMinAudioFrame) {
        AUDIO_LOG(4, "audio frame length should not less than 24, so just drop it");
        return false;
    }
    uint8_t head[media_framing::kAudioFrameHeadSize];
    if (data == nullptr || !media_framing::BuildAudioFrameHead(length, timestamp, head))
        return false;
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (!m_runs.running())
        return false;
    return sendData({ { head, sizeof head }, { reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length) } }) == 0;
}

void ClientAudioTcpChannel::sendAudioInfo(int format, int sampleRate, int channels)
{
    uint8_t message[media_framing::kAudioInfoSize];
    media_framing::BuildAudioInfo(format, sampleRate, channels, message);
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (m_runs.running())
        sendData({ { message, sizeof message } });
}
