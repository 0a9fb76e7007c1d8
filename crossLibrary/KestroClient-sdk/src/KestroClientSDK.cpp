#include "KestroClientSDK.h"

#include "KestroConfig.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

// Calls one slot of the record, with the app's userData always as the first argument. A null slot
// is skipped, so an app fills in just the events it wants, and the arguments are then not
// evaluated either. The do/while (0) wrapper makes the macro a single statement that is safe to
// end with a semicolon after an if.
#define KESTRO_SLOT(name, ...)                          \
    do {                                                \
        if (m_parameter.name != nullptr)                \
            m_parameter.name(m_parameter.userData, __VA_ARGS__); \
    } while (0)

// Separate form for slots without event arguments: in KESTRO_SLOT an empty argument list would
// leave a dangling comma after userData.
#define KESTRO_SLOT0(name)                              \
    do {                                                \
        if (m_parameter.name != nullptr)                \
            m_parameter.name(m_parameter.userData);     \
    } while (0)

// Accepts exactly eight characters from '0' to '9'. For example "1234567" fails on its length,
// while "1234567a" passes the length test and fails in the loop at i = 7.
bool IsEightDigitCode(const char* code)
{
    // The null test has to stay first, because strlen may not be given a null pointer.
    if (code == nullptr || std::strlen(code) != 8)
        return false;
    // The fixed bound of 8 relies on the length check above; without it a shorter string would be
    // read past its end.
    for (int i = 0; i < 8; ++i)
        if (code[i] < '0' || code[i] > '9')
            return false;
    return true;
}

// Accepts exactly length characters, each an ASCII digit or letter. Both letter cases pass and
// nothing is converted, so the lookup channel gets the code as the app typed it. With length 5,
// "a1B2c" passes, "a1B2" fails on length and "a1-2c" fails at i = 2.
bool IsLocalCode(const char* code, size_t length)
{
    if (code == nullptr || std::strlen(code) != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = code[i];
        // Explicit ranges keep the result independent of the locale. A byte above 127 falls
        // outside all three ranges whether char is signed or unsigned.
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!ok)
            return false;
    }
    return true;
}

// Builds the channels first and registers this object as their callback afterwards, so no channel
// is handed the pointer before all members exist. The clock is moved into the control channel and
// not kept here.
KestroClientSDK::KestroClientSDK(ClientControlChannel::Clock controlClock)
    : m_queryReceiverChannel(new QueryReceiverChannel())
    , m_controlChannel(std::make_shared<ClientControlChannel>(std::move(controlClock)))
    , m_audioChannel(std::make_shared<ClientAudioTcpChannel>())
    , m_videoChannel(std::make_shared<ClientVideoTcpChannel>())
    , m_touchChannel(std::make_shared<ClientTouchChannel>())
    , m_deviceCastChannel(std::make_shared<DeviceCastChannel>())
    , m_mirrorBackTouchChannel(std::make_shared<ClientMirrorBackTouchChannel>())
    , m_query8DigitsChannel(std::make_shared<QueryReceiverBy8DigitsPinCodeChannel>())
    , m_queryInfoByIpChannel(std::make_shared<QueryReceiverInfoByIpChannel>())
    , m_query5LocalChannel(std::make_shared<QueryReceiverBy5LocalPinCodeChannel>())
    , m_query6LocalChannel(std::make_shared<QueryReceiverBy6LocalPinCodeChannel>())
    , m_annotationChannel(std::make_shared<AnnotationChannel>())
{
    // From here on the channels hold this object's address, so it has to stay in place and alive
    // for as long as they can report events. Channels with a log callback send their lines to
    // logMsg(), which applies the app's level filter.
    m_queryReceiverChannel->setQueryReceiverChannelCallback(this);
    m_controlChannel->setClientControlChannelCallback(this);
    m_controlChannel->setLogCallback(this);
    m_audioChannel->setClientAudioChannelCallback(this);
    m_audioChannel->setLogCallback(this);
    m_videoChannel->setClientVideoChannelCallback(this);
    m_videoChannel->setLogCallback(this);
    m_touchChannel->setClientTouchChannelCallback(this);
    m_touchChannel->setLogCallback(this);
    m_deviceCastChannel->setDeviceCastChannelCallback(this);
    // This channel gets a log callback only; its connection is driven from the mirror back events
    // and it reports none of its own to this class.
    m_mirrorBackTouchChannel->setLogCallback(this);
    m_query8DigitsChannel->setQueryReceiverBy8DigitsPinCodeChannelCallback(this);
    m_query8DigitsChannel->setLogCallback(this);
    m_queryInfoByIpChannel->setQueryReceiverInfoByIpChannelCallback(this);
    m_queryInfoByIpChannel->setLogCallback(this);
    m_query5LocalChannel->setQueryReceiverBy5LocalPinCodeChannelCallback(this);
    m_query5LocalChannel->setLogCallback(this);
    m_query6LocalChannel->setQueryReceiverBy6LocalPinCodeChannelCallback(this);
    m_query6LocalChannel->setLogCallback(this);
    m_annotationChannel->setAnnotationChannelCallback(this);
}

