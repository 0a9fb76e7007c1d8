// Annotation port: pen and eraser strokes both ways, the start and end of an annotation and
// the receiver's answer to a touch begin, as FlatBuffers messages.
#pragma once

#include "ChannelRun.h"
#include "KestroChannelCallbacks.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class AnnotationChannel {
public:
    AnnotationChannel() = default;
    ~AnnotationChannel() { m_runs.stopAndJoin(); }

    void connectReceiver(std::string ip, int port);
    void disconnect();
    void requestStartAnnotation();
    void requestEndAnnotation();
    void sendPenWriteEventData(int screenWidth, int screenHeight, long color, float penWidth, int count, const _KestroAnnotationPointData* points);
    void sendPenEraserEventData(int screenWidth, int screenHeight, float eraserWidth, int count, const _KestroAnnotationPointData* points);
    bool isRunning() const { return m_runs.running(); }
    void setAnnotationChannelCallback(AnnotationChannelCallback* callback) { m_callback = callback; }

private:
    void dispatchThreadFun(const std::shared_ptr<ChannelRun>& run, int port);
    void handleAnnotationData(const uint8_t* data, size_t size);
    void sendMessage(const std::vector<uint8_t>& buffer);

    AnnotationChannelCallback* m_callback = nullptr;
    // Holds one message's head and buffer together and keeps the socket open while they go out.
    std::mutex m_sendLock;
    ChannelRuns m_runs;
};
