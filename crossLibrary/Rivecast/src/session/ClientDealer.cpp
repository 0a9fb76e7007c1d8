#include "session/ClientDealer.h"

#include "EngineLog.h"
#include "mirror/WindowsMirror.h"
#include "mirrorback/MirrorbackDealer.h"
#include "session/SessionHandlers.h"
#include "session/ShareControl.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kDeviceNameLength = 39;

// Taking the array by reference keeps sizeof at 40 and rejects fields of another size. A
// 45-character name is cut to 39, which leaves room for the terminator.
void CopyDeviceName(char (&field)[40], const std::string& name)
{
    std::snprintf(field, sizeof field, "%s", name.substr(0, kDeviceNameLength).c_str());
}

} // namespace

// Empty arguments leave the values that the settings already hold.
ClientDealer::ClientDealer(const std::string& ownIp, const std::string& userName)
{
    if (!ownIp.empty())
        settings.ownIp = ownIp;
    if (!userName.empty())
        settings.userName = userName;
    RegisterAudioSender();
    EnsureMirror();
    mirrorbackPlayer = std::make_unique<MirrorbackDealer>();
}

ClientDealer::~ClientDealer()
{
    // The share worker and the video sender first: they use the pipeline and the handle.
    shareControl.reset();
    // Threads of the session must not outlive it.
    {
        // Changed under the mutex so that a thread which has just tested the flag, but is not yet
        // waiting, cannot miss the notification.
        std::lock_guard<std::mutex> lock(stateMutex);
        networkCheckRunning = false;
    }
    stateCondition.notify_all();
    // Destroying a std::thread that is still joinable ends the process, so both threads are joined
    // before the members go.
    if (networkCheckThread && networkCheckThread->joinable())
        networkCheckThread->join();
    if (extendedStartThread && extendedStartThread->joinable())
        extendedStartThread->join();
    // The pointer is taken out under the lock but destroyed after it, so a thread calling Mirror
    // meanwhile gets null instead of blocking until the pipeline is gone.
    std::unique_ptr<WindowsMirror> pipeline;
    {
        std::lock_guard<std::mutex> lock(mirrorMutex);
        pipeline = std::move(mirror);
    }
    pipeline.reset();
}

WindowsMirror* ClientDealer::EnsureMirror()
{
    std::lock_guard<std::mutex> lock(mirrorMutex);
    if (!mirror) {
        mirror = std::make_unique<WindowsMirror>(&CaptureWindowRequestChangeSizeByUI);
        WireMirror(mirror.get());
    }
    return mirror.get();
}

WindowsMirror* ClientDealer::Mirror() const
{
    std::lock_guard<std::mutex> lock(mirrorMutex);
    return mirror.get();
}

// The callbacks capture this, so the pipeline must not outlive the session; the destructor
// destroys it explicitly.
void ClientDealer::WireMirror(WindowsMirror* created)
{
    created->SetUserParameterSource(this);
    created->SetPacketCallback([this](const unsigned char* data, int length) { SendVideoFrame(data, length); });
    created->SetDisplaySizeCallback([this](int width, int height) { UpdateDisplaySize(width, height); });
}

void ClientDealer::UpdateDisplaySize(int width, int height)
{
    WriteLogFormat(3, "[Mirror Size] Update Size : %d * %d.\n", width, height);
    KestroClientUpdateDisplaySize(handle, width, height);
}

void ClientDealer::OnSeverRequestStartMirrorBack(const char*)
{
    WriteLog("OnSeverRequestStartMirrorBack", 3);
}

void ClientDealer::OnServerRequestStopMirrorBack(const char*)
{
    WriteLog("OnServerRequestStopMirrorBack", 3);
}

int ClientDealer::Init(const char* deviceName, const char* ownIp)
{
    // Has to come first: it zeroes the whole record and would wipe a device name copied earlier.
    // It also takes textMutex through UserName, so it cannot run inside the locked blocks below.
    FillClientParameter();
    // Only null is skipped here; an empty string does replace the stored name, unlike in the
    // constructor. The settings keep the full name, the record at most 39 characters.
    if (deviceName) {
        WriteLogFormat(1, "DeviceName is NUll,Set New name:%s.\n", deviceName);
        std::lock_guard<std::mutex> lock(textMutex);
        settings.userName = deviceName;
        CopyDeviceName(parameterRecord.deviceName, settings.userName);
    }
    if (ownIp) {
        std::lock_guard<std::mutex> lock(textMutex);
        settings.ownIp = ownIp;
    }
    // Last, because the record must be complete when the library receives it.
    return KestroClientInit(&handle, &parameterRecord);
}

