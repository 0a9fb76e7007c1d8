// Connecting and authenticating: the lookup for each connect mode, the PIN-code server's
// candidate walk, the answer to the receiver's authentication type, the operator's
// authorisation and the end of a connection.
#include "session/ClientDealer.h"

#include "EngineCallbacks.h"
#include "EngineLog.h"
#include "Stopwatch.h"
#include "session/LocalIpRecord.h"
#include "session/ShareControl.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Sent to the host for each lookup that finds nothing, and also when no local address can be
// chosen or the server's candidates run out.
constexpr int kNotFound = KESTRO_CLIENT_CODE_NOT_REGISTERED;
// Covers both an eight-digit code that fails the local check and one the SDK refuses.
constexpr int kMalformedEightDigitCode = 254;

// Codes are secrets (the receiver accepts them as PIN): logs show only their length.
std::string Masked(const char* text)
{
    // A null text gives an empty string, and "123456" gives "******".
    return std::string(text ? std::strlen(text) : 0, '*');
}

// Reads exactly these characters as a decimal number; false when one is not a digit.
bool DecimalGroup(const char* text, size_t length, int* value)
{
    // The callers pass groups of two or three digits, so the result stays at 999 or below and
    // cannot overflow.
    int result = 0;
    for (size_t i = 0; i < length; ++i) {
        // The cast matters: isdigit is undefined for negative char values, which non-ASCII text
        // can produce. A terminating zero is no digit either, so a short text ends the loop with
        // false, and *value is then left untouched.
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        result = result * 10 + (text[i] - '0');
    }
    *value = result;
    return true;
}

// Eight digits k(2) b(3) c(3) with b XOR k and c XOR k at most 255.
bool IsValidEightDigitCode(const char* text)
{
    // Null counts as length 0 and is refused like any other wrong length.
    const size_t length = text ? std::strlen(text) : 0;
    if (length != 8) {
        WriteLogFormat(1, "Pincode8 Len is Error : %d.\n", static_cast<int>(length));
        return false;
    }
    // Example: "10202015" splits into k = 10, b = 202, c = 15; 202 XOR 10 is 192 and 15 XOR 10 is
    // 5, so the code is valid. "00256001" gives 256 for b and is refused. As k is at most 99, the
    // XOR changes only the low seven bits, so the range test fails exactly when b or c itself is
    // above 255.
    int k = 0, b = 0, c = 0;
    if (!DecimalGroup(text, 2, &k) || !DecimalGroup(text + 2, 3, &b) || !DecimalGroup(text + 5, 3, &c))
        return false;
    WriteLogFormat(1, "Last ip is %d.%d\n", b ^ k, c ^ k);
    return (b ^ k) <= 255 && (c ^ k) <= 255;
}

// On success the code is 0. The address is null when no receiver was found.
void RaiseConnectStatus(const char* ip, bool ok, int code)
{
    RaiseEngineEvent(&EngineCallbackTable::OnClientConnectStatus, ip, ok, code);
}

// The check is a plain function pointer, so only lambdas without captures fit. Without a stored
// table the answer is false and the check is not called.
bool HostSlotSet(bool (*check)(const EngineCallbackTable&))
{
    const EngineCallbackTable* table = StoredEngineCallbackTable();
    return table && check(*table);
}

// The lookup reply's "local" text is the receiver's own address, not ours: the address handed
// to the connect is always chosen among this PC's interfaces.
void RecordLocalIp(const char*)
{
    // FoundReceiver calls this before Connect, which hands the same record to
    // GetLocalIpForReceiver.
    LocalIpRecord::Instance().Set(nullptr);
}

// For fixed-size fields of the SDK's reply: strnlen stops at the capacity, so a field without a
// terminating zero is not read past its end. The text is then cut to keep characters; with keep
// 29, a 35-character text loses its last 6.
std::string BoundedText(const char* text, size_t capacity, size_t keep)
{
    if (!text)
        return {};
    return std::string(text, strnlen(text, capacity)).substr(0, keep);
}

} // namespace

