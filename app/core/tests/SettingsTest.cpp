// The settings files byte for byte, the debug log and the language choice.
#include "AppGlobals.h"
#include "AutoConnectDeviceUtils.h"
#include "DebugLog.h"
#include "ProgramStatusRecord.h"
#include "QtTestSupport.h"
#include "StartUp.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using kestro::test::LogCapture;

// Checks the files ProgramStatusRecord keeps byte for byte, then the debug log, the choice of UI
// language and the single-instance lock. The record reads into and writes from global settings and
// the shared AutoConnectDeviceUtils instance, so a case sets those to a known start, puts a file
// in place, calls one read and compares the globals, or goes the other way round for a write. The
// fixture gives each case a fresh data folder for this. ReadBytes answers "<missing>" for a file
// it cannot open, which keeps an absent file apart from an empty one.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the parent folders too, so a nested path such as updates/Kestro-2.3/bin/app needs no
// preparation. The assertion leaves only this helper: the test is marked as failed but runs on.
// The bytes are on disk when the function returns, because the QFile closes there.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Each case: an empty XDG data home of its own, the built-in values, no log.
class SettingsFiles : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        // Has to come before the record is built at the end, so that its files land in this case's
        // folder and not in one shared by the run.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
        // The globals outlive a test, so whatever the previous case left in them is overwritten
        // here.
        g_showUpdateTips = g_showCloseTips = g_exitOnClose = true;
        g_mixedPinCodeMode = false;
        g_remoteServiceHost = g_defaultRemoteServiceHost;
        g_remoteServicePort = kDefaultRemoteServicePort;
        g_updatePackagePath.clear();
        g_updateUnzipDir.clear();
        g_logEnabled = g_logTimestamp = false;
        AutoConnectDeviceUtils::instance()->setEnabled(false);
        AutoConnectDeviceUtils::instance()->setDeviceIp(QString());
        m_record = std::make_unique<ProgramStatusRecord>();
    }
    // A failed assertion leaves a test body early, so the log is switched off here as well and
    // cannot stay on for the next case.
    void TearDown() override { g_logEnabled = false; }

    QString folder() const { return m_data.path() + QStringLiteral("/Kestro"); }
    QString file(const char* name) const { return folder() + QLatin1Char('/') + QLatin1String(name); }
    QString updates() const { return folder() + QStringLiteral("/updates"); }

    QTemporaryDir m_data;
    std::unique_ptr<ProgramStatusRecord> m_record;
};

