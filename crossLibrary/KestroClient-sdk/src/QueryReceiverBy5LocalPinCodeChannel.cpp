/*
 * A five-character code is combined with each adapter's own address into one candidate per
 * adapter, and the shared lookup probes these until it reports found or none. The code is
 * converted once, on the calling thread; the plan's steps then work on that copy.
 */
#include "QueryReceiverBy5LocalPinCodeChannel.h"

#include "CodeArithmetic.h"

using kestro::discovery::LookupPlan;
using kestro::discovery::ReceiverReply;

void QueryReceiverBy5LocalPinCodeChannel::queryReceiver(const char* code)
{
    const auto value = kestro::code::FiveCharacterCodeValue(code);
    LookupPlan plan;
    plan.prepare = [this, value] {
        // False ends the lookup with its none outcome before candidates runs, so candidates may
        // dereference value unchecked.
        if (!value)
            return false;
        m_lookup.log(1, "convert pin code value: %d, %d, %d", (*value >> 16) & 0xFF, (*value >> 8) & 0xFF, *value & 0xFF);
        return true;
    };
    plan.candidates = [this, value] {
        std::vector<uint32_t> candidates;
        // Adapters are listed afresh each round, so a network joined during the lookup is probed
        // too.
        for (uint32_t adapter : kestro::discovery::AdapterAddresses()) {
            candidates.push_back(kestro::code::FiveCharacterCandidate(adapter, *value));
            m_lookup.log(1, "remote address=%s", kestro::code::DottedAddress(candidates.back()).c_str());
        }
        return candidates;
    };
    plan.found = [this](const ReceiverReply& r) {
        if (m_callback != nullptr)
            m_callback->onFoundReceiverBy5LocalPinCode(r.ip, r.name, r.version, r.local);
    };
    plan.none = [this] {
        if (m_callback != nullptr)
            m_callback->onFoundNoneBy5LocalPinCode();
    };
    m_lookup.start(std::move(plan));
}
