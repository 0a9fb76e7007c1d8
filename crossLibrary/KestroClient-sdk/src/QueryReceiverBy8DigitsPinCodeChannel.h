// Finds the receiver of an 8-digit code on the subnets of this PC's adapters.
#pragma once

#include "KestroChannelCallbacks.h"
#include "ReceiverLookup.h"

class QueryReceiverBy8DigitsPinCodeChannel {
public:
    // Ignored while this object's previous lookup runs.
    void queryReceiver(const char* code);
    void setQueryReceiverBy8DigitsPinCodeChannelCallback(QueryReceiverBy8DigitsPinCodeChannelCallback* callback) { m_callback = callback; }
    void setLogCallback(LogCallback* log) { m_lookup.setLogCallback(log); }

private:
    QueryReceiverBy8DigitsPinCodeChannelCallback* m_callback = nullptr;
    // Last, so that its threads end before anything they use goes away.
    kestro::discovery::ReceiverLookup m_lookup;
};