// With no files present, each read must leave the values from SetUp as they are, and the clean-up
// must cope with a missing record.
TEST_F(SettingsFiles, FirstStartCreatesTheFolderAndReadsChangeNothing)
{
    EXPECT_TRUE(QDir(folder()).exists());
    m_record->ReadStatusFlags();
    m_record->ReadIgnoredVersion();
    m_record->ReadServerInfo();
    m_record->ReadAutoConnectInfo();
    m_record->CleanLeftoverInstall();
    EXPECT_TRUE(g_showUpdateTips && g_showCloseTips && g_exitOnClose && !g_mixedPinCodeMode);
    EXPECT_EQ(g_remoteServiceHost, g_defaultRemoteServiceHost);
    // SetUp stored kDefaultRemoteServicePort, so the literal also pins that constant to 10022.
    EXPECT_EQ(g_remoteServicePort, 10022);
    EXPECT_FALSE(AutoConnectDeviceUtils::instance()->isEnabled());
    EXPECT_TRUE(AutoConnectDeviceUtils::instance()->deviceIp().isEmpty());
    EXPECT_TRUE(m_record->ignoredVersion().isEmpty());
    // A read never creates a missing file.
    EXPECT_TRUE(QDir(folder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// The position of a character gives its meaning: update tips, close tips, exit on close, mixed PIN
// mode. "0001" therefore turns the first three off and the fourth on.
TEST_F(SettingsFiles, StatusFlags)
{
    struct Case {
        QByteArray file;
        bool update, close, exit, mixed;
    };
    const Case cases[] = {
        {"101", true, false, true, false},   // three characters: the mixed mode stays
        {"10", true, true, true, false},     // too short: nothing changes
        {"0001", false, false, false, true},
        {"1x1y", true, false, true, false},  // only "1" is true
        {"1110\r\nmore", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.constData());
        // The start is 1, 1, 1, 0 for each case, which makes an ignored file visible: had "10"
        // been applied, the close tips would be off.
        g_showUpdateTips = g_showCloseTips = g_exitOnClose = true;
        g_mixedPinCodeMode = false;
        WriteBytes(file("Kestro.txt"), c.file);
        m_record->ReadStatusFlags();
        EXPECT_EQ(g_showUpdateTips, c.update);
        EXPECT_EQ(g_showCloseTips, c.close);
        EXPECT_EQ(g_exitOnClose, c.exit);
        EXPECT_EQ(g_mixedPinCodeMode, c.mixed);
    }

    // Without an old file the write yields exactly four bytes and no line end.
    QFile::remove(file("Kestro.txt"));
    g_showUpdateTips = g_showCloseTips = g_exitOnClose = true;
    g_mixedPinCodeMode = false;
    m_record->WriteStatusFlags();
    EXPECT_EQ(ReadBytes(file("Kestro.txt")), QByteArray("1110"));

    // Only the first four bytes are overwritten.
    WriteBytes(file("Kestro.txt"), "11111111");
    // The flags are now 1, 0, 1, 0. Written over eight ones they give "1010" followed by the old
    // "1111".
    g_showCloseTips = false;
    g_mixedPinCodeMode = false;
    m_record->WriteStatusFlags();
    EXPECT_EQ(ReadBytes(file("Kestro.txt")), QByteArray("10101111"));
}

// The file holds the host, a backtick and the port. Fields after the second backtick are ignored,
// as "a.example`4321`extra" shows.
TEST_F(SettingsFiles, ServerInfo)
{
    struct Case {
        QByteArray file;
        QString host;
        int port;
    };
    const Case cases[] = {
        {"`1234", QString(""), 1234},                       // empty host taken
        {"pins.example`abc", QStringLiteral("pins.example"), 10022}, // port does not parse
        {"pins.example", g_defaultRemoteServiceHost, 10022},  // no separator: nothing
        {"a.example`4321`extra", QStringLiteral("a.example"), 4321},
        {"b.example`99\0`1", QStringLiteral("b.example"), 99}, // up to the NUL
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.constData());
        // Starting from the defaults, 10022 in the table means the file gave no usable port. The
        // host is taken on its own: "pins.example`abc" changes the host although its port does not
        // parse.
        g_remoteServiceHost = g_defaultRemoteServiceHost;
        g_remoteServicePort = kDefaultRemoteServicePort;
        WriteBytes(file("Kestroserver.txt"), c.file);
        m_record->ReadServerInfo();
        EXPECT_EQ(g_remoteServiceHost, c.host);
        EXPECT_EQ(g_remoteServicePort, c.port);
    }
    g_remoteServiceHost = QStringLiteral("pins.example");
    g_remoteServicePort = 10022;
    m_record->WriteServerInfo();
    EXPECT_EQ(ReadBytes(file("Kestroserver.txt")), QByteArray("pins.example`10022"));
}

// The file holds a number for the flag, a backtick and the address. Any of the tested non-zero
// numbers switches the feature on, so 7 counts like 1, and an address of "0" stands for none.
TEST_F(SettingsFiles, AutoConnectInfo)
{
    AutoConnectDeviceUtils* autoConnect = AutoConnectDeviceUtils::instance();
    struct Case {
        QByteArray file;
        bool enabledBefore;
        bool enabled;
        QString ip;
    };
    const Case cases[] = {
        {"1`0", false, true, QString()},
        {"x`10.0.0.5", true, true, QStringLiteral("10.0.0.5")},   // flag does not parse: unchanged
        {"0", true, false, QStringLiteral("keep")},              // no separator: the flag only
        {"7`10.1.2.3", false, true, QStringLiteral("10.1.2.3")},
        {"", true, true, QStringLiteral("keep")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.constData());
        autoConnect->setEnabled(c.enabledBefore);
        // The value "keep" tells an untouched address from one the read has cleared: "0" without a
        // separator leaves "keep", while "1`0" empties it.
        autoConnect->setDeviceIp(QStringLiteral("keep"));
        WriteBytes(file("Kestroautoip.txt"), c.file);
        m_record->ReadAutoConnectInfo();
        EXPECT_EQ(autoConnect->isEnabled(), c.enabled);
        EXPECT_EQ(autoConnect->deviceIp(), c.ip);
    }
    // An empty address is written as "0", the same placeholder the first case above reads back as
    // empty.
    autoConnect->setEnabled(false);
    autoConnect->setDeviceIp(QString());
    m_record->WriteAutoConnectInfo();
    EXPECT_EQ(ReadBytes(file("Kestroautoip.txt")), QByteArray("0`0"));
    autoConnect->setEnabled(true);
    autoConnect->setDeviceIp(QStringLiteral("10.213.0.2"));
    m_record->WriteAutoConnectInfo();
    EXPECT_EQ(ReadBytes(file("Kestroautoip.txt")), QByteArray("1`10.213.0.2"));
}

// The line feed in the version is stored as "\r\n" and comes back as "\n", so the text compares
// equal after a round trip, its trailing line end included.
TEST_F(SettingsFiles, IgnoredVersionIsKeptUntrimmed)
{
    m_record->SetIgnoredVersion(QStringLiteral("2.3.0\n"));
    EXPECT_EQ(ReadBytes(file("Kestroversion.txt")), QByteArray("2.3.0\r\n"));
    // A second record has to take the value from disk; m_record would still hold it in memory.
    ProgramStatusRecord again;
    again.ReadIgnoredVersion();
    EXPECT_EQ(again.ignoredVersion(), QStringLiteral("2.3.0\n"));
}

// Goes through three stages: no package writes no file, a package alone writes "dir::0" as the
// second line, and a package with its folder writes both paths. The lines are joined by "\r\n" and
// the last one has no line end.
TEST_F(SettingsFiles, InstallRecordBytes)
{
    m_record->WriteInstallRecord();
    EXPECT_FALSE(QFile::exists(file("update.txt"))) << "no package, no record";

    g_updatePackagePath = updates() + QStringLiteral("/Kestro-2.3.zip");
    m_record->WriteInstallRecord();
    EXPECT_EQ(ReadBytes(file("update.txt")), ("install::" + g_updatePackagePath.toUtf8() + "\r\ndir::0"));

    g_updateUnzipDir = updates() + QStringLiteral("/Kestro-2.3");
    m_record->WriteInstallRecord();
    EXPECT_EQ(ReadBytes(file("update.txt")),
              ("install::" + g_updatePackagePath.toUtf8() + "\r\ndir::" + g_updateUnzipDir.toUtf8()));
}

TEST_F(SettingsFiles, CleanLeftoverInstallRemovesWhatLiesInTheUpdateFolder)
{
    LogCapture log;
    // DebugLog prints nothing while this is off, and the log lines are how the test tells a
    // completed clean-up from a failed one.
    g_logEnabled = true;
    const QString package = updates() + QStringLiteral("/Kestro-2.3.zip");
    const QString unpacked = updates() + QStringLiteral("/Kestro-2.3");
    WriteBytes(package, "zip");
    // A file two levels down shows that the unpacked folder is removed with its contents, which a
    // plain rmdir could not do.
    WriteBytes(unpacked + QStringLiteral("/bin/app"), "binary");
    // Both line ends read the same.
    WriteBytes(file("update.txt"), "install::" + package.toUtf8() + "\ndir::" + unpacked.toUtf8());
    m_record->CleanLeftoverInstall();
    EXPECT_FALSE(QFile::exists(package));
    EXPECT_FALSE(QFileInfo::exists(unpacked));
    EXPECT_EQ(log.count(QStringLiteral("[Install 文件清理完成]")), 1);
    // The record stays; the next start finds the package gone.
    EXPECT_TRUE(QFile::exists(file("update.txt")));
    // The record still names the deleted package, so this second run reports failure once. The log
    // is not cleared in between; each count covers both runs.
    m_record->CleanLeftoverInstall();
    EXPECT_EQ(log.count(QStringLiteral("[Install 文件清理失败]")), 1);
}

// Both lines must be present before anything is deleted: with the install line alone the package
// stays. With "dir::0" the package goes but the unpacked folder is left, since 0 names no folder.
TEST_F(SettingsFiles, CleanLeftoverInstallPlaceholderAndShortRecords)
{
    const QString package = updates() + QStringLiteral("/p.zip");
    const QString unpacked = updates() + QStringLiteral("/u");
    WriteBytes(package, "zip");
    WriteBytes(unpacked + QStringLiteral("/f"), "f");

    WriteBytes(file("update.txt"), "install::" + package.toUtf8());  // one line: nothing
    m_record->CleanLeftoverInstall();
    EXPECT_TRUE(QFile::exists(package));

    WriteBytes(file("update.txt"), "install::" + package.toUtf8() + "\r\ndir::0");
    m_record->CleanLeftoverInstall();
    EXPECT_FALSE(QFile::exists(package));
    EXPECT_TRUE(QFile::exists(unpacked + QStringLiteral("/f")));
}

// The record is a plain text file that names paths to delete, so this test guards the user's own
// files: only what really lies below the update folder may go, whatever the path looks like.
TEST_F(SettingsFiles, CleanLeftoverInstallLeavesEverythingOutsideTheUpdateFolder)
{
    QTemporaryDir user;
    const QString document = user.path() + QStringLiteral("/report.odt");
    const QString folderOfUser = user.path() + QStringLiteral("/Photos");
    WriteBytes(document, "mine");
    WriteBytes(folderOfUser + QStringLiteral("/a.jpg"), "mine");
    // The links below can only be created once their folder exists.
    QDir().mkpath(updates());
    // Links inside the update folder that point out of it, and a path climbing out.
    ASSERT_TRUE(QFile::link(document, updates() + QStringLiteral("/linked.zip")));
    ASSERT_TRUE(QFile::link(folderOfUser, updates() + QStringLiteral("/linked-dir")));
    // From data/Kestro/updates two steps up lead to the data folder, so this path means
    // data/Photos. It begins with the update folder's own path, and a comparison of prefixes alone
    // would let it through.
    const QString climbing = updates() + QStringLiteral("/../../") + QFileInfo(folderOfUser).fileName();
    WriteBytes(m_data.path() + QStringLiteral("/Photos/b.jpg"), "mine");

    struct Case {
        QString package, dir;
    };
    // In order: plain outside paths, links leading out, paths with "..", and the update folder
    // itself. The third package is the settings file one level above updates.
    const Case cases[] = {
        {document, folderOfUser},
        {updates() + QStringLiteral("/linked.zip"), updates() + QStringLiteral("/linked-dir")},
        {updates() + QStringLiteral("/../Kestro.txt"), climbing},
        {updates(), updates()}, // the folder itself is no leftover
    };
    WriteBytes(file("Kestro.txt"), "1110");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package.toStdString());
        WriteBytes(file("update.txt"), "install::" + c.package.toUtf8() + "\r\ndir::" + c.dir.toUtf8());
        m_record->CleanLeftoverInstall();
        // All targets are checked after each case. The checks read the originals and not the
        // links, so they leave open whether a link itself is removed.
        EXPECT_EQ(ReadBytes(document), QByteArray("mine"));
        EXPECT_EQ(ReadBytes(folderOfUser + QStringLiteral("/a.jpg")), QByteArray("mine"));
        EXPECT_EQ(ReadBytes(m_data.path() + QStringLiteral("/Photos/b.jpg")), QByteArray("mine"));
        EXPECT_EQ(ReadBytes(file("Kestro.txt")), QByteArray("1110"));
        EXPECT_TRUE(QFileInfo(updates()).isDir());
    }
}

