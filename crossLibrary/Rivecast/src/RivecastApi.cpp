// The engine's C interface. Each export is thin: it logs and hands the call on to the current
// receiver session. Exports that need the session answer their neutral value (0, false, null)
// while none exists.
#include "Rivecast.h"

#include "EngineCallbacks.h"
#include "EngineLog.h"
#include "EngineSettings.h"
#include "Stopwatch.h"
#include "ThumbnailRegistry.h"
#include "capture/WindowInfoList.h"
#include "session/ClientDealer.h"
#include "session/ClientDealerRegistry.h"
#include "session/DeviceSearch.h"
#include "session/LocalIpRecord.h"
#include "session/ShareControl.h"

#include "net/NetworkAdapters.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kEngineVersion = "1.0.10";
// Copies text into a fixed field, cutting it to size - 1 bytes and always terminating it; null
// becomes an empty text. The "%s" format keeps percent signs in a device name from being read as
// format directives.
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
    // The filter is shared by the whole engine, so the tag is dropped.
    SetEngineLogLevel(level);
}

int SetLogStatus(bool on, const char* path)
{
    return SetEngineLogFile(on, path);
}

void SetDesignerCallback(DesignerCallbackTable table)
{
    // The result is ignored, so the host gets no sign when an earlier table stays in force.
    StoreDesignerCallbackTable(table);
}

void InitShareScreen(EngineCallbackTable table, const char* pinServerHost, int pinServerPort, const char* clientName)
{
    WriteLog("Init ShareScreen Start.\n", 1);
    // Overwrites whatever audio settings were stored earlier with MP3, 44100 Hz and two channels.
    // A host that wants others sets them after this call.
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

    CreateClientDealer(pinServerHost, pinServerPort, clientName);
    WriteLog("fac,ccdealer.\n", 1);

    // Stored after the session exists, so events raised while it is made find no slots.
    StoreEngineCallbackTable(table);

    // The media stamps count from the first frame of the next share.
    EngineStopwatch().Reset();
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
    ClientDealer* session = ClientDealerRegistry::Current();
    // The session pointer is tested first, so without a session the answer is false and nothing is
    // called on null.
    return session && session->UpdateDeviceName(name);
}

unsigned GetClientStatus(void)
{
    ClientDealer* session = ClientDealerRegistry::Current();
    // No session reads as status 0, the same as a session with no flag set.
    const unsigned status = session ? session->Status() : 0;
    WriteLogFormat(1, "[app] get status :%d.\n", status);
    return status;
}

bool GetConnectedDeviceName(ConnectedDeviceInfo* out)
{
    ClientDealer* session = ClientDealerRegistry::Current();
    // Checked before anything is written, so a false result leaves the host's record as it was.
    if (!out || !session || !session->IsConnected())
        return false;
    // One local record feeds all three fields and keeps the strings alive while they are copied.
    const ReceiverFacts receiver = LastReceiver();
    CopyText(out->name, sizeof out->name, receiver.name.c_str());
    CopyText(out->ip, sizeof out->ip, receiver.ip.c_str());
    CopyText(out->version, sizeof out->version, receiver.version.c_str());
    return true;
}

uint64_t GetReceiverSupportAfterConnected(void)
{
    ClientDealer* session = ClientDealerRegistry::Current();
    if (!session)
        return 0;
    unsigned char bytes[8];
    session->GetSupportBytes(bytes);
    // Entry i is the log label of byte i, so this list has to stay in the order of the support
    // bytes.
    static const char* const kLines[8] = {
        "[app] get supp mbf :%d.\n", "[app] get supp sSF :%d.\n", "[app] get supp maf :%d.\n",
        "[app] get supp bf :%d.\n",  "[app] get supp af :%d.\n",  "[app] get supp atpf :%d.\n",
        "[app] get supp ataf :%d.\n", "[app] get supp aaf :%d.\n"};
    uint64_t support = 0;
    for (int i = 0; i < 8; ++i) {
        WriteLogFormat(1, kLines[i], bytes[i]);
        // Byte 0 lands in the lowest eight bits and byte 7 in the highest: bytes 0 and 2 set to 1
        // give 0x10001. The cast must come before the shift, because shifting a 32-bit int by 32
        // or more is undefined.
        support |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    }
    return support;
}

int GetNetCardInfo(NetCardInfo* out, int max)
{
    if (!out || max < 1)
        return 0;
    const auto adapters = kestro::platform::ListNetworkAdapters();
    int written = 0;
    for (const auto& adapter : adapters) {
        // Adapters beyond max are dropped without a sign, so a result equal to max may mean that
        // the list was cut.
        if (written >= max)
            break;
        NetCardInfo& card = out[written++];
        // Clearing the whole record first leaves no old host bytes behind the terminators of the
        // two texts.
        std::memset(&card, 0, sizeof card);
        CopyText(card.ip, sizeof card.ip, adapter.lastAddress.c_str());
        CopyText(card.description, sizeof card.description, adapter.name.c_str());
    }
    return written;
}

int GetWindowsInfo(WindowInfo* out, int max)
{
    ClientDealer* session = ClientDealerRegistry::Current();
    if (!session) {
        WriteLog("Client is NULL Can't Search Windows.", 3);
        return 0;
    }
    // Without a session the function has already returned 0 and left the array alone; this step
    // runs before the list is copied.
    session->EnsureMirror();
    return CopyWindowInfoList(out, max);
}

void StartSearchDevices(void)
{
    DeviceSearch::Start();
}

void StopSearchDevices(void)
{
    DeviceSearch::Stop();
}