// Copies the whole record, so the app's struct may go away afterwards, but userData and the
// function pointers in it are copied as pointers and must stay valid. Client type, name and SDK
// type also go to KestroConfig.
void KestroClientSDK::init(const _KestroClientParameter& parameter)
{
    m_parameter = parameter;
    KestroConfig::GetInstance()
        .clientType(parameter.clientType)
        .deviceName(parameter.deviceName)
        .clientSdkType(parameter.clientSdkType);
}

// Starts the control connection only. The video, audio and touch channels follow in
// onConnectReceiverSuccess(), once the control channel reports success.
void KestroClientSDK::connect(const char* localIp, const char* remoteIp)
{
    {
        // The lock sits in its own block so that it is released before the channel call; a
        // callback made from inside connect() could otherwise meet a held lock. A null address is
        // stored as an empty string, because assigning a null pointer to std::string is undefined.
        std::lock_guard<std::mutex> guard(m_remoteLock);
        m_remoteIp = remoteIp != nullptr ? remoteIp : "";
    }
    m_controlChannel->connect(localIp, remoteIp);
}

// Closes the control connection first, then the channels that were opened as a result of it. The
// annotation channel is not included and has its own requestDisconnectAnnotationReceiver().
void KestroClientSDK::disconnect()
{
    m_controlChannel->disconnect();
    m_videoChannel->disconnect();
    m_audioChannel->disconnect();
    m_touchChannel->disconnect();
    m_mirrorBackTouchChannel->disconnect();
}

void KestroClientSDK::startQueryReceivers() { m_queryReceiverChannel->startQuery(); }
void KestroClientSDK::stopQueryReceivers() { m_queryReceiverChannel->stopQuery(); }
void KestroClientSDK::requestGetReceiverInfo(const char* ip) { m_queryInfoByIpChannel->queryReceiverInfo(ip); }

// Returns 1 without starting a lookup when the code is malformed. A return of 0 means only that
// the query was handed on; the result comes through onFoundReceiverBy8DigitsPinCode() or
// onFoundNoneByt8DigitsPinCode().
int KestroClientSDK::requestGetReceiverAddressBy8DigitsPinCode(const char* code)
{
    if (!IsEightDigitCode(code))
        return 1;
    m_query8DigitsChannel->queryReceiver(code);
    return 0;
}

int KestroClientSDK::requestGetReceiverAddressBy5LocalPinCode(const char* code)
{
    if (!IsLocalCode(code, 5))
        return 1;
    m_query5LocalChannel->queryReceiver(code);
    return 0;
}

int KestroClientSDK::requestGetReceiverAddressBy6LocalPinCode(const char* code)
{
    if (!IsLocalCode(code, 6))
        return 1;
    m_query6LocalChannel->queryReceiver(code);
    return 0;
}

// Unlike the other pin code lookups, this one asks a server named by the caller and does not check
// the code here. The answer arrives in onPinCodeServerResponseReceiverAddress().
void KestroClientSDK::requestGetReceiverAddressBy6DigitsPinCode(const char* serverHost, int serverPort, const char* code)
{
    m_deviceCastChannel->connect(serverHost, serverPort, code);
}

int KestroClientSDK::requestAuthenticate(const char* password)
{
    // Up to 11 characters are accepted, the empty string included; 12 or more give 1 and nothing
    // is sent. The length counts bytes, so a UTF-8 password with multi-byte characters reaches the
    // limit sooner.
    if (password == nullptr || std::strlen(password) > 11)
        return 1;
    m_controlChannel->requestAuthenticate(password);
    return 0;
}