// The first call runs with the log off and must leave no line. The later three give one line each,
// the empty message included.
TEST(DebugLogTest, WritesOnlyInTestModeWithTheTimeFirst)
{
    LogCapture log;
    g_logEnabled = false;
    DebugLog(QStringLiteral("Emit Connect Result."));
    EXPECT_TRUE(log.lines().isEmpty());

    g_logEnabled = g_logTimestamp = true;
    DebugLog(QStringLiteral("Emit Connect Result."));
    DebugLog(QString());
    g_logTimestamp = false;
    DebugLog(QStringLiteral("plain"));
    g_logEnabled = false;
    const QStringList lines = log.lines();
    // Stops the test here when the count differs, since lines[0] to lines[2] are read below.
    ASSERT_EQ(lines.size(), 3);
    // Qt's debug stream puts quotes around a QString, so they are part of the captured text. The
    // %1 takes the expected message; with an empty one the line is just the time and a colon, as
    // in "12:34:56.789:".
    const QRegularExpression timed(QStringLiteral("^\"\\d\\d:\\d\\d:\\d\\d\\.\\d+:%1\"$"));
    EXPECT_TRUE(QRegularExpression(timed.pattern().arg(QStringLiteral("Emit Connect Result\\."))).match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression(timed.pattern().arg(QString())).match(lines[1]).hasMatch()) << lines[1].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("\"plain\""));
}

