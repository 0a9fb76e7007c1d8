/*
 * Connects to a receiver's annotation port and carries annotation messages both ways. Each
 * connection is a run that holds the socket: its function connects, then reads frames and hands
 * the parsed messages to the callback until the run stops or the stream ends. Outgoing messages
 * are built in full and written to the current run's socket by the calling thread. The send lock
 * keeps those writes whole and keeps the socket from being closed under them.
 */
#include "AnnotationChannel.h"

#include "AnnotationMessages.h"

void AnnotationChannel::connectReceiver(std::string ip, int port)
{
    // The function captures this, so the channel must outlive the run.
    m_runs.start(ip, [this, port](const std::shared_ptr<ChannelRun>& run) { dispatchThreadFun(run, port); });
}

void AnnotationChannel::disconnect()
{
    m_runs.stop();
}

void AnnotationChannel::dispatchThreadFun(const std::shared_ptr<ChannelRun>& run, int port)
{
    // A failed connect also reaches the cleanup at the end, so stop() is called twice there and
    // must allow it.
    if (channel_socket::Connect(*run, run->ip(), port, channel_socket::kSendTimeoutSeconds) != 0) {
        // Stopped first, so that a connect made on hearing of the failure is accepted.
        run->stop();
        if (m_callback != nullptr)
            m_callback->onConnectAnnotationReceiverFailed(1);
    } else {
        run->setConnected();
        if (m_callback != nullptr)
            m_callback->onConnectAnnotationReceiverSuccess();
        const int fd = run->sendSocket();
        const annotation_messages::ReadExact read = [fd](uint8_t* out, size_t n) { return channel_socket::ReceiveExact(fd, out, n); };
        std::vector<uint8_t> buffer(annotation_messages::kReceiveBufferSize);
        size_t size = 0;
        // The buffer is reused for each frame, so a message must be handled before the next read.
        while (run->running() && annotation_messages::ReadFrame(read, buffer, size))
            handleAnnotationData(buffer.data(), size);
    }
    run->stop();
    // A sender holds this lock from fetching the descriptor until its write ends. Closing without
    // it could let that write reach an unrelated file that was given the same number.
    std::lock_guard<std::mutex> guard(m_sendLock);
    run->closeSocket();
}

void AnnotationChannel::handleAnnotationData(const uint8_t* data, size_t size)
{
    annotation_messages::Message message;
    // A buffer that does not verify is dropped; the stream's framing still holds.
    if (m_callback == nullptr || !annotation_messages::ParseMessage(data, size, message))
        return;
    // The points belong to the local message, so the callback must copy what it wants to keep.
    const int count = static_cast<int>(message.points.size());
    switch (message.dataType) {
    case annotation_messages::kPenWrite:
        m_callback->onReceiverPenWriteEventData(message.color, message.width, count, message.points.data());
        break;
    case annotation_messages::kEraser:
        m_callback->onReceivedPenEraserEventData(message.width, count, message.points.data());
        break;
    case annotation_messages::kTouchBeginResult:
        if (message.touchBeginFailed)
            m_callback->onAnnotationTouchBeginFailed(-1);
        else
            m_callback->onAnnotationTouchBeginSuccess();
        break;
    default:
        break;
    }
}

void AnnotationChannel::sendMessage(const std::vector<uint8_t>& buffer)
{
    // An empty buffer means there is nothing to send, so no head is written either.
    if (buffer.empty())
        return;
    uint8_t head[5];
    annotation_messages::BuildSendHead(static_cast<uint32_t>(buffer.size()), head);
    // Taken before the socket is looked up, and held over head and body so that two callers cannot
    // mix their bytes.
    std::lock_guard<std::mutex> guard(m_sendLock);
    const auto run = m_runs.current();
    const int fd = run ? run->sendSocket() : -1;
    // Without a connection the message is dropped and the caller is not told.
    if (fd < 0)
        return;
    // Tells a harmless failure from a broken stream. If 0 bytes went out, only this message is
    // lost and the connection stays; if 3 of the 5 head bytes went out, the run is stopped, and
    // the receiving side closes the socket.
    size_t sent = 0;
    // Part of a message on the stream would misframe every later one: end this connection.
    if (!channel_socket::SendAll(fd, { { head, sizeof head }, { buffer.data(), buffer.size() } }, sent, channel_socket::kSendTimeout) && sent > 0)
        run->stop();
}

void AnnotationChannel::requestStartAnnotation()
{
    sendMessage(annotation_messages::BuildStart());
}

void AnnotationChannel::requestEndAnnotation()
{
    sendMessage(annotation_messages::BuildEnd());
}

void AnnotationChannel::sendPenWriteEventData(int screenWidth, int screenHeight, long color, float penWidth, int count, const _KestroAnnotationPointData* points)
{
    sendMessage(annotation_messages::BuildPenWrite(screenWidth, screenHeight, color, penWidth, count, points));
}

void AnnotationChannel::sendPenEraserEventData(int screenWidth, int screenHeight, float eraserWidth, int count, const _KestroAnnotationPointData* points)
{
    sendMessage(annotation_messages::BuildEraser(screenWidth, screenHeight, eraserWidth, count, points));
}
