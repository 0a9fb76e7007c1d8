// What main does before the main window exists: the single-instance lock and the UI language.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// Held for main's life: an flock on a file named after the instance key, in $XDG_RUNTIME_DIR
// (else a per-user file in the temporary folder). The kernel drops it when the process ends,
// so a crashed copy never blocks the next start.
class SingleInstanceLock {
public:
    explicit SingleInstanceLock(const QString& key);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // False when another copy holds the lock or the lock file cannot be opened.
    bool acquired() const { return m_fd >= 0; }
    static QString LockFilePath(const QString& key);

private:
    int m_fd = -1;
};

inline constexpr const char kSingleInstanceKey[] = "com.vemro.screen_sender";

struct UiLanguage {
    int index; // g_languageIndex
    QString translation;
};

// Chinese locales: Traditional for the first UI language zh_TW, zh_HK, zh_MO or one written in
// Hant, else Simplified. Other languages: Traditional for Hong Kong, Macau and Taiwan, else English.
// The territory is read from the locale's own name too, since Qt maps pairs it does not know
// (English in Taiwan) to another territory.
UiLanguage ChooseUiLanguage(const QLocale& locale, const QString& localeName, const QStringList& uiLanguages);

// The locale name the environment gives (LC_ALL, LC_MESSAGES, LANG), e.g. "en_TW.UTF-8".
QString EnvironmentLocaleName();
