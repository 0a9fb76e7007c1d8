/*
 * Builds the tray menu and handles its entries. Settings and update check are only passed on as
 * signals, while the two tip entries flip a global flag, redraw their tick and have g_statusRecord
 * write the flags. The ticks are icons chosen from those globals, so RefreshCheckIcons must run
 * after the flags change elsewhere.
 */
#include "TrayIconMune.h"

#include "AppGlobals.h"
#include "DebugLog.h"
#include "ProgramStatusRecord.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>

namespace {
const QString kChecked = QStringLiteral("://Resource/image/page1/checked.png");
const QString kUnchecked = QStringLiteral("://Resource/image/page1/unchecked.png");

QIcon TickIcon(bool ticked)
{
    return QIcon(ticked ? kChecked : kUnchecked);
}
}

TrayIconMune::TrayIconMune(QWidget* parent)
    : QMenu(parent)
{
    // The texts have to be set before the entries are added, because AddEntry gives each action
    // its text just once.
    RetranslateTexts();
    m_setting = AddEntry(QStringLiteral("://Resource/image/trayIcon/setting.png"), m_settingText,
                         &TrayIconMune::OnSettingTriggered);
    m_checkUpdate = AddEntry(QStringLiteral("://Resource/image/trayIcon/update.png"), m_checkUpdateText,
                             &TrayIconMune::OnCheckUpdateTriggered);
    // Both tip entries start unticked; RefreshCheckIcons at the end sets their real state.
    m_updateTip = AddEntry(kUnchecked, m_updateTipText, &TrayIconMune::OnUpdateTipsTriggered);
    m_closeTip = AddEntry(kUnchecked, m_closeTipText, &TrayIconMune::OnCloseTipsTriggered);
    m_exit = AddEntry(QStringLiteral("://Resource/image/trayIcon/exit.png"), m_exitText, &TrayIconMune::OnExitTriggered);
    RefreshCheckIcons();
}

void TrayIconMune::RetranslateTexts()
{
    m_tooltip = tr("无线投屏，享您所想");
    m_exitText = tr("退出程序");
    m_checkUpdateText = tr("更新监测");
    m_updateTipText = tr("更新提示");
    m_closeTipText = tr("关闭提示");
    m_settingText = tr("设置");
}

// Entries appear in the order of these calls, and the menu owns the actions.
QAction* TrayIconMune::AddEntry(const QString& icon, const QString& text, void (TrayIconMune::*handler)())
{
    auto* action = new QAction(this);
    action->setIcon(QIcon(icon));
    action->setText(text);
    connect(action, &QAction::triggered, this, handler);
    addAction(action);
    return action;
}

void TrayIconMune::RefreshCheckIcons()
{
    m_closeTip->setIcon(TickIcon(g_showCloseTips));
    m_updateTip->setIcon(TickIcon(g_showUpdateTips));
}

void TrayIconMune::OnSettingTriggered()
{
    DebugLog(QStringLiteral("[Tray]:Click Setting"));
    emit GotoSetting();
}

void TrayIconMune::OnCheckUpdateTriggered()
{
    DebugLog(QStringLiteral("[Tray]:Click UpdateCheck"));
    emit CheckUpdate();
}

void TrayIconMune::OnUpdateTipsTriggered()
{
    DebugLog(QStringLiteral("[Tray]:Click UpdateTips"));
    // The flag flips first because the icon is drawn from it. Without g_statusRecord the change
    // lasts only for this run.
    g_showUpdateTips = !g_showUpdateTips;
    m_updateTip->setIcon(TickIcon(g_showUpdateTips));
    if (g_statusRecord)
        g_statusRecord->WriteStatusFlags();
}

void TrayIconMune::OnCloseTipsTriggered()
{
    DebugLog(QStringLiteral("[Tray]:Click CloseTips"));
    g_showCloseTips = !g_showCloseTips;
    m_closeTip->setIcon(TickIcon(g_showCloseTips));
    DebugLog(QStringLiteral("CloseTips 发送状态改变信号"));
    // Sent after the flip, so a listener that reads the flag sees the new value.
    emit ChangeStatus();
    if (g_statusRecord)
        g_statusRecord->WriteStatusFlags();
}

void TrayIconMune::OnExitTriggered()
{
    DebugLog(QStringLiteral("[Tray]:Click Exit"));
    // Only asks the event loop to end with code 0; the call returns and the program leaves once
    // control is back in the loop.
    QCoreApplication::exit(0);
}
