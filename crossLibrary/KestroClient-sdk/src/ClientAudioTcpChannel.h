// Idle until its channel is built.
#pragma once

#include "KestroChannelCallbacks.h"

class ClientAudioTcpChannel {
public:
    void connect(const char* ip);
    void disconnect();
    bool sendAudioFrame(const char* data, int length, int timestamp);
    void sendAudioInfo(int format, int sampleRate, int channels);
    void setClientAudioChannelCallback(ClientAudioChannelCallback* callback) { m_callback = callback; }
    void setLogCallback(LogCallback* log) { m_log = log; }

private:
    ClientAudioChannelCallback* m_callback = nullptr;
    LogCallback* m_log = nullptr;
};
