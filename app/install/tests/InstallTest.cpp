// Kestro installed as a desktop program into a temporary DESTDIR: the desktop entry and the
// AppStream metainfo pass their validators, the icon is there in every hicolor size, and the
// installed program starts, maps its window and runs on the libraries of the install tree.
#include "ProgramHarness.h"
#include "QtTestSupport.h"
#include "ShippedProgramSanitizers.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace kestro::test;

// The install prefix as the installed program would see it. With DESTDIR set to /tmp/x the files
// land under /tmp/x/opt/kestro, while paths written into them must still begin with /opt/kestro.
const QString kPrefix = QStringLiteral("/opt/kestro");
const QString kAppId = QStringLiteral("net.kestro_cast.Kestro");

// The result of one tool run. An exitCode of -1 also covers a tool that crashed, never started or
// ran out of time, so comparing with 0 catches those cases too.
struct Ran {
    int exitCode = -1;
    QString output;
};

Ran RunTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // This is false on a timeout and also when the program cannot be started, for example a
    // validator that is not installed. A process still running is then killed by QProcess's
    // destructor.
    if (!process.waitForFinished(120000))
        return { -1, QStringLiteral("%1 did not finish").arg(program) };
    // The exit code means something only after a normal exit, so a crash is turned into -1.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAll()) };
}

// The files mapped into the process whose names end in ".so" or hold ".so.".
QStringList MappedLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QStringList found;
    // For a process that has already ended the list is empty, which makes the caller's checks for
    // expected libraries fail instead of passing unnoticed.
    if (!maps.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        // The address, permission, offset, device and inode columns hold no slash, so the first
        // one starts the path. Anonymous mappings and entries such as [heap] have none and are
        // skipped.
        const int slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString path = QString::fromUtf8(line.mid(slash));
        // A library is usually mapped in several segments, each on its own line, so a path already
        // found is not added again.
        if ((path.endsWith(QLatin1String(".so")) || path.contains(QLatin1String(".so."))) && !found.contains(path))
            found.append(path);
    }
    return found;
}

TEST(InstallTest, IntoADestdirValidatedAndStartedOnItsOwnLibraries)
{
    // Declared before the ProgramRun below and so destroyed after it: the folder outlives the
    // program started from it.
    QTemporaryDir destination;
    ASSERT_TRUE(destination.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set only in the copy of the environment handed to the install step; the validators run with
    // the unchanged one.
    env.insert(QStringLiteral("DESTDIR"), destination.path());
    const Ran install = RunTool(QStringLiteral(KESTRO_CMAKE), { QStringLiteral("--install"), QStringLiteral(KESTRO_BUILD_DIR),
                                                               QStringLiteral("--prefix"), kPrefix }, env);
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
    const QString root = destination.path() + kPrefix;

    const QString desktop = root + QStringLiteral("/share/applications/") + kAppId + QStringLiteral(".desktop");
    const Ran entry = RunTool(QStringLiteral("desktop-file-validate"), { desktop });
    EXPECT_EQ(entry.exitCode, 0) << entry.output.toStdString();
    QFile desktopFile(desktop);
    ASSERT_TRUE(desktopFile.open(QIODevice::ReadOnly));
    const QString entryText = QString::fromUtf8(desktopFile.readAll());
    // The newlines on both sides make the whole line match, so an Exec path that includes the
    // temporary folder, or one with arguments after it, fails.
    EXPECT_TRUE(entryText.contains(QStringLiteral("\nExec=") + kPrefix + QStringLiteral("/bin/Kestro\n"))) << entryText.toStdString();
    EXPECT_TRUE(entryText.contains(QStringLiteral("\nIcon=") + kAppId + QStringLiteral("\n")));

    // Without network access the result depends on the file alone, not on whether the addresses in
    // it can be reached.
    const Ran metainfo = RunTool(QStringLiteral("appstreamcli"), { QStringLiteral("validate"), QStringLiteral("--no-net"),
        root + QStringLiteral("/share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml") });
    EXPECT_EQ(metainfo.exitCode, 0) << metainfo.output.toStdString();

    for (int size : { 16, 22, 24, 32, 48, 64, 128 }) {
        // Both %2 marks take the same number, so 48 gives 48x48. A missing or unreadable file
        // gives a null image of size 0 x 0, which fails the size check.
        const QImage icon(QStringLiteral("%1/share/icons/hicolor/%2x%2/apps/%3.png").arg(root).arg(size).arg(kAppId));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
        EXPECT_TRUE(icon.hasAlphaChannel()) << size;
    }

    // Started as a desktop starts it: no library path of its own.
    ProgramRun run(QStringLiteral("en_US.UTF-8"), root + QStringLiteral("/bin/Kestro"));
    // An inherited path could supply a library that the installed program fails to find by itself.
    run.environment().remove(QStringLiteral("LD_LIBRARY_PATH"));
    LeaveOutSystemLibraryFindings(run.environment(), run.home());
    ASSERT_TRUE(run.Start());
    // The window has to be up before the mappings are read: by then the process has loaded what it
    // needs to start, and it is still alive.
    ASSERT_NE(WaitForWindow(QStringLiteral("Kestro"), 60000).id, 0u) << run.output().toStdString();
    const QStringList libraries = MappedLibraries(run.process().processId());
    for (const char* own : { "libRivecast.so", "libKestroClient-sdk.so", "libIntelEncodeDLL.so" }) {
        const QString expected = root + QStringLiteral("/lib/") + QLatin1String(own);
        EXPECT_TRUE(libraries.contains(expected)) << own << " not mapped from " << expected.toStdString();
    }
    // The closing slash limits the match to this folder: with /src/build/, a library in
    // /src/build-other is not counted.
    const QString buildTree = QDir(QStringLiteral(KESTRO_BUILD_DIR)).absolutePath() + QLatin1Char('/');
    for (const QString& library : libraries)
        EXPECT_FALSE(library.startsWith(buildTree)) << library.toStdString();
    run.Stop();
}

} // namespace
