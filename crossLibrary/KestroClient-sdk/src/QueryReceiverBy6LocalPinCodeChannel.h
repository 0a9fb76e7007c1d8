// Idle until its channel is built.
#pragma once

#include "KestroChannelCallbacks.h"

class QueryReceiverBy6LocalPinCodeChannel {
public:
    void queryReceiver(const char* code);
    void setQueryReceiverBy6LocalPinCodeChannelCallback(QueryReceiverBy6LocalPinCodeChannelCallback* callback) { m_callback = callback; }
    void setLogCallback(LogCallback* log) { m_log = log; }

private:
    QueryReceiverBy6LocalPinCodeChannelCallback* m_callback = nullptr;
    LogCallback* m_log = nullptr;
};
