// Sharing control: start and stop requests, the capture pipeline's life, the encoded frames.
//
// Every change of a share runs on the session's share worker, one at a time: the host's calls
// wait for theirs, the protocol library's handlers hand theirs over and return at once, so the
// control thread keeps its pings going. The receiver's update request waits its 2 s there too.
#include "session/ClientDealer.h"

#include "EngineCallbacks.h"
#include "EngineLog.h"
#include "Stopwatch.h"
#include "display/DisplayMonitors.h"
#include "display/WindowsVirtualScreen.h"
#include "mirror/MirrorWindowQuery.h"
#include "capture/GrabwinLoader.h"
#include "mirror/WindowsMirror.h"
#include "session/ShareControl.h"

#include "IntelEncodeDLL.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

// The receiver's update request is acted on after this pause.
constexpr std::chrono::milliseconds kServerUpdateDelay{2000};
// An extended share waits this long, ten times, for the second display to show.
constexpr std::chrono::milliseconds kExtendedDisplayWait{20};
// Closing the engine's virtual screen waits this long, ten times, for the display to go.
constexpr std::chrono::milliseconds kCloseDisplayWait{200};
// Both waits use this count: an extended start gives up after 10 x 20 ms = 200 ms, a close after
// 10 x 200 ms = 2 s.
constexpr int kDisplayWaitRounds = 10;

// Copies a library text so that a queued job can own it. Null becomes an empty string, and OrNull
// turns that back into null for the host's callback; an address that was empty from the start
// therefore reaches the host as null too.
std::string Text(const char* s)
{
    return s ? s : "";
}

const char* OrNull(const std::string& s)
{
    return s.empty() ? nullptr : s.c_str();
}

// Uses only the count that ScreenRect returns; the rectangle is a by-product and is thrown away.
int DisplayCount()
{
    RECT rect{};
    return ScreenRect(1, &rect);
}

} // namespace

// Made on first use; call_once lets host and protocol threads arrive together and still share one
// worker.
ShareControl& ClientDealer::Share()
{
    std::call_once(shareControlOnce, [this] { shareControl = std::make_shared<ShareControl>(*this); });
    return *shareControl;
}

// --- Parameters and target ---

void ClientDealer::SetUserParameters(int frameRate, int bitRate, int gop, int width, int height)
{
    // Stored even without a pipeline, so the values are there as the user's wishes when
    // StartAccepted settles the parameters.
    userFrameRate = frameRate;
    userBitRate = bitRate;
    userGop = gop;
    userWidth = width;
    userHeight = height;
    WriteLogFormat(1, "[User Parameter Set] FrameRate:%d,BitRate:%d,Gop:%d,Width:%d,Height:%d.\n ", frameRate, bitRate,
                   gop, width, height);
    if (WindowsMirror* pipeline = Mirror())
        pipeline->SetEncoderParameters(width, height, static_cast<float>(frameRate), gop, bitRate);
}

// Creates the pipeline if there is none yet. The start path therefore calls this before anything
// that reads the share type or the window from Mirror().
void ClientDealer::SetShareTarget(int shareType, HWND window)
{
    WindowsMirror* pipeline = EnsureMirror();
    pipeline->SetShareType(shareType);
    // A screen share's target stays the screen whatever window the host passes along.
    if (shareType == RIVECAST_SHARE_WINDOW)
        pipeline->SetTargetWindow(window);
}

// Opened by the host's start request and closed by a stop; ApplyServerUpdate reads it before it
// changes anything.
void ClientDealer::SetAllowServerUpdates(bool allow)
{
    allowServerUpdates = allow;
}

bool ClientDealer::SharesWindowViaGrabwin() const
{
    const WindowsMirror* pipeline = Mirror();
    return pipeline && pipeline->GetShareType() == RIVECAST_SHARE_WINDOW && pipeline->GrabwinAllowed() &&
           pipeline->WindowViaGrabwin();
}

