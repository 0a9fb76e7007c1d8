// The flat C interface: each function forwards to the client object.
#include "KestroClient-sdk.h"
#include "KestroClientSDK.h"
#include "KestroConfig.h"

#include <csignal>
#include <mutex>
#include <vector>

namespace {

// A receiver that closes must never kill the process with SIGPIPE (libevent's writes do not pass MSG_NOSIGNAL).
void IgnoreSigpipeOnce()
{
    // A local static is initialised once even when several threads arrive together, so later calls
    // do nothing.
    static const bool done = [] {
        struct sigaction action {};
        // With a null new action this only reads the current setting.
        sigaction(SIGPIPE, nullptr, &action);
        // Only the default action is replaced, so a handler the host application has installed
        // keeps working.
        if (action.sa_handler == SIG_DFL) {
            action.sa_handler = SIG_IGN;
            sigaction(SIGPIPE, &action, nullptr);
        }
        return true;
    }();
    (void)done;
}

// Client objects live until the process ends; the registry keeps them reachable.
void KeepForProcessLifetime(KestroClientSDK* client)
{
    // The vector is allocated and never freed, so it is not destroyed at process exit while other
    // threads may still run. The lock covers clients created at the same time.
    static std::mutex lock;
    static std::vector<KestroClientSDK*>* clients = new std::vector<KestroClientSDK*>();
    std::lock_guard<std::mutex> guard(lock);
    clients->push_back(client);
}

} // namespace

extern "C" {

// Creates a client, registers it and initialises it, in that order, and returns 0. With a null out
// the client is still created and kept, but the caller gets no handle to it.
int KestroClientInit(KestroClientSDK** out, const _KestroClientParameter* p)
{
    // Done before the client exists, so no socket of its own can raise the signal first.
    IgnoreSigpipeOnce();
    auto* client = new KestroClientSDK();
    KeepForProcessLifetime(client);
    if (out != nullptr)
        *out = client;
    // A null parameter block stands for one that is all zero. init gets this local copy and not
    // the caller's struct.
    _KestroClientParameter copy {};
    if (p != nullptr)
        copy = *p;
    client->init(copy);
    (void)netutils_init();
    return 0;
}

// The result is 0 with or without a handle, so it does not tell whether a connection came about.
// The other functions here that return a fixed 0 work the same way.
int KestroClientConnect(KestroClientSDK* h, const char* localIp, const char* remoteIp)
{
    if (h != nullptr)
        h->connect(localIp, remoteIp);
    return 0;
}

int KestroClientDisconnect(KestroClientSDK* h)
{
    if (h != nullptr)
        h->disconnect();
    return 0;
}

// The name is passed on as given; null is not filtered at this level.
int KestroClientUpdateDeviceName(KestroClientSDK* h, const char* name)
{
    if (h != nullptr)
        h->updateDeviceName(name);
    return 0;
}

int KestroClientUpdateDisplaySize(KestroClientSDK* h, int width, int height)
{
    if (h != nullptr)
        h->updateDisplaySize(width, height);
    return 0;
}

// The caller reads through the pointer while a control thread may write the values: hand out a
// snapshot taken under the config's lock, one per calling thread, valid until its next call.
const _KestroAuthenticateType* KestroClientGetReceiverAuthenticateType(KestroClientSDK*)
{
    // The handle is ignored: the value comes from the one KestroConfig instance of the process, so
    // every client gets the same answer. The storage ends with the calling thread, so the pointer
    // must not outlive it.
    thread_local _KestroAuthenticateType snapshot = 0;
    snapshot = KestroConfig::GetInstance().authenticateType();
    return &snapshot;
}

const _KestroSupportFunctions* KestroClientGetSupportFunctions(KestroClientSDK*)
{
    // The whole struct is copied in one go, so a later change to the config does not show through
    // a pointer already handed out until the same thread asks again.
    thread_local _KestroSupportFunctions snapshot {};
    snapshot = KestroConfig::GetInstance().supportFunctions();
    return &snapshot;
}

int KestroClientStartQueryServers(KestroClientSDK* h)
{
    if (h != nullptr)
        h->startQueryReceivers();
    return 0;
}

int KestroClientStopQueryServers(KestroClientSDK* h)
{
    if (h != nullptr)
        h->stopQueryReceivers();
    return 0;
}

// The functions below are promised only for a valid handle; a null one is still refused quietly.
#define KESTRO_REQUIRE_HANDLE(h, result) \
    do {                                 \
        if ((h) == nullptr)              \
            return (result);             \
    } while (0)

// Always 0, even for a null handle; 0 therefore says nothing about whether the receiver was found.
int KestroClientRequestGetReceiverInfo(KestroClientSDK* h, const char* ip)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->requestGetReceiverInfo(ip);
    return 0;
}

