// The process-wide sessions, keyed by the PC's own address; the first entry is the current
// session. Entries are never removed, so a session pointer stays valid until exit.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class ClientDealer;

class ClientDealerRegistry {
public:
    // Builds a session with the two texts; kept unless its key is present already.
    static ClientDealer* Create(const std::string& ownIp, const std::string& userName);
    // The first session, or null.
    static ClientDealer* Current();
    static size_t Count();

private:
    static std::mutex& Mutex();
    static std::map<std::string, std::unique_ptr<ClientDealer>>& Entries();
};

// The body of InitShareScreen: the first call makes the one session, a later one only sets
// its PIN-code server and device name.
void CreateClientDealer(const char* pinServerHost, int pinServerPort, const char* clientName);