// --- Asking to start ---

bool ClientDealer::StartRequestValid(int shareType, HWND window, int frameRate, int bitRate, int gop, int width,
                                     int height)
{
    WriteLogFormat(1, "\n[mr] ino:tp:%d,sh:%d,fr:%d,br:%d,p:%d,%d*%d.\n", shareType, static_cast<int>(window),
                   frameRate, bitRate, gop, width, height);
    if (shareType != RIVECAST_SHARE_WINDOW)
        return true;
    if (window == 0) {
        WriteLog("mr,sh,0,no win.\n", 1);
        return false;
    }
    RECT rect{};
    if (!GetWindowRectIfAny(window, &rect)) {
        WriteLog("cb,sh,fail,no win.\n", 1);
        RaiseEngineEvent(&EngineCallbackTable::OnRequestStartMirrorWindow, nullptr, window, 255);
        return false;
    }
    return true;
}

void ClientDealer::HostStartShare(int shareType, HWND window, int frameRate, int bitRate, int gop, int width,
                                  int height)
{
    SetAllowServerUpdates(true);
    Share().worker.Run([=] {
        WriteLogFormat(3, "[Start Mirror] : connec Flag is : %d,mirror Flag is : %d.\n.", IsConnected(), IsSharing());
        if (IsConnected() && !IsSharing()) {
            WriteLog("[Status]:Connected.", 3);
            SetUserParameters(frameRate, bitRate, gop, width, height);
            RequestShareScreen(shareType, window);
        } else if (IsSharing()) {
            WriteLogFormat(3, "[Status]: mring. Now Status is : %X.\n", Status());
            RestartWithTarget(shareType, window, frameRate, bitRate, gop, width, height);
            WriteLog("mr f,restart.\n", 1);
        } else {
            WriteLog("[Status]: Other.", 3);
        }
    });
}

void ClientDealer::RequestShareScreen(int shareType, HWND window)
{
    ShareControl& share = Share();
    SetShareTarget(shareType, window);
    if (shareType == RIVECAST_SHARE_EXTENDED) {
        // Waiting for a second display must not hold the host: the request follows on the worker.
        share.worker.Post([this] { StartExtendedShare(); });
        return;
    }
    if (shareType == RIVECAST_SHARE_WINDOW && Mirror()) {
        Mirror()->StartGrabwinCapture();
        share.windowCaptureForRequest = SharesWindowViaGrabwin();
    }
    SendStartRequest();
}

void ClientDealer::SendStartRequest()
{
    SendAudioInfo();
    Share().startRequested = true;
    KestroClientRequestStartShareScreen(handle);
}

void ClientDealer::StartExtendedShare()
{
    int displays = DisplayCount();
    WriteLogFormat(3, "[Pre get] Now is Extend,Screen Number is %d.\n", displays);
    if (displays < 2) {
        WriteLog("[Virtual Screen] Start Virtual Screen.\n", 3);
        WindowsVirtualScreen* screen = WindowsVirtualScreen::Instance();
        if (screen) {
            screen->Start(0);
            for (int round = 0; round < kDisplayWaitRounds && displays < 2; ++round) {
                std::this_thread::sleep_for(kExtendedDisplayWait);
                displays = DisplayCount();
            }
            if (displays >= 2) {
                // Only a display the engine plugged in is the engine's to unplug.
                screen->SetStartedByEngine(true);
                Share().virtualScreenForRequest = true;
            } else {
                // Nothing appeared: the pipeline shares the primary screen; leave nothing behind.
                screen->Stop();
            }
        }
    }
    SendStartRequest();
}

