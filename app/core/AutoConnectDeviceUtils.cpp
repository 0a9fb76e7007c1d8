/*
 * Runs a repeating timer whose ticks dial the stored address through SDKDealer. A tick that dials
 * sets the connecting flag, which holds back later ticks until setConnecting(false) or StopTimer
 * clears it.
 */
#include "AutoConnectDeviceUtils.h"

#include "SDKDealer.h"

#include <QCursor>
#include <QTimer>

AutoConnectDeviceUtils* g_autoConnect = nullptr;

AutoConnectDeviceUtils* AutoConnectDeviceUtils::instance()
{
    if (!g_autoConnect)
        g_autoConnect = new AutoConnectDeviceUtils;
    return g_autoConnect;
}

void AutoConnectDeviceUtils::StopTimer()
{
    if (m_timer) {
        m_timer->stop();
        delete m_timer;
        m_timer = nullptr;
    }
    m_connecting = false;
}

void AutoConnectDeviceUtils::StartTimer()
{
    // Stopping first means a restart never leaves two timers, and a disabled dialler ends up with
    // none.
    StopTimer();
    if (!m_enabled)
        return;
    m_timer = new QTimer;
    m_timer->setInterval(kIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &AutoConnectDeviceUtils::TimeoutForAutoConnectDevice);
    m_timer->start();
}

void AutoConnectDeviceUtils::TimeoutForAutoConnectDevice()
{
    if (!m_enabled || m_connecting)
        return;
    if (m_deviceIp.split(QLatin1Char('.'), Qt::KeepEmptyParts).size() != 4)
        return;
    const QPoint position = QCursor::pos();
    // A moved pointer costs one tick: the new position is only stored, and the dial comes 3000 ms
    // later if the pointer stays there.
    if (position != lastCursorPos) {
        lastCursorPos = position;
        return;
    }
    m_connecting = true;
    SDKDealer::instance()->ConnectByIp(m_deviceIp.toUtf8());
}
