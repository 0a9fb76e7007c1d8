/*
 * Gives the update tests a real HTTP peer and the files they need, all below one temporary folder
 * that RunDir() creates on first use. StartServer() runs a Python script as a child process, and
 * the other calls reach it through that folder: SetQuery() and SetOffer() write the reply to
 * query.json, Requests() reads requests.log. Signed() runs the signing script once and keeps its
 * results for Signature() and Crl(). ModalWatcher acts from a timer, so it needs a running event
 * loop, which WaitFor() provides while a test waits.
 */
#include "UpdateTestSupport.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace updatetest {

namespace {

QProcess* g_server = nullptr;

// ASSERT_* returns from this function only: the test is marked as failed, yet the caller carries
// on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString ServerRoot()
{
    return RunDir() + "/server";
}

} // namespace

QString RunDir()
{
    // mkdtemp() replaces the X's in place, so it needs a writable buffer; the static keeps the
    // resulting name for the whole process.
    static const QString dir = [] {
        QByteArray templ = QDir::tempPath().toUtf8() + "/kestro-update-test.XXXXXX";
        return QString::fromUtf8(::mkdtemp(templ.data()));
    }();
    return dir;
}

QString UpdateFolder()
{
    return RunDir() + "/data/Kestro/updates";
}

void StartServer()
{
    if (g_server)
        return;
    QDir().mkpath(FilesDir());
    // Puts a default reply in place before the script runs, so query.json exists even when a test
    // sets none.
    SetQuery(200, "{}");
    g_server = new QProcess;
    g_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    g_server->start("/usr/bin/python3", {UPDATE_TEST_SERVER, "18089", ServerRoot()});
    ASSERT_TRUE(g_server->waitForStarted(30000));
    // Also stops waiting when the script exits, so a failed start shows at once as a wrong first
    // line instead of after 60 seconds.
    ASSERT_TRUE(WaitFor([] { return g_server->canReadLine() || g_server->state() != QProcess::Running; }, 60000));
    ASSERT_EQ(g_server->readLine().trimmed(), QByteArray("ready"));
}

void StopServer()
{
    if (!g_server)
        return;
    g_server->kill();
    g_server->waitForFinished(10000);
    delete g_server;
    g_server = nullptr;
}

void SetQuery(int status, const QByteArray& body, const QString& mode)
{
    QDir().mkpath(ServerRoot());
    QJsonObject o;
    o["status"] = status;
    o["body"] = QString::fromUtf8(body);
    o["mode"] = mode;
    WriteFile(ServerRoot() + "/query.json", QJsonDocument(o).toJson());
}

