// The record's slots. The record carries no user context: every handler acts on the current
// session, as the search session's events do too.
#include "session/ClientDealer.h"
#include "session/ClientDealerRegistry.h"
#include "session/SessionHandlers.h"

#include "EngineLog.h"

namespace {

// Stands in for a slot nobody handles: it drops the context pointer and all arguments. The
// template arguments must spell the slot's own argument list, without the leading void*, or the
// assignment in InstallSessionHandlers has no matching signature.
template <typename... Args>
void Ignore(void*, Args...)
{
}

// The log slot has no leading context pointer, so the Ignore template, which takes a void* first,
// cannot fill it.
void IgnoreLog(int, const char*) {}

// The protocol library's own log lines; switched off.
void OnSdkLog(int, const char*) {}

// Calls a session method on the current session, when there is one.
template <auto Method, typename... Args>
void OnCurrent(void*, Args... args)
{
    // The session is looked up anew at each call and never stored in the slot, so a handler
    // installed before a session exists, or kept after it is gone, quietly does nothing. Current()
    // is read once, so the null test and the call use the same pointer.
    if (ClientDealer* session = ClientDealerRegistry::Current())
        (session->*Method)(args...);
}

// Written out instead of using OnCurrent because it logs the event before looking for a session
// and also logs when there is none; OnCurrent would return in silence.
void OnConnectToReceiverReadySlot(void*, const char* ip)
{
    // Logged before the session test, so the event leaves a trace even when no session takes it.
    WriteLog("OnConnectToReceiverReady\n", 2);
    ClientDealer* session = ClientDealerRegistry::Current();
    if (!session) {
        WriteLog("NONE Device.", 2);
        return;
    }
    // This is where authentication begins: the method asks the SDK which type the receiver wants
    // and either reports the connection or goes on to a PIN or password.
    session->OnConnectToReceiverReady(ip);
}

// The last four arguments are all int, so a swapped pair would still compile. The order here,
// frame rate, resolution code, gop, bit rate, must stay equal to that of the session method.
void OnRequestStartShareScreenSuccessSlot(void*, const char* ip, int frameRate, int resolutionCode, int gop, int bitRate)
{
    if (ClientDealer* session = ClientDealerRegistry::Current())
        session->OnRequestStartShareScreenSuccess(ip, frameRate, resolutionCode, gop, bitRate);
}

// Like the share-success slot, with degree and screenMirror added: six int values in a row that
// only their position tells apart. All are forwarded unchanged and in the same order.
void OnServerRequestUpdateSlot(void*, const char* ip, int frameRate, int resolutionCode, int gop, int bitRate,
                               int degree, int screenMirror)
{
    if (ClientDealer* session = ClientDealerRegistry::Current())
        session->OnServerRequestUpdateFrameRateAndResolution(ip, frameRate, resolutionCode, gop, bitRate, degree,
                                                             screenMirror);
}

} // namespace

