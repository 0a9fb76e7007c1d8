// Idle until its channel is built.
#pragma once

#include "KestroChannelCallbacks.h"

class QueryReceiverInfoByIpChannel {
public:
    void queryReceiverInfo(const char* ip);
    void setQueryReceiverInfoByIpChannelCallback(QueryReceiverInfoByIpChannelCallback* callback) { m_callback = callback; }
    void setLogCallback(LogCallback* log) { m_log = log; }

private:
    QueryReceiverInfoByIpChannelCallback* m_callback = nullptr;
    LogCallback* m_log = nullptr;
};