// A territory of TW, HK or MO in the locale name gives index 2 whatever the language, as with
// pt_MO. For zh_CN the first UI language decides: zh-TW, zh-Hant, zh-HK or zh-MO give 2, and the
// others tried, or an empty list, give 1. For en_US the list does not count, so zh-TW there still
// gives 0.
TEST(UiLanguageTest, ChoiceByLocaleAndFirstUiLanguage)
{
    struct Case {
        const char* locale;
        QStringList ui;
        int index;
        const char* file;
    };
    const Case cases[] = {
        {"zh_CN", {"zh-CN"}, 1, "tr_zh"},
        {"zh_CN", {"zh-TW", "zh-CN"}, 2, "tr_twn"},
        {"zh_CN", {"zh-Hant"}, 2, "tr_twn"},
        {"zh_CN", {"zh-HK"}, 2, "tr_twn"},
        {"zh_CN", {"zh-MO"}, 2, "tr_twn"},
        {"zh_CN", {"zh-SG"}, 1, "tr_zh"},
        {"zh_CN", {"en-US"}, 1, "tr_zh"},
        {"zh_CN", {}, 1, "tr_zh"},
        {"zh_TW", {"zh-TW"}, 2, "tr_twn"},
        {"en_TW", {"en-TW"}, 2, "tr_twn"},
        {"en_HK", {"en-HK"}, 2, "tr_twn"},
        {"pt_MO", {"pt-MO"}, 2, "tr_twn"},
        {"en_US", {"zh-TW"}, 0, "tr_en"},
        {"de_DE", {"de-DE"}, 0, "tr_en"},
    };
    // Without a territory in the name, the locale's own.
    EXPECT_EQ(ChooseUiLanguage(QLocale(QLocale::English, QLocale::HongKong), QStringLiteral("C"), {}).index, 2);
    EXPECT_EQ(ChooseUiLanguage(QLocale(QLocale::English, QLocale::UnitedStates), QString(), {}).index, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // The name is passed with its encoding, for example "zh_CN.UTF-8", so the suffix must not
        // disturb the search for the territory.
        const UiLanguage chosen = ChooseUiLanguage(QLocale(QLatin1String(c.locale)), QLatin1String(c.locale) + QLatin1String(".UTF-8"), c.ui);
        EXPECT_EQ(chosen.index, c.index);
        EXPECT_EQ(chosen.translation, QStringLiteral(":/resources/%1.qm").arg(QLatin1String(c.file)));
    }
}

// Both holders live in one process, so the lock must also refuse a second object there and not
// only a second program.
TEST(SingleInstanceLockTest, OneHolderAtATimeAndReleasedWithIt)
{
    auto first = std::make_unique<SingleInstanceLock>(QStringLiteral("kestro.lock.test"));
    EXPECT_TRUE(first->acquired());
    // The test main points XDG_RUNTIME_DIR at a folder of this run, which keeps the lock file away
    // from the user's real one.
    EXPECT_TRUE(SingleInstanceLock::LockFilePath(QStringLiteral("kestro.lock.test")).startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    SingleInstanceLock second(QStringLiteral("kestro.lock.test"));
    EXPECT_FALSE(second.acquired());
    // Destroying the holder frees the lock. The third attempt succeeds although the refused second
    // object still exists.
    first.reset();
    SingleInstanceLock third(QStringLiteral("kestro.lock.test"));
    EXPECT_TRUE(third.acquired());
}

} // namespace