void KestroClientSDK::requestAuthenticatePinCode(const char* pin) { m_controlChannel->requestAuthenticatePinCode(pin); }

void KestroClientSDK::requestCancelAuthorizeWaiting()
{
    logMsg(1, "request cancel authorize waiting");
    m_controlChannel->requestCancelAuthorizeWaiting();
}

void KestroClientSDK::startShareScreen()
{
    // Media connections given up earlier in this connection are tried again for the new share.
    if (m_controlChannel->state() == ClientControlChannel::kConnected) {
        const std::string remote = remoteIp();
        m_videoChannel->connect(remote.c_str());
        m_audioChannel->connect(remote.c_str());
    }
    m_controlChannel->startShareScreen();
}

std::string KestroClientSDK::remoteIp() const
{
    std::lock_guard<std::mutex> guard(m_remoteLock);
    return m_remoteIp;
}
void KestroClientSDK::stopShareScreen() { m_controlChannel->stopShareScreen(); }

int KestroClientSDK::sendShareScreenVideoFrame(const char* data, int length, int timestamp)
{
    // The channel refuses null data and bad lengths (after its own log line).
    return m_videoChannel->sendVideoFrame(data, length, timestamp) ? 0 : 9;
}

void KestroClientSDK::sendShareScreenVideoInfo(int codec) { m_videoChannel->sendVideoInfo(codec); }

int KestroClientSDK::sendShareScreenAudioFrame(const char* data, int length, int timestamp)
{
    // The channel refuses null data and bad lengths (after its own log line).
    return m_audioChannel->sendAudioFrame(data, length, timestamp) ? 0 : 9;
}

void KestroClientSDK::sendShareScreenAudioInfo(int format, int rate, int channels) { m_audioChannel->sendAudioInfo(format, rate, channels); }
void KestroClientSDK::startMirrorBack() { m_controlChannel->startMirrorBack(); }
void KestroClientSDK::stopMirrorBack() { m_controlChannel->stopMirrorBack(); }
void KestroClientSDK::requestStartMirrorBackAudio() { m_controlChannel->startMirrorBackAudio(); }
void KestroClientSDK::requestStopMirrorBackAudio() { m_controlChannel->stopMirrorBackAudio(); }
void KestroClientSDK::requestRefreshMirrorBackScreen() { m_controlChannel->requestRefreshMirrorBackScreen(); }
void KestroClientSDK::requestRestartMirrorBackEncoder() { m_controlChannel->restartMirrorBackEncoder(); }

// Sends touch data only while the mirror back touch channel is connected, which
// onRequestStartMirrorBackSuccess() sets in motion. Otherwise the events are dropped and the
// caller is not told; the missing second log line is the only sign.
void KestroClientSDK::sendMirrorBackTouchEvent(int left, int top, int width, int height, int count, const _KestroTouchEvent* events)
{
    logMsg(1, "app send mirror back touch data");
    if (m_mirrorBackTouchChannel->isConnected()) {
        logMsg(2, "mirror back touch is connected. send touch data...");
        m_mirrorBackTouchChannel->touchMirrirBack(left, top, width, height, count, events);
    }
}

void KestroClientSDK::startByom(int a, int b, int c, int d, int e, int f) { m_controlChannel->startByom(a, b, c, d, e, f); }
void KestroClientSDK::stopByom() { m_controlChannel->stopByom(); }
void KestroClientSDK::requestSendKeyCode(int code) { m_controlChannel->sendKeyCode(code); }
void KestroClientSDK::requestLongPress() { m_controlChannel->requestLongPress(); }
void KestroClientSDK::requestStartAnnotation() { m_controlChannel->startAnnotation(); }
void KestroClientSDK::requestStopAnnotation() { m_controlChannel->stopAnnotation(); }
void KestroClientSDK::requestClearAllAnnotationData() { m_controlChannel->requestClearAllAnnotation(); }

void KestroClientSDK::requestConnectAnnotationReceiver()
{
    m_annotationChannel->connectReceiver(remoteIp().c_str(), 11106);
}

