// The shipped programs carry no sanitizer hooks of their own (the test copy links
// SanitizerSuppressions.cpp): started by a test of a sanitizer build, the same findings in system
// libraries are left out for them through the environment.
#pragma once

#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace kestro::test {

inline void AddOption(QProcessEnvironment& env, const QString& variable, const QString& option)
{
    const QString before = env.value(variable);
    env.insert(variable, before.isEmpty() ? option : before + QLatin1Char(':') + option);
}

inline void LeaveOutSystemLibraryFindings(QProcessEnvironment& env, const QString& folder)
{
#if defined(__SANITIZE_ADDRESS__)
    const auto suppress = [&](const char* variable, const QString& name, const char* text) {
        QFile file(folder + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
        AddOption(env, QLatin1String(variable), QStringLiteral("suppressions=") + file.fileName());
    };
    suppress("ASAN_OPTIONS", QStringLiteral("asan.supp"), "interceptor_via_lib:libxkbcommon-x11.so.0\n");
    suppress("LSAN_OPTIONS", QStringLiteral("lsan.supp"), "leak:libSDL2-2.0.so\nleak:libdbus-1.so\n");
#elif defined(__SANITIZE_THREAD__)
    AddOption(env, QStringLiteral("TSAN_OPTIONS"), QStringLiteral("ignore_noninstrumented_modules=1"));
#else
    (void)env;
    (void)folder;
#endif
}

} // namespace kestro::test
