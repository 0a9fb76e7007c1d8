// tools/run.sh as a person runs it, on the test's screen: Kestro finds the test receiver that the
// script starts beside it and connects, a share shows the sender's screen in the receiver's
// window, and SIGINT to the script ends every process it started.
#include "ProgramHarness.h"
#include "QtTestSupport.h"
#include "ShippedProgramSanitizers.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/file.h>
#include <unistd.h>

// Xlib last: its macros clash with Qt's and GoogleTest's names.
#include "TestWindows.h"
#include "x11/Windows.h"

namespace {

using namespace kestro::test;
namespace xp = kestro::platform;

constexpr uint32_t kPainted = 0xd02090;
const QColor kPaintedColour(0xd0, 0x20, 0x90);
const QColor kConnectButton(0x8a, 0xba, 0xff);
const QColor kShareButton(0x16, 0x77, 0xff);
const QString kReceiverName = QStringLiteral("Kestro test receiver");

// The receiver's window: its title is its name, then what it is doing.
ScreenWindow ReceiverWindow()
{
    for (const xp::ShareableWindow& window : xp::ListShareableWindows()) {
        if (!QString::fromStdU16String(window.title).startsWith(kReceiverName))
            continue;
        const ScreenWindow now = WindowNow(window.window);
        if (now.viewable)
            return now;
    }
    return {};
}

QString ReceiverTitle()
{
    return ReceiverWindow().title;
}

// The process's start time, from /proc (field 22): a pid used again is another process.
QString StartTime(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromLatin1(stat.readAll());
    const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    // After the name: state is field 3, start time field 22; a zombie has ended.
    if (fields.size() < 20 || fields[0] == QLatin1String("Z"))
        return {};
    return fields[19];
}

// The kernel's short name of the process (15 characters at most).
QString Name(int pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLatin1(comm.readAll()).trimmed() : QString();
}

int ParentOf(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QString text = QString::fromLatin1(stat.readAll());
    return text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).section(QLatin1Char(' '), 1, 1).toInt();
}

// Every process below root now, with its start time.
std::map<int, QString> Descendants(int root)
{
    std::map<int, std::vector<int>> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (number)
            children[ParentOf(pid)].push_back(pid);
    }
    std::map<int, QString> found;
    std::vector<int> next { root };
    while (!next.empty()) {
        const int pid = next.back();
        next.pop_back();
        for (int child : children[pid]) {
            found[child] = StartTime(child);
            next.push_back(child);
        }
    }
    return found;
}

bool AllEnded(const std::map<int, QString>& processes)
{
    for (const auto& [pid, started] : processes)
        if (!started.isEmpty() && StartTime(pid) == started)
            return false;
    return true;
}

// The widest area of the colour inside the window, in root coordinates.
QRect WidestArea(const ScreenWindow& window, const QColor& colour, int minPixels)
{
    QRect widest;
    for (const QRect& area : FindColourAreas(GrabScreen(window.geometry), colour, minPixels))
        if (area.width() > widest.width())
            widest = area;
    return widest.isNull() ? widest : widest.translated(window.geometry.topLeft());
}