void ClientDealer::FillClientParameter()
{
    std::memset(&parameterRecord, 0, sizeof parameterRecord);
    parameterRecord.userData = nullptr;
    CopyDeviceName(parameterRecord.deviceName, "DemoClient");
    CopyDeviceName(parameterRecord.deviceName, UserName());
    parameterRecord.clientType = KESTRO_CLIENT_TYPE_PC_ENGINE;
    // Must follow the memset, which would clear the installed handlers.
    InstallSessionHandlers(parameterRecord);
    parameterRecord.logLevel = 1;
    parameterRecord.clientSdkType = 1;
    WriteLog("KestroParameterCallback init finish", 1);
}

// Adding 2 to a status of 4 gives 6; removing 1 from 5 gives 4.
void ClientDealer::ModifyStatus(uint32_t bits, bool add)
{
    uint32_t old = settings.status.load();
    WriteLogFormat(3, "[Client Status] Now :%X.\n", old);
    if (bits == 0) {
        settings.status.store(0);
        return;
    }
    uint32_t now = 0;
    // A failed exchange reloads old, and the new word is worked out again, so bits that another
    // thread changed in between are kept.
    do {
        now = add ? (old | bits) : (old & ~bits);
    } while (!settings.status.compare_exchange_weak(old, now));
    if (add)
        WriteLogFormat(3, "[Client Status] Add :%X. New :%X.\n", bits, now);
    else
        WriteLogFormat(3, "[Client Status] Del :%X. New :%X.\n", bits, now);
}

// Passes the name on even while connected, unlike UpdateDeviceName. Both tell only the library and
// leave settings.userName as it was.
void ClientDealer::ChangeDeviceName(const char* name)
{
    if (name)
        KestroClientUpdateDeviceName(handle, name);
}

bool ClientDealer::UpdateDeviceName(const char* name)
{
    if (!name)
        return false;
    if (IsConnected()) {
        WriteLog("can not change client name , cause the client is connected.\n", 1);
        return false;
    }
    WriteLog("request update devicename.\n", 1);
    KestroClientUpdateDeviceName(handle, name);
    WriteLog("finish request update devicename.\n", 1);
    return true;
}

// The caller must supply 8 bytes, as the array size in the signature is not enforced. They stay
// zero when the library returns no support record.
void ClientDealer::GetSupportBytes(unsigned char out[8])
{
    std::memset(out, 0, 8);
    if (const _KestroSupportFunctions* support = KestroClientGetSupportFunctions(handle))
        std::memcpy(out, support->flags, 8);
}

// Host and port fall back separately: a valid host with port 0 keeps the host and takes the
// default port.
void ClientDealer::SetPinServer(const char* host, int port)
{
    std::lock_guard<std::mutex> lock(textMutex);
    settings.pinServerHost = host ? host : kDefaultPinServerHost;
    settings.pinServerPort = port < 1 ? kDefaultPinServerPort : port;
}

std::string ClientDealer::PinServerHost() const
{
    std::lock_guard<std::mutex> lock(textMutex);
    return settings.pinServerHost;
}

int ClientDealer::PinServerPort() const
{
    std::lock_guard<std::mutex> lock(textMutex);
    return settings.pinServerPort;
}

// The returned copy is made before the lock is released, so the caller's string is unaffected by
// later changes. The other text getters work the same way.
std::string ClientDealer::UserName() const
{
    std::lock_guard<std::mutex> lock(textMutex);
    return settings.userName;
}

std::string ClientDealer::OwnIp() const
{
    std::lock_guard<std::mutex> lock(textMutex);
    return settings.ownIp;
}

std::string ClientDealer::ReceiverIp() const
{
    std::lock_guard<std::mutex> lock(textMutex);
    return settings.receiverIp;
}

void ClientDealer::SetReceiverIp(const std::string& ip)
{
    std::lock_guard<std::mutex> lock(textMutex);
    settings.receiverIp = ip;
}

std::string ClientDealer::EnteredText() const
{
    std::lock_guard<std::mutex> lock(textMutex);
    return settings.enteredText;
}
