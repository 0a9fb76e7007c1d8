// Mirror-back, BYOM, the annotation relay and reverse mouse control.
#include "session/ClientDealer.h"

#include "EngineCallbacks.h"
#include "EngineLog.h"
#include "mirror/MirrorWindowQuery.h"
#include "mirror/WindowsMirror.h"
#include "mirrorback/MirrorbackDealer.h"
#include "mouse/WindowsMouseAction.h"
#include "x11/HostWindow.h"

namespace {

// The host's pen kinds for the receiver's touch types 2 (move) and 3 (up).
int PenKind(int count, const _KestroAnnotationPointData* points)
{
    // An empty or null batch is answered with 0 before points[0] is read. That is also the answer
    // for a touch type not listed below, so the host cannot tell the two apart by this value; the
    // count passed beside it shows an empty batch.
    if (count < 1 || !points)
        return 0;
    // The first point speaks for the whole batch: if points[0] has type 3 the result is 2, even
    // when later points carry type 2.
    switch (points[0].touchType) {
    case 2:
        return 1;
    case 3:
        return 2;
    default:
        return 0;
    }
}

// A view counts as alive when it is not 0 and its size can still be read; the width and height
// themselves are thrown away. The zero test comes first, so HostWindow is never asked about a null
// view.
bool ViewAlive(HWND view)
{
    int width = 0, height = 0;
    return view != 0 && kestro::platform::HostWindow(view).Size(&width, &height);
}

} // namespace

// Records the view and sends the request; nothing is shown yet. The player is given the view in
// OnRequestStartMirrorBackSuccess or let go in OnRequestStartMirrorBackFailed. The view has to be
// stored before the request goes out, because OnReceivedVideoFrame drops packets while it is 0.
void ClientDealer::RequestStartMirrorback(HWND view)
{
    mirrorbackView = view;
    // The receiver's stream may arrive before its start report: it opens with the only key
    // frame for a while, which must not be lost.
    mirrorbackPlayer->Prepare();
    WriteLog("[Mirrorback] Reuqest Start Mirrorback.", 3);
    KestroClientRequestStartMirrorBack(handle);
}

// Sends the request and changes no state: player, view and status bit are dealt with when the
// answer reaches OnRequestStopMirrorBackSuccess or OnRequestStopMirrorBackFailed.
void ClientDealer::RequestStopMirrorback()
{
    KestroClientRequestStopMirrorBack(handle);
    WriteLog("[Send To Server]:Request Stop Mirrorback.", 3);
}

void ClientDealer::RequestStartByom(int, int a2, int a3, int, int a5, int a6)
{
    // Set before the request is sent: the answer and frame handlers read this flag to choose
    // between the BYOM callbacks and the mirror-back player.
    byomMode = true;
    mirrorbackView = 0;
    // The caller's first and fourth arguments are ignored; 3 and 1 are sent in their places.
    KestroClientRequestStartByom(handle, 3, a2, a3, 1, a5, a6);
}

// byomMode stays set until the stop is acknowledged, so frames that arrive in between still go to
// the BYOM callbacks.
void ClientDealer::RequestStopByom()
{
    WriteLog("Request Stop Byom.", 1);
    KestroClientRequestStopByom(handle);
}

void ClientDealer::ReleaseMirrorbackPlayer()
{
    mirrorbackPlayer->Release();
}

namespace {

void StopPlayer(ClientDealer& session)
{
    WriteLog("[Mirrorback] Ready Stop Mirrorback.", 3);
    session.ReleaseMirrorbackPlayer();
    WriteLog("[Mirrorback] Stop Finish.", 3);
}

} // namespace

// Brings mirror-back, BYOM and reverse control back to idle. It raises no host event and does not
// touch the status bit, so a caller that needs either must see to it itself.
void ClientDealer::ResetMirrorbackState()
{
    // Read before the lines below clear byomMode; taken later, it would miss a BYOM session and
    // leave its annotation channel open.
    const bool running = IsMirrorbackRunning() || byomMode;
    mirrorbackView = 0;
    if (mirrorbackPlayer->Active())
        ReleaseMirrorbackPlayer();
    byomMode = false;
    // The annotation channel outlives the control connection unless told to close.
    if (running)
        KestroClientRequestDisconnectAnnotationReceiver(handle);
    // Reverse control stays off until OnServerTouchBack works the setting out again from a new
    // touch batch.
    WindowsMouseAction::Instance().SetEnable(false);
}

