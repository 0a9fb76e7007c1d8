// Idle until its channel is built.
#pragma once

#include "KestroChannelCallbacks.h"

class DeviceCastChannel {
public:
    void connect(const char* host, int port, const char* code);
    void setDeviceCastChannelCallback(DeviceCastChannelCallback* callback) { m_callback = callback; }

private:
    DeviceCastChannelCallback* m_callback = nullptr;
};
