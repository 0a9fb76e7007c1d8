// The system probe and the hardware encoder path of WindowsMirror: the version check, the
// hardware encoder library's probe, and the share that the library captures and encodes while
// the packet thread hands its packets to the sink.
#include "mirror/WindowsMirror.h"

#include "EngineCallbacks.h"
#include "EngineLog.h"
#include "EngineSettings.h"
#include "display/DisplayMonitors.h"
#include "display/WindowsVirtualScreen.h"
#include "mirror/DataPacketQueue.h"
#include "mirror/HardwareEncodeSize.h"
#include "version/VersionCheck.h"

#include "IntelEncodeDLL.h"

namespace {

constexpr int kQueueCapacity = 4;
// Size of each of the four text buffers that IntelSdkEncode_Init gets in ProbeIntelEncoder.
constexpr int kProbeBufferSize = 256;

// -1: no hardware encoding (Windows 7, a failed probe, or after an error report).
std::atomic<int32_t> intelSupportMode{-1};
// Loop condition of the packet thread and, for a hardware share, the answer of IsRunning. It lives
// at file level, so it is one flag for the process, not one per WindowsMirror.
std::atomic<bool> intelThreadRunning{false};
// Guards packetQueue and the probe buffers.
std::mutex intelPathMutex;
// Non-null means a hardware share is set up. The packet thread holds a plain pointer to the queue,
// so the thread is joined before every reset that follows its start.
std::unique_ptr<DataPacketQueue> packetQueue;
char probeBuffers[4][kProbeBufferSize];

// The library's error callback, on the library's thread.
void OnIntelEncodeErrReport(int status)
{
    WriteLog("OnIntelEncodeErrReport\n", 1);
    if (status != 0) {
        if (status == 1)
            WriteLogFormat(1, "[DLL][Intel] dxgi fail surrportMode,%d.\n", status);
        else
            WriteLogFormat(1, "[DLL][Intel] Callbcak just set surrportMode,%d.\n", status);
        // Only later choices change: NeedsSoftwareEncoder and StartIntelEncoder now refuse the
        // hardware path. A status of 0 leaves the mode as it was, yet the host is still asked for
        // a reset below.
        intelSupportMode = -1;
    }
    const EngineCallbackTable* table = StoredEngineCallbackTable();
    if (table && table->OnUIRequestResetScreenCapture) {
        WriteLog("[DLL][Intel] Callbcak ui reset.\n", 1);
        table->OnUIRequestResetScreenCapture(status);
    } else {
        WriteLog("[DLL][Intel] Callbcak ui Failed.\n", 1);
    }
}

// The packet thread: the queue's only reader.
void DemoThreadFunc(DataPacketQueue* queue)
{
    WriteLog("[Intel] In DemoThreadFunc thread\n", 1);
    // The flag is read only between packets, so a thread blocked in WaitPop can't notice it.
    // Whoever clears it must also call Stop on the queue before joining.
    while (intelThreadRunning) {
        IntelEncodePacket* packet = nullptr;
        queue->WaitPop(&packet);
        // A wake-up without a packet goes back through GiveBack instead of Release, and the flag
        // is tested again.
        if (!packet) {
            queue->GiveBack();
            continue;
        }
        // The sink is looked up for each packet, so a changed callback applies from the next one.
        // With no sink the packet is dropped but still released.
        if (const PacketCallback sink = MirrorBase::GlobalPacketCallback())
            sink(packet->data, packet->length);
        queue->Release();
    }
    WriteLog("[Intel] Out DemoThreadFunc thread\n", 1);
}

} // namespace

void WindowsMirror::CheckSystem()
{
    grabwinAllowed = false;
    if (kestro::platform::IsWindows7()) {
        newerThanWindows7 = false;
    } else {
        newerThanWindows7 = true;
        const std::string line = kestro::platform::ReadVersionCommandLine();
        WriteLogFormat(3, "This is CMD Contain:%s\n", line.c_str());
        const kestro::platform::BuildRule rule = kestro::platform::BuildRuleForVersionLine(line);
        grabwinAllowed = rule.grabwinAllowed;
        SetWatcherEnabled(rule.watcherEnabled);
    }
    WriteLog("[cw]system check.\n", 1);
}

void WindowsMirror::ProbeIntelEncoder()
{
    WriteLog("Ready Check Intel SDK.\n", 1);
    if (!newerThanWindows7) {
        intelSupportMode = -1;
    } else {
        WriteLog("[DLL] Init IntelEncoder.\n", 1);
        std::lock_guard lock(intelPathMutex);
        const int result = IntelSdkEncode_Init(probeBuffers[0], probeBuffers[1], probeBuffers[2], probeBuffers[3]);
        // Stored before the error callback is registered below, so a report's -1 can't be
        // overwritten by this result.
        intelSupportMode = result;
        WriteLogFormat(1, "The SDK Check Result is : %d.\n", result);
        if (result >= 0) {
            IntelSdkEncode_WatchParameter(nullptr, nullptr, nullptr);
            IntelSdkEncode_Statistics(nullptr, nullptr, nullptr, nullptr);
            IntelSdkEncode_SetErrRpCallback(OnIntelEncodeErrReport);
        }
    }
    WriteLogFormat(1, "[Intel] SupportMode is : %d.\n", intelSupportMode.load());
}

