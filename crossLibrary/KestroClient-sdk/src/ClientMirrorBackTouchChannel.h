// Idle until its channel is built.
#pragma once

#include "KestroChannelCallbacks.h"

class ClientMirrorBackTouchChannel {
public:
    void connect(const char* ip);
    void disconnect();
    bool isConnected() const;
    void touchMirrirBack(int left, int top, int width, int height, int count, const _KestroTouchEvent* events);
    void setLogCallback(LogCallback* log) { m_log = log; }

private:
    LogCallback* m_log = nullptr;
};
