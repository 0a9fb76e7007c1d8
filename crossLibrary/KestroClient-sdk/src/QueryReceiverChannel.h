// Idle until its channel is built.
#pragma once

#include "KestroChannelCallbacks.h"

class QueryReceiverChannel {
public:
    void startQuery();
    void stopQuery();
    void setQueryReceiverChannelCallback(QueryReceiverChannelCallback* callback) { m_callback = callback; }

private:
    QueryReceiverChannelCallback* m_callback = nullptr;
};