// Starts a lookup; the connection itself follows from the found events. True means that a request
// is under way or that the failure has already been raised as a connect status. False means
// nothing was started and no event was raised, so the caller has to deal with it.
bool ClientDealer::ConnectByMode(int mode, const char* text)
{
    {
        // The text is kept because a receiver that asks for authentication later gets it as the
        // PIN, see OnConnectToReceiverReady. Null is stored as empty.
        std::lock_guard<std::mutex> lock(textMutex);
        settings.enteredText = text ? text : "";
    }
    switch (mode) {
    case RIVECAST_CONNECT_BY_IP:
        WriteLogFormat(1, "CIp,str:%s.\n", text ? text : "(null)");
        // The answer arrives as OnFoundReceiverInfoByIp or OnFoundNoneReceiverInfoByIp.
        KestroClientRequestGetReceiverInfo(handle, text);
        return true;
    case RIVECAST_CONNECT_BY_SERVER_PIN6: {
        WriteLogFormat(1, "Cp6,str:%s.\n", Masked(text).c_str());
        WriteLog("Connect by Server PinCode.", 2);
        const std::string host = PinServerHost();
        const int port = PinServerPort();
        WriteLogFormat(3, "Pincode Server address:%s, port is : %d, Pincode is:%s.", host.c_str(), port,
                       Masked(text).c_str());
        KestroClientRequestGetReceiverAddressBy6DigitsPinCode(handle, host.c_str(), port, text);
        WriteLog("Server Pincode Sent.", 3);
        return true;
    }
    case RIVECAST_CONNECT_BY_PIN8:
        WriteLogFormat(1, "Cp8,str:%s.\n", Masked(text).c_str());
        // Checked locally first, so a malformed code never reaches the SDK. A refusal by the SDK
        // falls through to the same failure report below.
        if (IsValidEightDigitCode(text)) {
            WriteLog("Connect by No Server PinCode.", 2);
            if (KestroClientRequestGetReceiverAddressBy8DigitsPinCode(handle, text) == 0)
                return true;
        }
        // The host learns of the failure from this event, hence the true result: false would
        // signal the same failure twice.
        RaiseConnectStatus(nullptr, false, kMalformedEightDigitCode);
        return true;
    case RIVECAST_CONNECT_BY_LOCAL_CODE5:
        WriteLogFormat(1, "Cp5,str:%s.\n", Masked(text).c_str());
        WriteLog("Connect by Mix PinCode.", 2);
        // Unlike the eight-digit case, a refusal is told only through the return value.
        if (KestroClientRequestGetReceiverAddressBy5LocalPinCode(handle, text) != 0) {
            WriteLog("Loc.5 Check False.\n", 1);
            return false;
        }
        return true;
    case RIVECAST_CONNECT_BY_LOCAL_CODE6: {
        WriteLogFormat(1, "Cp6_Loc,str:%s.\n", Masked(text).c_str());
        WriteLog("Start Call SDK Local Six Pincode..\n", 1);
        const int accepted = KestroClientRequestGetReceiverAddressBy6LocalPinCode(handle, text);
        if (accepted == 0) {
            WriteLogFormat(1, "L6 R is:%d.\n", accepted);
            return true;
        }
        WriteLog("Loc.6 Check False.\n", 1);
        return false;
    }
    default:
        // Not a connect mode: refused, nothing is started.
        return false;
    }
}

void ClientDealer::Connect(const char* receiverIp)
{
    WriteLogFormat(2, "%s,Start to Connect IP:%s", OwnIp().c_str(), receiverIp ? receiverIp : "(null)");
    // One connection at a time: a lookup answered while connected must not take over the
    // session's receiver address.
    if (IsConnected() || connectRequested.exchange(true)) {
        // The first caller to set connectRequested goes on; later ones end here without a connect
        // status. While connected, the short-circuit skips the exchange and leaves the flag as it
        // was.
        WriteLog("[Repeat] Request Connect", 3);
        return;
    }
    const std::string local = GetLocalIpForReceiver(LocalIpRecord::Instance(), receiverIp);
    if (local.empty()) {
        WriteLog("[Warning] Locap IP is nullptr", 3);
        // The flag was set just above and no SDK event will follow to clear it; left set, it would
        // turn every later Connect into a repeat.
        connectRequested = false;
        serverConnect = false;
        RaiseConnectStatus(receiverIp, false, kNotFound);
        return;
    }
    // Stored before the SDK call, because the authentication handlers read ReceiverIp() for their
    // reports to the host.
    SetReceiverIp(receiverIp);
    WriteLogFormat(3, "Choose the LocalIP:%s", local.c_str());
    WriteLog("Ready to Connect to server.", 3);
    KestroClientConnect(handle, local.c_str(), receiverIp);
}

