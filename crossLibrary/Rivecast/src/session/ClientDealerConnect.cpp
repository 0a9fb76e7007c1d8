// Connecting and authenticating.
#include "session/ClientDealer.h"

#include "EngineCallbacks.h"
#include "EngineLog.h"

bool ClientDealer::ConnectByMode(int, const char*) { return false; }
void ClientDealer::Connect(const char*) {}
void ClientDealer::SendAuthenticatePassword(const char*) {}
void ClientDealer::RequestCancelAuthorizeWaiting() {}
void ClientDealer::Disconnect() {}
bool ClientDealer::NextCandidateIp(std::string*) { return false; }
void ClientDealer::WaitForAuthorizing(const char*) {}
void ClientDealer::FinishDisconnect(const char*) {}
bool ClientDealer::ConnectNextCandidate(const char*) { return false; }
void ClientDealer::FoundReceiver(const char*, int, const char*, const char*, const char*, const char*) {}

void ClientDealer::OnStartConnectingToReceiver(const char*)
{
    WriteLog("OnStartConnectingToReceiver\n", 2);
}

void ClientDealer::OnConnectedReceiverSuccess(const char*)
{
    WriteLog("OnConnectedReceiverSuccess\n", 2);
}

void ClientDealer::OnDisconectFromReceiver(const char*) {}
void ClientDealer::OnConnectToReceiverReady(const char*) {}
void ClientDealer::OnLostReceiverConnection(const char*) {}
void ClientDealer::OnFoundOnReceiver(const char*, const char*, const char*, const char*) {}
void ClientDealer::OnFoundReceiverInfoByIp(const char*, const char*, const char*, const char*) {}
void ClientDealer::OnFoundNoneReceiverInfoByIp(const char*) {}
void ClientDealer::OnFoundReceiverBy8DigitsPinCode(const char*, const char*, const char*, const char*) {}
void ClientDealer::OnFoundNoneReceiverBy8DigitsPinCode() {}
void ClientDealer::OnFoundReceiverBy5LocalPinCode(const char*, const char*, const char*, const char*) {}
void ClientDealer::OnFoundNoneReceiverBy5LocalPinCode() {}
void ClientDealer::OnFoundNoneReceiverBy6LocalPinCode() {}
void ClientDealer::OnPinCodeServerResponseReceiverAddress(int, const _PinCodeReceiverInfo*) {}
void ClientDealer::OnServerResponseAuthenticatePasswordResult(int) {}
void ClientDealer::OnServerResponseAuthenticatePinCodeResult(int) {}
void ClientDealer::OnServerResponseAuthorizeResult(int) {}
