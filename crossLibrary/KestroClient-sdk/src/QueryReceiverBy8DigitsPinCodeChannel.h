// Idle until its channel is built.
#pragma once

#include "KestroChannelCallbacks.h"

class QueryReceiverBy8DigitsPinCodeChannel {
public:
    void queryReceiver(const char* code);
    void setQueryReceiverBy8DigitsPinCodeChannelCallback(QueryReceiverBy8DigitsPinCodeChannelCallback* callback) { m_callback = callback; }
    void setLogCallback(LogCallback* log) { m_log = log; }

private:
    QueryReceiverBy8DigitsPinCodeChannelCallback* m_callback = nullptr;
    LogCallback* m_log = nullptr;
};