void ClientDealer::OnRequestStartMirrorBackSuccess(const char* ip)
{
    WriteLog("OnRequestStartMirrorBackSuccess", 2);
    // The receiver repeating its report starts nothing twice.
    if (IsMirrorbackRunning()) {
        WriteLog("[Mirrorback] Already running, start report ignored.", 3);
        return;
    }
    const HWND view = mirrorbackView;
    // A start the receiver made on its own, or one whose window has gone: nothing to show in.
    if (!byomMode && !ViewAlive(view)) {
        WriteLog("[Mirrorback] No view to show the receiver in, start ignored.", 3);
        if (!mirrorbackPlayer->Running() && mirrorbackPlayer->Active())
            ReleaseMirrorbackPlayer();
        return;
    }
    WriteLog("Request Connect Annotation.\n", 1);
    KestroClientRequestConnectAnnotationReceiver(handle);
    if (!byomMode) {
        RaiseEngineEvent(&EngineCallbackTable::OnClientStartMirrorbackStatus, ip, true, 0);
        mirrorbackPlayer->InitSdl(view);
    } else {
        RaiseEngineEvent(&EngineCallbackTable::OnClientStartByomStatus, ip, true, 0);
    }
    if (IsConnected())
        ModifyStatus(RIVECAST_STATUS_MIRRORBACK, true);
}

void ClientDealer::OnRequestStartMirrorBackFailed(const char* ip, int code)
{
    WriteLog("OnRequestStartMirrorBackFailed", 2);
    // In BYOM no view or player has to be given up, so the failure is reported and the mode ends.
    // Mirror-back must clean up first and report last.
    if (byomMode) {
        RaiseEngineEvent(&EngineCallbackTable::OnClientStartByomStatus, ip, false, code);
        byomMode = false;
    } else {
        mirrorbackView = 0;
        // The view is the host's again once this is reported: nothing may draw into it.
        if (mirrorbackPlayer->Active())
            ReleaseMirrorbackPlayer();
        RaiseEngineEvent(&EngineCallbackTable::OnClientStartMirrorbackStatus, ip, false, code);
    }
}

void ClientDealer::OnRequestStopMirrorBackSuccess(const char* ip)
{
    WriteLog("OnRequestStopMirrorBackSuccess", 2);
    WriteLog("Request Disconnect Annotation.\n", 1);
    KestroClientRequestDisconnectAnnotationReceiver(handle);
    // byomMode has to keep its value down to the second test, since it decides here whether a
    // player is stopped and there which callback is raised.
    if (!byomMode)
        StopPlayer(*this);
    mirrorbackView = 0;
    ModifyStatus(RIVECAST_STATUS_MIRRORBACK, false);
    if (byomMode) {
        byomMode = false;
        RaiseEngineEvent(&EngineCallbackTable::OnClientStopByomStatus, ip, true, 0);
    } else {
        RaiseEngineEvent(&EngineCallbackTable::OnClientStopMirrorbackStatus, ip, true, 0);
    }
}

void ClientDealer::OnRequestStopMirrorBackFailed(const char* ip, int code)
{
    WriteLog("OnRequestStopMirrorBackFailed", 2);
    // A failed BYOM stop leaves the mode and the status as they are: frames keep reaching the host
    // and a later stop answer is still reported as BYOM.
    if (byomMode) {
        RaiseEngineEvent(&EngineCallbackTable::OnClientStopByomStatus, ip, false, code);
        return;
    }
    // The player is stopped anyway: the status must say so, or no new start is accepted.
    StopPlayer(*this);
    mirrorbackView = 0;
    if (IsMirrorbackRunning())
        ModifyStatus(RIVECAST_STATUS_MIRRORBACK, false);
    RaiseEngineEvent(&EngineCallbackTable::OnClientStopMirrorbackStatus, ip, false, code);
}

// Turns a touch batch from the receiver into mouse actions on this PC. Permission is worked out
// anew for each batch that has points, from the connection, the sharing status and the share type
// at that moment.
void ClientDealer::OnServerTouchBack(const char*, int count, _KestroTouchEvent* events)
{
    WriteLog("Get Retouch Data.", 3);
    if (count <= 0 || !events)
        return;
    WriteLogFormat(1, "click:(%d,%d).\n", events[0].x, events[0].y);
    // Only a screen this PC shares to the receiver may be driven from it.
    WindowsMirror* mirror = Mirror();
    // Without a pipeline the type falls back to the window share, the one kind that may not be
    // driven.
    const int shareType = mirror ? mirror->GetShareType() : RIVECAST_SHARE_WINDOW;
    const bool screenShared = IsConnected() && IsSharing() && mirror && shareType != RIVECAST_SHARE_WINDOW;
    WindowsMouseAction& mouse = WindowsMouseAction::Instance();
    // Passed on when false too, so the first batch after a share has ended or become a window
    // share turns reverse control off.
    mouse.SetEnable(screenShared);
    if (!screenShared)
        return;
    TouchTarget target;
    // Only a single point gets a screen rectangle and a mode; with two or more, the target goes to
    // Apply with its default values.
    if (count == 1) {
        RECT primary;
        ScreenRectViaVirtualScreen(0, &primary);
        target.rect = primary;
        target.primaryWidth = RectWidth(primary);
        target.primaryHeight = RectHeight(primary);
        WriteLog("Check Rev-Control...\n", 3);
        target.mode = 1;
        // For an extended share the point is placed on the second display with mode 0. If that
        // display has no area, the primary values set above stand: with a primary screen of 1920 x
        // 1080 the target remains that rectangle with mode 1. The primary width and height are
        // filled in either way.
        if (shareType == RIVECAST_SHARE_EXTENDED) {
            RECT extended;
            ScreenRectViaVirtualScreen(1, &extended);
            if (RectWidth(extended) > 0 && RectHeight(extended) > 0) {
                target.rect = extended;
                target.mode = 0;
            } else {
                WriteLog("[Ext] Copy Mode.\n", 3);
            }
        }
    }
    mouse.Apply(target, 0, count, events);
}

