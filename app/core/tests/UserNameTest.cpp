// GetCurrentUserName with the environment and with fake "whoami" commands first on PATH.
#include "DebugLog.h"
#include "QtTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary directory at the head of PATH, so a script named whoami placed
// there hides the system's command. USERNAME is unset too, so that a value from the developer's
// session can't answer first.
class UserName : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bin.isValid());
        m_path = qgetenv("PATH");
        // The old PATH stays behind the new directory because the scripts still need commands such
        // as sleep.
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ":" + m_path);
        qunsetenv("USERNAME");
    }
    void TearDown() override
    {
        qputenv("PATH", m_path);
        qunsetenv("USERNAME");
    }
    // A "whoami" running this shell script.
    void FakeWhoami(const QByteArray& script)
    {
        const QString path = m_bin.path() + QStringLiteral("/whoami");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\n" + script + "\n");
        file.close();
        // Without the execute bit the shell script could not be started as a command.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QTemporaryDir m_bin;
    QByteArray m_path;
};

TEST_F(UserName, EnvironmentFirstThenWhoamiThenUser)
{
    // The script would answer bob, so getting alice proves that the environment wins over the
    // command.
    FakeWhoami("echo whoami-ran >&2; echo bob");
    qputenv("USERNAME", "alice");
    EXPECT_EQ(GetCurrentUserName(), QStringLiteral("alice"));

    struct Case {
        const char* what;
        QByteArray script;
        QString name;
    };
    // C++ and then printf each undo one level of backslashes: the first script prints
    // OFFICE\carol, a carriage return and a line feed, and the expected name has lost the line
    // end.
    const Case cases[] = {
        {"domain and user", "printf 'OFFICE\\\\carol\\r\\n'", QStringLiteral("OFFICE\\carol")},
        {"text after a NUL", "printf ' dave \\000junk'", QStringLiteral("dave")},
        {"prints nothing", "exit 0", QStringLiteral("User")},
        {"fails", "exit 3", QStringLiteral("User")},
    };
    qunsetenv("USERNAME");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeWhoami(c.script);
        EXPECT_EQ(GetCurrentUserName(), c.name);
    }

    QFile::remove(m_bin.path() + QStringLiteral("/whoami"));
    // PATH now holds just the emptied directory, so the system's whoami can't be found either.
    qputenv("PATH", QFile::encodeName(m_bin.path()));
    EXPECT_EQ(GetCurrentUserName(), QStringLiteral("User")) << "no whoami at all";
}

// Slow by nature: the name waits the full 30 s for a command that never ends.
TEST_F(UserName, HangingWhoamiGivesUserAfterThirtySeconds)
{
    FakeWhoami("exec sleep 600");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(GetCurrentUserName(), QStringLiteral("User"));
    // The bound sits a second below 30 s to allow for timer tolerance.
    EXPECT_GE(timer.elapsed(), 29000);
}

} // namespace
