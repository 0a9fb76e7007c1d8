// The local address to use toward a receiver, and the process-wide texts of the receiver the
// last lookup found. Written on lookup threads, read on the control and host threads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class LocalIpRecord {
public:
    // Null clears the record; else keeps at most 20 characters.
    void Set(const char* text);
    std::string Get() const;

    // The process-wide record.
    static LocalIpRecord& Instance();

private:
    mutable std::mutex mutex;
    std::string text;
};

// The PC's address that faces the receiver: the record's text when it holds one, else the
// local address whose first three groups match the receiver's, else the first local address.
// Empty when the receiver address is null or the PC has no IPv4 address.
std::string GetLocalIpForReceiver(const LocalIpRecord& record, const char* receiverIp);
// The same choice among the given local addresses (in the PC's order).
std::string ChooseLocalIp(const std::vector<std::string>& localAddresses, const std::string& receiverIp);

struct ReceiverFacts {
    std::string name;
    std::string ip;
    std::string version;
};
// The receiver the last lookup (or the PIN-code server connect that reached it) reported.
void SetLastReceiver(const char* ip, const char* name, const char* version);
ReceiverFacts LastReceiver();
