// The update road end to end against the loopback service: download, unpacking with hostile
// archives refused, cancel, and the installer prompt starting only a verified private copy.
#include "AutoUpdateProgram.h"
#include "UpdateCore.h"
#include "UpdateFileRecord.h"
#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <memory>
#include <tuple>

using namespace updatetest;

namespace {

using Report = std::tuple<int, int, int>;

const QString kUnpack = QStringLiteral("Kestro_tempupdatedirector__");

// Puts a file where the loopback service finds it. The name may contain folders, so the parent
// path is created first. The file closes on return, so a later request sees the full contents.
void Serve(const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(FilesDir() + "/" + name).absolutePath());
    QFile file(FilesDir() + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void ServeZip(const QString& name, const QList<ZipEntry>& entries)
{
    QDir().mkpath(FilesDir());
    ASSERT_TRUE(MakeZip(FilesDir() + "/" + name, entries));
}

// A missing file reads as empty, which lets the tests poll for the installer's marker before it
// exists.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every path below dir, with the file contents, for "nothing changed" checks.
QMap<QString, QByteArray> Snapshot(const QString& dir)
{
    // The map is sorted by path, so two snapshots compare equal whatever order the folder listing
    // has.
    QMap<QString, QByteArray> files;
    // Hidden and System widen the listing to dot files and, on Unix, broken links, so those cannot
    // appear unnoticed either.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A folder is stored with a fixed text, so even a new empty folder changes the snapshot.
        files[path] = it.fileInfo().isFile() ? ReadAll(path) : QByteArray("<dir>");
    }
    return files;
}

// Drives the real window as a user would. A test puts files on the loopback service, calls Offer,
// clicks the update button and polls with WaitFor, while a ModalWatcher answers the prompt and
// collects the messages. The log, the reports and the installer's marker file show what happened.
class UpdateRoad : public testing::Test {
protected:
    void SetUp() override
    {
        StartServer();
        ClearRequests();
        // Records and packages of an earlier test would change what this one sees. An old marker
        // file would look like an installer that had run.
        QDir(RunDir() + "/data/Kestro").removeRecursively();
        QFile::remove(MarkerPath());
        record = std::make_unique<UpdateFileRecord>();
        // The sink captures the fixture, so the record must not outlive it; TearDown resets the
        // record while log still exists.
        record->SetLogSink([this](const QString& line) {
            log << line;
            if (qEnvironmentVariableIsSet("UPDATE_TEST_LOG"))
                fprintf(stderr, "log: %s\n", qPrintable(line));
        });
        // This global does not own the record. It is set before the window is made and cleared
        // after the window is gone, so the window has a core for its whole life.
        g_updateCore = record.get();
        window = std::make_unique<AutoUpdateProgram>();
        // The queued connection delivers on the thread of context, whichever thread emits, so
        // reports needs no lock. It also means that reports grows only while events are processed,
        // for example inside WaitFor.
        QObject::connect(window.get(), &AutoUpdateProgram::ChangeProgressbar, &context,
            [this](int status, int total, int down) { reports.append({status, total, down}); }, Qt::QueuedConnection);
        // Something of the user's beside the program's folders, which no update may touch.
        outside = RunDir() + "/outside";
        QDir(outside).removeRecursively();
        QDir().mkpath(outside + "/folder");
        QFile keep(outside + "/target.txt");
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("the user's file");
        keep.close();
        // Taken after the file is closed, so its contents are on disk and part of the picture that
        // TearDown compares with.
        before = Snapshot(outside);
    }
    void TearDown() override
    {
        // The window goes first because it uses the core. The snapshot is compared last, so that
        // anything written during destruction is covered too.
        window.reset();
        g_updateCore = nullptr;
        record.reset();
        EXPECT_EQ(Snapshot(outside), before);
    }

