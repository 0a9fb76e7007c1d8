// The program from outside: one copy per user, a crashed copy blocks nothing, the language by
// environment and the test-mode marker file. Runs the test tree's copy of Kestro as a child.
#include "DiscoveryReceiver.h"
#include "ProgramHarness.h"
#include "QtTestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using kestro::test::ProgramRun;
using kestro::test::WaitUntil;

int MappedKestroWindows()
{
    return kestro::test::ViewableWindows(QStringLiteral("Kestro"));
}

TEST(StartupTest, SecondCopyExitsQuietlyAndAKilledOneBlocksNothing)
{
    ProgramRun first;
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(WaitUntil([] { return MappedKestroWindows() == 1; }, 30000));

    ProgramRun second;
    second.environment() = first.environment(); // the same user
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(second.WaitForExit());
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 0);
    EXPECT_EQ(MappedKestroWindows(), 1);
    EXPECT_TRUE(first.running());

    first.process().kill(); // SIGKILL: no clean-up of its own
    ASSERT_TRUE(first.WaitForExit(20000));
    ASSERT_TRUE(WaitUntil([] { return MappedKestroWindows() == 0; }, 20000));

    ProgramRun third;
    third.environment() = first.environment();
    ASSERT_TRUE(third.Start());
    EXPECT_TRUE(WaitUntil([] { return MappedKestroWindows() == 1; }, 30000));
    EXPECT_TRUE(third.running());
}

TEST(StartupTest, ClosingWhileTheSearchDeliversEndsTheProgram)
{
    // An emulated receiver the program's search keeps finding.
    kestro::emu::DiscoveryReceiver receiver;
    ASSERT_TRUE(receiver.ok());
    receiver.answer("Room 4", "2.1.0");
    ProgramRun program;
    ASSERT_TRUE(program.Start());
    const kestro::test::ScreenWindow window = kestro::test::WaitForWindow(QStringLiteral("Kestro"));
    ASSERT_NE(window.id, 0u);
    ASSERT_TRUE(WaitUntil([&] { return receiver.datagrams().size() >= 3; }, 30000)) << "the search runs";
    EXPECT_TRUE(kestro::test::AskWindowToClose(window.id));
    ASSERT_TRUE(program.WaitForExit()) << "the program hangs on its way out";
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0);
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

// Runs the program until its window shows, then ends it; its debug output.
QString RunUntilShown(ProgramRun& program)
{
    EXPECT_TRUE(program.Start());
    EXPECT_TRUE(WaitUntil([] { return MappedKestroWindows() == 1; }, 30000));
    const QString output = program.Stop();
    EXPECT_TRUE(WaitUntil([] { return MappedKestroWindows() == 0; }, 20000));
    return output;
}

TEST(StartupTest, TestModeMarkerMustHoldExactlyTheCode)
{
    const QByteArray code(KESTRO_TEST_MODE_CODE);
    struct Case {
        const char* what;
        QByteArray marker;
        bool on;
    };
    const Case cases[] = {
        {"exact", code, true},
        {"line end", code + "\n", false},
        {"byte-order mark", "\xEF\xBB\xBF" + code, false},
        {"other code", "AB123", false},
    };
    const QRegularExpression timed(QStringLiteral("\"\\d\\d:\\d\\d:\\d\\d\\.\\d+:\\[Language\\] 0 :/resources/tr_en.qm\""));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlacedCopy copy(&c.marker);
        ProgramRun program(QStringLiteral("en_US.UTF-8"), copy.program);
        const QString output = RunUntilShown(program);
        EXPECT_EQ(timed.match(output).hasMatch(), c.on) << output.toStdString();
        // Engine lines of the start-up come before test mode is asked, so they never show.
        EXPECT_FALSE(output.contains(QStringLiteral("Init ShareScreen"))) << output.toStdString();
    }
}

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
    PlacedCopy copy(&code);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        ProgramRun program(QLatin1String(c.lang), copy.program);
        if (c.language)
            program.environment().insert(QStringLiteral("LANGUAGE"), QLatin1String(c.language));
        const QString output = RunUntilShown(program);
        EXPECT_TRUE(output.contains(QStringLiteral("Language Locale :  %1").arg(QLatin1String(c.logged)))) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral(":[Language] %1\"").arg(QLatin1String(c.chosen)))) << output.toStdString();
    }
}

} // namespace
