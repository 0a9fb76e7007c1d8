/*
 * Turns logind's asynchronous replies and bus signals into one Qt signal per lock change. The
 * constructor asks for the session by process id; the reply handler stores the session path,
 * subscribes to its signals and then asks for the current LockedHint. Later news of the lock state
 * ends in SetLocked, which drops repeats. The first hint reply is different: if no state is known
 * yet, it sets the baseline without a signal. m_lockKnown records whether a baseline or a signal
 * has already come.
 */
#include "WindowsEventAcquireUtil.h"

#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFileInfo>

#include <unistd.h>

namespace {
const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// Whether the system bus's address may be reachable: a named socket that is missing is not.
// Without a bus nothing of QtDBus (its connection thread) is started.
bool SystemBusMayExist()
{
    QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    if (address.isEmpty())
        address = QStringLiteral("unix:path=/var/run/dbus/system_bus_socket");
    // The variable may list several addresses, and one that might work is enough. With
    // "unix:path=/a;tcp:host=b" the second entry returns true even if /a is missing, because a TCP
    // address can't be checked on disk.
    for (const QString& entry : address.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!entry.startsWith(QLatin1String("unix:")))
            return true;
        bool named = false;
        // Both mid(5) calls skip five characters, first "unix:" and then "path=".
        // "unix:path=/run/x,guid=1" gives the keys "path=/run/x" and "guid=1", and /run/x is
        // looked up.
        for (const QString& key : entry.mid(5).split(QLatin1Char(','))) {
            if (key.startsWith(QLatin1String("path="))) {
                named = true;
                if (QFileInfo::exists(key.mid(5)))
                    return true;
            }
        }
        // An entry such as "unix:abstract=name" has no file to look for, so it counts as
        // reachable.
        if (!named)
            return true;
    }
    return false;
}

} // namespace

// Opening a QDBusConnection by a name that nobody registered gives a disconnected object, so the
// isConnected() test below ends the setup early.
WindowsEventAcquireUtil::WindowsEventAcquireUtil(QWidget* parent)
    : QWidget(parent)
    , m_bus(SystemBusMayExist() ? QDBusConnection::systemBus() : QDBusConnection(QStringLiteral("kestro-no-system-bus")))
{
    if (!m_bus.isConnected())
        return;
    FindSession(true);
}

WindowsEventAcquireUtil::~WindowsEventAcquireUtil() = default;

void WindowsEventAcquireUtil::FindSession(bool byPid)
{
    QDBusMessage call;
    if (byPid) {
        // The argument must go out as an unsigned 32-bit value to match the method's D-Bus
        // signature; a plain int would be sent as another type.
        call = QDBusMessage::createMethodCall(kLogin1, kManagerPath, kManager, QStringLiteral("GetSessionByPID"));
        call << static_cast<uint>(::getpid());
    } else {
        // Set before the call goes out, so a failed second lookup can't start a third.
        m_triedById = true;
        call = QDBusMessage::createMethodCall(kLogin1, kManagerPath, kManager, QStringLiteral("GetSession"));
        call << qEnvironmentVariable("XDG_SESSION_ID");
    }
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &WindowsEventAcquireUtil::OnSessionFound);
}

void WindowsEventAcquireUtil::OnSessionFound(QDBusPendingCallWatcher* call)
{
    // The watcher is still emitting its finished signal here, so it may not be deleted directly.
    call->deleteLater();
    QDBusPendingReply<QDBusObjectPath> reply = *call;
    if (reply.isError()) {
        // A process started outside the session (a terminal multiplexer, a service) may still
        // know its session id.
        if (!m_triedById && !qEnvironmentVariableIsEmpty("XDG_SESSION_ID"))
            FindSession(false);
        return;
    }
    m_sessionPath = reply.value().path();
    // Subscribing comes before reading LockedHint, so a change that happens between the two still
    // arrives as a signal.
    m_bus.connect(kLogin1, m_sessionPath, kSession, QStringLiteral("Lock"), this, SLOT(OnLock()));
    m_bus.connect(kLogin1, m_sessionPath, kSession, QStringLiteral("Unlock"), this, SLOT(OnUnlock()));
    m_bus.connect(kLogin1, m_sessionPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
    ReadLockedHint(true);
    // The hint reply is still pending at this point, so a listener can't take the lock state as
    // known yet.
    emit SessionWatchStarted();
}

void WindowsEventAcquireUtil::ReadLockedHint(bool initial)
{
    QDBusMessage get = QDBusMessage::createMethodCall(kLogin1, m_sessionPath, kProperties, QStringLiteral("Get"));
    get << kSession << QStringLiteral("LockedHint");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    // The flag travels on the watcher, since the finished signal carries nothing but the watcher
    // itself.
    watcher->setProperty("initial", initial);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &WindowsEventAcquireUtil::OnLockedHint);
}

void WindowsEventAcquireUtil::OnLockedHint(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    QDBusPendingReply<QDBusVariant> reply = *call;
    if (reply.isError())
        return;
    const bool locked = reply.value().variant().toBool();
    if (!m_lockKnown) {
        // The state at start is no edge. Once a signal has come first, the start value is stale.
        m_lockKnown = true;
        m_locked = locked;
        return;
    }
    // If Lock arrives before the initial reply and that reply still says false, applying it would
    // report an unlock that never happened. Re-reads after an invalidation go on to SetLocked.
    if (call->property("initial").toBool())
        return;
    SetLocked(locked);
}

void WindowsEventAcquireUtil::OnLock()
{
    SetLocked(true);
}

void WindowsEventAcquireUtil::OnUnlock()
{
    SetLocked(false);
}

void WindowsEventAcquireUtil::OnPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                  const QStringList& invalidated)
{
    // The subscription covers the property changes of all interfaces on the session's object, not
    // just this one.
    if (interface != kSession)
        return;
    const auto hint = changed.find(QStringLiteral("LockedHint"));
    // A change may carry the new value or merely name the property as invalidated; in the second
    // case the value has to be fetched.
    if (hint != changed.end())
        SetLocked(hint->toBool());
    else if (invalidated.contains(QStringLiteral("LockedHint")))
        ReadLockedHint(false);
}

void WindowsEventAcquireUtil::SetLocked(bool locked)
{
    // logind's Lock request and the locker's LockedHint both report one lock: one signal an edge.
    m_lockKnown = true;
    // After Lock has set true, a LockedHint of true stops here. An Unlock that comes before
    // anything else also emits nothing, as m_locked starts false.
    if (locked == m_locked)
        return;
    m_locked = locked;
    if (locked)
        emit ScreenLock();
    else
        emit ScreenUnlock();
}