void KestroClientSDK::requestDisconnectAnnotationReceiver() { m_annotationChannel->disconnect(); }
void KestroClientSDK::requestAnnotationBeginTouch() { m_annotationChannel->requestStartAnnotation(); }
void KestroClientSDK::requestAnnotationEndTouch() { m_annotationChannel->requestEndAnnotation(); }

void KestroClientSDK::requestSendPenWriteEventData(int screenWidth, int screenHeight, long color, float penWidth, int count, const _KestroAnnotationPointData* points)
{
    m_annotationChannel->sendPenWriteEventData(screenWidth, screenHeight, color, penWidth, count, points);
}

void KestroClientSDK::requestSendPenEraserEventData(int screenWidth, int screenHeight, float eraserWidth, int count, const _KestroAnnotationPointData* points)
{
    m_annotationChannel->sendPenEraserEventData(screenWidth, screenHeight, eraserWidth, count, points);
}

void KestroClientSDK::updateDeviceName(const char* name)
{
    KestroConfig::GetInstance().deviceName(name);
    // The name as stored (cut to what the record holds) is the one every exchange sends.
    char stored[40] = {};
    // Reads the name back instead of forwarding the argument, which keeps the control channel in
    // step with KestroConfig when the name was shortened.
    KestroConfig::GetInstance().deviceNameCopy(stored, sizeof stored);
    m_controlChannel->updateDeviceName(stored);
}

void KestroClientSDK::updateDisplaySize(int width, int height) { m_controlChannel->updateResolution(width, height); }

// Translates the receiver's refusal code into the number the app's slot gets. For example 14
// becomes 3 and 23 becomes 10, while a code without a case, such as 5, becomes 255. A new receiver
// code therefore reaches the app as 255 until it gets its own case.
int KestroClientSDK::mapShareRefusal(int receiverCode)
{
    switch (receiverCode) {
    case 2: return 2;
    case 14: return 3;
    case 23: return 10;
    case 24: return 8;
    default: return 255;
    }
}

// ---- events ----

void KestroClientSDK::onFoundOnReceiver(const char* ip, const char* name, const char* version, const char* local)
{
    KESTRO_SLOT(onFoundOnReceiver, ip, version, name, local);
}

void KestroClientSDK::onConnectReceiverStarted(const char* ip) { KESTRO_SLOT(onConnectReceiverStarted, ip); }

void KestroClientSDK::onConnectReceiverSuccess(const char* ip)
{
    // The channels are told to connect before the app's slot runs, so an app that reacts by
    // starting to send does so after these calls.
    m_videoChannel->connect(ip);
    m_audioChannel->connect(ip);
    m_touchChannel->connect(ip);
    KESTRO_SLOT(onConnectReceiverSuccess, ip);
}

void KestroClientSDK::onDisconnectFromReceiver(const char* ip)
{
    // The dependent channels are closed before the app hears of it, so a connect() made from
    // inside the slot is not undone by these calls afterwards.
    m_videoChannel->disconnect();
    m_audioChannel->disconnect();
    m_touchChannel->disconnect();
    KESTRO_SLOT(onDisconnectFromReceiver, ip);
}

void KestroClientSDK::onLostConnection(const char* ip)
{
    // Same teardown as for an orderly disconnect; only the slot differs, which lets the app tell a
    // lost connection from a requested one.
    m_videoChannel->disconnect();
    m_audioChannel->disconnect();
    m_touchChannel->disconnect();
    KESTRO_SLOT(onLostConnection, ip);
}

void KestroClientSDK::onRequestShareScreenSuccess(const char* ip, int b0, int b1, int b2, int b3)
{
    KESTRO_SLOT(onRequestShareScreenSuccess, ip, b0, b1, b2, b3);
}

void KestroClientSDK::onRequestShareScreenFailed(const char* ip, int code)
{
    KESTRO_SLOT(onRequestShareScreenFailed, ip, mapShareRefusal(code));
}