// The answer comes in OnServerResponseAuthenticatePasswordResult. A rejection leaves the
// connection up, so the host may call this again.
void ClientDealer::SendAuthenticatePassword(const char* password)
{
    KestroClientRequestAuthenticate(handle, password);
}

void ClientDealer::RequestCancelAuthorizeWaiting()
{
    KestroClientRequestCancelAuthorizeWaiting(handle);
}

void ClientDealer::Disconnect()
{
    // Whatever the receiver asked for and is still waiting has no connection to act on.
    Share().worker.DropReceiverWork();
    // A host's disconnect ends a candidate walk too: its report must not dial the next one.
    {
        std::lock_guard<std::mutex> lock(textMutex);
        candidateCount = 0;
        serverConnect = false;
    }
    KestroClientDisconnect(handle);
    WriteLog("Finish Stop Order.\n", 3);
}

// Hands out the stored addresses from last to first: with three of them, indexes 2, 1, 0, then
// false. On false *ip is unchanged. The lock keeps this apart from Disconnect, which empties the
// list.
bool ClientDealer::NextCandidateIp(std::string* ip)
{
    std::lock_guard<std::mutex> lock(textMutex);
    if (candidateCount <= 0)
        return false;
    *ip = candidateIps[--candidateCount];
    return true;
}

// True means a candidate was taken, not that it connected. If Connect finds no local address it
// raises the failure itself, so callers report only on false, when the list is empty. The format
// must hold exactly one %s.
bool ClientDealer::ConnectNextCandidate(const char* logFormat)
{
    std::string candidate;
    if (!NextCandidateIp(&candidate))
        return false;
    WriteLogFormat(3, logFormat, candidate.c_str());
    // This kind makes OnConnectToReceiverReady authenticate with the entered code and, together
    // with serverConnect, lets a disconnection move on to the next candidate.
    settings.connectKind = ConnectKindCode;
    // Set before the connect: its failure may be reported before Connect returns.
    serverConnect = true;
    Connect(candidate.c_str());
    return true;
}

// Opens the waiting state at the host; OnServerResponseAuthorizeResult closes it with the same
// event and false.
void ClientDealer::WaitForAuthorizing(const char* ip)
{
    WriteLog("wait 4 auth.\n", 3);
    RaiseEngineEvent(&EngineCallbackTable::OnRequestClientWaitForAuthorizing, ip, true);
}

void ClientDealer::OnStartConnectingToReceiver(const char*)
{
    WriteLog("OnStartConnectingToReceiver\n", 2);
}

void ClientDealer::OnConnectedReceiverSuccess(const char*)
{
    WriteLog("OnConnectedReceiverSuccess\n", 2);
}

// Shared end of the successful lookups. The host gets the receiver's details before the connect
// starts, so it knows them when a connect status arrives. The kind is also set before Connect,
// because the handlers that follow choose the authentication by it. The format needs three %s, for
// address, name and version.
void ClientDealer::FoundReceiver(const char* logFormat, int kind, const char* ip, const char* name,
                                 const char* version, const char* localIp)
{
    SetLastReceiver(ip, name, version);
    WriteLogFormat(1, logFormat, ip ? ip : "", name ? name : "", version ? version : "");
    RaiseEngineEvent(&EngineCallbackTable::OnClientGetReceiverInfo, ip, name, version);
    RecordLocalIp(localIp);
    settings.connectKind = kind;
    Connect(ip);
}

// With this kind a receiver that wants a password makes the host ask for one; after a lookup by
// code, the entered code is sent instead.
void ClientDealer::OnFoundReceiverInfoByIp(const char* ip, const char* name, const char* version, const char* localIp)
{
    FoundReceiver("Fo ip dealer.ip,%s,name,%s,version,%s.\n", ConnectKindAddress, ip, name, version, localIp);
}

