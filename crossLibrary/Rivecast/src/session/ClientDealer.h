// The engine's receiver session: one protocol-library session with the parameter record that
// routes its events here, the session settings, the capture pipeline and the state of
// connecting and sharing.
//
// Threads: the exports call in on the host thread; the handlers (On...) run on the protocol
// library's lookup, control and discovery threads. Texts shared between them are kept under
// textMutex and handed out as copies; flags and the status word are atomic.
//
// The methods are defined by area: ClientDealer.cpp (the session itself), ClientDealerConnect.cpp
// (connecting and authenticating), ClientDealerShare.cpp (sharing control), ClientDealerAudio.cpp
// (system sound), ClientDealerMirrorback.cpp (mirror-back, BYOM, annotation relay, reverse
// mouse), ClientDealerCallbacks.cpp (the record's slots).
#pragma once

#include "KestroClient-sdk.h"
#include "Rivecast.h"
#include "mirror/MirrorBase.h"
#include "session/SessionSettings.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class WindowsMirror;
class MirrorbackDealer;
class ShareControl;

class ClientDealer final : public UserVideoParameters {
public:
    static constexpr int kMaxCandidates = 5;

    // A non-empty address replaces the one the settings found, a non-empty name the user name.
    explicit ClientDealer(const std::string& ownIp = {}, const std::string& userName = {});
    ~ClientDealer();
    ClientDealer(const ClientDealer&) = delete;
    ClientDealer& operator=(const ClientDealer&) = delete;

    // --- The session (ClientDealer.cpp) ---
    // Fills the record and starts the protocol session; the library's result.
    int Init(const char* deviceName, const char* ownIp);
    void FillClientParameter();
    const _KestroClientParameter& ParameterRecord() const { return parameterRecord; }
    KestroClientSDK* Handle() const { return handle; }

    // Bits 0 clears the word; a removal clears only the given bits, so that the end of
    // mirror-back leaves a share running (and its later stop allowed), and the other way round.
    void ModifyStatus(uint32_t bits, bool add);
    uint32_t Status() const { return settings.status.load(); }
    bool IsConnected() const { return (Status() & RIVECAST_STATUS_CONNECTED) != 0; }
    bool IsSharing() const { return (Status() & RIVECAST_STATUS_SHARING) != 0; }
    bool IsMirrorbackRunning() const { return (Status() & RIVECAST_STATUS_MIRRORBACK) != 0; }
    // A receiver mirrors back on its own (bring your own meeting), not into a view of ours.
    bool InByomMode() const { return byomMode.load(); }
    HWND MirrorbackView() const { return mirrorbackView.load(); }
    const MirrorbackDealer& MirrorbackPlayer() const { return *mirrorbackPlayer; }
    bool ServerUpdatesAllowed() const { return allowServerUpdates.load(); }

    void ChangeDeviceName(const char* name);
    // The body of ChangeClientName: refused (false) for a null name and while connected.
    bool UpdateDeviceName(const char* name);
    void GetSupportBytes(unsigned char out[8]);
    void UpdateDisplaySize(int width, int height);
    // The receiver's own mirror-back requests are only logged.
    void OnSeverRequestStartMirrorBack(const char* ip);
    void OnServerRequestStopMirrorBack(const char* ip);

    void SetPinServer(const char* host, int port);
    std::string PinServerHost() const;
    int PinServerPort() const;
    std::string UserName() const;
    std::string OwnIp() const;
    std::string ReceiverIp() const;
    void SetReceiverIp(const std::string& ip);
    std::string EnteredText() const;

    // The capture pipeline, created and wired when absent.
    WindowsMirror* EnsureMirror();
    WindowsMirror* Mirror() const;

    // UserVideoParameters, read by the pipeline.
    int UserWidth() const override { return userWidth.load(); }
    int UserHeight() const override { return userHeight.load(); }
    int UserBitRate() const override { return userBitRate.load(); }

    // --- Connecting and authenticating (ClientDealerConnect.cpp) ---
    // The body of ConnectShareScreenReceiver.
    bool ConnectByMode(int mode, const char* text);
    void Connect(const char* receiverIp);
    void SendAuthenticatePassword(const char* password);
    void RequestCancelAuthorizeWaiting();
    // Ends the connection, and a PIN-code server candidate walk with it.
    void Disconnect();
    // Takes the last stored candidate; false when none is left.
    bool NextCandidateIp(std::string* ip);
    // The receiver waits for its operator before it lets us share (start-share refusal 8).
    void WaitForAuthorizing(const char* ip);

