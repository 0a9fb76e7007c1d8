// Idle until its channel is built.
#pragma once

#include "KestroChannelCallbacks.h"

class AnnotationChannel {
public:
    void connectReceiver(const char* ip, int port);
    void disconnect();
    void requestStartAnnotation();
    void requestEndAnnotation();
    void sendPenWriteEventData(int screenWidth, int screenHeight, long color, float penWidth, int count, const _KestroAnnotationPointData* points);
    void sendPenEraserEventData(int screenWidth, int screenHeight, float eraserWidth, int count, const _KestroAnnotationPointData* points);
    void setAnnotationChannelCallback(AnnotationChannelCallback* callback) { m_callback = callback; }

private:
    AnnotationChannelCallback* m_callback = nullptr;
};