// Undoes what a request prepared when no share comes of it. Each flag is cleared as its part is
// handled, so a second call finds nothing to do. StartAccepted clears both flags itself once the
// share has taken the setup over.
void ClientDealer::ReleaseRequestSetup()
{
    ShareControl& share = Share();
    if (share.windowCaptureForRequest) {
        share.windowCaptureForRequest = false;
        if (Mirror())
            Mirror()->StopGrabwinCapture();
        WriteLog("Grabwin Release Finish.\n", 3);
    }
    if (share.virtualScreenForRequest) {
        share.virtualScreenForRequest = false;
        WindowsVirtualScreen* screen = WindowsVirtualScreen::Instance();
        // While a share runs the display is left plugged in, and StopMirror removes it when that
        // share ends.
        if (screen && screen->StartedByEngine() && !IsSharing()) {
            WriteLog("[VS Stop] Stop Virtual Screen.", 3);
            screen->Stop();
            screen->SetStartedByEngine(false);
        }
    }
}

// --- The receiver's answer ---

void ClientDealer::OnRequestStartShareScreenSuccess(const char* ip, int frameRate, int resolutionCode, int gop,
                                                    int bitRate)
{
    WriteLog("OnRequestStartShareScreenSuccess", 2);
    ShareSendStatistics().audioFailures = 0;
    ShareSendStatistics().audioWindowStart = 0;
    // SendVideoFrame stamps frames from this clock, so it is restarted before the job that starts
    // the pipeline is queued.
    EngineStopwatch().Restart();
    WriteLogFormat(3, "[Server Params] framerate:%d,gop:%d,bitrate:%d,resolution is : %d.\n", frameRate, gop, bitRate,
                   resolutionCode);
    // Copied because the job runs after this handler has returned, when the library's pointer may
    // no longer hold.
    const std::string address = Text(ip);
    Share().worker.Post([=] { StartAccepted(address, frameRate, resolutionCode, gop, bitRate); });
}

void ClientDealer::StartAccepted(const std::string& ip, int frameRate, int resolutionCode, int gop, int bitRate)
{
    ShareControl& share = Share();
    share.startRequested = false;
    if (!IsConnected()) {
        // The connection ended while the answer was on its way: nothing may start.
        WriteLog("res,mir-sta.No dealer.\n", 1);
        ReleaseRequestSetup();
        RaiseEngineEvent(&EngineCallbackTable::OnClientStartShareScreenStatus, OrNull(ip), false,
                         static_cast<int>(KESTRO_CLIENT_FAILURE));
        return;
    }
    // What the request set up is the share's now.
    share.virtualScreenForRequest = false;
    share.windowCaptureForRequest = false;
    ModifyStatus(RIVECAST_STATUS_SHARING, true);
    RECT primary{};
    ScreenRectViaVirtualScreen(0, &primary);
    const int screenWidth = RectWidth(primary);
    const int screenHeight = RectHeight(primary);
    WriteLogFormat(3, "[System] Screen Size is %d * %d,compareSize is : %d.\n", screenWidth, screenHeight,
                   std::max(screenWidth, screenHeight));
    const FrameSize chosen = ShareSizeForResolutionCode(resolutionCode, screenWidth, screenHeight);
    WriteLogFormat(3, "[Primary Screen Width] : %d.[Resolution] %d,%d\n", screenWidth, chosen.width, chosen.height);
    const VideoParameters user{userFrameRate, userBitRate, userGop, userWidth, userHeight};
    const VideoParameters p = StartShareParameters(user, {frameRate, resolutionCode, gop, bitRate}, chosen);
    share.lastResolutionCode = resolutionCode;
    share.receiverBitRate = bitRate;
    share.chosenBitRate = p.bitRate;
    WriteLog("[Client] Start Mirror.", 3);
    // A new share plays, whatever the pause state an earlier one ended in.
    if (WindowsMirror* pipeline = Mirror())
        pipeline->SetPlaying(true);
    SetUserParameters(p.frameRate, p.bitRate, p.gop, p.width, p.height);
    StartMirror();
    StartAudio();
    RaiseEngineEvent(&EngineCallbackTable::OnClientStartShareScreenStatus, OrNull(ip), true, 0);
}