// Fills the record in two passes. The first gives each slot a do-nothing function, the second
// overwrites those that have a handler, so a slot left out of the second pass can still be called
// by the SDK. A new slot therefore needs a line in the first pass at least. Only callback fields
// are written; other fields of the record are left as the caller set them.
void InstallSessionHandlers(_KestroClientParameter& r)
{
    // Every slot first does nothing.
    r.onConnectReceiverStarted = Ignore<const char*>;
    r.onConnectReceiverSuccess = Ignore<const char*>;
    r.onDisconnectFromReceiver = Ignore<const char*>;
    r.onConnectReceiverReady = Ignore<const char*>;
    r.onRequestShareScreenSuccess = Ignore<const char*, int, int, int, int>;
    r.onRequestShareScreenFailed = Ignore<const char*, int>;
    r.onRequestStopShareScreenSuccess = Ignore<const char*>;
    r.onRequestStopShareScreenFailed = Ignore<const char*, int>;
    r.onRequestStartMirrorBackSuccess = Ignore<const char*>;
    r.onRequestStartMirrorBackFailed = Ignore<const char*, int>;
    r.onRequestStopMirrorBackSuccess = Ignore<const char*>;
    r.onRequestStopMirrorBackFailed = Ignore<const char*, int>;
    r.onReceiverRequestStartShareScreen = Ignore<const char*>;
    r.onReceiverRequestStopShareScreen = Ignore<const char*>;
    r.onReceiverRequestStartMirrorBack = Ignore<const char*>;
    r.onReceiverRequestStopMirrorBack = Ignore<const char*>;
    r.onServerTouchBack = Ignore<const char*, int, _KestroTouchEvent*>;
    r.onReceivedVideoFrame = Ignore<const char*, const unsigned char*, int, int>;
    r.onReceivedVideoInfo = Ignore<const char*, int, int, int>;
    r.onReceivedAudioFrame = Ignore<const char*, const unsigned char*, int, int>;
    r.onReceivedAudioInfo = Ignore<const char*, int, int, int>;
    r.onLostConnection = Ignore<const char*>;
    r.onServerRequestUpdateFrameRateAndResolution = Ignore<const char*, int, int, int, int, int, int>;
    r.onFoundOnReceiver = Ignore<const char*, const char*, const char*, const char*>;
    // The default takes the SDK's error enum, while the handler installed later takes the code as
    // an int.
    r.onPinCodeServerResponseReceiverAddress = Ignore<_KestroClientSDKErrorCode, const _PinCodeReceiverInfo*>;
    r.onServerResponseAuthenticatePasswordResult = Ignore<int>;
    r.onServerResponseAuthenticatePinCoeResult = Ignore<int>;
    r.onFoundReceiverBy8DigitsPinCode = Ignore<const char*, const char*, const char*, const char*>;
    r.onFoundNoneByt8DigitsPinCode = Ignore<>;
    r.onFoundReceiverBy5LocalPinCode = Ignore<const char*, const char*, const char*, const char*>;
    r.onFoundNoneBy5LocalPinCode = Ignore<>;
    r.onFoundReceiverBy6LocalPinCode = Ignore<const char*, const char*, const char*, const char*>;
    r.onFoundNoneBy6LocalPinCode = Ignore<>;
    r.onFoundReceiverInfoByIp = Ignore<const char*, const char*, const char*, const char*>;
    r.onFoundNoneBytIp = Ignore<const char*>;
    r.onConnectAnnotationReceiverSuccess = Ignore<>;
    r.onConnectAnnotationReceiverFailed = Ignore<int>;
    r.onAnnotationTouchBeginSuccess = Ignore<>;
    r.onAnnotationTouchBeginFailed = Ignore<int>;
    r.onReceiverPenWriteEventData = Ignore<long, float, int, _KestroAnnotationPointData*>;
    r.onReceivedPenEraserEventData = Ignore<float, int, _KestroAnnotationPointData*>;
    r.onStartAnnotationSuccess = Ignore<>;
    r.onStartAnnotationFailed = Ignore<int>;
    // The two reserved slots get their final value here, since the second pass skips them.
    r.onReserved1 = Ignore<>;
    r.onReserved2 = Ignore<>;
    // A placeholder like the others: the second pass replaces it with OnSdkLog, which drops the
    // lines too.
    r.logCallback = IgnoreLog;
    r.onServerResponseAuthorizeResult = Ignore<int>;

    // Then the handlers, by slot.
    r.onConnectReceiverStarted = OnCurrent<&ClientDealer::OnStartConnectingToReceiver, const char*>;      // 0
    // The method is a template argument, so each instantiation is a separate function without
    // captured state. The types after it are the slot's arguments without the context pointer, and
    // they must also suit the method's parameters.
    r.onConnectReceiverSuccess = OnCurrent<&ClientDealer::OnConnectedReceiverSuccess, const char*>;       // 1
    // This event has two meanings: the end of a connection, or a PIN-code server candidate that
    // could not be reached. OnDisconectFromReceiver tells them apart by the session's state.
    r.onDisconnectFromReceiver = OnCurrent<&ClientDealer::OnDisconectFromReceiver, const char*>;          // 2
    r.onConnectReceiverReady = OnConnectToReceiverReadySlot;                                               // 3
    r.onRequestShareScreenSuccess = OnRequestStartShareScreenSuccessSlot;                                  // 4
    r.onRequestShareScreenFailed = OnCurrent<&ClientDealer::OnRequestStartShareScreenFailed, const char*, int>; // 5
    r.onRequestStopShareScreenSuccess = OnCurrent<&ClientDealer::OnRequestStopShareScreenSuccess, const char*>; // 6
    r.onRequestStopShareScreenFailed = OnCurrent<&ClientDealer::OnRequestStopShareScreenFailed, const char*, int>; // 7
    r.onRequestStartMirrorBackSuccess = OnCurrent<&ClientDealer::OnRequestStartMirrorBackSuccess, const char*>; // 8
    r.onRequestStartMirrorBackFailed = OnCurrent<&ClientDealer::OnRequestStartMirrorBackFailed, const char*, int>; // 9
    r.onRequestStopMirrorBackSuccess = OnCurrent<&ClientDealer::OnRequestStopMirrorBackSuccess, const char*>; // 10
    r.onRequestStopMirrorBackFailed = OnCurrent<&ClientDealer::OnRequestStopMirrorBackFailed, const char*, int>; // 11
    // Slots 12 to 15 say receiver where the session methods say server, so search for both words
    // when following a request.
    r.onReceiverRequestStartShareScreen = OnCurrent<&ClientDealer::OnServerRequestStartShareScreen, const char*>; // 12
    r.onReceiverRequestStopShareScreen = OnCurrent<&ClientDealer::OnServerRequestStopShareScreen, const char*>; // 13
    r.onReceiverRequestStartMirrorBack = OnCurrent<&ClientDealer::OnSeverRequestStartMirrorBack, const char*>; // 14
    r.onReceiverRequestStopMirrorBack = OnCurrent<&ClientDealer::OnServerRequestStopMirrorBack, const char*>; // 15
    r.onServerTouchBack = OnCurrent<&ClientDealer::OnServerTouchBack, const char*, int, _KestroTouchEvent*>; // 16
    r.onReceivedVideoFrame =
        OnCurrent<&ClientDealer::OnReceivedVideoFrame, const char*, const unsigned char*, int, int>; // 17
    r.onReceivedVideoInfo = OnCurrent<&ClientDealer::OnReceivedVideoInfo, const char*, int, int, int>; // 18
    r.onReceivedAudioFrame =
        OnCurrent<&ClientDealer::OnReceivedAudioFrame, const char*, const unsigned char*, int, int>; // 19
    r.onReceivedAudioInfo = OnCurrent<&ClientDealer::OnReceivedAudioInfo, const char*, int, int, int>; // 20
    r.onLostConnection = OnCurrent<&ClientDealer::OnLostReceiverConnection, const char*>; // 21
    r.onServerRequestUpdateFrameRateAndResolution = OnServerRequestUpdateSlot; // 22
    // A found device is only announced to the host here. Slots 27, 29, 31 and 33, in contrast,
    // answer a lookup and go straight on to connect.
    r.onFoundOnReceiver =
        OnCurrent<&ClientDealer::OnFoundOnReceiver, const char*, const char*, const char*, const char*>; // 23
    // The reply may carry several addresses; the handler stores them and tries them one after
    // another.
    r.onPinCodeServerResponseReceiverAddress =
        OnCurrent<&ClientDealer::OnPinCodeServerResponseReceiverAddress, int, const _PinCodeReceiverInfo*>; // 24
    // Slots 25 and 26 treat a rejection differently: after a wrong password the handler leaves the
    // connection up, after a wrong PIN code it disconnects.
    r.onServerResponseAuthenticatePasswordResult =
        OnCurrent<&ClientDealer::OnServerResponseAuthenticatePasswordResult, int>; // 25
    r.onServerResponseAuthenticatePinCoeResult =
        OnCurrent<&ClientDealer::OnServerResponseAuthenticatePinCodeResult, int>; // 26
    r.onFoundReceiverBy8DigitsPinCode = OnCurrent<&ClientDealer::OnFoundReceiverBy8DigitsPinCode, const char*,
                                                  const char*, const char*, const char*>; // 27
    r.onFoundNoneByt8DigitsPinCode = OnCurrent<&ClientDealer::OnFoundNoneReceiverBy8DigitsPinCode>; // 28
    r.onFoundReceiverBy5LocalPinCode = OnCurrent<&ClientDealer::OnFoundReceiverBy5LocalPinCode, const char*,
                                                 const char*, const char*, const char*>; // 29
    r.onFoundNoneBy5LocalPinCode = OnCurrent<&ClientDealer::OnFoundNoneReceiverBy5LocalPinCode>; // 30
    // Copies the slot set above, so it must come after the assignment of slot 27; placed earlier
    // it would copy the do-nothing default. A receiver found by a local six-digit code is thus
    // handled, and logged, just like one found by eight digits.
    r.onFoundReceiverBy6LocalPinCode = r.onFoundReceiverBy8DigitsPinCode; // 31
    // Not shared with the eight-digit case, unlike the found slot: this handler writes its own log
    // line before it reports the failure.
    r.onFoundNoneBy6LocalPinCode = OnCurrent<&ClientDealer::OnFoundNoneReceiverBy6LocalPinCode>; // 32
    r.onFoundReceiverInfoByIp =
        OnCurrent<&ClientDealer::OnFoundReceiverInfoByIp, const char*, const char*, const char*, const char*>; // 33
    r.onFoundNoneBytIp = OnCurrent<&ClientDealer::OnFoundNoneReceiverInfoByIp, const char*>; // 34
    r.onConnectAnnotationReceiverSuccess = OnCurrent<&ClientDealer::OnConnectAnnotationReceiverSuccess>; // 35
    r.onConnectAnnotationReceiverFailed = OnCurrent<&ClientDealer::OnConnectAnnotationReceiverFailed, int>; // 36
    r.onAnnotationTouchBeginSuccess = OnCurrent<&ClientDealer::OnAnnotationTouchBeginSuccess>; // 37
    r.onAnnotationTouchBeginFailed = OnCurrent<&ClientDealer::OnAnnotationTouchBeginFailed, int>; // 38
    // The pen event starts with a long that the eraser event in the next slot lacks; the float,
    // the int and the point array follow in the same order in both.
    r.onReceiverPenWriteEventData =
        OnCurrent<&ClientDealer::OnReceiverPenWriteEventData, long, float, int, _KestroAnnotationPointData*>; // 39
    r.onReceivedPenEraserEventData =
        OnCurrent<&ClientDealer::OnReceivedPenEraserEventData, float, int, _KestroAnnotationPointData*>; // 40
    r.onStartAnnotationSuccess = OnCurrent<&ClientDealer::OnStartAnnotationSuccess>; // 41
    r.onStartAnnotationFailed = OnCurrent<&ClientDealer::OnStartAnnotationFailed, int>; // 42
    // 43 and 44 keep doing nothing.
    r.logCallback = OnSdkLog; // 45
    // The outcome of the operator's authorisation: the handler passes it to the host and also ends
    // the host's waiting state.
    r.onServerResponseAuthorizeResult = OnCurrent<&ClientDealer::OnServerResponseAuthorizeResult, int>; // 46
}
