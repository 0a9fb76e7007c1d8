// Dials one stored receiver by itself: every 3000 ms while enabled, with no attempt of its own
// in flight, once the pointer has rested since the previous tick.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

class QTimer;

class AutoConnectDeviceUtils : public QObject {
    Q_OBJECT
public:
    static AutoConnectDeviceUtils* instance();

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    QString deviceIp() const { return m_deviceIp; }
    void setDeviceIp(const QString& ip) { m_deviceIp = ip; }
    bool isConnecting() const { return m_connecting; }
    void setConnecting(bool connecting) { m_connecting = connecting; }
    bool timerRunning() const { return m_timer != nullptr; }

    void StartTimer();
    void StopTimer();

    static constexpr int kIntervalMs = 3000;

public slots:
    void TimeoutForAutoConnectDevice();

private:
    AutoConnectDeviceUtils() = default;

    bool m_enabled = false;
    QString m_deviceIp;
    QPoint lastCursorPos;
    bool m_connecting = false;
    QTimer* m_timer = nullptr;
};

extern AutoConnectDeviceUtils* g_autoConnect;
