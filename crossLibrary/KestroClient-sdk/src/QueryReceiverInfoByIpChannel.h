// Asks one typed address whether a receiver answers there.
#pragma once

#include "KestroChannelCallbacks.h"
#include "ReceiverLookup.h"

class QueryReceiverInfoByIpChannel {
public:
    // Text that is not dotted IPv4 is reported as not found at once, on the calling thread.
    void queryReceiverInfo(const char* ip);
    void setQueryReceiverInfoByIpChannelCallback(QueryReceiverInfoByIpChannelCallback* callback) { m_callback = callback; }
    void setLogCallback(LogCallback* log) { m_lookup.setLogCallback(log); }

private:
    QueryReceiverInfoByIpChannelCallback* m_callback = nullptr;
    kestro::discovery::ReceiverLookup m_lookup;
};
