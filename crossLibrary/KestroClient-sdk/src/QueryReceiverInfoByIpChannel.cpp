/*
 * A typed address is checked first and then handed to the shared lookup as its only candidate. Bad
 * text is reported even while an earlier lookup runs, whereas a valid address is then dropped
 * without a callback.
 */
#include "QueryReceiverInfoByIpChannel.h"

#include "CodeArithmetic.h"
#include "KestroNetUtils.h"

#include <string>

using kestro::discovery::LookupPlan;
using kestro::discovery::ReceiverReply;

void QueryReceiverInfoByIpChannel::queryReceiverInfo(const char* ip)
{
    // The none step may run after the caller's text is gone, so it needs a copy; null becomes
    // empty text.
    const std::string text = ip != nullptr ? ip : "";
    if (!validateIp(ip)) {
        m_lookup.log(2, "invalid remote ip:%s", text.c_str());
        if (m_callback != nullptr)
            m_callback->onFoundNoneBytIp(text.c_str());
        return;
    }
    const auto address = kestro::code::ParseDottedAddress(ip);
    LookupPlan plan;
    plan.prepare = [] { return true; };
    plan.candidates = [address] { return std::vector<uint32_t> { *address }; };
    plan.found = [this](const ReceiverReply& r) {
        if (m_callback != nullptr)
            m_callback->onFoundReceiverInfoByIp(r.ip, r.name, r.version, r.local);
    };
    plan.none = [this, text] {
        if (m_callback != nullptr)
            m_callback->onFoundNoneBytIp(text.c_str());
    };
    plan.logReplies = false;
    m_lookup.start(std::move(plan));
}