TEST(RunScriptTest, TheReceiverIsFoundSharedToAndEverythingEndsOnInterrupt)
{
    // A known colour on the sender's screen, clear of both programs' windows.
    TestWindows painter;
    ASSERT_TRUE(painter.Ok());
    painter.Create(2600, 300, 800, 500, kPainted, "Painted");

    // The sandbox starts tests with SIGINT ignored, and an ignored signal stays ignored in every
    // child: the script must see it as a terminal's Ctrl+C delivers it.
    std::signal(SIGINT, SIG_DFL);
    ProgramRun run(QStringLiteral("en_US.UTF-8"), QStringLiteral("/bin/bash"));
    run.environment().insert(QStringLiteral("KESTRO_BUILD_DIR"), QStringLiteral(KESTRO_BUILD_DIR));
    // As on a person's desktop: the script makes its own sandbox, on the display it was given.
    run.environment().remove(QStringLiteral("KESTRO_SANDBOX"));
    LeaveOutSystemLibraryFindings(run.environment(), run.home());
    ASSERT_TRUE(run.Start({ QStringLiteral(KESTRO_RUN_SCRIPT) }));
    ASSERT_TRUE(run.WaitForOutput(QStringLiteral("Ctrl+C stops everything"), 60000)) << run.output().toStdString();
    EXPECT_FALSE(run.output().contains(QStringLiteral("Language Locale"))) << "debug lines stay in the log";

    const ScreenWindow kestro = WaitForWindow(QStringLiteral("Kestro"), 60000);
    ASSERT_NE(kestro.id, 0u);
    ASSERT_TRUE(WaitUntil([] { return ReceiverWindow().id != 0; }, 30000)) << "the receiver shows its window";

    // Kestro connects by itself to the one receiver it lists; a later listing waits for a click.
    const bool connected = WaitUntil([&] {
        if (ReceiverTitle().contains(QStringLiteral("connected")))
            return true;
        const QRect connect = WidestArea(WindowNow(kestro.id), kConnectButton, 400);
        if (!connect.isNull())
            Click(connect.center());
        return false;
    }, 30000);
    SaveScreenshot(QStringLiteral("RunScriptTest-connected"), GrabScreen());
    ASSERT_TRUE(connected) << ReceiverTitle().toStdString();
    const std::map<int, QString> started = Descendants(static_cast<int>(run.process().processId()));
    QStringList names;
    for (const auto& [pid, time] : started)
        names.append(Name(pid));
    EXPECT_TRUE(names.contains(QStringLiteral("Kestro"))) << names.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("kestro-test-rec"))) << names.join(QLatin1Char(' ')).toStdString();

    // The share button; Kestro holds back a second start within 3 s of the first.
    const bool sharing = WaitUntil([&] {
        if (ReceiverTitle().contains(QStringLiteral("frames/s")))
            return true;
        const QRect share = WidestArea(WindowNow(kestro.id), kShareButton, 2000);
        if (!share.isNull() && share.width() > 200)
            Click(share.center());
        return WaitUntil([] { return ReceiverTitle().contains(QStringLiteral("frames/s")); }, 4000);
    }, 60000);
    ASSERT_TRUE(sharing) << ReceiverTitle().toStdString();

    // The painted window, scaled into the receiver's window, read back from the screen.
    // The largest area of the colour: the receiver's window shows itself too, smaller and smaller.
    QRect seen;
    QRect receiverArea;
    const bool shown = WaitUntil([&] {
        receiverArea = ReceiverWindow().geometry;
        seen = QRect();
        if (!receiverArea.isEmpty())
            for (const QRect& area : FindColourAreas(GrabScreen(receiverArea), kPaintedColour, 2000, 40))
                if (area.width() * area.height() > seen.width() * seen.height())
                    seen = area;
        return !seen.isNull();
    }, 30000);
    SaveScreenshot(QStringLiteral("RunScriptTest-shared"), GrabScreen());
    ASSERT_TRUE(shown) << "the painted colour in the receiver's window";
    // The whole 3840 x 1080 screen in the window, the picture's own shape kept: 800 x 500 of it
    // comes out a quarter as wide, and as tall as the sent picture's height makes it.
    const double across = receiverArea.width() / 3840.0;
    EXPECT_NEAR(seen.width(), 800 * across, 12) << receiverArea.width();
    EXPECT_GE(seen.height(), 500 * across - 12);
    EXPECT_LE(seen.height(), 500 * receiverArea.height() / 1080.0 + 12);
    EXPECT_NEAR(seen.center().x(), 3000 * across, 12) << "the painted window's place";

    ASSERT_EQ(::kill(static_cast<pid_t>(run.process().processId()), SIGINT), 0);
    EXPECT_TRUE(run.WaitForExit(30000)) << "the script ends on SIGINT";
    EXPECT_TRUE(WaitUntil([&] { return AllEnded(started); }, 30000)) << "every process it started ends";
    EXPECT_TRUE(WaitUntil([] { return ReceiverWindow().id == 0 && ViewableWindows(QStringLiteral("Kestro")) == 0; }, 30000));
}

