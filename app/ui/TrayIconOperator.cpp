/*
 * Builds one tray icon with one context menu on request and relays their events as the operator's
 * own signals. InitTrayIcon does the wiring; icon clicks then pass through OnTrayActivated and
 * menu choices through signal connections, while trayIconMenuUpdateStatus carries outside changes
 * back into the menu's ticks. Until InitTrayIcon has run, both pointers are null.
 */
#include "TrayIconOperator.h"

#include "DebugLog.h"
#include "TrayIconMune.h"

#include <QCoreApplication>
#include <QIcon>

TrayIconOperator::TrayIconOperator(QObject* parent)
    : QObject(parent)
{
}

TrayIconOperator::~TrayIconOperator()
{
    // The icon goes before the menu it refers to. Deleting it here also takes it off this object's
    // child list, so QObject does not delete it again.
    delete m_trayIcon;
    delete m_menu;
}

void TrayIconOperator::InitTrayIcon()
{
    if (m_trayIcon)
        return;
    m_trayIcon = new QSystemTrayIcon(this);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &TrayIconOperator::OnTrayActivated, Qt::DirectConnection);
    m_trayIcon->setIcon(QIcon(QStringLiteral("://Zephane.ico")));
    if (!m_menu) {
        // No parent (a menu is a window of its own); it goes with the operator.
        m_menu = new TrayIconMune(nullptr);
        connect(m_menu, &TrayIconMune::ChangeStatus, this, [this] {
            DebugLog(QStringLiteral("图标改变状态"));
            emit trayIconMenuChangeStatus();
        });
        connect(m_menu, &TrayIconMune::CheckUpdate, this, &TrayIconOperator::CheckProgeamUpdate);
        connect(m_menu, &TrayIconMune::GotoSetting, this, &TrayIconOperator::GotoSettingWidget);
    }
    // The text comes from the menu, so the menu has to exist by this point.
    m_trayIcon->setToolTip(m_menu->tooltipText());
    m_trayIcon->setContextMenu(m_menu);
    m_trayIcon->setVisible(true);
}

void TrayIconOperator::trayIconMenuUpdateStatus()
{
    if (m_menu)
        m_menu->RefreshCheckIcons();
}

void TrayIconOperator::OnTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    emit ClickTrayIcon(reason);
}
