/*
 * Settles two things at start: whether this copy of the program may run, and which translation its
 * UI uses. The lock object opens a per-user file and tries to lock it without waiting; the caller
 * reads acquired and must keep the object alive for as long as the lock should hold.
 * ChooseUiLanguage decides from its arguments alone.
 */
#include "StartUp.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SingleInstanceLock::SingleInstanceLock(const QString& key)
{
    const QByteArray path = QFile::encodeName(LockFilePath(key));
    // O_CLOEXEC keeps a program started from this one from inheriting the descriptor, which would
    // hold the lock after this process ends.
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return;
    int result;
    // LOCK_NB makes a lock held elsewhere fail at once; only an interrupted call is tried again.
    do {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(m_fd);
        // Makes acquired return false and keeps the destructor from closing the descriptor twice.
        m_fd = -1;
    }
}

SingleInstanceLock::~SingleInstanceLock()
{
    // Closing drops the lock. The file stays, since removing it could let two copies lock
    // different files under one name.
    if (m_fd >= 0)
        ::close(m_fd);
}

QString SingleInstanceLock::LockFilePath(const QString& key)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QLatin1Char('/') + key + QLatin1String(".lock");
    // Users share the temporary folder, so the user id keeps their lock files apart.
    return QDir::tempPath() + QLatin1Char('/') + key + QLatin1Char('-') + QString::number(::getuid()) +
           QLatin1String(".lock");
}

QString EnvironmentLocaleName()
{
    // The first non-empty value wins, so LC_ALL overrides the other two.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

namespace {

// "en_TW.UTF-8" is cut to "en_TW", and two characters from index 3 give "TW". A name of this shape
// decides alone; for others, such as "C", the locale's country does.
bool TraditionalTerritory(const QLocale& locale, const QString& localeName)
{
    // "ll_TT", "ll-TT", "ll_TT.UTF-8", "ll_TT@modifier"
    const QString territory = localeName.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0).mid(3, 2);
    if (localeName.size() >= 5 && (localeName.at(2) == QLatin1Char('_') || localeName.at(2) == QLatin1Char('-')))
        return territory == QLatin1String("TW") || territory == QLatin1String("HK") || territory == QLatin1String("MO");
    return locale.country() == QLocale::HongKong || locale.country() == QLocale::Macau || locale.country() == QLocale::Taiwan;
}

} // namespace

UiLanguage ChooseUiLanguage(const QLocale& locale, const QString& localeName, const QStringList& uiLanguages)
{
    if (locale.language() == QLocale::Chinese) {
        // Only the first UI language counts: "zh-Hant-HK" gives index 2 and "zh-CN" gives 1,
        // whatever follows in the list.
        const QString first = uiLanguages.isEmpty() ? QString() : uiLanguages.first();
        const QLocale ui(first);
        const bool traditional = first.contains(QLatin1String("Hant"), Qt::CaseInsensitive) ||
                                 (ui.language() == QLocale::Chinese && ui.script() == QLocale::TraditionalChineseScript) ||
                                 ui.country() == QLocale::Taiwan || ui.country() == QLocale::HongKong ||
                                 ui.country() == QLocale::Macau;
        if (traditional)
            return {2, QStringLiteral(":/resources/tr_twn.qm")};
        return {1, QStringLiteral(":/resources/tr_zh.qm")};
    }
    if (TraditionalTerritory(locale, localeName))
        return {2, QStringLiteral(":/resources/tr_twn.qm")};
    return {0, QStringLiteral(":/resources/tr_en.qm")};
}