void ClientDealer::OnFoundReceiverBy8DigitsPinCode(const char* ip, const char* name, const char* version,
                                                   const char* localIp)
{
    FoundReceiver("Fo 8 dealer.ip,%s,name,%s,version,%s.\n", ConnectKindCode, ip, name, version, localIp);
}

void ClientDealer::OnFoundReceiverBy5LocalPinCode(const char* ip, const char* name, const char* version,
                                                  const char* localIp)
{
    FoundReceiver("pin 5 dealer.ip,%s,name,%s,version,%s.\n", ConnectKindCode, ip, name, version, localIp);
}

void ClientDealer::OnFoundNoneReceiverInfoByIp(const char*)
{
    WriteLog("ip sea,not found.\n", 1);
    RaiseConnectStatus(nullptr, false, kNotFound);
}

void ClientDealer::OnFoundNoneReceiverBy8DigitsPinCode()
{
    RaiseConnectStatus(nullptr, false, kNotFound);
}

void ClientDealer::OnFoundNoneReceiverBy5LocalPinCode()
{
    WriteLog("5 sea,not found.\n", 1);
    RaiseConnectStatus(nullptr, false, kNotFound);
}

void ClientDealer::OnFoundNoneReceiverBy6LocalPinCode()
{
    WriteLog("6Loc sea,not found.\n", 1);
    RaiseConnectStatus(nullptr, false, kNotFound);
}

// Here the version comes before the name, the reverse of the other found handlers, and the host's
// event keeps that order.
void ClientDealer::OnFoundOnReceiver(const char* ip, const char* version, const char* name, const char*)
{
    RaiseEngineEvent(&EngineCallbackTable::OnClientFindOneDevice, ip, version, name);
}

void ClientDealer::OnPinCodeServerResponseReceiverAddress(int code, const _PinCodeReceiverInfo* reply)
{
    WriteLog("[Pincode Check] Server Result.", 2);
    WriteLog("[Pincode Check] Server Reset SixPincode IPs .", 2);
    if (code == KESTRO_CLIENT_OK) {
        LocalIpRecord::Instance().Set(nullptr);
        {
            // The reply is copied under the lock, and the block ends before ConnectNextCandidate,
            // which takes the same non-recursive mutex again.
            std::lock_guard<std::mutex> lock(textMutex);
            // A negative count becomes 0 and a large one kMaxCandidates, so the loop stays inside
            // candidateIps. A null reply counts as no addresses.
            const int count = reply ? std::clamp(reply->ipCount, 0, kMaxCandidates) : 0;
            for (int i = 0; i < count; ++i) {
                candidateIps[i] = BoundedText(reply->ipList[i], sizeof reply->ipList[i], 29);
                WriteLogFormat(3, "Pincode Save:%s", candidateIps[i].c_str());
            }
            candidateCount = count;
            // Kept until the receiver is ready: this path skips FoundReceiver, so the host has not
            // been told the name and version yet.
            serverReceiverName = reply ? BoundedText(reply->name, sizeof reply->name, 39) : std::string();
            serverReceiverVersion = reply ? BoundedText(reply->version, sizeof reply->version, 19) : std::string();
        }
        WriteLog("[Pincode Check] Server Reset SixPincode IPs Finish.", 2);
        if (!ConnectNextCandidate("[Server Pincode] Connect IP :%s")) {
            serverConnect = false;
            RaiseConnectStatus(nullptr, false, kNotFound);
        }
    } else if (code == KESTRO_CLIENT_HOST_NOT_RESOLVED || code == KESTRO_CLIENT_CODE_NOT_REGISTERED) {
        // Both codes reach the host as kNotFound, with the reply's first address when there is one
        // and null otherwise.
        const std::string first =
            reply && reply->ipCount > 0 ? BoundedText(reply->ipList[0], sizeof reply->ipList[0], 29) : std::string();
        RaiseConnectStatus(first.empty() ? nullptr : first.c_str(), false, kNotFound);
    } else if (code == KESTRO_CLIENT_REFUSED || code == KESTRO_CLIENT_FAILURE) {
        // Server not reachable, or any other failure: the host must not wait for ever.
        RaiseConnectStatus(nullptr, false, code);
    }
    WriteLog("[Pincode Check] Finish.", 2);
}

