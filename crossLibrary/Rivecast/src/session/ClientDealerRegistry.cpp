/*
 * Keeps the process's sessions in a mutex-guarded map that owns them, and holds the entry that
 * makes or updates the one in use. CreateClientDealer asks for the current session first: if there
 * is one, it only gets the new PIN server and name; if not, a session is created, given its server
 * and then initialised. The lock covers the map alone, and the pointers handed out are used after
 * it is released.
 */
#include "session/ClientDealerRegistry.h"

#include "EngineLog.h"
#include "session/ClientDealer.h"

std::mutex& ClientDealerRegistry::Mutex()
{
    // Built on first use, which the language makes thread-safe, so the mutex is ready however
    // early the first call comes.
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: protocol threads may still raise events while the process exits.
std::map<std::string, std::unique_ptr<ClientDealer>>& ClientDealerRegistry::Entries()
{
    static auto* entries = new std::map<std::string, std::unique_ptr<ClientDealer>>();
    return *entries;
}

ClientDealer* ClientDealerRegistry::Create(const std::string& ownIp, const std::string& userName)
{
    // Built before the lock is taken, so the constructor does not hold up other callers. If the
    // key is taken, the new session is destroyed on return, after the lock has been released.
    auto session = std::make_unique<ClientDealer>(ownIp, userName);
    // The key is read back from the session instead of the argument, so the map agrees with the
    // address the session itself reports.
    const std::string key = session->OwnIp();
    std::lock_guard<std::mutex> lock(Mutex());
    auto& entries = Entries();
    if (entries.count(key) != 0)
        return nullptr;
    // Taken before the move below, which leaves the local pointer empty.
    ClientDealer* created = session.get();
    entries.emplace(key, std::move(session));
    return created;
}

ClientDealer* ClientDealerRegistry::Current()
{
    std::lock_guard<std::mutex> lock(Mutex());
    auto& entries = Entries();
    // The map is sorted by key, so the first entry is the one with the smallest address text, not
    // the oldest.
    return entries.empty() ? nullptr : entries.begin()->second.get();
}

size_t ClientDealerRegistry::Count()
{
    std::lock_guard<std::mutex> lock(Mutex());
    return Entries().size();
}

void CreateClientDealer(const char* pinServerHost, int pinServerPort, const char* clientName)
{
    if (!pinServerHost)
        WriteLog("pSIP:nullptr.\n", 1);
    if (!clientName)
        WriteLog("pSN:nullptr.\n", 1);
    WriteLog("Enter Fac...\n", 1);

    if (ClientDealer* current = ClientDealerRegistry::Current()) {
        WriteLogFormat(1, "fac exit ccdealer, pSip:%s,pSP:%d,pSN:%s.\n", pinServerHost ? pinServerHost : "(null)",
                       pinServerPort, clientName ? clientName : "(null)");
        current->SetPinServer(pinServerHost, pinServerPort);
        WriteLogFormat(2, "Set Client Name:%s\n", clientName ? clientName : "(null)");
        current->ChangeDeviceName(clientName);
        return;
    }

    WriteLog("Ready create ccdealer.\n", 1);
    ClientDealer* session = ClientDealerRegistry::Create({}, clientName ? clientName : "");
    if (!session)
        return;
    if (clientName)
        WriteLogFormat(1, "Set ClientName is : %s <=> %s.\n", clientName, session->UserName().c_str());
    WriteLog("Ready pS address.\n", 1);
    if (pinServerHost) {
        WriteLog("c,pincodeseIp.\n", 1);
        WriteLogFormat(1, "pincodeServerIp Not NULL:%s.\n", pinServerHost);
        WriteLog("f,pincodeServerIp.\n", 1);
    } else {
        WriteLog("s,dpincodeServerIp.\n", 1);
        WriteLogFormat(1, "f,pincodeServerIp  :%s.\n", kDefaultPinServerHost);
    }
    WriteLog("Ready pS serverport.\n", 1);
    WriteLog("ready set info.\n", 1);
    // The server is set before Init, so the session already has its address and port when it is
    // initialised.
    session->SetPinServer(pinServerHost, pinServerPort);
    WriteLog("Normal Init.\n", 1);
    WriteLog("ready init. .. sdk ..\n", 1);
    session->Init(clientName, nullptr);
}
