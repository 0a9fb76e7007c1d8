/*
 * A six-character code converts directly to one address, so the local adapters play no part and
 * each round of the lookup probes that same address.
 */
#include "QueryReceiverBy6LocalPinCodeChannel.h"

#include "CodeArithmetic.h"

using kestro::discovery::LookupPlan;
using kestro::discovery::ReceiverReply;

void QueryReceiverBy6LocalPinCodeChannel::queryReceiver(const char* code)
{
    const auto address = kestro::code::SixCharacterCodeAddress(code);
    LookupPlan plan;
    plan.prepare = [this, address] {
        // A code that did not convert stops here, which lets candidates dereference address
        // unchecked.
        if (!address)
            return false;
        // Logs the upper three bytes only: 0xC0A80114 gives 192, 168, 1.
        m_lookup.log(1, "convert pin code value: %d, %d, %d", (*address >> 24) & 0xFF, (*address >> 16) & 0xFF, (*address >> 8) & 0xFF);
        return true;
    };
    plan.candidates = [address] { return std::vector<uint32_t> { *address }; };
    plan.found = [this](const ReceiverReply& r) {
        if (m_callback != nullptr)
            m_callback->onFoundReceiverBy6LocalPinCode(r.ip, r.name, r.version, r.local);
    };
    plan.none = [this] {
        if (m_callback != nullptr)
            m_callback->onFoundNoneBy6LocalPinCode();
    };
    m_lookup.start(std::move(plan));
}
