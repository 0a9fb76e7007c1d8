// A private system bus for session lock tests: dbus-daemon with an allow-all policy and, on
// demand, the stand-in logind (KESTRO_FAKE_LOGIN1 names its program).
#pragma once

#include "QtTestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

class PrivateSystemBus {
public:
    PrivateSystemBus()
    {
        const QString config = m_dir.path() + QStringLiteral("/bus.conf");
        address = QStringLiteral("unix:path=") + m_dir.path() + QStringLiteral("/bus");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>%1</listen><auth>EXTERNAL</auth>\n"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(address)
                       .toUtf8());
        // Closing flushes the text to disk; the daemon reads the file as soon as it starts.
        file.close();
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                                                         QStringLiteral("--config-file=") + config});
        // A started process is not yet a usable bus. The daemon prints its address once it
        // listens, so the first output on stdout is the sign that clients can connect.
        m_started = m_daemon.waitForStarted(20000) && m_daemon.waitForReadyRead(20000);
    }
    ~PrivateSystemBus()
    {
        for (QProcess* p : {&m_login1, &m_daemon}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(20000);
            }
        }
    }
    bool ok() const { return m_started; }

    bool StartLogin1()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
        m_login1.setProcessEnvironment(env);
        m_login1.start(QStringLiteral(KESTRO_FAKE_LOGIN1), QStringList());
        return m_login1.waitForStarted(20000) &&
               kestro::test::WaitUntil([this] { return m_login1.canReadLine() || m_login1.state() == QProcess::NotRunning; }) &&
               m_login1.readLine().trimmed() == "ready";
    }

    // Drives the stand-in from a connection of the test's own.
    bool Control(const char* method, const QVariantList& arguments = {}) { return ControlLogin1(address, method, arguments); }
    static bool ControlLogin1(const QString& address, const char* method, const QVariantList& arguments = {})
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("control"));
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/control"),
                                                           QStringLiteral("org.kestro.test.Login1Control"), QLatin1String(method));
        call.setArguments(arguments);
        return bus.call(call, QDBus::Block, 20000).type() == QDBusMessage::ReplyMessage;
    }

    QString address;

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QProcess m_login1;
    bool m_started = false;
};
