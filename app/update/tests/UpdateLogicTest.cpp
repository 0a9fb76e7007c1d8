// The update road's pure parts, the settings files it shares with the program core, and the
// installer signature check against signatures made by openssl for this run.
#include "UpdateCore.h"
#include "UpdateDeployment.h"
#include "UpdateFileRecord.h"
#include "UpdateFolder.h"
#include "UpdateReply.h"
#include "UpdateSignature.h"
#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace updatetest;

namespace {

// A file that cannot be opened reads as empty, so comparing the result with non-empty expected
// bytes also catches a missing file.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE leaves a function by a plain return, so this helper must return void. The QFile
// closes at the end of the scope, which puts the bytes on disk before the caller goes on.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST(UpdateNotes, SelectsTheLinesOfTheLanguage)
{
    // A line containing 0086020 divides the note: the Chinese text stands before the first such
    // line, the other text after it. "A\nB" has no divider, so it is wholly Chinese and the other
    // language gets nothing. Each selected line is given a line break, so "C\nD" comes back as
    // "C\nD\n". An empty note is one empty line and yields "\n", while a note that is just the
    // divider has no line before it and yields "".
    struct Case {
        const char* note;
        bool chinese;
        const char* expected;
    } cases[] = {
        {"A\nB\n---0086020---\nC\nD", true, "A\nB\n"},
        {"A\nB\n---0086020---\nC\nD", false, "C\nD\n"},
        {"A\nB", true, "A\nB\n"},
        {"A\nB", false, ""},
        {"0086020\nC\nx0086020y\nD", false, "C\nD\n"}, // later marker lines are dropped too
        {"0086020", true, ""},
        {"", true, "\n"},
        {"A\n\nB\n0086020\n\nC", false, "\nC\n"},
    };
    // The conversion to std::string makes EXPECT_EQ compare the text with c.expected rather than
    // two addresses.
    for (const Case& c : cases)
        EXPECT_EQ(SelectNoteLines(QString::fromUtf8(c.note), c.chinese).toStdString(), c.expected)
            << c.note << " chinese=" << c.chinese;
}

TEST(UpdateReplyParse, ReadsTheKeysAndTreatsEverythingElseAsNoUpdate)
{
    const UpdateReply full = ParseUpdateReply(
        R"({"statusCode":200,"msg":"ok","latestAppInfo":{"url":"https://h/p.zip","note":"n","version":"2.3"}})");
    EXPECT_EQ(full.statusCode, 200);
    EXPECT_EQ(full.msg, "ok");
    EXPECT_TRUE(full.offered);
    EXPECT_EQ(full.url, "https://h/p.zip");
    EXPECT_EQ(full.note, "n");
    EXPECT_EQ(full.version, "2.3");

    // An empty latestAppInfo object still counts as an offer, with empty fields. The offered flag
    // therefore says nothing about the url, which a caller has to check for itself.
    const UpdateReply empty = ParseUpdateReply(R"({"latestAppInfo":{}})");
    EXPECT_TRUE(empty.offered);
    EXPECT_TRUE(empty.url.isEmpty() && empty.version.isEmpty());

    // The value must be a JSON object to count as an offer: null and "x" do not. A status code
    // given as the string "7" is not converted and reads as 0.
    for (const char* body : {"", "not json", "[1,2]", R"({"latestAppInfo":null})", R"({"latestAppInfo":"x"})",
             R"({"statusCode":"7"})"}) {
        const UpdateReply none = ParseUpdateReply(body);
        EXPECT_FALSE(none.offered) << body;
        EXPECT_EQ(none.statusCode, 0) << body;
    }
}

TEST(UpdatePackageName, IsTheLastPartOfThePath)
{
    // The name comes from the path alone. In setup.exe?sig=1&x=/y.zip the last slash lies in the
    // query, so cutting the whole text there would give y.zip. Percent codes are decoded before
    // the name is judged: %2e%2e becomes "..", which is no file name and yields "", and %5C
    // becomes a backslash, which separates like a slash, so a\b\c.zip yields c.zip.
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"https://h/a/pkg.zip", "pkg.zip"},
        {"https://h/a/setup.exe?sig=1&x=/y.zip", "setup.exe"},
        {"https://h/a/Setup.EXE#frag", "Setup.EXE"},
        {"https://h/a/", ""},
        {"https://h", ""},
        {"https://h/a/%2e%2e", ""},
        {"https://h/dl/a%5Cb%5Cc.zip", "c.zip"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PackageFileName(QUrl(c.url, QUrl::TolerantMode)).toStdString(), c.name) << c.url;

    // An installer name needs something before the dot and ".exe" at its very end, in upper or
    // lower case. That keeps the signature file setup.exe.p7s from being taken for the installer
    // it belongs to.
    for (const char* yes : {"setup.exe", "Setup.EXE", "a.b.Exe"})
        EXPECT_TRUE(IsInstallerName(yes)) << yes;
    for (const char* no : {"exe", ".exe", "setup.exe.p7s", "readme.txt", "executable.txt", "exe/readme.txt", "setupexe"})
        EXPECT_FALSE(IsInstallerName(no)) << no;
}

TEST(UpdateEntryNames, OnlyNamesInsideTheFolderPass)
{
    // Backslashes separate like slashes, and empty or "." parts are dropped, so "./a//b.txt"
    // becomes a/b.txt. A ".." part refuses the name even where the result would stay inside, as in
    // "a/..". A trailing slash marks a folder. "./" is refused because no part is left once the
    // dot is dropped.
    struct Case {
        const char* name;
        bool ok;
        bool folder;
        const char* path;
    } cases[] = {
        {"bin/", true, true, "bin"},
        {"bin/app.exe", true, false, "bin/app.exe"},
        {"./a//b.txt", true, false, "a/b.txt"},
        {"a\\b.txt", true, false, "a/b.txt"},
        {"../x.exe", false, false, ""},
        {"a/../../x.exe", false, false, ""},
        {"a/..", false, false, ""},
        {"..\\x.exe", false, false, ""},
        {"/abs.exe", false, false, ""},
        {"\\abs.exe", false, false, ""},
        {"C:/x.exe", false, false, ""},
        {"", false, false, ""},
        {"./", false, false, ""},
    };
    for (const Case& c : cases) {
        const EntryName entry = CheckEntryName(QString::fromUtf8(c.name));
        EXPECT_EQ(entry.ok, c.ok) << c.name;
        // For a refused name the other fields are left unchecked; the false and "" in those rows
        // are fillers.
        if (c.ok) {
            EXPECT_EQ(entry.folder, c.folder) << c.name;
            EXPECT_EQ(entry.parts.join('/').toStdString(), c.path) << c.name;
        }
    }
}

TEST(UpdateFiles, IgnoredVersionAndInstallRecordAreWrittenAsTheCoreWritesThem)
{
    const QString kestro = RunDir() + "/data/Kestro";
    // Starting without the folder lets the first record show its defaults: tips on and no ignored
    // version.
    QDir(kestro).removeRecursively();
    {
        // The version file is read after this record has left its scope, so the check holds
        // whether the record writes at the setter or on destruction.
        UpdateFileRecord record;
        EXPECT_TRUE(record.ShowUpdateTips());
        EXPECT_TRUE(record.ignoredVersion().isEmpty());
        record.SetIgnoredVersion(" 1.2.3 ");
        g_updatePackagePath = UpdateFolder::Path() + "/pkg.zip";
        // An empty unpack folder is recorded as the literal 0. The comparison covers the whole
        // file, so the record must have a CRLF between its two lines and no line break at the end.
        g_updateUnzipDir.clear();
        record.WriteInstallRecord();
        EXPECT_EQ(ReadAll(kestro + "/update.txt"), ("install::" + g_updatePackagePath + "\r\ndir::0").toUtf8());
        g_updateUnzipDir = UpdateFolder::Path() + "/Kestro_tempupdatedirector__";
        // The second write has to replace the first one; appended text would fail the whole-file
        // comparison.
        record.WriteInstallRecord();
        EXPECT_EQ(ReadAll(kestro + "/update.txt"),
            ("install::" + g_updatePackagePath + "\r\ndir::" + g_updateUnzipDir).toUtf8());
    }
    EXPECT_EQ(ReadAll(kestro + "/Kestroversion.txt"), QByteArray(" 1.2.3 "));
    Write(kestro + "/Kestro.txt", "0110");
    // A new object knows just what the files hold, as after a restart. The spaces around the
    // version survive both writing and reading.
    UpdateFileRecord again;
    EXPECT_EQ(again.ignoredVersion(), " 1.2.3 ");
    EXPECT_FALSE(again.ShowUpdateTips());
    Write(kestro + "/Kestro.txt", "01");
    EXPECT_TRUE(UpdateFileRecord().ShowUpdateTips()); // fewer than three characters change nothing
    // These globals outlive the test, so they are emptied before another test in the same process
    // can pick up the paths.
    g_updatePackagePath.clear();
    g_updateUnzipDir.clear();
}

TEST(UpdateFiles, LeftoverCleanUpRemovesOnlyWhatLiesInTheUpdateFolder)
{
    const QString kestro = RunDir() + "/data/Kestro";
    const QString updates = UpdateFolder::Path();
    ASSERT_FALSE(updates.isEmpty());
    // Qt reports the owner's rights twice, as owner (0x7000) and as current user (0x0700). The
    // group and other bits, 0x0077, must be clear.
    EXPECT_EQ(QFileInfo(updates).permissions(), QFileDevice::Permissions(0x7700)); // owner only

    // A record naming the user's own files (planted or corrupt) removes nothing.
    const QString userFile = RunDir() + "/home/Documents/report.odt";
    const QString userDir = RunDir() + "/home/Documents/project";
    // Creating the project folder also creates Documents, which the write of report.odt needs.
    QDir().mkpath(userDir);
    Write(userFile, "mine");
    Write(userDir + "/a.txt", "mine");
    Write(kestro + "/update.txt", ("install::" + userFile + "\r\ndir::" + userDir).toUtf8());
    // The sink holds a reference to log, so log is declared before the record and is destroyed
    // after it.
    QStringList log;
    UpdateFileRecord record;
    record.SetLogSink([&](const QString& line) { log << line; });
    record.CleanLeftoverInstall();
    EXPECT_TRUE(QFile::exists(userFile));
    EXPECT_TRUE(QFile::exists(userDir + "/a.txt"));
    EXPECT_TRUE(log.contains("[Install 文件清理失败]"));

    // Nor does a path that climbs out, or one through a link that points out.
    QFile::link(RunDir() + "/home/Documents", updates + "/docs");
    // Both paths begin with the text of the update folder, so a prefix comparison alone would
    // accept them. The ".." parts and the link have to be resolved before the place is judged.
    Write(kestro + "/update.txt",
        ("install::" + updates + "/../../../home/Documents/report.odt\r\ndir::" + updates + "/docs/project").toUtf8());
    record.CleanLeftoverInstall();
    EXPECT_TRUE(QFile::exists(userFile));
    EXPECT_TRUE(QFile::exists(userDir + "/a.txt"));

    // What the update road left in its own folder goes; "dir::0" removes no folder.
    Write(updates + "/pkg.exe", "x");
    Write(updates + "/pkg.exe.p7s", "x");
    // The bin folder inside makes the later removal prove that a non-empty folder goes as a whole.
    QDir().mkpath(updates + "/Kestro_tempupdatedirector__/bin");
    Write(kestro + "/update.txt", ("install::" + updates + "/pkg.exe\r\ndir::0").toUtf8());
    log.clear();
    record.CleanLeftoverInstall();
    EXPECT_FALSE(QFile::exists(updates + "/pkg.exe"));
    // The record names the package alone; the signature beside it is removed along with it.
    EXPECT_FALSE(QFile::exists(updates + "/pkg.exe.p7s"));
    EXPECT_TRUE(QFile::exists(updates + "/Kestro_tempupdatedirector__/bin"));
    EXPECT_TRUE(log.contains("[Install 文件清理完成]"));
    // The package named here went in the previous clean-up. Its absence must not keep the unpack
    // folder from being removed.
    Write(kestro + "/update.txt",
        ("install::" + updates + "/pkg.exe\r\ndir::" + updates + "/Kestro_tempupdatedirector__").toUtf8());
    record.CleanLeftoverInstall();
    EXPECT_FALSE(QFile::exists(updates + "/Kestro_tempupdatedirector__"));
    EXPECT_TRUE(QFile::exists(kestro + "/update.txt")); // the record itself stays
    // isSymLink looks at the link itself, whereas exists would follow it to Documents. The link
    // stays because the record did not name it.
    EXPECT_TRUE(QFileInfo(updates + "/docs").isSymLink());
    QFile::remove(updates + "/docs");
}

namespace {

// The test installer with the deployment's root and publisher.
class UpdateSignatureCheck : public testing::Test {
protected:
    // Runs before each test, so the changed installer of one test does not reach the next.
    void SetUp() override
    {
        QDir().mkpath(RunDir() + "/sigcheck");
        Write(installer, InstallerScript());
    }
    // Root and publisher are read from the members at the time of the call, so a test can replace
    // one of them and verify the same signature again.
    SignatureCheck Verify(const QByteArray& signature, const QByteArray& fetchedCrl = {},
        qint64 maxAge = kestro::update::kUpdateCrlMaxAgeSeconds)
    {
        return VerifyInstallerSignature(installer, signature, root, publisher, fetchedCrl, maxAge);
    }