void ClientDealer::OnRequestStartShareScreenFailed(const char* ip, int code)
{
    WriteLogFormat(2, "OnRequestStartShareScreenFailed,Error:%d", code);
    EngineStopwatch().Reset();
    Share().startRequested = false;
    // A refusal or a wait for the operator: what the request set up is not needed now.
    Share().worker.Post([this] { ReleaseRequestSetup(); });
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

// --- The pipeline ---

void ClientDealer::StartMirror()
{
    WindowsMirror* pipeline = Mirror();
    if (!pipeline) {
        WriteLog("[MD] Counld not Mirror.", 3);
        return;
    }
    ShareControl& share = Share();
    // An earlier check thread must be joined before networkCheckThread is replaced: destroying a
    // std::thread that is still joinable ends the process.
    StopNetworkCheck();
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        // Raised before the thread exists; a thread that found it false would leave at once.
        networkCheckRunning = true;
    }
    networkCheckThread = std::make_unique<std::thread>(&ClientDealer::NetworkCheckThread, this);
    // The sender is opened and the stopping flag cleared before Start, because frames may arrive
    // as soon as the pipeline runs, and WaitWhilePaused rejects them while the flag is set.
    share.Sender().Begin();
    share.SetPipelineStopping(false);
    pipeline->Start();
}

void ClientDealer::StopMirror()
{
    // Several callers, StopAcknowledged and RestartWithTarget among them, are already jobs on this
    // worker. This therefore relies on Run carrying out a nested call in place; queued behind its
    // own caller it would never return.
    Share().worker.Run([this] {
        ShareControl& share = Share();
        StopNetworkCheck();
        if (WindowsMirror* pipeline = Mirror()) {
            WriteLog("Stop Mirror By Class.", 3);
            // A paused sink and a unit being retried let go before the pipeline joins them.
            share.SetPipelineStopping(true);
            share.Sender().End();
            pipeline->Stop();
            WriteLog("Finish Stop Mirror By Class.", 3);
        }
        WindowsVirtualScreen* screen = WindowsVirtualScreen::Instance();
        // A display that the engine did not plug in has StartedByEngine false and stays.
        if (screen && screen->StartedByEngine()) {
            WriteLog("[VS Stop] Stop Virtual Screen.", 3);
            screen->Stop();
            screen->SetStartedByEngine(false);
        } else {
            WriteLog("[VS Stop] Not Start.", 3);
        }
    });
}

// Logs its start and then sleeps until networkCheckRunning goes false. The wait gives up
// stateMutex in the meantime, which is what lets StopNetworkCheck change the flag.
void ClientDealer::NetworkCheckThread()
{
    WriteLog("Start NetworkCheckThread.\n", 1);
    std::unique_lock<std::mutex> guard(stateMutex);
    // Only the stop wakes it; the flag is looked at before every wait, so no wake is lost.
    stateCondition.wait(guard, [this] { return !networkCheckRunning; });
}

// Clears the flag, wakes the thread and joins it. Without a thread it only leaves the flag false,
// so StartMirror and StopMirror can both call it first, whatever state they find.
void ClientDealer::StopNetworkCheck()
{
    {
        // The lock ends with this block, before the join: the woken thread needs stateMutex to see
        // the flag and leave, so holding it would block both for good.
        std::lock_guard<std::mutex> guard(stateMutex);
        networkCheckRunning = false;
    }
    stateCondition.notify_all();
    if (networkCheckThread) {
        if (networkCheckThread->joinable())
            networkCheckThread->join();
        networkCheckThread.reset();
    }
}

void ClientDealer::SendVideoFrame(const unsigned char* data, int length)
{
    // Taken before the pause wait, so a held frame keeps its arrival time: one that comes at clock
    // value 5000 and is let go at 8000 is sent with 5000.
    const int timestamp = static_cast<int>(EngineStopwatch().Elapsed());
    ShareControl& share = Share();
    // A frame that arrives while the pipeline is being stopped is dropped here and never reaches
    // the sender.
    if (!share.WaitWhilePaused())
        return;
    share.Sender().Push(data, length, timestamp);
}

