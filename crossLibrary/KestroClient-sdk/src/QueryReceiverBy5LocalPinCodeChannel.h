// Idle until its channel is built.
#pragma once

#include "KestroChannelCallbacks.h"

class QueryReceiverBy5LocalPinCodeChannel {
public:
    void queryReceiver(const char* code);
    void setQueryReceiverBy5LocalPinCodeChannelCallback(QueryReceiverBy5LocalPinCodeChannelCallback* callback) { m_callback = callback; }
    void setLogCallback(LogCallback* log) { m_log = log; }

private:
    QueryReceiverBy5LocalPinCodeChannelCallback* m_callback = nullptr;
    LogCallback* m_log = nullptr;
};
