// Sharing control: start and stop requests, the capture pipeline's life, the encoded frames.
// Not built yet: each method below does nothing but what the rest of the session relies on.
#include "session/ClientDealer.h"

#include "EngineCallbacks.h"
#include "EngineLog.h"
#include "Stopwatch.h"

void ClientDealer::SetUserParameters(int, int, int, int, int) {}
void ClientDealer::SetShareTarget(int, HWND) {}
void ClientDealer::RequestShareScreen(int, HWND) {}
void ClientDealer::StartExtendedShare() {}
void ClientDealer::StartMirror() {}
void ClientDealer::StopMirror() {}
void ClientDealer::StopNetworkCheck() {}
void ClientDealer::NetworkCheckThread() {}
void ClientDealer::RequestStopShareScreen() {}
void ClientDealer::RestartWithTarget(int, HWND, int, int, int, int, int) {}
void ClientDealer::ChangeShareTarget(int, HWND) {}
void ClientDealer::ChangeEncoderParameters(int, int, int, int, int) {}
void ClientDealer::RestartCapture() {}
void ClientDealer::SetAllowServerUpdates(bool allow) { allowServerUpdates = allow; }
void ClientDealer::SendVideoFrame(const unsigned char*, int) {}
bool ClientDealer::SharesWindowViaGrabwin() const { return false; }

void ClientDealer::OnRequestStartShareScreenSuccess(const char*, int, int, int, int) {}

void ClientDealer::OnRequestStartShareScreenFailed(const char* ip, int code)
{
    WriteLogFormat(2, "OnRequestStartShareScreenFailed,Error:%d", code);
    EngineStopwatch().Reset();
    if (code == KESTRO_CLIENT_SHARE_REFUSED_8) {
        WaitForAuthorizing(ip);
        return;
    }
    const EngineCallbackTable* table = StoredEngineCallbackTable();
    if (table && table->OnClientStartShareScreenStatus) {
        WriteLog("cb sta 4 shsc.\n", 3);
        table->OnClientStartShareScreenStatus(ip, false, code);
    }
}

void ClientDealer::OnRequestStopShareScreenSuccess(const char*) {}
void ClientDealer::OnRequestStopShareScreenFailed(const char*, int) {}
void ClientDealer::OnServerRequestStartShareScreen(const char*) {}
void ClientDealer::OnServerRequestStopShareScreen(const char*) {}
void ClientDealer::OnServerRequestUpdateFrameRateAndResolution(const char*, int, int, int, int, int, int) {}