// Passes the client's own result back. A null handle gives 1 here and in the two local PIN code
// lookups below, where the functions with a fixed result give 0.
int KestroClientRequestGetReceiverAddressBy8DigitsPinCode(KestroClientSDK* h, const char* code)
{
    KESTRO_REQUIRE_HANDLE(h, 1);
    return h->requestGetReceiverAddressBy8DigitsPinCode(code);
}

int KestroClientRequestGetReceiverAddressBy5LocalPinCode(KestroClientSDK* h, const char* code)
{
    KESTRO_REQUIRE_HANDLE(h, 1);
    return h->requestGetReceiverAddressBy5LocalPinCode(code);
}

int KestroClientRequestGetReceiverAddressBy6LocalPinCode(KestroClientSDK* h, const char* code)
{
    KESTRO_REQUIRE_HANDLE(h, 1);
    return h->requestGetReceiverAddressBy6LocalPinCode(code);
}

// This lookup needs a server's host and port in addition to the code. Unlike the local lookups it
// returns 0 whatever happens, so the result cannot be used to detect a failed request.
int KestroClientRequestGetReceiverAddressBy6DigitsPinCode(KestroClientSDK* h, const char* serverHost, int serverPort, const char* code)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->requestGetReceiverAddressBy6DigitsPinCode(serverHost, serverPort, code);
    return 0;
}

// The client's result is returned, but a null handle also gives 0, so the two cannot be told apart
// when the client returns 0.
int KestroClientRequestAuthenticate(KestroClientSDK* h, const char* password)
{
    if (h == nullptr)
        return 0;
    return h->requestAuthenticate(password);
}

int KestroClientRequestAuthenticatePinCode(KestroClientSDK* h, const char* pin)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->requestAuthenticatePinCode(pin);
    return 0;
}

int KestroClientRequestCancelAuthorizeWaiting(KestroClientSDK* h)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->requestCancelAuthorizeWaiting();
    return 0;
}

int KestroClientRequestStartShareScreen(KestroClientSDK* h)
{
    if (h != nullptr)
        h->startShareScreen();
    return 0;
}

int KestroClientRequestStopShareScreen(KestroClientSDK* h)
{
    if (h != nullptr)
        h->stopShareScreen();
    return 0;
}

// A null handle gives 255, so a caller that streams frames notices it, while the info functions
// return 0 in that case. data is raw bytes of the given length, not a terminated string.
int KestroClientSendShareScreenVideoFrame(KestroClientSDK* h, const char* data, int length, int timestamp)
{
    if (h == nullptr)
        return 255;
    return h->sendShareScreenVideoFrame(data, length, timestamp);
}

int KestroClientSendShareScreenVideoInfo(KestroClientSDK* h, int codec)
{
    if (h != nullptr)
        h->sendShareScreenVideoInfo(codec);
    return 0;
}

// Follows the video frame function: 255 for a null handle, otherwise the client's result.
int KestroClientSendShareScreenAudioFrame(KestroClientSDK* h, const char* data, int length, int timestamp)
{
    if (h == nullptr)
        return 255;
    return h->sendShareScreenAudioFrame(data, length, timestamp);
}

// Format and rate are enumerations of the interface and are passed on unconverted.
int KestroClientSendShareScreenAudioInfo(KestroClientSDK* h, _KestroClientAudioFormat format, _KestroClientAudioSampleRate rate, int channels)
{
    if (h != nullptr)
        h->sendShareScreenAudioInfo(format, rate, channels);
    return 0;
}

int KestroClientRequestStartMirrorBack(KestroClientSDK* h)
{
    if (h != nullptr)
        h->startMirrorBack();
    return 0;
}