TEST(RunScriptTest, TheReceiversOptionsReachItAndInterruptEndsBoth)
{
    std::signal(SIGINT, SIG_DFL);
    ProgramRun run(QStringLiteral("en_US.UTF-8"), QStringLiteral("/bin/bash"));
    run.environment().insert(QStringLiteral("KESTRO_BUILD_DIR"), QStringLiteral(KESTRO_BUILD_DIR));
    run.environment().remove(QStringLiteral("KESTRO_SANDBOX"));
    LeaveOutSystemLibraryFindings(run.environment(), run.home());
    ASSERT_TRUE(run.Start({ QStringLiteral(KESTRO_RUN_SCRIPT), QStringLiteral("--verbose"), QStringLiteral("--mirror-back"),
                            QStringLiteral("--password"), QStringLiteral("1234") }));
    ASSERT_TRUE(run.WaitForOutput(QStringLiteral("password required, mirror-back"), 60000)) << run.output().toStdString();
    // Kestro finds the receiver, connects and is asked for its password.
    ASSERT_NE(WaitForWindow(QStringLiteral("Receiver need password to connect"), 60000).id, 0u) << run.output().toStdString();
    const std::map<int, QString> started = Descendants(static_cast<int>(run.process().processId()));
    ASSERT_EQ(::kill(static_cast<pid_t>(run.process().processId()), SIGINT), 0);
    EXPECT_TRUE(run.WaitForExit(30000)) << "the script ends on SIGINT";
    EXPECT_TRUE(WaitUntil([&] { return AllEnded(started); }, 30000)) << "every process it started ends";
}

TEST(RunScriptTest, HelpAndASecondStartStartNothing)
{
    ProgramRun help(QStringLiteral("en_US.UTF-8"), QStringLiteral("/bin/bash"));
    help.environment().insert(QStringLiteral("KESTRO_BUILD_DIR"), QStringLiteral(KESTRO_BUILD_DIR));
    ASSERT_TRUE(help.Start({ QStringLiteral(KESTRO_RUN_SCRIPT), QStringLiteral("--help") }));
    ASSERT_TRUE(help.WaitForExit(30000));
    EXPECT_EQ(help.process().exitCode(), 0);
    EXPECT_TRUE(help.output().contains(QStringLiteral("--no-receiver"))) << help.output().toStdString();
    EXPECT_FALSE(help.output().contains(QStringLiteral("Started"))) << help.output().toStdString();

    // Kestro running for this user holds its lock: the script says so and starts nothing.
    ProgramRun run(QStringLiteral("en_US.UTF-8"), QStringLiteral("/bin/bash"));
    ASSERT_TRUE(QDir().mkpath(run.home() + QStringLiteral("/run")));
    const QByteArray lockPath = QFile::encodeName(run.home() + QStringLiteral("/run/com.vemro.screen_sender.lock"));
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    run.environment().insert(QStringLiteral("KESTRO_BUILD_DIR"), QStringLiteral(KESTRO_BUILD_DIR));
    run.environment().remove(QStringLiteral("KESTRO_SANDBOX"));
    LeaveOutSystemLibraryFindings(run.environment(), run.home());
    ASSERT_TRUE(run.Start({ QStringLiteral(KESTRO_RUN_SCRIPT) }));
    ASSERT_TRUE(run.WaitForExit(60000)) << run.output().toStdString();
    EXPECT_EQ(run.process().exitCode(), 1);
    EXPECT_TRUE(run.output().contains(QStringLiteral("Kestro is already running"))) << run.output().toStdString();
    EXPECT_FALSE(run.output().contains(QStringLiteral("Started Kestro"))) << run.output().toStdString();
    EXPECT_EQ(ReceiverWindow().id, 0u) << "no receiver started";
    ::close(lock);
}

} // namespace
