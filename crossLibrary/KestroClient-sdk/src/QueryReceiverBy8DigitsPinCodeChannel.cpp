/*
 * An eight-digit code is split into parts, which are combined with each adapter's address to give
 * the candidates. The shared lookup probes them and reports through the found or none step.
 */
#include "QueryReceiverBy8DigitsPinCodeChannel.h"

#include "CodeArithmetic.h"

using kestro::discovery::LookupPlan;
using kestro::discovery::ReceiverReply;

void QueryReceiverBy8DigitsPinCodeChannel::queryReceiver(const char* code)
{
    const auto parts = kestro::code::EightDigitCodeParts(code);
    LookupPlan plan;
    plan.prepare = [this, parts] {
        // Failing here ends the lookup as not found, so the later steps can rely on parts holding
        // a value.
        if (!parts)
            return false;
        m_lookup.log(1, "prefix=%d, numA=%d, numB=%d", parts->prefix, parts->octet3, parts->octet4);
        return true;
    };
    plan.candidates = [this, parts] {
        std::vector<uint32_t> candidates;
        for (uint32_t adapter : kestro::discovery::AdapterAddresses()) {
            // Adapters that lead to the same result leave it in the list twice; it is then sent to
            // twice a round but noted as probed once.
            candidates.push_back(kestro::code::EightDigitCandidate(adapter, *parts));
            m_lookup.log(1, "remote address=%s", kestro::code::DottedAddress(candidates.back()).c_str());
        }
        return candidates;
    };
    plan.found = [this](const ReceiverReply& r) {
        if (m_callback != nullptr)
            m_callback->onFoundReceiverBy8DigitsPinCode(r.ip, r.name, r.version, r.local);
    };
    plan.none = [this] {
        if (m_callback != nullptr)
            m_callback->onFoundNoneByt8DigitsPinCode();
    };
    m_lookup.start(std::move(plan));
}
