/*
 * Writes log messages to Qt's debug output when logging is on, and finds a user name by trying the
 * environment, then a command, then a fixed word. The name lookup can block its caller while the
 * command runs.
 */
#include "DebugLog.h"

#include "AppGlobals.h"

#include <QDateTime>
#include <QDebug>
#include <QProcess>

void DebugLog(const QString& message)
{
    if (!g_logEnabled)
        return;
    if (g_logTimestamp)
        qDebug() << QStringLiteral("%1:%2").arg(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zz")), message);
    else
        qDebug() << message;
}

QString GetCurrentUserName()
{
    QString name;
    const QStringList environment = QProcess::systemEnvironment();
    for (const QString& entry : environment) {
        if (!entry.startsWith(QLatin1String("USERNAME")))
            continue;
        const QStringList parts = entry.split(QLatin1Char('='), Qt::KeepEmptyParts);
        // The text between the first and second "=" is taken; if several entries match, the last
        // one with a value wins.
        if (parts.size() >= 2)
            name = parts.at(1);
    }
    if (name.isEmpty()) {
        QProcess whoami;
        whoami.start(QStringLiteral("whoami"), QStringList());
        if (!whoami.waitForFinished(30000) && whoami.state() != QProcess::NotRunning) {
            // A hung command must not outlive the wait.
            whoami.kill();
            whoami.waitForFinished(1000);
        }
        const QByteArray output = whoami.readAllStandardOutput();
        if (!output.isNull()) {
            const int nul = output.indexOf('\0');
            // Output is cut at the first NUL byte, and trimming drops the line break that whoami
            // prints after the name.
            name = QString::fromLocal8Bit(nul < 0 ? output : output.left(nul)).trimmed();
        }
    }
    if (name.isEmpty())
        name = QStringLiteral("User");
    return name;
}