void SetOffer(const QString& version, const QString& url, const QString& note)
{
    QJsonObject app;
    app["version"] = version;
    app["url"] = url;
    app["note"] = note;
    QJsonObject o;
    o["statusCode"] = 200;
    o["msg"] = "ok";
    o["latestAppInfo"] = app;
    SetQuery(200, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A missing log counts as no requests, and a closing newline yields no empty entry: "a\nb\n" gives
// two.
QStringList Requests()
{
    QFile file(ServerRoot() + "/requests.log");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

void ClearRequests()
{
    QFile::remove(ServerRoot() + "/requests.log");
}

QString FilesDir()
{
    return ServerRoot() + "/files";
}

QString FileUrl(const QString& mode, const QString& name)
{
    return "http://127.0.0.1:18089/files/" + mode + "/" + name;
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        // pred is tested again after each wait, so it gets one last look once the time is up.
        // qWait() runs the event loop, without which neither replies nor timers would be handled.
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

bool MakeZip(const QString& path, const QList<ZipEntry>& entries)
{
    QFile::remove(path);
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const ZipEntry& entry : entries) {
        QuaZipNewInfo info(entry.name);
        info.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The upper 16 bits of the attributes hold the Unix mode: 0120000 | 0777 is 0xA1FF, stored
        // as 0xA1FF0000, which replaces the permissions set above.
        if (entry.symlink)
            info.externalAttr = (S_IFLNK | 0777u) << 16;
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, info))
            return false;
        if (file.write(entry.data) != entry.data.size())
            return false;
        file.close();
        if (file.getZipError() != 0)
            return false;
    }
    // Closing writes the central directory, so errors from that step can only be asked for
    // afterwards.
    zip.close();
    return zip.getZipError() == 0;
}

bool PatchFirstEntrySize(const QString& path, quint32 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    // Zip numbers are little-endian: 0x01020304 becomes 04 03 02 01.
    const char le[4] = {char(size), char(size >> 8), char(size >> 16), char(size >> 24)};
    const int local = bytes.indexOf(QByteArray("PK\x03\x04", 4));
    const int central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    if (local < 0 || central < 0)
        return false;
    // The uncompressed size sits at offset 22 of a local header and at 24 of a central one. Four
    // bytes replace four, so no offset shifts and writing from 0 covers the old content
    // completely.
    bytes.replace(local + 22, 4, le, 4);
    bytes.replace(central + 24, 4, le, 4);
    file.seek(0);
    return file.write(bytes) == bytes.size();
}

QString MarkerPath()
{
    return RunDir() + "/installer-ran.txt";
}

QByteArray InstallerScript()
{
    return "#!/bin/sh\nprintf '%s\\n%s\\n' \"$0\" \"$#\" > \"" + MarkerPath().toUtf8() + "\"\n";
}

QByteArray NotAProgram()
{
    return QByteArray("plain text, no program\n");
}

namespace {

// The signatures and lists of make_signatures.sh, made once per run: "<name>.p7s", "<name>.crl".
QByteArray Signed(const QString& file)
{
    static QMap<QString, QByteArray> made;
    if (made.isEmpty()) {
        const QString dir = RunDir() + "/signatures";
        QDir().mkpath(dir);
        WriteFile(dir + "/installer", InstallerScript());
        WriteFile(dir + "/second", NotAProgram());
        QProcess sign;
        sign.setProcessChannelMode(QProcess::ForwardedChannels);
        sign.start("/bin/bash", {UPDATE_TEST_SIGNER, UPDATE_TEST_ROOT_KEY, UPDATE_TEST_ROOT_PEM, UPDATE_TEST_ADD_CRL, dir,
                                    dir + "/installer", UPDATE_TEST_PUBLISHER, dir + "/second"});
        EXPECT_TRUE(sign.waitForFinished(120000));
        EXPECT_EQ(sign.exitCode(), 0);
        // The names enter the map before any file is read, so a failed signing is not tried again:
        // later calls get empty arrays.
        for (const char* name : {"good", "other", "noeku", "revoked", "nocrl", "good-old", "revoked-old",
                 "good-expired", "good-foreign", "second"})
            made[QString(name) + ".p7s"] = {};
        for (const char* name : {"fresh", "recent", "old", "expired", "foreign"})
            made[QString(name) + ".crl"] = {};
        for (auto it = made.begin(); it != made.end(); ++it) {
            QFile file(dir + "/" + it.key());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << it.key().toStdString();
            it.value() = file.readAll();
        }
    }
    EXPECT_TRUE(made.contains(file)) << file.toStdString();
    return made.value(file);
}

} // namespace

QByteArray Signature(const QString& which)
{
    return Signed(which + ".p7s");
}

QByteArray Crl(const QString& which)
{
    return Signed(which + ".crl");
}

ModalWatcher::ModalWatcher(Prompt answer) : prompt(answer)
{
    qApp->installEventFilter(this);
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
    m_timer.start();
}

bool ModalWatcher::eventFilter(QObject* watched, QEvent* event)
{
    // Only remembered here; the answer is left to Poll(), as the prompt is still in the middle of
    // being shown.
    if (event->type() == QEvent::Show && watched->inherits("AutoUpdateInstallTips"))
        m_shownPrompt = qobject_cast<QWidget*>(watched);
    return false;
}

void ModalWatcher::Poll()
{
    // One box is closed per tick, and the prompt waits until no message box is visible.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
            messages << box->text();
            box->done(QMessageBox::Ok);
            return;
        }
    }
    // Each showing of the prompt is answered once.
    if (prompt == Prompt::Leave || !m_shownPrompt || !m_shownPrompt->isVisible())
        return;
    QWidget* shown = m_shownPrompt;
    // Forgotten before the click, so a prompt still visible at the next tick is not answered
    // twice; a new Show event sets it again.
    m_shownPrompt = nullptr;
    ++prompts;
    // Clicked from its own event: the answer may open boxes that this timer must still close.
    QPointer<QPushButton> button = shown->findChild<QPushButton*>(prompt == Prompt::Yes ? "sureInstall" : "cancelInstall");
    QTimer::singleShot(0, this, [button] {
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
    });
}

} // namespace updatetest
