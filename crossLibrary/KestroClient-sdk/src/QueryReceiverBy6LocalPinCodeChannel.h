// Finds the receiver of a 6-character code, which spells out its whole address.
#pragma once

#include "KestroChannelCallbacks.h"
#include "ReceiverLookup.h"

class QueryReceiverBy6LocalPinCodeChannel {
public:
    // Ignored while this object's previous lookup runs.
    void queryReceiver(const char* code);
    void setQueryReceiverBy6LocalPinCodeChannelCallback(QueryReceiverBy6LocalPinCodeChannelCallback* callback) { m_callback = callback; }
    void setLogCallback(LogCallback* log) { m_lookup.setLogCallback(log); }

private:
    QueryReceiverBy6LocalPinCodeChannelCallback* m_callback = nullptr;
    // Last, so that its threads end before anything they use goes away.
    kestro::discovery::ReceiverLookup m_lookup;
};
