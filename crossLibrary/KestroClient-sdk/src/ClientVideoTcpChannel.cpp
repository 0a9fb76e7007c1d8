#include "ClientVideoTcpChannel.h"

#include "ChannelLog.h"
#include "MediaConnection.h"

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
    static const media_connection::Port port { kPort, media_framing::kVideoReceiveLimit, media_framing::ReadVideoMessage };
    CHANNEL_LOG(2, "video thread started");
    const auto reconnect = media_connection::LoggedReconnect(m_log, "video", [this, &run] {
        if (m_callback != nullptr)
            m_callback->onVideoConnectionLost(run->ip().c_str());
    });
    media_connection::Run(*run, port, channel_socket::kSendTimeoutSeconds, m_sendLock,
        [this](int result) {
            if (result != 0)
                CHANNEL_LOG(4, "video channel connect failed:%d", result);
            else
                CHANNEL_LOG(2, "video channel connect success");
        },
        [this, &run](media_framing::Received kind, const media_framing::Message& message) {
            if (m_callback == nullptr)
                return;
            if (kind == media_framing::Received::kFrame)
                m_callback->onReceivedVideoFrame(run->ip().c_str(), message.data, message.length, message.timestamp);
            else
                m_callback->onReceivedVideoInfo(run->ip().c_str(), message.a, message.b, message.c);
        },
        reconnect);
    CHANNEL_LOG(2, "exit video channel");
}

int ClientVideoTcpChannel::sendData(std::vector<channel_socket::Part> parts)
{
    return sendTo(media_connection::CurrentTarget(m_runs), std::move(parts));
}

int ClientVideoTcpChannel::sendTo(const media_connection::Target& target, std::vector<channel_socket::Part> parts)
{
    return media_connection::SendData(target, std::move(parts), [this] { CHANNEL_LOG(4, "read video data failed"); });
}

bool ClientVideoTcpChannel::sendVideoFrame(const char* data, int length, int timestamp)
{
    uint8_t head[media_framing::kVideoFrameHeadSize];
    if (data == nullptr || !media_framing::BuildVideoFrameHead(length, timestamp, head))
        return false;
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (!m_runs.running())
        return false;
    const auto target = media_connection::CurrentTarget(m_runs);
    // A receiver that joins a stream mid-way decodes nothing before its parameter sets: a new
    // connection of the run opens with them, and what comes before is not sent.
    const bool opens = OpensSequence(data, length);
    const bool opened = target.run == m_openedRun && target.connection == m_openedConnection;
    if (target.connection > 1 && !opened && !opens)
        return false;
    if (sendTo(target, { { head, sizeof head }, { reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length) } }) != 0)
        return false;
    if (opens) {
        m_openedRun = target.run;
        m_openedConnection = target.connection;
    }
    return true;
}

bool ClientVideoTcpChannel::OpensSequence(const char* data, int length)
{
    // An Annex B unit whose NAL type is 7, a sequence parameter set.
    const auto* u = reinterpret_cast<const uint8_t*>(data);
    if (length > 4 && u[0] == 0 && u[1] == 0 && u[2] == 0 && u[3] == 1)
        return (u[4] & 0x1f) == 7;
    if (length > 3 && u[0] == 0 && u[1] == 0 && u[2] == 1)
        return (u[3] & 0x1f) == 7;
    return false;
}

void ClientVideoTcpChannel::sendVideoInfo(int codec)
{
    uint8_t message[media_framing::kVideoInfoSize];
    media_framing::BuildVideoInfo(codec, message);
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (m_runs.running())
        sendData({ { message, sizeof message } });
}
