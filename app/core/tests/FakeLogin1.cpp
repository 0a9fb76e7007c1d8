// A stand-in for logind on a private bus (the address in DBUS_SYSTEM_BUS_ADDRESS): the Manager's
// session look-ups, one Session with Lock, Unlock and LockedHint, and a control object the test
// drives (/control: Lock, Unlock, SetLockedHint). Prints "ready" once the name is owned.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

#include <cstdio>

namespace {
// Main registers the session under this path, both look-ups return it, and the hand-made
// PropertiesChanged names it as its sender. The three have to agree, or a client would listen on
// the wrong object.
const char kSessionPath[] = "/org/freedesktop/login1/session/_31";
}

class FakeSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool LockedHint READ lockedHint)
public:
    bool lockedHint() const { return m_lockedHint; }
    // Public because FakeControl writes it directly; on the bus the property can only be read.
    bool m_lockedHint = false;
signals:
    void Lock();
    void Unlock();
};

class FakeManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public slots:
    // Both look-ups ignore their argument, so any process or session id leads to the one session.
    QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(QString::fromLatin1(kSessionPath)); }
    QDBusObjectPath GetSession(const QString&) { return QDBusObjectPath(QString::fromLatin1(kSessionPath)); }
};

class FakeControl : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kestro.test.Login1Control")
public:
    FakeControl(QDBusConnection bus, FakeSession* session)
        : m_bus(bus)
        , m_session(session)
    {
    }
public slots:
    // Emitting the session's Qt signal is enough: the object is registered with ExportAllSignals,
    // so Qt sends it on the bus from the session's path.
    void Lock() { emit m_session->Lock(); }
    void Unlock() { emit m_session->Unlock(); }
    void SetLockedHint(bool locked)
    {
        // Stored before the announcement, so a client that reads the property on hearing the
        // signal gets the new value.
        m_session->m_lockedHint = locked;
        // Qt D-Bus does not send PropertiesChanged for a changed property by itself. The arguments
        // are the interface, the changed values and the list of invalidated names, which stays
        // empty.
        QDBusMessage changed = QDBusMessage::createSignal(QString::fromLatin1(kSessionPath),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("PropertiesChanged"));
        changed << QStringLiteral("org.freedesktop.login1.Session") << QVariantMap{{QStringLiteral("LockedHint"), locked}}
                << QStringList();
        m_bus.send(changed);
    }

private:
    QDBusConnection m_bus;
    FakeSession* m_session;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("fake"));
    if (!bus.isConnected())
        return 1;
    FakeSession session;
    FakeManager manager;
    FakeControl control(bus, &session);
    const auto all = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals | QDBusConnection::ExportAllProperties;
    // The bus name is claimed last, so a client that sees it appear finds all three objects in
    // place.
    if (!bus.registerObject(QString::fromLatin1(kSessionPath), &session, all) ||
        !bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager, all) ||
        !bus.registerObject(QStringLiteral("/control"), &control, all) ||
        !bus.registerService(QStringLiteral("org.freedesktop.login1")))
        return 1;
    std::printf("ready\n");
    // Standard output to a pipe is buffered, so without the flush a parent process waiting for
    // "ready" would not see it.
    std::fflush(stdout);
    return app.exec();
}

#include "FakeLogin1.moc"
