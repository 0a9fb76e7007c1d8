// The connection and sharing logic behind the main window.
#pragma once

#include "MainwindowModel.h"
#include "Rivecast.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class AuthorizeWaitPanel;
class SDKDealer;
class WindowsEventAcquireUtil;

// Argument of the wrong-code tip callback.
enum MirrorType { MirrorTypeIp = 1, MirrorTypeCode6 = 2, MirrorTypeCode8 = 3 };

// Who asked for a share to start or stop: only the user's own clicks are held back by the
// repeat guards; the receiver's requests and the engine's outcomes always go through.
enum class RequestOrigin { User, Engine };

class MainwindowPresenter : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using AddressSource = std::function<QList<QHostAddress>()>;
    // The mirror-back window and the view the engine draws into; the presenter owns the window.
    // The user interface gives the factory; without one no window opens.
    struct MirrorbackWindow {
        QWidget* window = nullptr;
        QWidget* view = nullptr;
    };
    using MirrorbackWindowFactory = std::function<MirrorbackWindow(std::function<void()> onClose)>;

    explicit MainwindowPresenter(QObject* parent = nullptr, AddressSource addresses = {}, Clock clock = {});
    ~MainwindowPresenter() override;

    QString pinCode6() const { return model->pinCode6(); }
    QString pinCode8() const { return model->pinCode8(); }
    void appendPinCode6Char(QChar c);
    void appendPinCode8Char(QChar c);
    void removePinCode6(int position, int count);
    void removePinCode8(int position, int count);
    int pinCode6Length() const { return model->pinCode6().size(); }
    int pinCode8Length() const { return model->pinCode8().size(); }
    void setIpAddress(const QString& ip) { model->setIpAddress(ip); }
    QString receiverName() const { return model->receiverName(); }
    void setReceiverName(const QString& name) { model->setReceiverName(name); }
    QString receiverIp() const { return model->receiverIp(); }
    void setReceiverIp(const QString& ip) { model->setReceiverIp(ip); }
    void setReceiverVersion(const QString& version) { model->setReceiverVersion(version); }
    void setScreenIndex(int index);
    static void SetSelectedWindowId(int id);

    void ConnectByIp();
    bool ConnectByPinCode6(bool mixed);
    bool ConnectByPinCode8();
    void ResetPreparedIPs();
    int TryPreparedIPs();
    void SendAuthenticatePassword(const QString& password);
    void DisconnectReceiver();
    uint64_t GetReceiverSupportAfterConnected();

    void SetShareObject(int type);
    void SetShareWindow(int window) { shareWindow = window; }
    int GetWindowsInfo(WindowInfo* windows, int maximum);
    void EnableAudio(bool on);
    // True when the request went to the engine.
    bool StartShareScreen(RequestOrigin origin = RequestOrigin::User);
    bool StopShareScreen(RequestOrigin origin = RequestOrigin::User);
    void StartShareScreenAfterAuthorize();

    void BindWaitWidgetCancel(AuthorizeWaitPanel* panel);
    void ShowAuthorizeWaiting();
    void HideAuthorizeWaiting();
    void CancelAuthorizeWaiting();

    void SetMirrorbackWindowFactory(MirrorbackWindowFactory factory) { mirrorFactory = std::move(factory); }
    void OpenMirrorbackWindow();
    void CloseMirrorbackWindow();
    void StopMirrorback();
    QWidget* mirrorbackWindow() const { return mirrorWindow; }

    void SetChangeButtonCallback(std::function<void()> callback) { changeButtonCallback = std::move(callback); }
    void SetRequestStatusCallback(std::function<void()> callback) { requestStatusCallback = std::move(callback); }
    void SetPasswordPromptCallback(std::function<void()> callback) { passwordPromptCallback = std::move(callback); }
    void SetWrongCodeTipCallback(std::function<void(MirrorType)> callback) { wrongCodeTipCallback = std::move(callback); }
    void SetBackToStartCallback(std::function<void()>) {}

    const QVector<QString>& candidates() const { return candidateIps; }
    int remainingCandidateCount() const { return remainingCandidates; }
    WindowsEventAcquireUtil* sessionLockWatcher() const { return sessionWatcher; }
    int currentShareType() const { return shareType; }
    int currentShareWindow() const { return shareWindow; }

    static constexpr double kStartGuardSeconds = 3.0;
    static constexpr double kStopGuardSeconds = 2.0;

signals:
    void WaitAuthCancelSignal();

public slots:
    void WindowsScreenLockSlot() {}
    void WindowsScreenUnlockSlot() {}

private:
    void CreateSessionWatcher();
    void InitIPList();
    void DestroyMirrorbackWindow();
    // Hides the window at once; deletes it once the engine no longer holds its view.
    void RetireMirrorbackWindow(QWidget* window);
    void DeleteRetiredMirrorbackWindows();
    // Hands the current window's view to the engine once the engine holds no other.
    void RequestMirrorbackStart();
    // The engine has let go of the view it held (stopped, refused the start, or torn down).
    void MirrorbackViewReleased();
    double SecondsSince(std::chrono::steady_clock::time_point stamp) const;

    std::unique_ptr<MainwindowModel> model;
    SDKDealer* sdk;
    Clock clock;
    AddressSource addressSource;
    QVector<QString> candidateIps;
    int remainingCandidates = 0;
    QString preparedIp;
    int shareType = 0;
    int shareWindow = 0;
    QPointer<QWidget> mirrorWindow;
    QPointer<QWidget> mirrorView;
    QVector<QPointer<QWidget>> retiredMirrorWindows;
    // The window whose view the engine holds, from the start request until the engine reports
    // it stopped, refused the start, or disconnected: its native window must outlive that.
    QPointer<QWidget> engineMirrorWindow;
    bool mirrorViewHeld = false;
    bool mirrorStopRequested = false;
    // The current window waits for the engine to let go of the previous view.
    bool mirrorStartPending = false;
    MirrorbackWindowFactory mirrorFactory;
    std::chrono::steady_clock::time_point startStamp;
    std::chrono::steady_clock::time_point stopStamp;
    QWidget sessionWatcherParent;
    WindowsEventAcquireUtil* sessionWatcher = nullptr;
    AuthorizeWaitPanel* waitPanel = nullptr;
    std::function<void()> changeButtonCallback;
    std::function<void()> requestStatusCallback;
    std::function<void()> passwordPromptCallback;
    std::function<void(MirrorType)> wrongCodeTipCallback;
};
