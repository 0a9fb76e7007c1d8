// Finds the receiver of a 5-character code on the networks of this PC's adapters.
#pragma once

#include "KestroChannelCallbacks.h"
#include "ReceiverLookup.h"

class QueryReceiverBy5LocalPinCodeChannel {
public:
    // Ignored while this object's previous lookup runs.
    void queryReceiver(const char* code);
    void setQueryReceiverBy5LocalPinCodeChannelCallback(QueryReceiverBy5LocalPinCodeChannelCallback* callback) { m_callback = callback; }
    void setLogCallback(LogCallback* log) { m_lookup.setLogCallback(log); }

private:
    QueryReceiverBy5LocalPinCodeChannelCallback* m_callback = nullptr;
    // Last, so that its threads end before anything they use goes away.
    kestro::discovery::ReceiverLookup m_lookup;
};
