// The settings window: program name and version, the PIN-code server's host and port, and
// auto-connect with its receiver address.
#pragma once

#include <QWidget>

namespace Ui {
class SettingWidget;
}

class SettingWidget : public QWidget {
    Q_OBJECT
public:
    explicit SettingWidget(QWidget* parent = nullptr);
    ~SettingWidget() override;

    void ShowSettings();

public slots:
    void UpdateServerInfoSlot();
    void ResetServerInfoSlot();
    void UninstallAudioDriverSlot();
    void AutoConnectCheckSlot();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ConnectSignals();

    Ui::SettingWidget* form;
};