void ClientDealer::OnConnectToReceiverReady(const char* ip)
{
    // Only for a candidate from the PIN-code server; after the direct lookups FoundReceiver has
    // already reported the details.
    if (settings.connectKind == ConnectKindCode && serverConnect) {
        std::string name, version;
        {
            // Copied out so that the lock is not held while the host's callback runs.
            std::lock_guard<std::mutex> lock(textMutex);
            name = serverReceiverName;
            version = serverReceiverVersion;
        }
        // The receiver reached through the server is the connected one.
        SetLastReceiver(ip, name.c_str(), version.c_str());
        if (HostSlotSet([](const EngineCallbackTable& t) { return t.OnClientGetReceiverInfo != nullptr; })) {
            WriteLogFormat(2, "[Response Info]%s,%s,%s\n", ip ? ip : "", name.c_str(), version.c_str());
            WriteLogFormat(3, "[Response]:(%d,%s),(%d,%s),(%d,%s)\n", ip ? static_cast<int>(std::strlen(ip)) : 0,
                           ip ? ip : "", static_cast<int>(name.size()), name.c_str(), static_cast<int>(version.size()),
                           version.c_str());
            RaiseEngineEvent(&EngineCallbackTable::OnClientGetReceiverInfo, ip, name.c_str(), version.c_str());
        }
    }
    // The walk has succeeded. From here on a disconnection must run the full tear-down, not dial
    // another candidate, so the flag and the remaining addresses are dropped.
    serverConnect = false;
    connectRequested = false;
    {
        std::lock_guard<std::mutex> lock(textMutex);
        candidateCount = 0;
    }

    const _KestroAuthenticateType* type = KestroClientGetReceiverAuthenticateType(handle);
    // A null answer from the SDK counts as no authentication.
    const int authenticateType = type ? *type : KESTRO_AUTH_NONE;
    WriteLogFormat(3, "AuthenticateType is %d\n", authenticateType);
    if (authenticateType == KESTRO_AUTH_NONE) {
        WriteLog("[Connect] No Password", 2);
        WriteLog("cb con to rec ,status .\n", 3);
        // The status changes before the event, so a host that queries it inside the callback
        // already sees the connection.
        ModifyStatus(RIVECAST_STATUS_CONNECTED, true);
        RaiseConnectStatus(ip, true, 0);
        return;
    }
    WriteLog("[Connect] Need Password", 2);
    if (settings.connectKind == ConnectKindCode) {
        WriteLog("Start Pincode Authenticate.\n", 3);
        // The code the user typed doubles as the PIN; OnServerResponseAuthenticatePinCodeResult
        // gets the verdict.
        KestroClientRequestAuthenticatePinCode(handle, EnteredText().c_str());
    } else if (RaiseEngineEvent(&EngineCallbackTable::OnClientNeedPassword, ip)) {
        WriteLog("Req in pass.\n", 3);
    } else {
        WriteLog("Req not in pass,dis.\n", 3);
        // The event was not delivered, so no password can come; the connection is ended, not left
        // waiting.
        Disconnect();
    }
}

void ClientDealer::OnServerResponseAuthenticatePasswordResult(int code)
{
    WriteLog("Autheticate Result.", 2);
    WriteLogFormat(2, "Errorcode is : %d\n", code);
    // A local copy, so the pointer given to several callbacks stays valid throughout.
    const std::string ip = ReceiverIp();
    if (code == KESTRO_CLIENT_OK || code == KESTRO_CLIENT_AUTH_ACCEPTED) {
        RaiseEngineEvent(&EngineCallbackTable::OnClientAuthenticatePasswordResult, ip.c_str(), true);
        ModifyStatus(RIVECAST_STATUS_CONNECTED, true);
        RaiseConnectStatus(ip.c_str(), true, 0);
    } else if (code == KESTRO_CLIENT_AUTH_REJECTED) {
        // No disconnect and no connect status here: the connection stays open for another
        // password.
        RaiseEngineEvent(&EngineCallbackTable::OnClientAuthenticatePasswordResult, ip.c_str(), false);
    }
}