    const QString installer = RunDir() + "/sigcheck/app.exe";
    QByteArray root = QByteArray(kestro::update::kUpdateTrustRootPem);
    QString publisher = QString::fromUtf8(kestro::update::kUpdatePublisher);
};

} // namespace

TEST_F(UpdateSignatureCheck, AcceptsOnlyTheUnrevokedPublisherCodeSigner)
{
    // The accepted signature comes first as the control: the refusals below then rest on what
    // differs from it, not on a set-up in which nothing verifies.
    const SignatureCheck good = Verify(Signature("good"));
    EXPECT_TRUE(good.ok) << good.why.toStdString();

    struct Case {
        const char* name;
        QByteArray signature;
    } refused[] = {
        {"other publisher", Signature("other")},
        {"no code-signing use", Signature("noeku")},
        {"revoked signer", Signature("revoked")},
        {"no CRL carried", Signature("nocrl")},
        {"unsigned", QByteArray()},
        {"garbage", QByteArray("\x30\x03\x02\x01\x01", 5)},
    };
    for (const Case& c : refused) {
        const SignatureCheck check = Verify(c.signature);
        EXPECT_FALSE(check.ok) << c.name;
        EXPECT_FALSE(check.why.isEmpty()) << c.name;
    }
    // Without a root even the good signature must fail; an empty root may not mean that the chain
    // goes unchecked.
    root.clear();
    EXPECT_FALSE(Verify(Signature("good")).ok);
    // The root is put back before the publisher changes, so the next refusal has the publisher as
    // its one cause.
    root = QByteArray(kestro::update::kUpdateTrustRootPem);
    publisher = "Kestro";
    EXPECT_FALSE(Verify(Signature("good")).ok);
    publisher = QString::fromUtf8(kestro::update::kUpdatePublisher);

    // The signature is detached and still covers the script without the added line, so the changed
    // bytes no longer match it.
    Write(installer, InstallerScript() + "rm -rf ~\n"); // tampered
    EXPECT_FALSE(Verify(Signature("good")).ok);
}

// Only a current list of the root counts, the newest of the signature's and the fetched one:
// an old list from before a revocation lets nobody through.
TEST_F(UpdateSignatureCheck, OnlyTheNewestCurrentRevocationListCounts)
{
    // The table is laid out for a seven-day limit: a six-day list (518400 s) is within 604800 s
    // and a ten-day list (864000 s) is beyond it. With another limit the rows would expect the
    // wrong results, so the test stops here.
    ASSERT_EQ(kestro::update::kUpdateCrlMaxAgeSeconds, 7 * 86400);

    const char* const notCurrent = "no current revocation list";
    const char* const revoked = "revoked";
    // The refusal is part of the reason text and tells two outcomes apart. "revoked-old" alone
    // fails for want of a current list, since its old one does not name the signer. With "fresh"
    // fetched it fails as revoked. "revoked" with "old" shows that a fetched list does not
    // displace a newer one in the signature.
    struct Case {
        const char* signature;
        const char* fetched; // beside the package; "" for none
        const char* refusal; // nullptr: accepted
    } cases[] = {
        {"good", "", nullptr},
        {"nocrl", "fresh", nullptr},
        {"nocrl", "recent", nullptr}, // six days old: still current
        {"good-old", "fresh", nullptr},
        {"good-old", "", notCurrent}, // ten days old, though not expired
        {"good-expired", "", notCurrent},
        {"good-foreign", "", notCurrent}, // the root's name, another key
        {"nocrl", "", notCurrent},
        {"nocrl", "old", notCurrent},
        {"nocrl", "expired", notCurrent},
        {"nocrl", "foreign", notCurrent},
        {"nocrl", "garbage", notCurrent},
        {"revoked-old", "", notCurrent}, // the old list does not name it yet
        {"revoked-old", "fresh", revoked},
        {"revoked-old", "recent", revoked},
        {"revoked", "old", revoked}, // the newest current list decides
        {"revoked", "", revoked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signature) + " with " + (*c.fetched ? c.fetched : "nothing") + " fetched");
        // QByteArray compares contents, where == on two char pointers would compare addresses. An
        // empty name passes an empty array, which stands for no fetched list.
        const QByteArray fetched = QByteArray(c.fetched) == "garbage" ? QByteArray("\x30\x82\xff\xff", 4)
            : *c.fetched                                             ? Crl(c.fetched)
                                                                     : QByteArray();
        const SignatureCheck check = Verify(Signature(c.signature), fetched);
        EXPECT_EQ(check.ok, c.refusal == nullptr) << check.why.toStdString();
        // The reason is searched just for refused rows; in accepted ones the expected text is a
        // null pointer.
        if (c.refusal) {
            EXPECT_TRUE(check.why.contains(c.refusal)) << check.why.toStdString();
        }
    }
    // The fetched list may come as PEM too.
    const QByteArray base64 = Crl("fresh").toBase64();
    // PEM is the base64 of the DER bytes in lines of 64 characters between two marker lines; mid()
    // shortens the last piece by itself. The signature used carries no list, so acceptance proves
    // that the PEM was read.
    QByteArray pem = "-----BEGIN X509 CRL-----\n";
    for (int i = 0; i < base64.size(); i += 64)
        pem += base64.mid(i, 64) + "\n";
    pem += "-----END X509 CRL-----\n";
    EXPECT_TRUE(Verify(Signature("nocrl"), pem).ok);
    // A shorter deployment age makes the six-day list too old.
    EXPECT_FALSE(Verify(Signature("nocrl"), Crl("recent"), 5 * 86400).ok);
}
