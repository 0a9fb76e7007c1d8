// Tells the presenter when the user's session is locked or unlocked. On Linux the session is
// logind's: its Lock and Unlock signals and its LockedHint property, over the system bus.
// Without a bus or logind it stays silent.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class QDBusPendingCallWatcher;

class WindowsEventAcquireUtil : public QWidget {
    Q_OBJECT
public:
    explicit WindowsEventAcquireUtil(QWidget* parent = nullptr);
    ~WindowsEventAcquireUtil() override;

    // Our session's object path once logind has named it, else empty.
    const QString& sessionPath() const { return m_sessionPath; }

signals:
    void ScreenLock();
    void ScreenUnlock();
    // Watching has begun (the session is known and its signals are connected).
    void SessionWatchStarted();

private slots:
    void OnSessionFound(QDBusPendingCallWatcher* call);
    void OnLock();
    void OnUnlock();
    void OnPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void OnLockedHint(QDBusPendingCallWatcher* call);

private:
    void FindSession(bool byPid);
    void ReadLockedHint(bool initial);
    void SetLocked(bool locked);

    QDBusConnection m_bus;
    QString m_sessionPath;
    bool m_locked = false;
    bool m_lockKnown = false;
    bool m_triedById = false;
};
