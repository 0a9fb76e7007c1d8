// Owns the tray icon and its menu and turns their events into signals for the main window.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>

class TrayIconMune;

class TrayIconOperator : public QObject {
    Q_OBJECT
public:
    explicit TrayIconOperator(QObject* parent = nullptr);
    ~TrayIconOperator() override;

    void InitTrayIcon();
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
    // Also reachable without a tray (the main window pops it up from its settings button).
    TrayIconMune* menu() const { return m_menu; }

signals:
    void ClickTrayIcon(QSystemTrayIcon::ActivationReason reason);
    void trayIconMenuChangeStatus();
    void CheckProgeamUpdate();
    void GotoSettingWidget();

public slots:
    void trayIconMenuUpdateStatus();

private:
    void OnTrayActivated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon* m_trayIcon = nullptr;
    TrayIconMune* m_menu = nullptr;
};