    // Offers url and opens the offer page.
    void Offer(const QString& url)
    {
        SetOffer("9.9.9", url, "notes");
        // The log keeps the lines of earlier offers in the same test, so the wait is for one line
        // more than before, not for the first one.
        const int answers = log.filter("[ Download ] Path:").size();
        window->CheckProgramUpdateMsg();
        ASSERT_TRUE(WaitFor([&] { return log.filter("[ Download ] Path:").size() > answers; }));
        ASSERT_TRUE(window->isVisible());
    }
    template <typename T>
    T* Child(const char* name)
    {
        // The lookup needs both the object name and the widget type to match; otherwise it yields
        // null, and the callers here use the result unchecked.
        return window->findChild<T*>(name);
    }
    // Index 0 is the first page with the offer; index 1 is the page with the progress and the
    // install button.
    int Page() { return Child<QStackedWidget>("stackedWidget")->currentIndex(); }
    // The click is handled before this returns, including a prompt it opens, so the count of
    // prompts can be checked on the next line.
    void Click(const char* name) { QTest::mouseClick(Child<QPushButton>(name), Qt::LeftButton); }
    // Status 0 belongs to the download, whose number of reports depends on how the data arrives.
    // Leaving it out gives a list that can be compared exactly.
    QList<Report> UnpackReports() const
    {
        QList<Report> list;
        for (const Report& r : reports)
            if (std::get<0>(r) != 0)
                list << r;
        return list;
    }
    // Runs the road from the update button in the program's main loop; its exit code.
    int RunToExit()
    {
        // The click waits for the event loop, because an exit requested before exec() has started
        // would be lost.
        QTimer::singleShot(0, window.get(), [this] { Click("updateButton"); });
        // If the road never ends, the guard leaves the loop after 90 seconds with 999. The test
        // then fails on the exit code instead of hanging.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(999); });
        guard.start(90000);
        return QCoreApplication::exec();
    }
    // Yes to the prompt of the offered road: the installer ran and the program exits, with
    // the revocation list beside the package asked for.
    void ExpectInstallerStarted(const QString& crlRequest)
    {
        ModalWatcher watcher(ModalWatcher::Prompt::Yes);
        EXPECT_EQ(RunToExit(), -1);
        EXPECT_TRUE(Requests().contains(crlRequest));
        // The installer is a process of its own and may still be writing when the loop ends. The
        // line break at the end shows that the marker is complete.
        ASSERT_TRUE(WaitFor([&] { return ReadAll(MarkerPath()).endsWith("\n"); }));
        EXPECT_TRUE(watcher.messages.isEmpty());
    }
    // Refusal: the user is told, the first page is back, nothing is left behind.
    void ExpectRefused(ModalWatcher& watcher, const char* message)
    {
        // The message is awaited first; the page, the button and the folder are checked once the
        // refusal has been told.
        ASSERT_TRUE(WaitFor([&] { return !watcher.messages.isEmpty(); }));
        EXPECT_EQ(watcher.messages.first().toStdString(), message);
        EXPECT_EQ(Page(), 0);
        EXPECT_FALSE(Child<QPushButton>("installUpdate")->isEnabled());
        // Hidden entries are listed as well, so a temporary dot file left in the folder counts as
        // a leftover.
        const QStringList left = QDir(UpdateFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
        EXPECT_FALSE(QFile::exists(MarkerPath()));
    }

    // Receiver of the queued reports; Qt drops the ones still pending when it is destroyed.
    QObject context;
    std::unique_ptr<UpdateFileRecord> record;
    std::unique_ptr<AutoUpdateProgram> window;
    QStringList log;
    QList<Report> reports;
    QString outside;
    QMap<QString, QByteArray> before;
};

} // namespace

TEST_F(UpdateRoad, ZipIsUnpackedWithItsReportsAndThePromptAsksAgain)
{
    ServeZip("pkg.zip", {{"bin/", {}}, {"bin/app.exe", "MZ"}, {"readme.txt", "read me"}});
    // The slash in the query must not affect the file name: the package is still pkg.zip, not b.
    Offer(FileUrl("ok", "pkg.zip?token=a/b"));
    ModalWatcher watcher(ModalWatcher::Prompt::No);
    Click("updateButton");
    ASSERT_TRUE(WaitFor([&] { return watcher.prompts == 1; }));
    // While unpacking, the second number is the file just done and the third the number of
    // entries. "bin/" counts towards the 3 but gets no report of its own, so two files give 1 of 3
    // and 2 of 3. Status 2 then marks the end.
    EXPECT_EQ(UnpackReports(), QList<Report>({{1, 1, 3}, {1, 2, 3}, {2, 1, 1}}));
    const QString unpack = UpdateFolder() + "/" + kUnpack;
    EXPECT_EQ(g_updateInstallerPath, unpack + "/bin/app.exe");
    EXPECT_EQ(ReadAll(unpack + "/bin/app.exe"), QByteArray("MZ"));
    EXPECT_EQ(ReadAll(unpack + "/readme.txt"), QByteArray("read me"));
    EXPECT_FALSE(QFile::exists(UpdateFolder() + "/pkg.zip")); // no longer needed
    EXPECT_EQ(Child<QProgressBar>("updatingProgressBar")->value(), 100);
    EXPECT_EQ(Page(), 1);
    EXPECT_TRUE(Child<QPushButton>("installUpdate")->isEnabled());
    EXPECT_TRUE(QFile::exists(UpdateFolder() + "/../update.txt"));

    // No, then the install button: the same question again; yes on an unsigned installer
    // starts nothing and the program runs on.
    Click("installUpdate");
    EXPECT_EQ(watcher.prompts, 2);
    watcher.prompt = ModalWatcher::Prompt::Yes;
    // Third prompt, this time answered with yes. The signature is checked after the answer, so the
    // refusal arrives as a message and not in place of the question.
    Click("installUpdate");
    ASSERT_TRUE(WaitFor([&] { return watcher.messages.size() == 1; }));
    EXPECT_EQ(watcher.messages.first(), "安装程序签名验证失败，未启动安装");
    EXPECT_FALSE(QFile::exists(MarkerPath()));
    // The archive had no .p7s beside bin/app.exe, so the reason logged is the missing signature,
    // and it is logged once.
    EXPECT_TRUE(log.filter("[ Install ] Signature refused: no signature").size() == 1);
    // The private copies live in folders named run-*; a refused start must not leave one behind.
    EXPECT_TRUE(QDir(UpdateFolder()).entryList({"run-*"}, QDir::Dirs).isEmpty());

    // Cancel clears everything; a second update takes its own paths, not the first one's.
    Click("cancelUpdate");
    EXPECT_EQ(Page(), 0);
    EXPECT_FALSE(QFile::exists(unpack));
    // tools/exe/readme.txt has "exe" as a folder name and must not be taken for an installer. Of
    // the two real ones the later entry wins.
    ServeZip("second.zip", {{"setup.exe", "one"}, {"tools/exe/readme.txt", "x"}, {"SETUP2.EXE", "two"}});
    Offer(FileUrl("nolength", "second.zip"));
    // The watcher has counted three prompts by now, so the next one makes four. The reports are
    // cleared so that the list below holds the second update alone.
    watcher.prompt = ModalWatcher::Prompt::No;
    reports.clear();
    Click("updateButton");
    ASSERT_TRUE(WaitFor([&] { return watcher.prompts == 4; }));
    EXPECT_EQ(g_updateInstallerPath, unpack + "/SETUP2.EXE"); // the last ".exe", any case
    EXPECT_EQ(UnpackReports(), QList<Report>({{1, 1, 3}, {1, 2, 3}, {1, 3, 3}, {2, 1, 1}}));
    Click("cancelUpdate");
}

TEST_F(UpdateRoad, SignedZipInstallerStartsAsAPrivateCopyAndTheProgramExits)
{
    const QByteArray script = InstallerScript();
    // Inside an archive the signature lies beside its installer, under the installer's full name
    // with .p7s added.
    ServeZip("pkg.zip", {{"bin/app.exe", script}, {"bin/app.exe.p7s", Signature("good")}});
    Offer(FileUrl("ok", "pkg.zip"));
    ModalWatcher watcher(ModalWatcher::Prompt::Yes);
    EXPECT_EQ(RunToExit(), -1);
    ASSERT_TRUE(WaitFor([&] { return ReadAll(MarkerPath()).endsWith("\n"); }));
    // The test installer writes two lines: the path it was started from and the number of its
    // arguments.
    const QStringList marker = QString::fromUtf8(ReadAll(MarkerPath())).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(marker.size(), 2);
    // The path must lie in a run-* folder, not in the unpack folder: what ran is the copy.
    EXPECT_TRUE(marker[0].startsWith(UpdateFolder() + "/run-")) << marker[0].toStdString();
    EXPECT_TRUE(marker[0].endsWith("/app.exe"));
    EXPECT_EQ(marker[1], "0"); // no arguments
    // The copy is still there after the start and has the same bytes as the installer that was
    // served.
    EXPECT_EQ(ReadAll(marker[0]), script);
    EXPECT_TRUE(watcher.messages.isEmpty());
}

TEST_F(UpdateRoad, InstallerPackageWithItsSignatureOpensThePromptAndStarts)
{
    Serve("Setup.exe", InstallerScript());
    Serve("Setup.exe.p7s", Signature("good"));
    Offer(FileUrl("ok", "Setup.exe?session=1"));
    ModalWatcher watcher(ModalWatcher::Prompt::Yes);
    EXPECT_EQ(RunToExit(), -1);
    EXPECT_EQ(watcher.prompts, 1);
    // The suffix goes on the path and the query is kept: Setup.exe?session=1 becomes
    // Setup.exe.p7s?session=1.
    EXPECT_TRUE(Requests().contains("/files/ok/Setup.exe.p7s?session=1"));
    ASSERT_TRUE(WaitFor([&] { return ReadAll(MarkerPath()).endsWith("\n"); }));
    EXPECT_TRUE(ReadAll(MarkerPath()).startsWith((UpdateFolder() + "/run-").toUtf8()));
}

// A current revocation list beside the package on the server lets a signer in whose
// signature carries no list, for an installer package and for one inside a zip.
TEST_F(UpdateRoad, RevocationListBesideAnInstallerPackageIsFetchedAndUsed)
{
    Serve("Setup.exe", InstallerScript());
    // This signature is refused without a list, as the table of wrong signatures shows, so the
    // start proves that the fetched one was used.
    Serve("Setup.exe.p7s", Signature("nocrl"));
    Serve("Setup.exe.crl", Crl("fresh"));
    Offer(FileUrl("ok", "Setup.exe?session=2"));
    ExpectInstallerStarted("/files/ok/Setup.exe.crl?session=2");
}

TEST_F(UpdateRoad, RevocationListBesideAZipPackageIsFetchedAndUsed)
{
    // The signature travels in the archive, but the list is looked up beside the package itself,
    // as pkg.zip.crl. The list carried here is too old to count, so the fetched one has to take
    // its place.
    ServeZip("pkg.zip", {{"bin/app.exe", InstallerScript()}, {"bin/app.exe.p7s", Signature("good-old")}});
    Serve("pkg.zip.crl", Crl("fresh"));
    Offer(FileUrl("ok", "pkg.zip"));
    ExpectInstallerStarted("/files/ok/pkg.zip.crl");
}

TEST_F(UpdateRoad, WrongSignaturesStartNothing)
{
    struct Case {
        const char* name;
        QByteArray installer;
        QByteArray signature;
        QByteArray besideCrl; // served as Setup.exe.crl; empty: none (404)
    } cases[] = {
        {"other publisher", InstallerScript(), Signature("other"), {}},
        {"revoked", InstallerScript(), Signature("revoked"), {}},
        {"no CRL", InstallerScript(), Signature("nocrl"), {}},
        {"not for code signing", InstallerScript(), Signature("noeku"), {}},
        {"tampered", InstallerScript() + "echo more\n", Signature("good"), {}},
        {"garbage", InstallerScript(), "not a signature", {}},
        {"revoked, only the old list from before", InstallerScript(), Signature("revoked-old"), {}},
        {"revoked, the old list carried, the fresh one beside", InstallerScript(), Signature("revoked-old"),
            Crl("fresh")},
        {"the list beside from another key", InstallerScript(), Signature("nocrl"), Crl("foreign")},
        {"the list beside expired", InstallerScript(), Signature("nocrl"), Crl("expired")},
        {"the list beside too old", InstallerScript(), Signature("good-old"), Crl("old")},
    };
    // The answer is always yes, so nothing but the signature check stands between these installers
    // and a start. One watcher serves the whole table, so its prompt count runs on and is compared
    // with the value before each case.
    ModalWatcher watcher(ModalWatcher::Prompt::Yes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        watcher.messages.clear();
        const int prompts = watcher.prompts;
        Serve("Setup.exe", c.installer);
        Serve("Setup.exe.p7s", c.signature);
        // A list from the previous case would otherwise be served again and change the outcome of
        // a case that expects none.
        QFile::remove(FilesDir() + "/Setup.exe.crl");
        if (!c.besideCrl.isEmpty())
            Serve("Setup.exe.crl", c.besideCrl);
        Offer(FileUrl("ok", "Setup.exe"));
        Click("updateButton");
        ASSERT_TRUE(WaitFor([&] { return watcher.messages.size() == 1; }));
        EXPECT_EQ(watcher.prompts, prompts + 1);
        EXPECT_EQ(watcher.messages.first(), "安装程序签名验证失败，未启动安装");
        EXPECT_FALSE(QFile::exists(MarkerPath()));
        EXPECT_TRUE(QDir(UpdateFolder()).entryList({"run-*"}, QDir::Dirs).isEmpty());
        // Brings back the first page and clears the package, so the next case starts from the same
        // state.
        Click("cancelUpdate");
    }
}

TEST_F(UpdateRoad, NoInstallerOrAFailedStartIsToldAndTheProgramRunsOn)
{
    ModalWatcher watcher(ModalWatcher::Prompt::Yes);
    // Neither entry ends in ".exe"; a folder called exe is not enough. The prompt still appears,
    // and the missing installer is told after the yes.
    ServeZip("docs.zip", {{"readme.txt", "only notes"}, {"exe/readme.txt", "still no installer"}});
    Offer(FileUrl("ok", "docs.zip"));
    Click("updateButton");
    ASSERT_TRUE(WaitFor([&] { return watcher.messages.size() == 1; }));
    EXPECT_EQ(watcher.messages.first(), "更新包中没有安装程序");
    EXPECT_EQ(watcher.prompts, 1);
    Click("cancelUpdate");

    // Verified, but not a program: the start fails, and the program does not exit.
    watcher.messages.clear();
    Serve("Setup.exe", NotAProgram());
    // A valid signature for this very file, so the road gets past the check and fails at the start
    // itself.
    Serve("Setup.exe.p7s", Signature("second"));
    Offer(FileUrl("ok", "Setup.exe"));
    Click("updateButton");
    ASSERT_TRUE(WaitFor([&] { return watcher.messages.size() == 1; }));
    EXPECT_EQ(watcher.messages.first(), "安装程序无法启动");
    EXPECT_EQ(log.filter("[ Install ] Installer did not start").size(), 1);
    // The private copy was already made when the start failed, so it has to be removed on this
    // path too.
    EXPECT_TRUE(QDir(UpdateFolder()).entryList({"run-*"}, QDir::Dirs).isEmpty());
    EXPECT_EQ(Page(), 1);
    Click("cancelUpdate");
}

TEST_F(UpdateRoad, BadDownloadsAreErrorsWithTheirFilesRemoved)
{
    // These bytes are no archive. The download cases fail before that matters; in the last case
    // the file arrives whole, and the unpacking refuses it.
    Serve("pkg.zip", QByteArray(200000, 'z'));
    // No lone.exe.p7s is served. For an installer package the signature is part of the download,
    // so its absence is a download error and no prompt appears.
    Serve("lone.exe", InstallerScript());
    struct Case {
        const char* name;
        QString url;
        const char* message;
    } cases[] = {
        {"truncated", FileUrl("truncated", "pkg.zip"), "更新包下载失败"},
        {"404", FileUrl("404", "pkg.zip"), "更新包下载失败"},
        {"oversized", FileUrl("huge", "9437184"), "更新包下载失败"},
        {"reset mid-way", FileUrl("reset", "pkg.zip"), "更新包下载失败"},
        {"installer without signature", FileUrl("ok", "lone.exe"), "更新包下载失败"},
        {"no file name", FileUrl("ok", ""), "更新包地址无效"},
        {"file scheme", "file://" + FilesDir() + "/pkg.zip", "更新包地址无效"},
        {"resource scheme", "qrc:/Resource/image/close_red.png", "更新包地址无效"},
        {"not a zip", FileUrl("ok", "pkg.zip"), "更新包解压失败"},
    };
    ModalWatcher watcher(ModalWatcher::Prompt::Yes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        watcher.messages.clear();
        Offer(c.url);
        Click("updateButton");
        // This also confirms that the first page is back, so the next case can offer again without
        // a cancel.
        ExpectRefused(watcher, c.message);
        EXPECT_EQ(watcher.prompts, 0);
    }
}

TEST_F(UpdateRoad, HostileArchivesAreRefusedWholeAndWriteNothingOutside)
{
    const QString target = outside + "/target.txt";
    // 5 << 20 is 5242880 zero bytes, which compress to a small fraction of that: the download is
    // small and the unpacked entry is large.
    QList<ZipEntry> bomb = {{"big.bin", QByteArray(5 << 20, '\0')}};
    // A third field of true makes the entry a symbolic link whose data is the target. One archive
    // links a folder and then writes a file through it. "./a.exe" is the same file as a.exe once
    // the dot is dropped, so the second entry would replace the first. In the first archive ok.txt
    // is harmless, yet it must not remain either.
    struct Case {
        const char* name;
        QList<ZipEntry> entries;
    } cases[] = {
        {"parent folder", {{"ok.txt", "1"}, {"../x.exe", "evil"}}},
        {"deep parent folder", {{"a/../../x.exe", "evil"}}},
        {"absolute", {{"/abs.exe", "evil"}}},
        {"symlink out", {{"link", target.toUtf8(), true}}},
        {"file under a symlinked folder", {{"dir", (outside + "/folder").toUtf8(), true}, {"dir/x.exe", "evil"}}},
        {"duplicate", {{"a.exe", "one"}, {"./a.exe", "two"}}},
        {"folder and file alike", {{"a/", {}}, {"a", "file"}}},
        {"larger than the entry limit", bomb},
    };
    ModalWatcher watcher(ModalWatcher::Prompt::Yes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        watcher.messages.clear();
        ServeZip("hostile.zip", c.entries);
        Offer(FileUrl("ok", "hostile.zip"));
        Click("updateButton");
        ExpectRefused(watcher, "更新包解压失败");
        // From the unpack folder, "../x.exe" would land in the update folder, and "a/../../x.exe"
        // in the same place, since a/ and the first ".." cancel out. The folder above is checked
        // as well. The targets of the links are covered by the snapshot in TearDown.
        EXPECT_FALSE(QFile::exists(RunDir() + "/data/Kestro/x.exe"));
        EXPECT_FALSE(QFile::exists(UpdateFolder() + "/x.exe"));
        EXPECT_FALSE(QFile::exists("/abs.exe"));
    }

    // An entry that inflates past what it declares.
    watcher.messages.clear();
    ServeZip("liar.zip", {{"big.bin", QByteArray(1 << 20, 'a')}});
    // The entry now declares 1000 bytes but inflates to 1048576. Its declared size looks harmless,
    // so the refusal must come from the data itself.
    ASSERT_TRUE(PatchFirstEntrySize(FilesDir() + "/liar.zip", 1000));
    Offer(FileUrl("ok", "liar.zip"));
    Click("updateButton");
    ExpectRefused(watcher, "更新包解压失败");
    // The watcher has served the whole table too, so this covers the archives above: none got as
    // far as the question.
    EXPECT_EQ(watcher.prompts, 0);
}

TEST_F(UpdateRoad, CancelDuringTheDownloadRemovesThePartAndAllowsARestart)
{
    ServeZip("slow.zip", {{"app.exe", QByteArray(3 << 20, 'x')}});
    Offer(FileUrl("slow", "slow.zip"));
    ModalWatcher watcher(ModalWatcher::Prompt::No);
    Click("updateButton");
    // Waits until some bytes have been reported, so that the cancel hits a running download with a
    // part file on disk.
    ASSERT_TRUE(WaitFor([&] { return !reports.isEmpty() && std::get<2>(reports.last()) > 0; }));
    EXPECT_EQ(Page(), 1);
    Click("cancelUpdate");
    EXPECT_EQ(Page(), 0);
    // Checked straight after the click, without processing events: the cancel itself removes the
    // part file.
    EXPECT_FALSE(QFile::exists(UpdateFolder() + "/slow.zip"));
    EXPECT_TRUE(log.contains("取消升级."));
    // Let the aborted reply's last signals through; nothing more happens.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_TRUE(watcher.messages.isEmpty());
    EXPECT_EQ(watcher.prompts, 0);

    // A new package after the cancel shows that the aborted download blocks nothing and that its
    // path is not used again.
    ServeZip("fast.zip", {{"app.exe", "MZ"}});
    Offer(FileUrl("ok", "fast.zip"));
    Click("updateButton");
    ASSERT_TRUE(WaitFor([&] { return watcher.prompts == 1; }));
    EXPECT_EQ(g_updateInstallerPath, UpdateFolder() + "/" + kUnpack + "/app.exe");
    Click("cancelUpdate");
}

TEST_F(UpdateRoad, CancelWhileUnpackingStopsTheThreadFirst)
{
    // 600 files of 16 KiB, 9830400 bytes in all, keep the unpacking busy long enough for the
    // cancel to come in the middle.
    QList<ZipEntry> many;
    for (int i = 0; i < 600; ++i)
        many.append({QStringLiteral("files/f%1.bin").arg(i), QByteArray(16 * 1024, char('a' + i % 26))});
    ServeZip("many.zip", many);
    Offer(FileUrl("ok", "many.zip"));
    ModalWatcher watcher(ModalWatcher::Prompt::No);
    Click("updateButton");
    // The first unpack report shows that the thread is at work; cancelling earlier would test the
    // download again.
    ASSERT_TRUE(WaitFor([&] { return !UnpackReports().isEmpty(); }));
    Click("cancelUpdate");
    EXPECT_EQ(Page(), 0);
    // The folder can stay gone only if the thread has ended before the removal; a thread still
    // writing could put files back.
    EXPECT_FALSE(QFile::exists(UpdateFolder() + "/" + kUnpack));
    EXPECT_FALSE(QFile::exists(UpdateFolder() + "/many.zip"));
    // Reports the thread queued before it stopped are delivered now. They must neither open the
    // prompt nor leave the first page.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(watcher.prompts, 0);
    EXPECT_TRUE(watcher.messages.isEmpty());
    EXPECT_EQ(Page(), 0);
}