void ClientDealer::OnServerResponseAuthenticatePinCodeResult(int code)
{
    WriteLog("[Authenticate] Pincode", 3);
    WriteLogFormat(2, "Error : %d , Str : %s \n", code, Masked(EnteredText().c_str()).c_str());
    if (code == KESTRO_CLIENT_OK || code == KESTRO_CLIENT_AUTH_ACCEPTED) {
        const std::string ip = ReceiverIp();
        ModifyStatus(RIVECAST_STATUS_CONNECTED, true);
        RaiseConnectStatus(ip.c_str(), true, 0);
    } else if (code == KESTRO_CLIENT_AUTH_REJECTED) {
        // The entered code is the only one at hand, so there is nothing to retry. The host hears
        // of it through the disconnection that follows.
        Disconnect();
    }
}

void ClientDealer::OnServerResponseAuthorizeResult(int result)
{
    // Only 1 counts as a pass; any other value is a rejection. Either way the second event ends
    // the host's wait.
    WriteLog(result == 1 ? "[Authorize]:Pass.\n" : "[Authorize]:Reject.\n", 3);
    RaiseEngineEvent(&EngineCallbackTable::OnClientShareScreenAuthorizeStatus, nullptr, result == 1);
    RaiseEngineEvent(&EngineCallbackTable::OnRequestClientWaitForAuthorizing, nullptr, false);
}

// Only passes the signal loss on; the session's state is torn down by the disconnect event.
void ClientDealer::OnLostReceiverConnection(const char* ip)
{
    WriteLog("OnLostReceiverConnection\n", 2);
    RaiseEngineEvent(&EngineCallbackTable::OnClientLostSignal, ip);
}

void ClientDealer::OnDisconectFromReceiver(const char* ip)
{
    WriteLog("OnDisconectFromReceiver\n", 2);
    if (settings.connectKind == ConnectKindCode && serverConnect) {
        // A PIN-code server candidate failed: try the one before it.
        connectRequested = false;
        // The request flag is cleared first, or Connect would refuse the next candidate as a
        // repeat. With candidates A, B, C the walk began at C; its failure leads to B, then A, and
        // a failure of A is reported as not found.
        if (!ConnectNextCandidate("[Pincode Dis] Connect IP :%s\n")) {
            serverConnect = false;
            RaiseConnectStatus(ip, false, kNotFound);
            WriteLog("***6Pincode Wrong.***\n", 3);
        }
        // The walk never reached a connection, so FinishDisconnect and its disconnect event are
        // skipped.
        return;
    }
    FinishDisconnect(ip);
}

void ClientDealer::FinishDisconnect(const char* ip)
{
    LocalIpRecord::Instance().Set(nullptr);
    // The tear-down runs whether or not the host listens for the disconnection.
    connectRequested = false;
    EnableAudio(false);
    serverConnect = false;
    EngineStopwatch().Reset();
    StopAudio();
    WriteLog("[Device] Ready Stop Mirror\n", 3);
    StopMirror();
    WriteLog("[Mirrorback] Ready Stop Mirrorback.", 3);
    ReleaseMirrorbackPlayer();
    WriteLog("[Mirrorback] Stop Finish.", 3);
    ResetMirrorbackState();
    if (IsSharing()) {
        if (SharesWindowViaGrabwin())
            RaiseEngineEvent(&EngineCallbackTable::OnUIRequestStopWindowCapture);
        else
            OnRequestStopShareScreenSuccess(ReceiverIp().c_str());
    }
    Share().startRequested = false;
    Share().stopRequested = false;
    WriteLog("[Disconnect] Reset Client Status.", 3);
    ModifyStatus(0, false);
    settings.connectKind = ConnectKindNone;
    WriteLog("[Disconnect] Finish Callback To UI.", 3);
    RaiseEngineEvent(&EngineCallbackTable::OnClientDisconnect, ip);
}