// --- Stopping ---

void ClientDealer::HostStopShare()
{
    // The person's stop goes before whatever the receiver asked for and is still waiting.
    Share().worker.DropReceiverWork();
    Share().worker.Run([this] { StopShareScreenSteps(); });
}

// The steps common to the host's stop and the receiver's, run on the share worker by both. They
// only send the request; audio, pipeline and status are taken down in StopAcknowledged when the
// answer comes.
void ClientDealer::StopShareScreenSteps()
{
    WriteLog("Ready Stop Mirror.", 3);
    if (!IsConnected()) {
        WriteLog("[Error] Not Connect rejuct Stop Mirror.", 3);
        return;
    }
    if (!IsSharing()) {
        WriteLog("[Error] Not Mirror rejuct Stop Mirror.", 3);
        return;
    }
    WriteLog("Stop Mirror Action.", 3);
    // Closed before the request goes out, so an update still waiting out its delay finds the door
    // shut.
    SetAllowServerUpdates(false);
    RequestStopShareScreen();
}

void ClientDealer::RequestStopShareScreen()
{
    if (Mirror()) {
        const bool viaGrabwin = SharesWindowViaGrabwin();
        Mirror()->StopGrabwinCapture();
        if (viaGrabwin)
            WriteLog("Grabwin Release Finish.\n", 3);
    }
    WriteLog("Request Stop Share Screen.", 2);
    Share().stopRequested = true;
    KestroClientRequestStopShareScreen(handle);
}

void ClientDealer::OnRequestStopShareScreenSuccess(const char* ip)
{
    WriteLog("[Device] OnRequestStopShareScreenSuccess", 3);
    const std::string address = Text(ip);
    // Waited for: a disconnection reports the stop before the disconnection itself.
    Share().worker.Run([this, address] { StopAcknowledged(address); });
}

void ClientDealer::StopAcknowledged(const std::string& ip)
{
    Share().stopRequested = false;
    WriteLog("[Device] Ready Stop Audio", 3);
    StopAudio();
    WriteLog("[Device] Ready Stop Mirror", 3);
    StopMirror();
    // The clock goes back to zero for the next share only once audio and video have stopped:
    // a frame stamped from a clock already reset would start the next share's time early.
    EngineStopwatch().Reset();
    WriteLog("[Device] Ready Reset Status", 3);
    if (IsSharing()) {
        WriteLog("[Device] Reset Status", 3);
        ModifyStatus(RIVECAST_STATUS_SHARING, false);
    }
    const EngineCallbackTable* table = StoredEngineCallbackTable();
    if (table && table->OnClientStopShareScreenStatus) {
        WriteLog("[Device] Ready Callback Up", 3);
        table->OnClientStopShareScreenStatus(OrNull(ip), true);
    }
}

void ClientDealer::OnRequestStopShareScreenFailed(const char* ip, int code)
{
    WriteLogFormat(2, "OnRequestStopShareScreenFailed,Error:%d.\n", code);
    Share().stopRequested = false;
    EngineStopwatch().Reset();
    RaiseEngineEvent(&EngineCallbackTable::OnClientStopShareScreenStatus, ip, false);
}

// --- The receiver asks ---

