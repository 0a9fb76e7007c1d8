/*
 * Carries audio frames and the audio format over one TCP connection, and hands received ones to
 * the callback. connect starts a run whose thread stays in media_connection::Run; senders work on
 * their own threads under m_sendLock. That lock also guards the last info sent and the run and
 * connection it went out on, which decide whether a frame must be preceded by the info again.
 */
#include "ClientAudioTcpChannel.h"

#include "ChannelLog.h"
#include "MediaConnection.h"

void ClientAudioTcpChannel::connect(const char* ip)
{
    // A std::string cannot be made from null, hence the empty text. While a run is still running,
    // start refuses and the call has no effect.
    m_runs.start(ip != nullptr ? ip : "", [this](const std::shared_ptr<ChannelRun>& run) { dispatchThreadFun(run); });
}

void ClientAudioTcpChannel::disconnect()
{
    m_runs.stop();
}

void ClientAudioTcpChannel::dispatchThreadFun(const std::shared_ptr<ChannelRun>& run)
{
    static const media_connection::Port port { kPort, media_framing::kAudioReceiveLimit, media_framing::ReadAudioMessage };
    // Capturing run by reference works because Run is called from this function, which outlasts
    // both the lambda and the loop.
    const auto reconnect = media_connection::LoggedReconnect(m_log, "audio", [this, &run] {
        if (m_callback != nullptr)
            m_callback->onAudioConnectionLost(run->ip().c_str());
    });
    media_connection::Run(*run, port, channel_socket::kSendTimeoutSeconds, m_sendLock,
        [this](int result) {
            if (result != 0)
                CHANNEL_LOG(4, "connect audio channel failed:%d", result);
            else
                CHANNEL_LOG(2, "connect audio channel success");
        },
        [this, &run](media_framing::Received kind, const media_framing::Message& message) {
            if (m_callback == nullptr)
                return;
            if (kind == media_framing::Received::kFrame)
                m_callback->onReceivedAudioFrame(run->ip().c_str(), message.data, message.length, message.timestamp);
            else
                m_callback->onReceivedAudioInfo(run->ip().c_str(), message.a, message.b, message.c);
        },
        reconnect);
    CHANNEL_LOG(2, "exit audio channel thread");
}

bool ClientAudioTcpChannel::sendAudioFrame(const char* data, int length, int timestamp)
{
    if (length < media_framing::kMinAudioFrame) {
        CHANNEL_LOG(4, "audio frame length should not less than 24, so just drop it");
        return false;
    }
    uint8_t head[media_framing::kAudioFrameHeadSize];
    if (data == nullptr || !media_framing::BuildAudioFrameHead(length, timestamp, head))
        return false;
    // Held across the info and the frame, so no other sender's message gets between them.
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (!m_runs.running())
        return false;
    const auto target = media_connection::CurrentTarget(m_runs);
    // The info has to arrive ahead of the frame; if it cannot be sent, the frame is not sent
    // either.
    if (!resendInfoTo(target))
        return false;
    return media_connection::SendData(target, { { head, sizeof head }, { reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length) } }) == 0;
}

// Call with m_sendLock held. True means the frame may follow, whether or not anything was sent.
bool ClientAudioTcpChannel::resendInfoTo(const media_connection::Target& target)
{
    // Info sent on connection 1 is repeated after a reconnect: connection is then 2, which differs
    // from m_infoConnection. The next frame finds 2 recorded and skips this.
    if (!m_haveInfo || target.connection <= 1 || (target.run == m_infoRun && target.connection == m_infoConnection))
        return true;
    // On failure the record stays unchanged, so the next frame tries again.
    if (media_connection::SendData(target, { { m_lastInfo.data(), m_lastInfo.size() } }) != 0)
        return false;
    m_infoRun = target.run;
    m_infoConnection = target.connection;
    return true;
}

void ClientAudioTcpChannel::sendAudioInfo(int format, int sampleRate, int channels)
{
    std::lock_guard<std::mutex> guard(m_sendLock);
    media_framing::BuildAudioInfo(format, sampleRate, channels, m_lastInfo.data());
    // Stored before the running check, so the info is kept for a reconnect even when it cannot go
    // out now.
    m_haveInfo = true;
    if (!m_runs.running())
        return;
    const auto target = media_connection::CurrentTarget(m_runs);
    if (media_connection::SendData(target, { { m_lastInfo.data(), m_lastInfo.size() } }) == 0) {
        // Recorded only once sent, so that the next frame on this connection does not repeat it.
        m_infoRun = target.run;
        m_infoConnection = target.connection;
    }
}