bool ConnectShareScreenReceiver(int connectMode, const char* text)
{
    ClientDealer* session = ClientDealerRegistry::Current();
    // Mode and text go to the session unchecked; false also covers the case that there is no
    // session yet.
    return session && session->ConnectByMode(connectMode, text);
}

void SendAuthenticatePassword(const char* password)
{
    ClientDealer* session = ClientDealerRegistry::Current();
    if (!session)
        return;
    WriteLog("Start Authentication.", 2);
    // The password itself never reaches the log: only as many stars as it has characters.
    if (password)
        WriteLogFormat(1, "in pas auth : %s.\n", std::string(std::strlen(password), '*').c_str());
    else
        WriteLog("in pass None.\n", 1);
    // A null password is forwarded like any other; the test above only chooses the log line.
    session->SendAuthenticatePassword(password);
}

void RequestCancelAuthorizeWaiting(void)
{
    ClientDealer* session = ClientDealerRegistry::Current();
    if (!session)
        return;
    WriteLog("req cancle auth 4 w.\n", 1);
    session->RequestCancelAuthorizeWaiting();
}

void DisconnectShareScreenReceiver(void)
{
    WriteLog("Dis opera.\n", 1);
    ClientDealer* session = ClientDealerRegistry::Current();
    if (!session)
        return;
    if (session->IsSharing()) {
        WriteLog("Stop ShareScreen.\n", 3);
        StopShareScreen();
    } else if (session->IsMirrorbackRunning()) {
        WriteLog("Stop Mirrorback.\n", 3);
        if (!session->InByomMode())
            session->RequestStopMirrorback();
    }
    WriteLog("Stop Byom.\n", 3);
    session->RequestStopByom();
    WriteLog("Do Disconnect.\n", 3);
    session->Disconnect();
}

void EnableAudio(bool on)
{
    // Logged before the session lookup, so the log shows the host's request even when it is then
    // ignored.
    WriteLogFormat(1, "audio flag : %d.\n", on ? 1 : 0);
    ClientDealer* session = ClientDealerRegistry::Current();
    if (!session) {
        WriteLog("no found client,pls ignore.\n", 1);
        return;
    }
    // The string returned by OwnIp lives until the end of this statement, long enough for the log
    // call to use its characters.
    WriteLogFormat(1, "ck audio ip %s.\n", session->OwnIp().c_str());
    session->EnableAudio(on);
    WriteLog("ck audio f.\n", 1);
    WriteLog("audio flag setted.\n", 1);
}

void StartShareScreen(int shareType, HWND window, int frameRate, int bitRate, int gop, int width, int height)
{
    if (shareType == RIVECAST_SHARE_PRIMARY)
        WriteLog("Capture Primary Screen.", 3);
    else if (shareType == RIVECAST_SHARE_EXTENDED)
        WriteLog("Capture Extern Screen.", 3);
    if (!ClientDealer::StartRequestValid(shareType, window, frameRate, bitRate, gop, width, height))
        return;
    if (ClientDealer* session = ClientDealerRegistry::Current())
        session->HostStartShare(shareType, window, frameRate, bitRate, gop, width, height);
}

void StopShareScreen(void)
{
    if (ClientDealer* session = ClientDealerRegistry::Current())
        session->HostStopShare();
}

void ChangeShareObject(int shareType, HWND window)
{
    if (ClientDealer* session = ClientDealerRegistry::Current())
        session->HostChangeShareObject(shareType, window);
    else
        WriteLog("[[cc ]] Not Found Client.\n", 1);
}

void ChangeShareScreenEncoderParameter(int frameRate, int bitRate, int gop, int width, int height)
{
    WriteLogFormat(1, "ccdealer enp, f:%d,b:%d,g:%d,%d*%d.\n", frameRate, bitRate, gop, width, height);
    if (ClientDealer* session = ClientDealerRegistry::Current())
        session->HostChangeEncoder(frameRate, bitRate, gop, width, height);
}

void PlayOrPauseMirror(bool play)
{
    if (ClientDealer* session = ClientDealerRegistry::Current())
        session->HostPlayOrPause(play);
}

void CheckIfCloseVirtualScreen(void)
{
    if (ClientDealer* session = ClientDealerRegistry::Current())
        session->HostCloseEngineVirtualScreen();
    else
        ClientDealer::CloseEngineVirtualScreenNow();
}

void UIUpdateCapture(void)
{
    if (ClientDealer* session = ClientDealerRegistry::Current())
        session->HostUpdateCapture();
}

void UIUpdateSharingWindowSize(void)
{
    WriteLog("UI Change Window Size.\n", 1);
    WriteLog("win cap c size w.\n", 1);
    if (ClientDealer* session = ClientDealerRegistry::Current())
        session->HostResizeSharedWindow();
    WriteLog("End UI Change Window Size.\n", 1);
}

void UIStopMirroringWindow(void)
{
    WriteLog("ui stop mir w.\n", 1);
    WriteLog("win stop c  w.\n", 1);
    if (ClientDealer* session = ClientDealerRegistry::Current())
        session->HostStopMirroringWindow();
}

int SendKeycodeToServer(int keyCode)
{
    ClientDealer* session = ClientDealerRegistry::Current();
    if (!session)
        return 0;
    WriteLogFormat(1, "Send Key : %d.\n", keyCode);
    return KestroClientRequestKeyEvent(session->Handle(), keyCode);
}

bool ThumbWindowRegist(HWND source, HWND destination, HWND placement, RECT destRect)
{
    // The thumbnail calls go to one shared registry and need no session, so they do not depend on
    // InitShareScreen here.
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
