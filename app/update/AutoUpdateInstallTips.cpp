/*
 * Asks whether the program may exit for the update and, on yes, starts the installer.
 * SetProgramPath has to supply the path before the prompt is confirmed. ConfirmInstall then copies
 * the installer into a run folder, checks the signature file found beside the original against
 * that copy, starts the copy and ends the event loop. Each step that fails after the folder is
 * made removes it and goes through Refuse, which logs, warns and closes the prompt while the
 * program keeps running.
 */
#include "AutoUpdateInstallTips.h"

#include "UpdateCore.h"
#include "UpdateDeployment.h"
#include "UpdateFolder.h"
#include "UpdateSignature.h"
#include "WindowTranslucency.h"
#include "ui_AutoUpdateInstallTips.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QMessageBox>
#include <QProcess>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestro::update;

namespace {

// Reads a regular file (not through a link) of at most limit bytes; empty on any failure.
QByteArray ReadSmallFile(const QString& path, qint64 limit)
{
    // O_NOFOLLOW makes the open fail when the last path component is a link. Type and size are
    // then taken from the open descriptor, so they describe the very file that is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= limit) {
        bytes.resize(static_cast<int>(st.st_size));
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        // A file that shrank after fstat gives fewer bytes than expected; the result is emptied
        // rather than returned in part.
        if (done != bytes.size())
            bytes.clear();
    }
    ::close(fd);
    return bytes;
}

// Copies source to a new file target (0700); false on any failure.
bool CopyInstaller(const QString& source, const QString& target)
{
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    // O_EXCL makes this fail if anything already has the target name, so the copy goes into a file
    // created here. A failure later on leaves a partial target behind, which the caller removes
    // with its folder.
    const int out = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    bool ok = out >= 0;
    struct stat st {};
    ok = ok && ::fstat(in, &st) == 0 && S_ISREG(st.st_mode);
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        // write may take fewer bytes than asked. If 65536 were read and 40000 written, the next
        // round writes the remaining 25536 from offset 40000.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    ::close(in);
    // Some file systems report a write error only at close, so its result counts towards success
    // as well.
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    return ok;
}

} // namespace

AutoUpdateInstallTips::AutoUpdateInstallTips(QWidget* parent) : QDialog(parent)
{
    m_form = new Ui::AutoUpdateInstallTips;
    m_form->setupUi(this);
    InitWindowStyle();
    ConnectButtons();
    m_form->textEdit->setText(tr("是否允许当前程序退出，进行更新？"));
}

AutoUpdateInstallTips::~AutoUpdateInstallTips()
{
    delete m_form;
}

void AutoUpdateInstallTips::InitWindowStyle()
{
    setWindowFlag(Qt::FramelessWindowHint, true);
    kestro::ui::SetTranslucentWhenComposited({this});
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setColor(Qt::black);
    shadow->setBlurRadius(8);
    m_form->widget->setGraphicsEffect(shadow);
    m_form->verticalLayout->setContentsMargins(5, 5, 5, 5);
}

void AutoUpdateInstallTips::ConnectButtons()
{
    connect(m_form->closeTip, &QToolButton::clicked, this, &QWidget::close);
    connect(m_form->cancelInstall, &QPushButton::clicked, this, [this] {
        UpdateLog("点击了“否”");
        close();
    });
    connect(m_form->sureInstall, &QPushButton::clicked, this, [this] { ConfirmInstall(); });
}

void AutoUpdateInstallTips::SetProgramPath(const QString& path)
{
    // Each update brings its own installer: the path of this run replaces an earlier one.
    if (path.isEmpty() || path == m_programPath)
        return;
    m_programPath = path;
    UpdateLog("Set Program Path.");
}

// The message box runs its own event loop, so the prompt stays open behind it and closes once the
// user has answered.
void AutoUpdateInstallTips::Refuse(const QString& logText, const QString& message)
{
    UpdateLog(logText);
    QMessageBox box(QMessageBox::Warning, "Warning", message, QMessageBox::Ok, this);
    box.exec();
    close();
}

void AutoUpdateInstallTips::ConfirmInstall()
{
    UpdateLog("点击了“是”:" + m_programPath);
    if (m_programPath.isEmpty()) {
        qDebug() << "No programPath";
        Refuse("[ Install ] No installer", tr("更新包中没有安装程序"));
        return;
    }
    // The bytes checked are the bytes started: a private copy, never the unpacked file.
    const QString runDir = UpdateFolder::MakeRunDir();
    const QString copy = runDir + "/" + QFileInfo(m_programPath).fileName();
    if (runDir.isEmpty() || !CopyInstaller(m_programPath, copy)) {
        UpdateFolder::RemoveTree(runDir);
        Refuse("[ Install ] Installer cannot be copied: " + m_programPath, tr("安装程序无法启动"));
        return;
    }
    // The signature lies beside the original under the same name plus ".p7s". An unreadable or
    // oversized one arrives here as empty bytes.
    const QByteArray signature = ReadSmallFile(m_programPath + ".p7s", kUpdateMaxSignatureBytes);
    const SignatureCheck check = VerifyInstallerSignature(copy, signature, QByteArray(kUpdateTrustRootPem),
        QString::fromUtf8(kUpdatePublisher));
    if (!check.ok) {
        UpdateFolder::RemoveTree(runDir);
        Refuse("[ Install ] Signature refused: " + check.why, tr("安装程序签名验证失败，未启动安装"));
        return;
    }
    if (!QProcess::startDetached(copy, {})) {
        UpdateFolder::RemoveTree(runDir);
        Refuse("[ Install ] Installer did not start: " + copy, tr("安装程序无法启动"));
        return;
    }
    UpdateLog("[ Install ] Started: " + copy);
    // The run folder is left in place on this path, because the detached installer is running from
    // it.
    QCoreApplication::exit(-1);
}