bool WindowsMirror::NeedsSoftwareEncoder()
{
    if (intelSupportMode >= 0 && CurrentEncodeMode() >= 0) {
        // Without a session the encoder parameters stand in for the user's size.
        const UserVideoParameters* user = UserParameters();
        const int width = user ? user->UserWidth() : Encoding().width;
        const int height = user ? user->UserHeight() : Encoding().height;
        if (width < height)
            return true;
        WriteLog("[Intel] Check Supportmode Supp.\n", 1);
        return false;
    }
    WriteLog("[Intel] Check Supportmode Not Supp.\n", 1);
    return true;
}

FrameSize WindowsMirror::HardwareWantedSize(int* bits) const
{
    const EncoderParameters e = Encoding();
    FrameSize wanted{e.width, e.height};
    if (const UserVideoParameters* user = UserParameters()) {
        if (user->UserWidth() > 0 && user->UserHeight() > 0)
            wanted = {user->UserWidth(), user->UserHeight()};
        *bits = user->UserBitRate();
        WriteLogFormat(1, "[P][From ud]:%d*%d.\n", wanted.width, wanted.height);
    } else {
        WriteLog("[Producor]ud is NULL.\n", 1);
    }
    return wanted;
}

bool WindowsMirror::StartIntelEncoder()
{
    const int mode = CurrentEncodeMode();
    if (intelSupportMode < 0 || mode < 0) {
        WriteLog("[ in St] Not Supp.\n", 1);
        return false;
    }
    if (GetShareType() == RIVECAST_SHARE_EXTENDED) {
        RECT rect{};
        PrepareExtendedScreen(
            &rect,
            [] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                return true;
            },
            false);
    }

    int bits = 0;
    const FrameSize wanted = HardwareWantedSize(&bits);
    std::lock_guard lock(intelPathMutex);
    if (packetQueue)
        return true;
    RECT screen{};
    ScreenRectByType(GetShareType(), &screen);
    captureRect = screen;
    const FrameSize size =
        HardwareEncodeSize({CutToMultipleOf16(RectWidth(screen)), CutToMultipleOf16(RectHeight(screen))}, wanted);
    // An unset (negative) rate counts as none.
    if (bits <= 0)
        bits = HardwareBitRate(size);
    packetQueue = std::make_unique<DataPacketQueue>(kQueueCapacity);
    WriteLogFormat(1, "Set EncmodeIndex is : %d.\n", mode);
    const int rate = Encoding().frameRate > 0 ? Encoding().frameRate : 30;
    if (!packetQueue->Valid() ||
        IntelSdkEncode_SetParameter(0, 1, 0, GetShareType() == RIVECAST_SHARE_EXTENDED ? 1 : 0, mode, packetQueue->Handle(),
                                    CutToMultipleOf16(size.width), CutToMultipleOf16(size.height), rate,
                                    bits / 8000) < 0) {
        packetQueue.reset();
        WriteLog("[ in St] Not Supp.\n", 1);
        return false;
    }
    if (!intelPacketThread) {
        // Set before the thread exists, so that a stop right after this start ends it.
        intelThreadRunning = true;
        intelPacketThread = std::make_unique<std::thread>(DemoThreadFunc, packetQueue.get());
    }
    if (IntelSdkEncode_Start() < 0) {
        intelThreadRunning = false;
        packetQueue->Stop();
        intelPacketThread->join();
        intelPacketThread.reset();
        packetQueue.reset();
        WriteLog("[ in St] Not Supp.\n", 1);
        return false;
    }
    return true;
}

// Also works when no share was started, since queue and thread are checked first. It must not be
// called from the packet sink: that runs on the packet thread, which would then join itself.
bool WindowsMirror::StopIntelEncoder()
{
    WriteLog("[Rivecast] intel Comsumer Stop.\n ", 1);
    std::lock_guard lock(intelPathMutex);
    intelThreadRunning = false;
    if (packetQueue)
        packetQueue->Stop();
    if (intelPacketThread) {
        intelPacketThread->join();
        intelPacketThread.reset();
    }
    WriteLog("[Rivecast] intel Encode Stop.\n ", 1);
    IntelSdkEncode_Stop();
    WriteLog("[Rivecast] intel Encode Stop Finish.\n ", 1);
    // Freed only after IntelSdkEncode_Stop, because the library was given the queue's handle.
    packetQueue.reset();
    ReleaseEngineVirtualScreen();
    return true;
}

bool WindowsMirror::IsRunning()
{
    // The path the share took, not whether hardware encoding is still allowed: after an error
    // report the hardware share still runs until it is restarted.
    if (!SoftwarePath())
        return intelThreadRunning;
    return Running();
}
