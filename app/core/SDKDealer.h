// The main program's one bridge to the casting engine: its start-up, thin wrappers of the
// engine functions the program uses, and every engine event turned into a Qt signal.
#pragma once

#include "Rivecast.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class SDKDealer : public QObject {
    Q_OBJECT
public:
    // Creates and initialises the object on first use. Callers must not delete the result, since
    // g_sdkDealer keeps pointing at it.
    static SDKDealer* instance();
    ~SDKDealer() override;

    // Already run by instance, so callers need it only to repeat the start-up, which Reinit does
    // for them.
    void Init();
    void Reinit();
    // May run again: the table is refilled, while the loop-back connections are made once.
    void RegisterEngineCallbacks();

    // The connect calls take bytes, not QString, so the caller chooses the encoding.
    bool ConnectByIp(const QByteArray& address);
    bool ConnectByPinCode6(const QByteArray& code);
    bool ConnectByPinCode8(const QByteArray& code);
    bool ConnectByMixedPinCode6(const QByteArray& code);
    void DisconnectShareScreenReceiver();
    void SendAuthenticatePassword(const QString& password);
    void StartSearchDevices();
    void StopSearchDevices();
    void StartShareScreen(int shareType, int window);
    void StopShareScreen();
    void StartMirrorback(WId view);
    void StopMirrorback();
    void EnableAudio(bool on);
    void ChangeShareObject(int shareType, int window);
    uint64_t GetReceiverSupportAfterConnected();
    void RequestCancelAuthorizeWaiting();
    int GetWindowsInfo(WindowInfo* windows, int maximum);

    // X11 window ids are 32 bits, as the engine's handles.
    static HWND ToEngineHandle(WId window);

    // Engine callbacks (EngineCallbackTable slots) and the log slot.
    static void OnClientDisconnect(const char* ip);
    static void OnClientLostSignal(const char* ip);
    static void OnClientConnectStatus(const char* ip, bool ok, int code);
    static void OnClientStartShareScreenStatus(const char* ip, bool ok, int code);
    static void OnClientStopShareScreenStatus(const char* ip, bool ok);
    static void OnRequestStartMirrorWindow(const char* ip, HWND window, int code);
    static void OnClientStartMirrorbackStatus(const char* ip, bool ok, int code);
    static void OnClientStopMirrorbackStatus(const char* ip, bool ok, int code);
    static void OnClientGetReceiverInfo(const char* ip, const char* name, const char* version);
    static void OnClientNeedPassword(const char* ip);
    static void OnClientAuthenticatePasswordResult(const char* ip, bool ok);
    // The version comes before the name here but after it in ClientFindOneDevice. Both are plain
    // text, so a mix-up would compile.
    static void OnClientFindOneDevice(const char* ip, const char* version, const char* name);
    static void OnServerRequestStartMirrorWindow();
    static void OnServerRequestStopMirrorWindow();
    static void OnLocalIPChangeStatus(const LocalIPChangeList* changes);
    static void OnClientShareScreenAuthorizeStatus(const char* ip, bool granted);
    static void OnRequestClientWaitForAuthorizing(const char* ip, bool waiting);
    static void OnUIUpdateWindowSizeChange();
    static void OnUIRequestStopWindowCapture();
    static void OnUIRequestResetScreenCapture(int status);
    static void OnAnnotationConnectResult(bool ok, int code);
    static void OnAnnotationStartResult(bool ok);
    static void OnAnnotationTouchBeginResult(bool ok, int code);
    static void OnAnnotationPenWrite(long penColor, float penWidth, int pointCount, int touchKind);
    static void OnAnnotationPenEraser(float eraserWidth, int pointCount);
    static void OnServerRequestUpdateMirrorParameter(int width, int height, int frame, int gop, int bitRate);
    static void OnLogText(const char* line);

    // The engine's log line as it may be shown: a password it carries is masked.
    static QString MaskSecrets(const QString& line);

signals:
    void ClientDisconnectSignal(QString ip);
    void ClientLostSignalSignal(QString ip);
    void ClientConnectStatusSignal(QString ip, bool status, int errorCode);
    void ClientGetReceiverInfoSignal(QString ip, QString name, QString version);
    void ClientStartShareScreenStatusSignal(QString ip, bool status);
    void ClientStopShareScreenStatusSignal(QString ip, bool status);
    void ClientStartMirrorbackStatusSignal(QString ip, bool status);
    void ClientStopMirrorbackStatusSignal(QString ip, bool status);
    void ClientNeedPasswordSignal(QString ip);
    void ClientAuthenticatePasswordResultSignal(QString ip, bool ifSuccess);
    void ClientFindOneDevice(QString ip, QString name, QString version);
    void ServerRequestStartMirrorWindowSignal();
    void ServerRequestStopMirrorWindowSignal();
    void LocalIPChangeStatus(QStringList addList, QStringList deleteList);
    void RequestStartMirrorWindowSignal(QString ip, void* hwnd, int errorCode);
    void ClientShareScreenAuthorizeStatusSignal(QString ip, bool status);
    void RequestClientWaitForAuthorizing(QString ip, bool status);
    void ClientShareScreenRequestAuthPasswordSignal();
    void UIUpdateWindowSizeChangeSignal();
    void UIRequestStopWindowCaptureSignal();
    void UIRequestResetScreenCaptureSignal(int status);
    void ServerRequestUpdateMirrorParameterSignal(int width, int height, int frame, int gop, int bitRate);
    // A share the receiver refused for a reason other than a share password (codes 2, 3, 8, ...),
    // so the main window can tell the user and reset its buttons.
    void ClientStartShareScreenRefusedSignal(QString ip, int errorCode);
    // An extended share found no second display and shares the primary screen (from the log).
    void ExtendedScreenUnavailableSignal();

private:
    // Private, so that outside code has to go through instance and cannot skip Init.
    SDKDealer() = default;
};

// Null until the first call of instance, which is the way to get the object with its start-up
// done.
extern SDKDealer* g_sdkDealer;
