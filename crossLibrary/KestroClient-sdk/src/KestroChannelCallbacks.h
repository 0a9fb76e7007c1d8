// The callback interfaces each channel reports to; KestroClientSDK implements all of them.
#pragma once

#include "KestroClient-sdk.h"

// None of these interfaces has a virtual destructor, so an implementing object must not be deleted
// through a pointer to one of them.
class QueryReceiverChannelCallback {
public:
    virtual void onFoundOnReceiver(const char* ip, const char* name, const char* version, const char* local) = 0;
};

// Most requests have a pair of outcomes, one for success and one for failure with a code. The
// calls without an ip do not say which receiver they concern.
class ClientControlChannelCallback {
public:
    virtual void onConnectReceiverStarted(const char* ip) = 0;
    virtual void onConnectReceiverSuccess(const char* ip) = 0;
    virtual void onDisconnectFromReceiver(const char* ip) = 0;
    virtual void onLostConnection(const char* ip) = 0;
    // ControlPacket::shareScreenValues reads four such values from an accepted response, 0 to 255
    // each.
    virtual void onRequestShareScreenSuccess(const char* ip, int b0, int b1, int b2, int b3) = 0;
    virtual void onRequestShareScreenFailed(const char* ip, int code) = 0;
    virtual void onRequestStopShareScreenSuccess(const char* ip) = 0;
    virtual void onRequestStopShareScreenFailed(const char* ip, int code) = 0;
    virtual void onConnectReceiverReady(const char* ip) = 0;
    virtual void onReceiverRequestStartShareScreen(const char* ip) = 0;
    virtual void onReceiverRequestStopShareScreen(const char* ip) = 0;
    virtual void onRequestStartMirrorBackSuccess(const char* ip) = 0;
    virtual void onRequestStartMirrorBackFailed(const char* ip, int code) = 0;
    virtual void onRequestStopMirrorBackSuccess(const char* ip) = 0;
    virtual void onRequestStopMirrorBackFailed(const char* ip, int code) = 0;
    // ControlPacket::frameRateAndResolution yields four such values as signed bytes, -128 to 127.
    virtual void onServerRequestUpdateFrameRateAndResolution(const char* ip, int a, int b, int c, int d) = 0;
    virtual void onServerResponseAuthenticatePasswordResult(int result) = 0;
    virtual void onServerResponseAuthenticatePinCoeResult(int result) = 0;
    // ControlPacket::authorizeResult yields this kind of value: 1 is a grant, any other byte is
    // not.
    virtual void onServerResponseAuthorizeResult(int byte) = 0;
    virtual void onStartAnnotationSuccess() = 0;
    virtual void onStartAnnotationFailed(int code) = 0;
    virtual void onReceiverRequestStartAnnotation() = 0;
    virtual void onReceiverRequestStopAnnotation() = 0;
};

class ClientVideoChannelCallback {
public:
    virtual void onReceivedVideoFrame(const char* ip, const unsigned char* data, int length, int timestamp) = 0;
    virtual void onReceivedVideoInfo(const char* ip, int a, int b, int c) = 0;
    // The connection ended and did not come back within the reconnect window.
    virtual void onVideoConnectionLost(const char*) { }
};

class ClientAudioChannelCallback {
public:
    virtual void onReceivedAudioFrame(const char* ip, const unsigned char* data, int length, int timestamp) = 0;
    virtual void onReceivedAudioInfo(const char* ip, int format, int sampleRate, int channels) = 0;
    // The connection ended and did not come back within the reconnect window.
    virtual void onAudioConnectionLost(const char*) { }
};

class ClientTouchChannelCallback {
public:
    virtual void onServerTouchBack(const char* ip, int count, _KestroTouchEvent* events) = 0;
};

class LogCallback {
public:
    // The implicit object pointer counts as argument 1, which makes format the third and the
    // variable arguments the fourth. With this the compiler checks calls as it does for printf.
    virtual void logMsg(int level, const char* format, ...) __attribute__((format(printf, 3, 4))) = 0;
};

// The lookup interfaces use different method names for the same parameters. One class implements
// them all, and with equal signatures a single override would answer for every lookup.
class QueryReceiverBy8DigitsPinCodeChannelCallback {
public:
    virtual void onFoundReceiverBy8DigitsPinCode(const char* ip, const char* name, const char* version, const char* local) = 0;
    // Carries no argument, so the listener has to know itself which code was asked for; the lookup
    // by address passes its ip back.
    virtual void onFoundNoneByt8DigitsPinCode() = 0;
};

class QueryReceiverInfoByIpChannelCallback {
public:
    virtual void onFoundReceiverInfoByIp(const char* ip, const char* name, const char* version, const char* local) = 0;
    virtual void onFoundNoneBytIp(const char* ip) = 0;
};

class QueryReceiverBy5LocalPinCodeChannelCallback {
public:
    virtual void onFoundReceiverBy5LocalPinCode(const char* ip, const char* name, const char* version, const char* local) = 0;
    virtual void onFoundNoneBy5LocalPinCode() = 0;
};

class QueryReceiverBy6LocalPinCodeChannelCallback {
public:
    virtual void onFoundReceiverBy6LocalPinCode(const char* ip, const char* name, const char* version, const char* local) = 0;
    virtual void onFoundNoneBy6LocalPinCode() = 0;
};

// No call here names the receiver, so the implementer has to know which connection it belongs to.
class AnnotationChannelCallback {
public:
    virtual void onConnectAnnotationReceiverSuccess() = 0;
    virtual void onConnectAnnotationReceiverFailed(int code) = 0;
    virtual void onAnnotationTouchBeginSuccess() = 0;
    virtual void onAnnotationTouchBeginFailed(int code) = 0;
    // points holds count entries. The size of long differs between 32-bit and 64-bit platforms.
    virtual void onReceiverPenWriteEventData(long color, float width, int count, _KestroAnnotationPointData* points) = 0;
    virtual void onReceivedPenEraserEventData(float width, int count, _KestroAnnotationPointData* points) = 0;
};

// Raised once for each DeviceCastChannel::connect, on the exchange's thread or, for a refused
// request, on the caller's. A handler on the exchange's thread must not destroy the channel, whose
// destructor waits for that thread.
class DeviceCastChannelCallback {
public:
    // info is null unless code is 0, and must be copied if it is needed after the call returns.
    virtual void onPinCodeServerResponseReceiverAddress(_KestroClientSDKErrorCode code, const _PinCodeReceiverInfo* info) = 0;
};
