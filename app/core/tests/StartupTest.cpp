// The program from outside: one copy per user, a crashed copy blocks nothing, the language by
// environment and the test-mode marker file. Runs the test tree's copy of Kestro as a child.
#include "DiscoveryReceiver.h"
#include "QtTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using kestro::test::WaitUntil;

// Runs the built program as a child process and judges it from outside, by the number of windows
// titled "Kestro", its exit status and what it writes to stderr. UserFolders supplies a fresh home
// and a controlled environment, PlacedCopy a private copy of the program with an optional marker
// file, and Start and Stop launch and end the child. The window count is not tied to one child, so
// a test has to end its program before the next one waits for a count of 1.
int MappedKestroWindows()
{
    return kestro::test::MappedWindowsTitled("Kestro");
}

// One user's folders for the child.
struct UserFolders {
    // Removed with this object, so it has to outlive the child that uses it.
    QTemporaryDir home;
    QProcessEnvironment environment(const QString& lang = QStringLiteral("en_US.UTF-8")) const
    {
        QDir(home.path()).mkpath(QStringLiteral("run"));
        // XDG_RUNTIME_DIR is meant to be open to its owner alone, and Qt checks its permissions.
        QFile::setPermissions(home.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LANG"), lang);
        // These variables take precedence over LANG for messages. Without their removal the
        // machine's own settings could decide the language; a test that wants LANGUAGE adds it
        // afterwards.
        env.remove(QStringLiteral("LANGUAGE"));
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_MESSAGES"));
        // Its own libraries, also for a copy of the program placed elsewhere.
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), QFileInfo(QStringLiteral(KESTRO_TEST_COPY)).absolutePath());
        return env;
    }
};

std::unique_ptr<QProcess> Start(const QProcessEnvironment& env, const QString& program = QStringLiteral(KESTRO_TEST_COPY))
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->start(program, QStringList());
    // An EXPECT, because an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(process->waitForStarted(20000));
    return process;
}

// Asks with SIGTERM first and kills only after 20 seconds. The child has ended on return in the
// normal case, so its output is complete.
void Stop(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished(20000);
        }
    }
}

TEST(StartupTest, SecondCopyExitsQuietlyAndAKilledOneBlocksNothing)
{
    UserFolders user;
    const QProcessEnvironment env = user.environment();
    auto first = Start(env);
    ASSERT_TRUE(WaitUntil([] { return MappedKestroWindows() == 1; }, 30000));

    auto second = Start(env);
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(MappedKestroWindows(), 1);
    EXPECT_EQ(first->state(), QProcess::Running);

    first->kill(); // SIGKILL: no clean-up of its own
    ASSERT_TRUE(first->waitForFinished(20000));
    // The X server drops a client's windows when its connection ends. Waiting for 0 makes sure the
    // 1 below is the third copy's window and not a remnant of the first.
    ASSERT_TRUE(WaitUntil([] { return MappedKestroWindows() == 0; }, 20000));

    auto third = Start(env);
    EXPECT_TRUE(WaitUntil([] { return MappedKestroWindows() == 1; }, 30000));
    EXPECT_EQ(third->state(), QProcess::Running);
    Stop(*third);
}

TEST(StartupTest, ClosingWhileTheSearchDeliversEndsTheProgram)
{
    // An emulated receiver the program's search keeps finding.
    kestro::emu::DiscoveryReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    receiver.answer("Room 4", "2.1.0");
    UserFolders user;
    auto program = Start(user.environment());
    ASSERT_TRUE(WaitUntil([] { return MappedKestroWindows() == 1; }, 30000));
    // Three datagrams show the search is repeating, so the close request falls into a running
    // search and not before it.
    ASSERT_TRUE(WaitUntil([&] { return receiver.datagrams().size() >= 3; }, 30000)) << "the search runs";
    EXPECT_EQ(kestro::test::CloseWindowsTitled("Kestro"), 1);
    ASSERT_TRUE(program->waitForFinished(30000)) << "the program hangs on its way out";
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
}

