// Idle until its channel is built.
#pragma once

#include "KestroChannelCallbacks.h"

class ClientTouchChannel {
public:
    void connect(const char* ip);
    void disconnect();
    void setClientTouchChannelCallback(ClientTouchChannelCallback* callback) { m_callback = callback; }
    void setLogCallback(LogCallback* log) { m_log = log; }

private:
    ClientTouchChannelCallback* m_callback = nullptr;
    LogCallback* m_log = nullptr;
};
