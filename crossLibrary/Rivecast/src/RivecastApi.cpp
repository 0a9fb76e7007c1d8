// The engine's C interface. Each export is thin: it logs and hands the call on. Exports that
// need the receiver session answer their neutral value (0, false, null) while none exists;
// the session registry is not built yet, so for now none ever does.
#include "Rivecast.h"

#include "EngineCallbacks.h"
#include "EngineLog.h"
#include "EngineSettings.h"
#include "ThumbnailRegistry.h"

#include "net/NetworkAdapters.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kEngineVersion = "1.0.10";
void CopyText(char* field, size_t size, const char* text)
{
    std::snprintf(field, size, "%s", text ? text : "");
}

} // namespace

extern "C" {

int ChangeEncodeMode(int mode)
{
    return StoreEncodeMode(mode);
}

void SetLogLevel(const char*, int level)
{
    SetEngineLogLevel(level);
}

int SetLogStatus(bool on, const char* path)
{
    return SetEngineLogFile(on, path);
}

void SetDesignerCallback(DesignerCallbackTable table)
{
    StoreDesignerCallbackTable(table);
}

void InitShareScreen(EngineCallbackTable table, const char* pinServerHost, int pinServerPort, const char* clientName)
{
    WriteLog("Init ShareScreen Start.\n", 1);
    StoreAudioSenderConfiguration(AudioSenderConfiguration{});
    WriteLog("default au 2 mp3 sr44100.\n", 1);
    WriteLog("Check info...\n", 1);
    WriteLogFormat(1, "sPort:%d.\n", pinServerPort);
    if (pinServerHost)
        WriteLogFormat(1, "sIp:%s.\n", pinServerHost);
    else
        WriteLog("in,pIp n.\n", 1);
    if (clientName)
        WriteLogFormat(1, "sName:%s,len is : %d.\n", clientName, static_cast<int>(std::strlen(clientName)));
    else
        WriteLog("in,pName n.\n", 1);
    WriteLog("Finish copy param.\n", 1);

    // Stored after the session exists, so events raised while it is made find no slots.
    StoreEngineCallbackTable(table);

    WriteLog("stamp init.\n", 1);
    WriteLog("Init ShareScreen Finish.\n", 1);
}

void UninitShareScreen(void)
{
    WriteLog("igo un init.\n", 1);
}

const char* GetSDKVersion(void)
{
    return kEngineVersion;
}

void SetAudioSenderConfiguration(int audioFormat, int sampleRateFlag, int channels)
{
    StoreAudioSenderConfiguration({audioFormat, sampleRateFlag, channels});
}

bool ChangeClientName(const char* name)
{
    return false;
}

unsigned GetClientStatus(void)
{
    const unsigned status = 0;
    WriteLogFormat(1, "[app] get status :%d.\n", status);
    return status;
}

bool GetConnectedDeviceName(ConnectedDeviceInfo* out)
{
    return false;
}

uint64_t GetReceiverSupportAfterConnected(void)
{
    return 0;
}

int GetNetCardInfo(NetCardInfo* out, int max)
{
    if (!out || max < 1)
        return 0;
    const auto adapters = kestro::platform::ListNetworkAdapters();
    int written = 0;
    for (const auto& adapter : adapters) {
        if (written >= max)
            break;
        NetCardInfo& card = out[written++];
        std::memset(&card, 0, sizeof card);
        CopyText(card.ip, sizeof card.ip, adapter.lastAddress.c_str());
        CopyText(card.description, sizeof card.description, adapter.name.c_str());
    }
    return written;
}

int GetWindowsInfo(WindowInfo* out, int max)
{
    WriteLog("Client is NULL Can't Search Windows.", 3);
    return 0;
}

void StartSearchDevices(void)
{
}

void StopSearchDevices(void)
{
}

bool ConnectShareScreenReceiver(int connectMode, const char* text)
{
    return false;
}

void SendAuthenticatePassword(const char* password)
{
}

void RequestCancelAuthorizeWaiting(void)
{
}

void DisconnectShareScreenReceiver(void)
{
    WriteLog("Dis opera.\n", 1);
}

void EnableAudio(bool on)
{
    WriteLog("no found client,pls ignore.\n", 1);
}

void StartShareScreen(int shareType, HWND window, int frameRate, int bitRate, int gop, int width, int height)
{
}

void StopShareScreen(void)
{
}

void ChangeShareObject(int shareType, HWND window)
{
    WriteLog("[[cc ]] Not Found Client.\n", 1);
}

void ChangeShareScreenEncoderParameter(int frameRate, int bitRate, int gop, int width, int height)
{
}

void PlayOrPauseMirror(bool play)
{
}

void CheckIfCloseVirtualScreen(void)
{
}

void UIUpdateCapture(void)
{
}

void UIUpdateSharingWindowSize(void)
{
}

void UIStopMirroringWindow(void)
{
}

int SendKeycodeToServer(int keyCode)
{
    return 0;
}

bool ThumbWindowRegist(HWND source, HWND destination, HWND placement, RECT destRect)
{
    return ThumbnailRegistry::Instance().Register(source, destination, placement, destRect);
}

bool ThumbWindowUnRegist(HWND source)
{
    return ThumbnailRegistry::Instance().Unregister(source);
}

int ThumbWindowClear(void)
{
    return ThumbnailRegistry::Instance().Clear();
}

} // extern "C"