// A copy of the program in a folder of its own, with the marker file beside it.
struct PlacedCopy {
    QTemporaryDir dir;
    QString program;
    // A null marker means no file at all, which is different from an empty one. QFile::copy
    // carries the permissions over, so the copy can be executed.
    explicit PlacedCopy(const QByteArray* marker)
    {
        program = dir.path() + QStringLiteral("/Kestro");
        EXPECT_TRUE(QFile::copy(QStringLiteral(KESTRO_TEST_COPY), program));
        if (marker) {
            QFile file(dir.path() + QStringLiteral("/VemroTest.txt"));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*marker);
        }
    }
};

// Runs the placed copy until its window shows, then ends it; its debug output.
QString RunUntilShown(const PlacedCopy& copy, const QProcessEnvironment& env)
{
    auto process = Start(env, copy.program);
    EXPECT_TRUE(WaitUntil([] { return MappedKestroWindows() == 1; }, 30000));
    Stop(*process);
    // The callers loop over their cases; the next one must not count this window as its own.
    EXPECT_TRUE(WaitUntil([] { return MappedKestroWindows() == 0; }, 20000));
    return QString::fromUtf8(process->readAllStandardError());
}

TEST(StartupTest, TestModeMarkerMustHoldExactlyTheCode)
{
    const QByteArray code(KESTRO_TEST_MODE_CODE);
    struct Case {
        const char* what;
        QByteArray marker;
        bool on;
    };
    // Only the bare code switches test mode on: one extra line feed at the end or a byte-order
    // mark in front is enough to leave it off.
    const Case cases[] = {
        {"exact", code, true},
        {"line end", code + "\n", false},
        {"byte-order mark", "\xEF\xBB\xBF" + code, false},
        {"other code", "AB123", false},
    };
    // Matches a line such as "12:34:56.789:[Language] 0 :/resources/tr_en.qm" with its quotes. The
    // environment is en_US, hence index 0; without test mode this timed line must be absent.
    const QRegularExpression timed(QStringLiteral("\"\\d\\d:\\d\\d:\\d\\d\\.\\d+:\\[Language\\] 0 :/resources/tr_en.qm\""));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UserFolders user;
        PlacedCopy copy(&c.marker);
        const QString output = RunUntilShown(copy, user.environment());
        EXPECT_EQ(timed.match(output).hasMatch(), c.on) << output.toStdString();
        // Engine lines of the start-up come before test mode is asked, so they never show.
        EXPECT_FALSE(output.contains(QStringLiteral("Init ShareScreen"))) << output.toStdString();
    }
}

// In the second case LANGUAGE puts zh_TW first in the UI list, so the choice is 2 while the locale
// still logs as Chinese. In the third the territory TW alone leads to 2 for an English locale.
TEST(StartupTest, LanguageByEnvironment)
{
    struct Case {
        const char* lang;
        const char* language; // LANGUAGE, the UI language list
        const char* logged;
        const char* chosen;
    };
    const Case cases[] = {
        {"zh_CN.UTF-8", nullptr, "Chinese", "1 :/resources/tr_zh.qm"},
        {"zh_CN.UTF-8", "zh_TW", "Chinese", "2 :/resources/tr_twn.qm"},
        {"en_TW.UTF-8", nullptr, "English", "2 :/resources/tr_twn.qm"},
        {"en_US.UTF-8", nullptr, "English", "0 :/resources/tr_en.qm"},
    };
    const QByteArray code(KESTRO_TEST_MODE_CODE);
    // The exact code turns the log on, which the checks below depend on. One copy serves all
    // cases; only the user's folders are new each time.
    PlacedCopy copy(&code);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        UserFolders user;
        QProcessEnvironment env = user.environment(QLatin1String(c.lang));
        if (c.language)
            env.insert(QStringLiteral("LANGUAGE"), QLatin1String(c.language));
        const QString output = RunUntilShown(copy, env);
        EXPECT_TRUE(output.contains(QStringLiteral("Language Locale :  %1").arg(QLatin1String(c.logged)))) << output.toStdString();
        // The colon in front belongs to the time stamp and the quote closes the logged line, so
        // the text between must be the whole message.
        EXPECT_TRUE(output.contains(QStringLiteral(":[Language] %1\"").arg(QLatin1String(c.chosen)))) << output.toStdString();
    }
}

} // namespace
