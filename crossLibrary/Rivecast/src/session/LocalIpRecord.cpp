/*
 * Picks the local address to use toward a receiver and keeps the facts of the last receiver found.
 * A recorded address wins outright; without one the adapters are listed and compared with the
 * receiver by their first three groups. The record and the receiver facts have separate locks, and
 * both are handed out as copies, so callers hold no lock while using them.
 */
#include "session/LocalIpRecord.h"

#include "EngineLog.h"

#include "net/NetworkAdapters.h"

#include <algorithm>

namespace {

constexpr size_t kRecordLength = 20;
constexpr size_t kMaxLocalAddresses = 10;

// The address up to (not including) its third dot; the whole text when it has fewer dots.
std::string ThreeGroupPrefix(const std::string& address)
{
    size_t position = std::string::npos;
    size_t from = 0;
    for (int dot = 0; dot < 3; ++dot) {
        position = address.find('.', from);
        if (position == std::string::npos)
            return address;
        from = position + 1;
    }
    return address.substr(0, position);
}

std::mutex receiverMutex;
ReceiverFacts lastReceiver;

} // namespace

void LocalIpRecord::Set(const char* value)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!value)
        text.clear();
    else
        text = std::string(value).substr(0, kRecordLength);
}

std::string LocalIpRecord::Get() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return text;
}

LocalIpRecord& LocalIpRecord::Instance()
{
    static LocalIpRecord record;
    return record;
}

std::string ChooseLocalIp(const std::vector<std::string>& localAddresses, const std::string& receiverIp)
{
    if (localAddresses.empty())
        return {};
    const std::string prefix = ThreeGroupPrefix(receiverIp);
    const size_t count = std::min(localAddresses.size(), kMaxLocalAddresses);
    for (size_t i = 0; i < count; ++i) {
        if (ThreeGroupPrefix(localAddresses[i]) == prefix) {
            WriteLogFormat(1, "Reture Local IP is:%s", localAddresses[i].c_str());
            return localAddresses[i];
        }
    }
    WriteLog("[Get Local IP]:Return First IP.", 3);
    return localAddresses.front();
}

std::string GetLocalIpForReceiver(const LocalIpRecord& record, const char* receiverIp)
{
    WriteLogFormat(3, "[Device IP is]:%s", receiverIp ? receiverIp : "(null)");
    if (!receiverIp) {
        WriteLog("[Get Local IP]:Input DeviceIP is NULL.", 3);
        return {};
    }
    // One copy serves both the test and the return, so a Set in between cannot turn the answer
    // empty.
    const std::string recorded = record.Get();
    if (!recorded.empty()) {
        WriteLogFormat(3, "Return Local IP:%s", recorded.c_str());
        return recorded;
    }
    const auto addresses = kestro::platform::ListLocalIpv4Addresses();
    if (addresses.empty()) {
        WriteLog("[Get Local IP]:Flag is false.", 3);
        return {};
    }
    return ChooseLocalIp(addresses, receiverIp);
}

void SetLastReceiver(const char* ip, const char* name, const char* version)
{
    std::lock_guard<std::mutex> lock(receiverMutex);
    // The fields are in the order name, ip, version, unlike the parameters; null becomes empty
    // text.
    lastReceiver = {name ? name : "", ip ? ip : "", version ? version : ""};
}

ReceiverFacts LastReceiver()
{
    std::lock_guard<std::mutex> lock(receiverMutex);
    return lastReceiver;
}