    void OnStartConnectingToReceiver(const char* ip);
    void OnConnectedReceiverSuccess(const char* ip);
    void OnDisconectFromReceiver(const char* ip);
    void OnConnectToReceiverReady(const char* ip);
    void OnLostReceiverConnection(const char* ip);
    void OnFoundOnReceiver(const char* ip, const char* version, const char* name, const char* localIp);
    void OnFoundReceiverInfoByIp(const char* ip, const char* name, const char* version, const char* localIp);
    void OnFoundNoneReceiverInfoByIp(const char* ip);
    void OnFoundReceiverBy8DigitsPinCode(const char* ip, const char* name, const char* version, const char* localIp);
    void OnFoundNoneReceiverBy8DigitsPinCode();
    void OnFoundReceiverBy5LocalPinCode(const char* ip, const char* name, const char* version, const char* localIp);
    void OnFoundNoneReceiverBy5LocalPinCode();
    void OnFoundNoneReceiverBy6LocalPinCode();
    void OnPinCodeServerResponseReceiverAddress(int code, const _PinCodeReceiverInfo* reply);
    void OnServerResponseAuthenticatePasswordResult(int code);
    void OnServerResponseAuthenticatePinCodeResult(int code);
    void OnServerResponseAuthorizeResult(int result);

    // --- Sharing control (ClientDealerShare.cpp) ---
    // The host's calls: each waits for its change on the share worker (a pause needs none).
    // Logs a start request; a window share needs a window that still exists (a vanished one is
    // told to the host).
    static bool StartRequestValid(int shareType, HWND window, int frameRate, int bitRate, int gop, int width,
                                  int height);
    void HostStartShare(int shareType, HWND window, int frameRate, int bitRate, int gop, int width, int height);
    void HostStopShare();
    void HostChangeShareObject(int shareType, HWND window);
    void HostChangeEncoder(int frameRate, int bitRate, int gop, int width, int height);
    void HostPlayOrPause(bool play);
    void HostUpdateCapture();
    // Grabwin is asked for a frame of the window's new size, or stopped.
    void HostResizeSharedWindow();
    void HostStopMirroringWindow();
    // Stops the virtual screen the engine started and waits for its display to go.
    static void CloseEngineVirtualScreenNow();
    void HostCloseEngineVirtualScreen();
    void SetUserParameters(int frameRate, int bitRate, int gop, int width, int height);
    void SetShareTarget(int shareType, HWND window);
    void RequestShareScreen(int shareType, HWND window);
    void StartExtendedShare();
    // The audio information, then the start request, whose answer is awaited from now on.
    void SendStartRequest();
    void StartMirror();
    void StopMirror();
    void StopNetworkCheck();
    void NetworkCheckThread();
    void RequestStopShareScreen();
    void RestartWithTarget(int shareType, HWND window, int frameRate, int bitRate, int gop, int width, int height);
    void ChangeShareTarget(int shareType, HWND window);
    void ChangeEncoderParameters(int frameRate, int bitRate, int gop, int width, int height);
    void RestartCapture();
    void SetAllowServerUpdates(bool allow);
    void SendVideoFrame(const unsigned char* data, int length);
    // A window share that runs through Grabwin (it is stopped through the host, slot 24).
    bool SharesWindowViaGrabwin() const;
    // The sharing control's worker and video sender, made on first use.
    ShareControl& Share();
    // Share changes, run on the share worker.
    void StartAccepted(const std::string& ip, int frameRate, int resolutionCode, int gop, int bitRate);
    void StopAcknowledged(const std::string& ip);
    void ApplyServerUpdate(const std::string& ip, int frameRate, int resolutionCode, int gop, int bitRate, int degree,
                           int screenMirror);
    // Restarts the pipeline with these values unless they are the running ones.
    void ApplyVideoParameters(int frameRate, int bitRate, int gop, int width, int height);
    void ReleaseRequestSetup();
    // The body of StopShareScreen: refused unless connected and sharing.
    void StopShareScreenSteps();

    void OnRequestStartShareScreenSuccess(const char* ip, int frameRate, int resolutionCode, int gop, int bitRate);
    void OnRequestStartShareScreenFailed(const char* ip, int code);
    void OnRequestStopShareScreenSuccess(const char* ip);
    void OnRequestStopShareScreenFailed(const char* ip, int code);
    void OnServerRequestStartShareScreen(const char* ip);
    void OnServerRequestStopShareScreen(const char* ip);
    void OnServerRequestUpdateFrameRateAndResolution(const char* ip, int frameRate, int resolutionCode, int gop,
                                                     int bitRate, int degree, int screenMirror);