void KestroClientSDK::onRequestStopShareScreenSuccess(const char* ip) { KESTRO_SLOT(onRequestStopShareScreenSuccess, ip); }
// The receiver's code is dropped, and the app gets 255, the same value mapShareRefusal() gives for
// codes without a case.
void KestroClientSDK::onRequestStopShareScreenFailed(const char* ip, int) { KESTRO_SLOT(onRequestStopShareScreenFailed, ip, 255); }
void KestroClientSDK::onConnectReceiverReady(const char* ip) { KESTRO_SLOT(onConnectReceiverReady, ip); }
void KestroClientSDK::onReceiverRequestStartShareScreen(const char* ip) { KESTRO_SLOT(onReceiverRequestStartShareScreen, ip); }
void KestroClientSDK::onReceiverRequestStopShareScreen(const char* ip) { KESTRO_SLOT(onReceiverRequestStopShareScreen, ip); }

void KestroClientSDK::onRequestStartMirrorBackSuccess(const char* ip)
{
    KESTRO_SLOT(onRequestStartMirrorBackSuccess, ip);
    // The touch channel connects after the slot has returned, so touch events sent from inside
    // that slot can still find it unconnected and be dropped.
    m_mirrorBackTouchChannel->connect(ip);
}

void KestroClientSDK::onRequestStartMirrorBackFailed(const char* ip, int) { KESTRO_SLOT(onRequestStartMirrorBackFailed, ip, 255); }

void KestroClientSDK::onRequestStopMirrorBackSuccess(const char* ip)
{
    KESTRO_SLOT(onRequestStopMirrorBackSuccess, ip);
    m_mirrorBackTouchChannel->disconnect();
}

void KestroClientSDK::onRequestStopMirrorBackFailed(const char* ip, int)
{
    KESTRO_SLOT(onRequestStopMirrorBackFailed, ip, 255);
    // Touch is closed even though the stop request failed, so after either outcome
    // sendMirrorBackTouchEvent() relies on a new mirror back start to connect again.
    m_mirrorBackTouchChannel->disconnect();
}

void KestroClientSDK::onServerRequestUpdateFrameRateAndResolution(const char* ip, int a, int b, int c, int d)
{
    // The slot takes two more numbers than the channel event carries; both are passed as 0.
    KESTRO_SLOT(onServerRequestUpdateFrameRateAndResolution, ip, a, b, c, d, 0, 0);
}

void KestroClientSDK::onServerResponseAuthenticatePasswordResult(int result)
{
    KESTRO_SLOT(onServerResponseAuthenticatePasswordResult, mapAuthenticateResult(result));
}

void KestroClientSDK::onServerResponseAuthenticatePinCoeResult(int result)
{
    KESTRO_SLOT(onServerResponseAuthenticatePinCoeResult, mapAuthenticateResult(result));
}

void KestroClientSDK::onServerResponseAuthorizeResult(int byte)
{
    KESTRO_SLOT(onServerResponseAuthorizeResult, mapAuthorizeResult(byte));
}

void KestroClientSDK::onStartAnnotationSuccess() { KESTRO_SLOT0(onStartAnnotationSuccess); }
void KestroClientSDK::onStartAnnotationFailed(int code) { KESTRO_SLOT(onStartAnnotationFailed, code); }
void KestroClientSDK::onReceiverRequestStartAnnotation() { }
void KestroClientSDK::onReceiverRequestStopAnnotation() { }

void KestroClientSDK::onReceivedVideoFrame(const char* ip, const unsigned char* data, int length, int timestamp)
{
    KESTRO_SLOT(onReceivedVideoFrame, ip, data, length, timestamp);
    // Incoming media also refreshes the control channel's active time. It happens after the slot
    // returns, so time the app spends in the slot is not counted as silence following the frame.
    // The other three media events follow the same order.
    m_controlChannel->updateActiveTime();
}

void KestroClientSDK::onReceivedVideoInfo(const char* ip, int a, int b, int c)
{
    KESTRO_SLOT(onReceivedVideoInfo, ip, a, b, c);
    m_controlChannel->updateActiveTime();
}

void KestroClientSDK::onReceivedAudioFrame(const char* ip, const unsigned char* data, int length, int timestamp)
{
    KESTRO_SLOT(onReceivedAudioFrame, ip, data, length, timestamp);
    m_controlChannel->updateActiveTime();
}

void KestroClientSDK::onReceivedAudioInfo(const char* ip, int format, int sampleRate, int channels)
{
    KESTRO_SLOT(onReceivedAudioInfo, ip, format, sampleRate, channels);
    m_controlChannel->updateActiveTime();
}

