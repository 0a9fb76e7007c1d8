// Idle until its channel is built.
#pragma once

#include "KestroChannelCallbacks.h"

// Stores both pointers as given, without a lock or ownership, so set them before connect and keep
// their objects alive while the channel is in use.
class ClientVideoTcpChannel {
public:
    void connect(const char* ip);
    void disconnect();
    bool sendVideoFrame(const char* data, int length, int timestamp);
    void sendVideoInfo(int codec);
    void setClientVideoChannelCallback(ClientVideoChannelCallback* callback) { m_callback = callback; }
    void setLogCallback(LogCallback* log) { m_log = log; }

private:
    ClientVideoChannelCallback* m_callback = nullptr;
    LogCallback* m_log = nullptr;
};
