// The sender's main window: code and address entry, the receiver list, the connected and
// casting page, and the engine's events turned into pages and prompts.
#pragma once

#include "MainwindowPresenter.h"

#include <QMainWindow>
#include <QPoint>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QVector>

#include <cstdint>
#include <memory>

class AutoUpdateProgram;
class CloseProgramTips;
class CodeBoxRow;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class SettingWidget;
class TrayIconOperator;
class Ui_MainWindow;
class deviceList;
class deviceWidget;
class devicePasswordDialog;

// The connect the window waits for, by the page that started it.
enum class ConnectMode { NotConnecting = 0, Ip = 1, Code6 = 2, Code8 = 3, MixedCode6 = 4 };

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Reached by tests and by the tray; the form's widgets by name through ui.
    Ui_MainWindow* form() const { return ui; }
    MainwindowPresenter* connectionPresenter() const { return presenter; }
    deviceList* receivers() const { return receiverList; }
    QWidget* connectPassword() const;
    QWidget* sharePassword() const;
    QMenu* shareTargetMenu() const { return windowSelectMenu; }
    QMenu* windowsSubmenu() const { return otherWindowsMenu; }
    ConnectMode currentConnectMode() const { return connectMode; }
    const QString& alphabet() const { return mixedAlphabet; }

signals:
    void ConnectInitSignal();
    void ChangeWindowSelectText();
    void ShareScreenAuthSuccSignal();

public slots:
    void on_closeBtn_clicked();
    void on_minBtn_clicked();
    void on_to8Btn_clicked();
    void on_to6Btn_clicked();
    void on_toProjectCodeBtn_clicked();
    void on_toDeviceBtn_clicked();
    void on_connectCodeBtn_clicked();
    void on_disconnectBtn_clicked();
    void on_StartCastBtn_clicked();
    void on_StartCastBtn_2_clicked();
    void on_StopCastBtn_clicked();
    void on_MirrorbBackBtn_clicked();
    void on_SettingBtn_clicked();
    void on_Main_stackedWidget_currentChanged(int index);
    void on_audio_checkBox_stateChanged(int state);
    void PopupWindowSelectMenu();
    void FirstLoadWindowforChangingToSearchDevicesPage();
    void ClientDisconnectSlot(QString ip);
    void ClientLostSignalSlot(QString ip);
    void ClientConnectStatusSlot(QString ip, bool status, int errorCode);
    void ClientStartShareScreenStatusSlot(QString ip, bool status);
    void ClientStopShareScreenStatusSlot(QString ip, bool status);
    void ClientStartMirrorbackStatusSlot(QString ip, bool status);
    void ClientStopMirrorbackStatusSlot(QString ip, bool status);
    void ClientGetReceiverInfoSlot(QString ip, QString name, QString version);
    void ClientNeedPasswordSlot(QString ip);
    void ClientAuthenticatePasswordResultSlot(QString ip, bool ifSuccess);
    void ClientShareScreenAuthorizeStatusSlot(QString ip, bool status);
    void RequestClientWaitForAuthorizingSlot(QString ip, bool status);
    void ClientShareScreenRequestAuthPasswordSlot();
    void ShareScreenAuthSuccSlot();

    void InitDeviceSearch();
    void ShowIpPage();
    void ShowDeviceListPage();
    void BackToDeviceListPage();
    void RaiseWindow();
    void OnExitOrHide(bool exit);
    void OnTrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void OpenSettingWidget();
    void ShowConnectedPage(const QString& name, const QString& address);
    void ShowCastingButtons(bool ok);
    void ShowConnectedButtons(bool ok);
    void ShowPasswordDialog(int kind);
    void ShowWrongTipForMode();
    // Takes the kind from the caller, while ShowWrongTipForMode has no argument and must choose
    // from the window's own state.
    void ShowWrongTip(MirrorType kind);

protected:
    // Runs only for objects this window was installed on as a filter. Returning true stops the
    // event before the watched object sees it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The long* result is the Qt 5 signature. Qt 6 uses qintptr*, so there the override would fail
    // to compile.
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
    void changeEvent(QEvent* event) override;

private:
    void CreatePresenter();
    void BindPresenterCallbacks();
    void ConnectEngineSignals();
    void InitStyles();
    // Without a tray the settings button stands in for the tray's menu.
    void ShowSettingsButtonWithoutTray();
    void InitFonts();
    void InitShareTargetMenu();
    void InitCodeLabelLists();
    void StartCaretTimer();
    void BlinkCaret();
    void OnSixCodeKey(QKeyEvent* event);
    void OnEightCodeKey(int key);
    void OnFirstListingTimeout();
    void OnMixedPinCodeToggled();
    void OnIpOctetEdited(QLineEdit* box, const QString& text);
    void OnPrimaryScreenPicked(QAction* action);
    void OnExtendScreenPicked(QAction* action);
    void OnWindowMenuPicked(QAction* action);
    void OnScreenComboChanged();
    void OnServerRequestStartMirrorWindow();
    void OnServerRequestStopMirrorWindow();
    void OnRequestStartMirrorWindow();
    void OnStartShareRefused(int errorCode);
    void OnExtendedScreenUnavailable();
    void OnWaitAuthCancelled();
    void CloseBlockingPrompts();
    void ShowPinCode6WrongTip();
    void ShowPinCode8WrongTip();
    void ShowIpWrongTip();
    void ResetPinCode6Tip();
    void ResetPinCode8Tip();
    void ResetIpWrongTip();
    void StartTipTimer();
    void OnTipTimeout();
    int IpBoxIndex(QObject* box) const;
    QLineEdit* IpBox(int index) const;

    MainwindowPresenter* presenter = nullptr;
    devicePasswordDialog* connectPasswordDialog = nullptr;
    devicePasswordDialog* sharePasswordDialog = nullptr;
    int passwordKind = 0;
    QWidget holderWidget;
    std::unique_ptr<CodeBoxRow> sixBoxes;
    std::unique_ptr<CodeBoxRow> eightBoxes;
    QTimer* caretTimer = nullptr;
    uint64_t caretTick = 1;
    Ui_MainWindow* ui = nullptr;
    deviceList* receiverList = nullptr;
    bool dragging = false;
    QPoint dragOffset;
    AutoUpdateProgram* updateWindow = nullptr;
    TrayIconOperator* trayOperator = nullptr;
    CloseProgramTips* closeTips = nullptr;
    QPointer<QMessageBox> extendedScreenNotice;
    QString ipPromptText;
    QString codePromptText;
    QString ipOctets[4];
    QLineEdit* autoJumpedBox = nullptr; // focus moved here after three digits, nothing typed since
    QTimer* tipTimer = nullptr;
    QMenu* windowSelectMenu = nullptr;
    QMenu* otherWindowsMenu = nullptr;
    ConnectMode connectMode = ConnectMode::NotConnecting;
    SettingWidget* settingWidget = nullptr;
    QTimer* firstListingTimer = nullptr;
    bool firstListingDone = false;
    bool mixedMode = false;
    QString mixedAlphabet;
};
