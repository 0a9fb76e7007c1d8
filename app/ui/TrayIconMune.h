// The tray's context menu: settings, update check, the two prompt flags (ticked by their icon)
// and exit.
#pragma once

#include <QMenu>
#include <QString>

class QAction;

// The two flag entries change the stored flags themselves, while the settings and update-check
// entries raise signals that the tray operator passes on.
class TrayIconMune : public QMenu {
    Q_OBJECT
public:
    explicit TrayIconMune(QWidget* parent = nullptr);

    // Needed when a flag changes outside the menu, as in the close prompt: the entries are not
    // checkable, so Qt does not flip a tick for them.
    void RefreshCheckIcons();
    // Refers to a member, so the result is valid only while the menu lives.
    const QString& tooltipText() const { return m_tooltip; }

    QAction* settingAction() const { return m_setting; }
    QAction* checkUpdateAction() const { return m_checkUpdate; }
    QAction* updateTipAction() const { return m_updateTip; }
    QAction* closeTipAction() const { return m_closeTip; }
    QAction* exitAction() const { return m_exit; }

signals:
    // Tells listeners that the close-prompt flag was toggled; toggling the update flag does not
    // raise it.
    void ChangeStatus();
    void CheckUpdate();
    void GotoSetting();

private:
    void RetranslateTexts();
    QAction* AddEntry(const QString& icon, const QString& text, void (TrayIconMune::*handler)());
    void OnSettingTriggered();
    void OnCheckUpdateTriggered();
    void OnUpdateTipsTriggered();
    void OnCloseTipsTriggered();
    void OnExitTriggered();

    QString m_tooltip;
    QString m_exitText;
    QString m_checkUpdateText;
    QString m_updateTipText;
    QString m_closeTipText;
    QString m_settingText;
    QAction* m_setting = nullptr;
    QAction* m_checkUpdate = nullptr;
    QAction* m_updateTip = nullptr;
    QAction* m_closeTip = nullptr;
    QAction* m_exit = nullptr;
};