void ClientDealer::OnServerRequestStartShareScreen(const char*)
{
    WriteLog("OnServerRequestStartShareScreen", 2);
    if (WindowsMirror* pipeline = Mirror())
        pipeline->SetPlaying(true);
    Share().worker.PostReceiverWork(ShareControl::kReceiverStart, [this] {
        const ShareControl& share = Share();
        if (!IsConnected() || IsSharing() || share.startRequested || share.stopRequested) {
            WriteLog("[Server] Start not needed, nothing changed.\n", 1);
            return;
        }
        WindowsMirror* pipeline = Mirror();
        const int type = pipeline ? pipeline->GetShareType() : RIVECAST_SHARE_PRIMARY;
        if (type == RIVECAST_SHARE_WINDOW) {
            RaiseEngineEvent(&EngineCallbackTable::OnServerRequestStartMirrorWindow);
            return;
        }
        const HWND window = pipeline ? pipeline->GetTargetWindow() : 0;
        if (StartRequestValid(type, window, -1, -1, -1, -1, -1))
            HostStartShare(type, window, -1, -1, -1, -1, -1);
    });
}

void ClientDealer::OnServerRequestStopShareScreen(const char*)
{
    WriteLog("OnServerRequestStopShareScreen", 2);
    Share().worker.PostReceiverWork(ShareControl::kReceiverStop, [this] {
        if (!IsSharing() || Share().stopRequested) {
            WriteLog("[Server] Stop not needed, nothing changed.\n", 1);
            return;
        }
        WindowsMirror* pipeline = Mirror();
        if (pipeline && pipeline->GetShareType() == RIVECAST_SHARE_WINDOW) {
            RaiseEngineEvent(&EngineCallbackTable::OnServerRequestStopMirrorWindow);
            return;
        }
        StopShareScreenSteps();
    });
}

void ClientDealer::OnServerRequestUpdateFrameRateAndResolution(const char* ip, int frameRate, int resolutionCode,
                                                               int gop, int bitRate, int degree, int screenMirror)
{
    const std::string address = Text(ip);
    // The pause runs on the share worker, never on the control thread that keeps the pings going.
    // A newer request takes the place of one still waiting: a flood restarts the share at most
    // once per pause.
    Share().worker.PostReceiverWork(
        ShareControl::kReceiverUpdate,
        [=] { ApplyServerUpdate(address, frameRate, resolutionCode, gop, bitRate, degree, screenMirror); },
        kServerUpdateDelay);
}

void ClientDealer::ApplyServerUpdate(const std::string& ip, int frameRate, int resolutionCode, int gop, int bitRate,
                                     int degree, int screenMirror)
{
    WriteLogFormat(1,
                   "[Server] Request %s Update  Frame : %d,Gop : %d,Bitrate : %d,Degree : %d,ScreenMirror : %d,"
                   "Resolution : %d.\n",
                   ip.c_str(), frameRate, gop, bitRate, degree, screenMirror, resolutionCode);
    // Checked after the pause and not on arrival: an update received just before the host stops
    // sharing waits its 2 s, finds updates closed and changes nothing.
    if (!allowServerUpdates) {
        WriteLog("[Update] Not Allow Client Update Param.\n", 1);
        return;
    }
    WriteLog("Start Server Update Frame Rate.\n", 3);
    if (!IsSharing())
        return;
    // The same screen size as the start, so an unchanged request restarts nothing.
    RECT primary{};
    ScreenRectViaVirtualScreen(0, &primary);
    const int width = RectWidth(primary);
    const int height = RectHeight(primary);
    WriteLogFormat(1, "System Size is : %d * %d.\n", width, height);
    WriteLogFormat(1, "System Vertical Flag is : %d,CompareWidth is : %d .\n", height > width ? 1 : 0,
                   std::max(width, height));
    const FrameSize chosen = ShareSizeForResolutionCode(resolutionCode, width, height);
    WriteLogFormat(1, "Final Size is :( %d * %d ) .\n", chosen.width, chosen.height);
    const VideoParameters user{userFrameRate, userBitRate, userGop, userWidth, userHeight};
    // The fields already hold the values settled at the start, so the receiver's new figures are
    // weighed against what is running now.
    const VideoParameters p = UpdateShareParameters(user, {frameRate, resolutionCode, gop, bitRate}, chosen);
    Share().lastResolutionCode = resolutionCode;
    Share().receiverBitRate = bitRate;
    Share().chosenBitRate = p.bitRate;
    ApplyVideoParameters(p.frameRate, p.bitRate, p.gop, p.width, p.height);
}