// BYOM packets go to the host still encoded, mirror-back packets to the player. The stop and
// failure paths set the view to 0, so packets that come after them are dropped instead of being
// pushed into a released player.
void ClientDealer::OnReceivedVideoFrame(const char* ip, const unsigned char* data, int length, int timestamp)
{
    if (byomMode)
        RaiseEngineEvent(&EngineCallbackTable::OnByomVideoFrame, ip, data, length, timestamp);
    else if (mirrorbackView != 0)
        mirrorbackPlayer->PushPacket(data, length, timestamp);
}

// Only BYOM passes this on; in mirror-back the call has no effect.
void ClientDealer::OnReceivedVideoInfo(const char* ip, int a, int b, int c)
{
    if (byomMode)
        RaiseEngineEvent(&EngineCallbackTable::OnByomVideoInfo, ip, a, b, c);
}

// Audio is not tied to byomMode: it goes to the host's BYOM audio callback in mirror-back as well.
void ClientDealer::OnReceivedAudioFrame(const char* ip, const unsigned char* data, int length, int timestamp)
{
    RaiseEngineEvent(&EngineCallbackTable::OnByomAudioFrame, ip, data, length, timestamp);
}

void ClientDealer::OnReceivedAudioInfo(const char* ip, int format, int sampleRate, int channels)
{
    WriteLogFormat(1, "[BYOM] [Audio] [Info](%s) Get <Format> is : %d,<SampleRate> is : %d,<ChannelCount> is : %d.\n",
                   ip ? ip : "", format, sampleRate, channels);
    RaiseEngineEvent(&EngineCallbackTable::OnByomAudioInfo, ip, format, sampleRate, channels);
}

void ClientDealer::OnConnectAnnotationReceiverSuccess()
{
    WriteLog("[Annotation] Connect Succ.\n", 1);
    RaiseEngineEvent(&EngineCallbackTable::OnAnnotationConnectResult, true, 0);
}

void ClientDealer::OnConnectAnnotationReceiverFailed(int code)
{
    WriteLog("[Annotation] Connect Failed.\n", 1);
    RaiseEngineEvent(&EngineCallbackTable::OnAnnotationConnectResult, false, code);
}

void ClientDealer::OnAnnotationTouchBeginSuccess()
{
    WriteLog("[Annotation] Begin Success.\n", 1);
    RaiseEngineEvent(&EngineCallbackTable::OnAnnotationTouchBeginResult, true, 0);
}

void ClientDealer::OnAnnotationTouchBeginFailed(int code)
{
    WriteLog("[Annotation] Begin Failed.\n", 1);
    RaiseEngineEvent(&EngineCallbackTable::OnAnnotationTouchBeginResult, false, code);
}

void ClientDealer::OnReceiverPenWriteEventData(long color, float width, int count, _KestroAnnotationPointData* points)
{
    WriteLog("[Annotation] PenWrite...\n", 1);
    // The host gets the point count and the kind of the first point, but no coordinates.
    RaiseEngineEvent(&EngineCallbackTable::OnAnnotationPenWrite, color, width, count, PenKind(count, points));
}

void ClientDealer::OnReceivedPenEraserEventData(float width, int count, _KestroAnnotationPointData*)
{
    WriteLog("[Annotation] PenEraser...\n", 1);
    RaiseEngineEvent(&EngineCallbackTable::OnAnnotationPenEraser, width, count);
}

void ClientDealer::OnStartAnnotationSuccess()
{
    WriteLog("[Annotation] Start Succ.\n", 1);
    RaiseEngineEvent(&EngineCallbackTable::OnAnnotationStartResult, true);
}

// The error code is dropped, because the start callback carries only success or failure, unlike
// the connect and touch-begin callbacks.
void ClientDealer::OnStartAnnotationFailed(int)
{
    WriteLog("[Annotation] Start Failed.\n", 1);
    RaiseEngineEvent(&EngineCallbackTable::OnAnnotationStartResult, false);
}
