// One client object per KestroClientInit: owns every channel and turns channel events into record slots.
#pragma once

#include "AnnotationChannel.h"
#include "ClientAudioTcpChannel.h"
#include "ClientControlChannel.h"
#include "ClientMirrorBackTouchChannel.h"
#include "ClientTouchChannel.h"
#include "ClientVideoTcpChannel.h"
#include "DeviceCastChannel.h"
#include "KestroChannelCallbacks.h"
#include "QueryReceiverBy5LocalPinCodeChannel.h"
#include "QueryReceiverBy6LocalPinCodeChannel.h"
#include "QueryReceiverBy8DigitsPinCodeChannel.h"
#include "QueryReceiverChannel.h"
#include "QueryReceiverInfoByIpChannel.h"

#include <memory>
#include <mutex>
#include <string>

struct KestroClientSDK : public QueryReceiverChannelCallback,
                         public ClientControlChannelCallback,
                         public ClientVideoChannelCallback,
                         public ClientAudioChannelCallback,
                         public ClientTouchChannelCallback,
                         public LogCallback,
                         public QueryReceiverBy8DigitsPinCodeChannelCallback,
                         public QueryReceiverInfoByIpChannelCallback,
                         public QueryReceiverBy5LocalPinCodeChannelCallback,
                         public QueryReceiverBy6LocalPinCodeChannelCallback,
                         public AnnotationChannelCallback,
                         public DeviceCastChannelCallback {
public:
    // The clock of the control channel's silence rule: the steady clock unless a test passes one.
    explicit KestroClientSDK(ClientControlChannel::Clock controlClock = ClientControlChannel::steadyMs);
    // A copy would share the channels through the shared_ptr members, while those channels still
    // report to the original object, so copying is ruled out.
    KestroClientSDK(const KestroClientSDK&) = delete;
    KestroClientSDK& operator=(const KestroClientSDK&) = delete;

    // Call it before connect() or any lookup: events that arrive earlier find empty slots and are
    // lost to the app. Calling it again replaces the whole record, including slots set before.
    void init(const _KestroClientParameter& parameter);
    void connect(const char* localIp, const char* remoteIp);
    void disconnect();
    void startQueryReceivers();
    void stopQueryReceivers();
    void requestGetReceiverInfo(const char* ip);
    // The three int lookups return 0 when the query was passed on and 1 when the code has the
    // wrong form. They never return the address itself.
    int requestGetReceiverAddressBy8DigitsPinCode(const char* code);
    int requestGetReceiverAddressBy5LocalPinCode(const char* code);
    int requestGetReceiverAddressBy6LocalPinCode(const char* code);
    void requestGetReceiverAddressBy6DigitsPinCode(const char* serverHost, int serverPort, const char* code);
    // Returns 0 when the password was passed to the control channel, not when it was accepted. The
    // verdict comes later as 6 or 7 through onServerResponseAuthenticatePasswordResult().
    int requestAuthenticate(const char* password);
    void requestAuthenticatePinCode(const char* pin);
    void requestCancelAuthorizeWaiting();
    void startShareScreen();
    void stopShareScreen();
    // Returns 0 when the channel took the frame and 9 when it refused it. The audio counterpart
    // uses the same two values.
    int sendShareScreenVideoFrame(const char* data, int length, int timestamp);
    void sendShareScreenVideoInfo(int codec);
    int sendShareScreenAudioFrame(const char* data, int length, int timestamp);
    void sendShareScreenAudioInfo(int format, int rate, int channels);
    void startMirrorBack();
    void stopMirrorBack();
    void requestStartMirrorBackAudio();
    void requestStopMirrorBackAudio();
    void requestRefreshMirrorBackScreen();
    void requestRestartMirrorBackEncoder();
    void sendMirrorBackTouchEvent(int left, int top, int width, int height, int count, const _KestroTouchEvent* events);
    void startByom(int a, int b, int c, int d, int e, int f);
    void stopByom();
    void requestSendKeyCode(int code);
    void requestLongPress();
    void requestStartAnnotation();
    void requestStopAnnotation();
    void requestClearAllAnnotationData();
    // Needs an earlier connect(), since it takes no address and uses the remembered one.
    void requestConnectAnnotationReceiver();
    void requestDisconnectAnnotationReceiver();
    void requestAnnotationBeginTouch();
    void requestAnnotationEndTouch();
    void requestSendPenWriteEventData(int screenWidth, int screenHeight, long color, float penWidth, int count, const _KestroAnnotationPointData* points);
    void requestSendPenEraserEventData(int screenWidth, int screenHeight, float eraserWidth, int count, const _KestroAnnotationPointData* points);
    // Changes the stored name as well as telling the control channel, so a name given to init() is
    // replaced.
    void updateDeviceName(const char* name);
    void updateDisplaySize(int width, int height);

    // QueryReceiverChannelCallback
    void onFoundOnReceiver(const char* ip, const char* name, const char* version, const char* local) override;
    // ClientControlChannelCallback
    void onConnectReceiverStarted(const char* ip) override;
    void onConnectReceiverSuccess(const char* ip) override;
    void onDisconnectFromReceiver(const char* ip) override;
    void onLostConnection(const char* ip) override;
    void onRequestShareScreenSuccess(const char* ip, int b0, int b1, int b2, int b3) override;
    void onRequestShareScreenFailed(const char* ip, int code) override;
    void onRequestStopShareScreenSuccess(const char* ip) override;
    void onRequestStopShareScreenFailed(const char* ip, int code) override;
    void onConnectReceiverReady(const char* ip) override;
    void onReceiverRequestStartShareScreen(const char* ip) override;
    void onReceiverRequestStopShareScreen(const char* ip) override;
    void onRequestStartMirrorBackSuccess(const char* ip) override;
    void onRequestStartMirrorBackFailed(const char* ip, int code) override;
    void onRequestStopMirrorBackSuccess(const char* ip) override;
    void onRequestStopMirrorBackFailed(const char* ip, int code) override;
    void onServerRequestUpdateFrameRateAndResolution(const char* ip, int a, int b, int c, int d) override;
    void onServerResponseAuthenticatePasswordResult(int result) override;
    void onServerResponseAuthenticatePinCoeResult(int result) override;
    void onServerResponseAuthorizeResult(int byte) override;
    void onStartAnnotationSuccess() override;
    void onStartAnnotationFailed(int code) override;
    void onReceiverRequestStartAnnotation() override;
    void onReceiverRequestStopAnnotation() override;
    // ClientVideoChannelCallback, ClientAudioChannelCallback
    void onReceivedVideoFrame(const char* ip, const unsigned char* data, int length, int timestamp) override;
    void onReceivedVideoInfo(const char* ip, int a, int b, int c) override;
    void onReceivedAudioFrame(const char* ip, const unsigned char* data, int length, int timestamp) override;
    void onReceivedAudioInfo(const char* ip, int format, int sampleRate, int channels) override;
    // A media connection that cannot be made again ends a running share, as the receiver's stop would.
    void onVideoConnectionLost(const char* ip) override;
    void onAudioConnectionLost(const char* ip) override;
    // ClientTouchChannelCallback
    void onServerTouchBack(const char* ip, int count, _KestroTouchEvent* events) override;
    // LogCallback
    void logMsg(int level, const char* format, ...) override __attribute__((format(printf, 3, 4)));
    // Lookups
    void onFoundReceiverBy8DigitsPinCode(const char* ip, const char* name, const char* version, const char* local) override;
    void onFoundNoneByt8DigitsPinCode() override;
    void onFoundReceiverInfoByIp(const char* ip, const char* name, const char* version, const char* local) override;
    void onFoundNoneBytIp(const char* ip) override;
    void onFoundReceiverBy5LocalPinCode(const char* ip, const char* name, const char* version, const char* local) override;
    void onFoundNoneBy5LocalPinCode() override;
    void onFoundReceiverBy6LocalPinCode(const char* ip, const char* name, const char* version, const char* local) override;
    void onFoundNoneBy6LocalPinCode() override;
    // AnnotationChannelCallback
    void onConnectAnnotationReceiverSuccess() override;
    void onConnectAnnotationReceiverFailed(int code) override;
    void onAnnotationTouchBeginSuccess() override;
    void onAnnotationTouchBeginFailed(int code) override;
    void onReceiverPenWriteEventData(long color, float width, int count, _KestroAnnotationPointData* points) override;
    void onReceivedPenEraserEventData(float width, int count, _KestroAnnotationPointData* points) override;
    // DeviceCastChannelCallback
    void onPinCodeServerResponseReceiverAddress(_KestroClientSDKErrorCode code, const _PinCodeReceiverInfo* info) override;

    // Pure mappings of the record's event arguments.
    static int mapShareRefusal(int receiverCode);
    // Only 0 counts as success and gives 6; every other value, negative ones included, gives 7. So
    // 0 becomes 6 and 3 becomes 7.
    static int mapAuthenticateResult(int channelResult) { return channelResult == 0 ? 6 : 7; }
    // Here success is 1, not 0 as in mapAuthenticateResult(): 1 stays 1, and 0 or any other byte
    // becomes 2.
    static int mapAuthorizeResult(int byte) { return byte == 1 ? 1 : 2; }

private:
    QueryReceiverChannel* m_queryReceiverChannel;
    // The braces zero the record, so its slots and logCallback are null until init(). KESTRO_SLOT
    // and logMsg() test for exactly that.
    _KestroClientParameter m_parameter {};
    // Members are built in declaration order, which the constructor's initializer list follows;
    // keep the two in step when adding a channel. Each new channel also needs its callback set in
    // the constructor body, or its events go nowhere.
    std::shared_ptr<ClientControlChannel> m_controlChannel;
    std::shared_ptr<ClientAudioTcpChannel> m_audioChannel;
    std::shared_ptr<ClientVideoTcpChannel> m_videoChannel;
    std::shared_ptr<ClientTouchChannel> m_touchChannel;
    std::shared_ptr<DeviceCastChannel> m_deviceCastChannel;
    std::shared_ptr<ClientMirrorBackTouchChannel> m_mirrorBackTouchChannel;
    std::shared_ptr<QueryReceiverBy8DigitsPinCodeChannel> m_query8DigitsChannel;
    std::shared_ptr<QueryReceiverInfoByIpChannel> m_queryInfoByIpChannel;
    std::shared_ptr<QueryReceiverBy5LocalPinCodeChannel> m_query5LocalChannel;
    std::shared_ptr<QueryReceiverBy6LocalPinCodeChannel> m_query6LocalChannel;
    std::shared_ptr<AnnotationChannel> m_annotationChannel;
    // Guards m_remoteIp and nothing else. It is held just long enough to copy the string and not
    // during a channel call.
    mutable std::mutex m_remoteLock;
    // Written by connect() and read by requestConnectAnnotationReceiver(), which may run on
    // different threads.
    std::string m_remoteIp;

    std::string remoteIp() const;
    void endShareForLostMedia(const char* ip, const char* what);
};

// Code checks of the lookup functions, shared with the tests.
bool IsEightDigitCode(const char* code);
// The length is a parameter because the 5 and 6 character lookups share this check.
bool IsLocalCode(const char* code, size_t length);