// Restarts the pipeline only when the merged set differs from the running one. With 30, 4000, 60,
// 1920 and 1080 on both sides it returns at once; with 25 in place of 30 it stops, stores the new
// set and starts again.
void ClientDealer::ApplyVideoParameters(int frameRate, int bitRate, int gop, int width, int height)
{
    const VideoParameters now{userFrameRate, userBitRate, userGop, userWidth, userHeight};
    const VideoParameters wanted = MergeVideoParameters(now, {frameRate, bitRate, gop, width, height});
    if (wanted == now) {
        WriteLog("[Server] Request Update Not Reset,For Param is Not Change.\n", 1);
        return;
    }
    WriteLog("[Server] Request Update Prepare Restart.\n", 1);
    WriteLog("Start Change Parameter.", 3);
    WriteLog("Stop Mirror For Change Parameter.", 3);
    // The pipeline is stopped before the new values are stored, so the encoder settings do not
    // change under running frames.
    StopMirror();
    SetUserParameters(wanted.frameRate, wanted.bitRate, wanted.gop, wanted.width, wanted.height);
    WriteLog("Restart Mirror For Change Parameter.", 3);
    StartMirror();
}

// --- The host changes a running share ---

void ClientDealer::RestartWithTarget(int shareType, HWND window, int frameRate, int bitRate, int gop, int width,
                                     int height)
{
    // Swaps target and parameters under a running share. No request goes to the receiver and the
    // sharing bit is not touched, so for both sides the share goes on.
    WriteLog("ReStartMirror", 2);
    // The window capture follows the new target, as a change of target does: else the old
    // window's pictures would go on.
    WindowsMirror* pipeline = Mirror();
    if (pipeline)
        pipeline->StopGrabwinCapture();
    StopMirror();
    SetShareTarget(shareType, window);
    // The running values are the base and the host's new ones are merged into them; the result
    // becomes the new base for later changes.
    const VideoParameters now{userFrameRate, userBitRate, userGop, userWidth, userHeight};
    const VideoParameters p = MergeVideoParameters(now, {frameRate, bitRate, gop, width, height});
    SetUserParameters(p.frameRate, p.bitRate, p.gop, p.width, p.height);
    if (pipeline && shareType == RIVECAST_SHARE_WINDOW)
        pipeline->StartGrabwinCapture();
    StartMirror();
}

void ClientDealer::HostChangeShareObject(int shareType, HWND window)
{
    WriteLog("Change ccdealer mir obj.\n", 1);
    Share().worker.Run([=] {
        if (IsConnected() && !IsSharing()) {
            WriteLog("Change First Capture Content.\n", 1);
            SetShareTarget(shareType, window);
        } else if (IsSharing()) {
            WriteLog("Change Restart Capture Content.\n", 1);
            ChangeShareTarget(shareType, window);
        } else {
            WriteLog("Change Other Capture Content.\n", 1);
        }
    });
}