    // --- System sound (ClientDealerAudio.cpp) ---
    // Registers the engine's audio frame sender with the system-audio recorder.
    void RegisterAudioSender();
    void EnableAudio(bool on);
    void StartAudio();
    void StopAudio();
    void SendAudioInfo();
    bool AudioEnabled() const { return audioEnabled.load(); }

    // --- Mirror-back, BYOM, annotation relay, reverse mouse (ClientDealerMirrorback.cpp) ---
    void RequestStartMirrorback(HWND view);
    void RequestStopMirrorback();
    void RequestStartByom(int a1, int a2, int a3, int a4, int a5, int a6);
    // Sends the BYOM stop request; DisconnectShareScreenReceiver sends it in every case.
    void RequestStopByom();
    // Stops the mirror-back player (MirrorbackDealer::Release).
    void ReleaseMirrorbackPlayer();
    // Forgets the mirror-back and BYOM state (view, BYOM mode) of a connection that ended;
    // called by the disconnect tear-down after ReleaseMirrorbackPlayer.
    void ResetMirrorbackState();

    void OnRequestStartMirrorBackSuccess(const char* ip);
    void OnRequestStartMirrorBackFailed(const char* ip, int code);
    void OnRequestStopMirrorBackSuccess(const char* ip);
    void OnRequestStopMirrorBackFailed(const char* ip, int code);
    void OnServerTouchBack(const char* ip, int count, _KestroTouchEvent* events);
    void OnReceivedVideoFrame(const char* ip, const unsigned char* data, int length, int timestamp);
    void OnReceivedVideoInfo(const char* ip, int a, int b, int c);
    void OnReceivedAudioFrame(const char* ip, const unsigned char* data, int length, int timestamp);
    void OnReceivedAudioInfo(const char* ip, int format, int sampleRate, int channels);
    void OnConnectAnnotationReceiverSuccess();
    void OnConnectAnnotationReceiverFailed(int code);
    void OnAnnotationTouchBeginSuccess();
    void OnAnnotationTouchBeginFailed(int code);
    void OnReceiverPenWriteEventData(long color, float width, int count, _KestroAnnotationPointData* points);
    void OnReceivedPenEraserEventData(float width, int count, _KestroAnnotationPointData* points);
    void OnStartAnnotationSuccess();
    void OnStartAnnotationFailed(int code);

private:
    void WireMirror(WindowsMirror* created);
    // The end of a connection: tear-down and the host's disconnect slot.
    void FinishDisconnect(const char* ip);
    // Dials the next PIN-code server candidate; false when none is left.
    bool ConnectNextCandidate(const char* logFormat);
    void FoundReceiver(const char* logFormat, int kind, const char* ip, const char* name, const char* version,
                       const char* localIp);

    mutable std::mutex mirrorMutex;
    std::once_flag shareControlOnce;
    std::shared_ptr<ShareControl> shareControl;

    // --- Fields, in the session's order ---
    SessionSettings settings;
    KestroClientSDK* handle = nullptr;
    _KestroClientParameter parameterRecord {};
    std::atomic<bool> audioEnabled{false};
    std::unique_ptr<WindowsMirror> mirror; // guarded by mirrorMutex while it is made
    std::atomic<HWND> mirrorbackView{0};
    // Made with the session, so the video thread never sees it change.
    std::unique_ptr<MirrorbackDealer> mirrorbackPlayer;
    std::atomic<bool> byomMode{false};
    std::atomic<int> userWidth{-1};
    std::atomic<int> userHeight{-1};
    std::atomic<int> userFrameRate{-1};
    std::atomic<int> userBitRate{-1};
    std::atomic<int> userGop{-1};
    std::unique_ptr<std::thread> extendedStartThread;
    std::atomic<bool> connectRequested{false};
    std::atomic<bool> serverConnect{false};
    // Guarded by textMutex: the PIN-code server's candidates and receiver facts.
    std::string candidateIps[kMaxCandidates];
    int candidateCount = 0;
    std::string serverReceiverName;    // at most 39 characters
    std::string serverReceiverVersion; // at most 19 characters
    std::atomic<bool> allowServerUpdates{true};
    bool networkCheckRunning = false; // guarded by stateMutex
    std::unique_ptr<std::thread> networkCheckThread;
    std::mutex stateMutex;
    std::condition_variable stateCondition;

    // Guards the texts of settings and the candidate fields above.
    mutable std::mutex textMutex;
};
