// The prompt behind the main window's close button: hide to the tray or exit, and whether to ask
// again. Each choice is stored the moment it is clicked.
#pragma once

#include <QDialog>

namespace Ui {
class CloseProgramTips;
}

class CloseProgramTips : public QDialog {
    Q_OBJECT
public:
    explicit CloseProgramTips(QWidget* parent = nullptr);
    ~CloseProgramTips() override;

signals:
    void exitOrHideSig(bool exit);
    void ShowCloseTips();
    void ChangeStatus();

public slots:
    void UpdateStatus();

private:
    void RefreshCheckStates();
    void ConnectSignals();
    void ScaleByDpi();
    static void ScaleChildGeometry(QObject* object, double factor);
    void OnCloseTipClicked();
    void OnSureClicked();
    void OnHideChosen();
    void OnExitChosen();
    void OnNoLongerTipToggled();
    void OnShowCloseTips();
    void ChoiceChanged();

    Ui::CloseProgramTips* form;
};