void ClientDealer::ChangeShareTarget(int shareType, HWND window)
{
    WindowsMirror* pipeline = EnsureMirror();
    const int current = pipeline->GetShareType();
    if (shareType == RIVECAST_SHARE_WINDOW) {
        // The same window again needs no restart, so the running picture is not interrupted.
        if (current == RIVECAST_SHARE_WINDOW && pipeline->GetTargetWindow() == window)
            return;
        if (current == RIVECAST_SHARE_WINDOW)
            pipeline->SetTargetWindow(window);
    } else {
        // For a screen share the type alone decides. The window is not compared, since
        // SetShareTarget ignores it for such shares.
        if (current == shareType)
            return;
        RECT rect{};
        ScreenRectByType(shareType, &rect);
        WriteLogFormat(3, "[ReSize Mode]:%d,%d.\n", RectWidth(rect), RectHeight(rect));
    }
    // The old capture ends before the pipeline stops, and for a window the new one begins before
    // the pipeline starts, so the pipeline never runs on the new target with the old window's
    // capture.
    pipeline->StopGrabwinCapture();
    WriteLog("Grabwin Release Finish.\n", 3);
    StopMirror();
    WriteLog("Stop Mirror Finish.", 3);
    SetShareTarget(shareType, window);
    // The values stay the same; the call hands them to the pipeline again now that its target has
    // changed.
    SetUserParameters(userFrameRate, userBitRate, userGop, userWidth, userHeight);
    if (shareType == RIVECAST_SHARE_WINDOW) {
        WriteLog("Start Grabwin Capture.\n", 3);
        pipeline->StartGrabwinCapture();
        WriteLog("Start Grabwin Capture Finish.\n", 3);
    }
    WriteLog("Ready Start Mirror.", 3);
    StartMirror();
    WriteLog("Start Mirror Succ.", 3);
}

void ClientDealer::HostChangeEncoder(int frameRate, int bitRate, int gop, int width, int height)
{
    Share().worker.Run([=] {
        if (IsSharing())
            ChangeEncoderParameters(frameRate, bitRate, gop, width, height);
    });
}

void ClientDealer::ChangeEncoderParameters(int frameRate, int bitRate, int gop, int width, int height)
{
    ApplyVideoParameters(frameRate, bitRate, gop, width, height);
}

void ClientDealer::HostPlayOrPause(bool play)
{
    if (!IsSharing())
        return;
    if (WindowsMirror* pipeline = Mirror())
        pipeline->SetPlaying(play);
}

void ClientDealer::HostUpdateCapture()
{
    Share().worker.Run([this] { RestartCapture(); });
}

void ClientDealer::RestartCapture()
{
    WindowsMirror* pipeline = Mirror();
    // Whatever path the share took, a running share is restarted: after a hardware encoder
    // error the restart runs on the software encoder. Without a share nothing runs to restart;
    // the hardware encoder library is told to start afresh.
    if (!pipeline || !IsSharing()) {
        IntelSdkEncode_Reset();
        return;
    }
    WriteLog("ReStartMirror", 2);
    StopMirror();
    // Type and window are read from the pipeline and set again, so the restarted share shows the
    // same target.
    SetShareTarget(pipeline->GetShareType(), pipeline->GetTargetWindow());
    SetUserParameters(userFrameRate, userBitRate, userGop, userWidth, userHeight);
    StartMirror();
}

void ClientDealer::HostResizeSharedWindow()
{
    if (Mirror())
        ResizeGrabwinFrame();
}

void ClientDealer::HostStopMirroringWindow()
{
    if (Mirror())
        StopGrabwinCaptureNow();
}

void CaptureWindowRequestChangeSizeByUI()
{
    WriteLog("call CaptureWindowRequestChangeSizeByUI.\n", 1);
    RaiseEngineEvent(&EngineCallbackTable::OnUIUpdateWindowSizeChange);
}

void ClientDealer::CloseEngineVirtualScreenNow()
{
    WindowsVirtualScreen* screen = WindowsVirtualScreen::Instance();
    if (!screen || !screen->StartedByEngine())
        return;
    const int first = DisplayCount();
    WriteLogFormat(3, "[Close] [Pre get] Now is Extend,Screen Number is %d.\n", first);
    WriteLog("[VS Stop] Stop Virtual Screen.", 3);
    screen->Stop();
    screen->SetStartedByEngine(false);
    for (int round = 0; round < kDisplayWaitRounds; ++round) {
        std::this_thread::sleep_for(kCloseDisplayWait);
        if (DisplayCount() < first)
            break;
    }
}

void ClientDealer::HostCloseEngineVirtualScreen()
{
    Share().worker.Run(&ClientDealer::CloseEngineVirtualScreenNow);
}