void KestroClientSDK::onVideoConnectionLost(const char* ip) { endShareForLostMedia(ip, "video"); }
void KestroClientSDK::onAudioConnectionLost(const char* ip) { endShareForLostMedia(ip, "audio"); }

void KestroClientSDK::endShareForLostMedia(const char* ip, const char* what)
{
    if (!m_controlChannel->running() || m_controlChannel->state() != ClientControlChannel::kSharing)
        return;
    logMsg(2, "%s connection lost while sharing, the share ends", what);
    KESTRO_SLOT(onReceiverRequestStopShareScreen, ip);
}

void KestroClientSDK::onServerTouchBack(const char* ip, int count, _KestroTouchEvent* events)
{
    KESTRO_SLOT(onServerTouchBack, ip, count, events);
}

void KestroClientSDK::logMsg(int level, const char* format, ...)
{
    // Messages below the app's level are dropped before any formatting. With logLevel 2, a level 1
    // line is skipped and a level 2 line passes.
    if (level < m_parameter.logLevel || m_parameter.logCallback == nullptr)
        return;
    char buffer[512] = {};
    va_list args;
    va_start(args, format);
    // vsnprintf cuts long messages to 511 characters plus the terminator, so the buffer cannot
    // overflow and the callback gets a terminated string. That string lives on the stack and is
    // valid only during the callback.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    m_parameter.logCallback(level, buffer);
}

void KestroClientSDK::onFoundReceiverBy8DigitsPinCode(const char* ip, const char* name, const char* version, const char* local)
{
    KESTRO_SLOT(onFoundReceiverBy8DigitsPinCode, ip, name, version, local);
}

void KestroClientSDK::onFoundNoneByt8DigitsPinCode() { KESTRO_SLOT0(onFoundNoneByt8DigitsPinCode); }

void KestroClientSDK::onFoundReceiverInfoByIp(const char* ip, const char* name, const char* version, const char* local)
{
    KESTRO_SLOT(onFoundReceiverInfoByIp, ip, name, version, local);
}

void KestroClientSDK::onFoundNoneBytIp(const char* ip) { KESTRO_SLOT(onFoundNoneBytIp, ip); }

void KestroClientSDK::onFoundReceiverBy5LocalPinCode(const char* ip, const char* name, const char* version, const char* local)
{
    KESTRO_SLOT(onFoundReceiverBy5LocalPinCode, ip, name, version, local);
}

void KestroClientSDK::onFoundNoneBy5LocalPinCode() { KESTRO_SLOT0(onFoundNoneBy5LocalPinCode); }

void KestroClientSDK::onFoundReceiverBy6LocalPinCode(const char* ip, const char* name, const char* version, const char* local)
{
    KESTRO_SLOT(onFoundReceiverBy6LocalPinCode, ip, name, version, local);
}

void KestroClientSDK::onFoundNoneBy6LocalPinCode() { KESTRO_SLOT0(onFoundNoneBy6LocalPinCode); }
void KestroClientSDK::onConnectAnnotationReceiverSuccess() { KESTRO_SLOT0(onConnectAnnotationReceiverSuccess); }
void KestroClientSDK::onConnectAnnotationReceiverFailed(int code) { KESTRO_SLOT(onConnectAnnotationReceiverFailed, code); }
void KestroClientSDK::onAnnotationTouchBeginSuccess() { KESTRO_SLOT0(onAnnotationTouchBeginSuccess); }
void KestroClientSDK::onAnnotationTouchBeginFailed(int code) { KESTRO_SLOT(onAnnotationTouchBeginFailed, code); }

void KestroClientSDK::onReceiverPenWriteEventData(long color, float width, int count, _KestroAnnotationPointData* points)
{
    KESTRO_SLOT(onReceiverPenWriteEventData, color, width, count, points);
}

void KestroClientSDK::onReceivedPenEraserEventData(float width, int count, _KestroAnnotationPointData* points)
{
    KESTRO_SLOT(onReceivedPenEraserEventData, width, count, points);
}

void KestroClientSDK::onPinCodeServerResponseReceiverAddress(_KestroClientSDKErrorCode code, const _PinCodeReceiverInfo* info)
{
    // Code and info pointer are forwarded unchanged, without a null check on info here.
    KESTRO_SLOT(onPinCodeServerResponseReceiverAddress, code, info);
}