int KestroClientRequestStopMirrorBack(KestroClientSDK* h)
{
    if (h != nullptr)
        h->stopMirrorBack();
    return 0;
}

int KestroClientRequestStartMirrorBackAudio(KestroClientSDK* h)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->requestStartMirrorBackAudio();
    return 0;
}

int KestroClientRequestStopMirrorBackAudio(KestroClientSDK* h)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->requestStopMirrorBackAudio();
    return 0;
}

int KestroClientRequestRefreshMirrorBackScreen(KestroClientSDK* h)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->requestRefreshMirrorBackScreen();
    return 0;
}

int KestroClientRequestRestartMirrorBackEncoder(KestroClientSDK* h)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->requestRestartMirrorBackEncoder();
    return 0;
}

// events must hold count entries. The rectangle, the count and the pointer go to the client in the
// order given.
int KestroClientMirrorBackTouch(KestroClientSDK* h, int left, int top, int width, int height, int count, const _KestroTouchEvent* events)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->sendMirrorBackTouchEvent(left, top, width, height, count, events);
    return 0;
}

// The six values pass through as full integers. ControlPacket::startByom keeps one byte of each
// when it builds such a request, so 256 would be sent as 0.
int KestroClientRequestStartByom(KestroClientSDK* h, int a, int b, int c, int d, int e, int f)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->startByom(a, b, c, d, e, f);
    return 0;
}

int KestroClientRequestStopByom(KestroClientSDK* h)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->stopByom();
    return 0;
}

// ControlPacket::keyCode gives keys 1 and 2 request codes of their own and sends other keys as one
// payload byte.
int KestroClientRequestKeyEvent(KestroClientSDK* h, _KestroKeyEventCode code)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->requestSendKeyCode(code);
    return 0;
}

int KestroClientRequestLongPress(KestroClientSDK* h)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->requestLongPress();
    return 0;
}

// The names cross over here: entering annotation mode calls requestStartAnnotation, while
// KestroClientRequestStartAnnotation below begins a touch. Check the client method, not the
// exported name, when changing either.
int KestroClientRequestEnterAnnotationMode(KestroClientSDK* h)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->requestStartAnnotation();
    return 0;
}

// The counterpart of entering the mode; it maps to requestStopAnnotation and not to the end of a
// touch.
int KestroClientRequestExitAnnotationMode(KestroClientSDK* h)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->requestStopAnnotation();
    return 0;
}

int KestroClientRequestClearAllAnnotationData(KestroClientSDK* h)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->requestClearAllAnnotationData();
    return 0;
}

// Connecting to the annotation receiver is a call of its own, separate from entering annotation
// mode; neither function calls the other here.
int KestroClientRequestConnectAnnotationReceiver(KestroClientSDK* h)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->requestConnectAnnotationReceiver();
    return 0;
}

int KestroClientRequestDisconnectAnnotationReceiver(KestroClientSDK* h)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->requestDisconnectAnnotationReceiver();
    return 0;
}

// Begins a touch and does not switch the mode on; KestroClientRequestEndAnnotation is its
// counterpart.
int KestroClientRequestStartAnnotation(KestroClientSDK* h)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->requestAnnotationBeginTouch();
    return 0;
}

int KestroClientRequestEndAnnotation(KestroClientSDK* h)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->requestAnnotationEndTouch();
    return 0;
}

// points must hold count entries. The screen size travels with each call, so nothing at this level
// remembers it between strokes.
int KestroClientRequestAnnotationPenWriteData(KestroClientSDK* h, int screenWidth, int screenHeight, long color, float penWidth, int count, _KestroAnnotationPointData* points)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->requestSendPenWriteEventData(screenWidth, screenHeight, color, penWidth, count, points);
    return 0;
}

// Takes the same arguments as the pen function except for the colour.
int KestroClientRequestAnnotationPenEraserData(KestroClientSDK* h, int screenWidth, int screenHeight, float eraserWidth, int count, _KestroAnnotationPointData* points)
{
    KESTRO_REQUIRE_HANDLE(h, 0);
    h->requestSendPenEraserEventData(screenWidth, screenHeight, eraserWidth, count, points);
    return 0;
}

} // extern "C"
