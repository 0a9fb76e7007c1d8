/*
 * Carries an update from the server's answer to the install prompt. RequestFinished keeps the
 * offered URL, UpgradeNow begins an attempt, the reply's signals fill the package file, and
 * FinishDownload either hands a zip to the unzip thread or fetches the signature of an installer
 * package. A progress report with status 2 completes either route: ShowProgress then enables the
 * install button and opens AutoUpdateInstallTips. m_attemptLive marks an attempt that may still
 * report. CancelUpgrade and FailUpdate clear it first, then wait for the thread, stop the
 * transfers and clean the leftovers, in that order.
 */
#include "AutoUpdateProgram.h"

#include "AutoUpdateInstallTips.h"
#include "UnzipThread.h"
#include "UpdateCore.h"
#include "UpdateDeployment.h"
#include "UpdateFolder.h"
#include "UpdateReply.h"
#include "WindowTranslucency.h"
#include "ui_AutoUpdateProgram.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QNetworkRequest>
#include <QScreen>
#include <QTimer>

#include <climits>
#include <cmath>

using namespace kestro::update;

namespace {

constexpr int kVersionCode = 2229;
// 4 << 20 is 4194304 bytes, the most a download reply may hold unread.
constexpr qint64 kDownloadBufferBytes = 4 << 20;
const QString kUnpackFolderName = QStringLiteral("Kestro_tempupdatedirector__");

// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2. Screen coordinates can be
// negative on a monitor left of or above the primary one, and the steps stay even across zero this
// way.
int Round(qreal v)
{
    return static_cast<int>(std::floor(v + 0.5));
}

} // namespace

AutoUpdateProgram::AutoUpdateProgram(QWidget* parent) : QWidget(parent)
{
    m_updateFolder = UpdateFolder::Path();
    m_unzipThread = new UnzipThread;
    m_unzipThread->SetOwner(this);
    m_form = new Ui::AutoUpdateProgram;
    m_form->setupUi(this);
    InitWindowStyle();
    ConnectButtons();
    ConnectSignals();
    setWindowTitle("Kestro");
}

AutoUpdateProgram::~AutoUpdateProgram()
{
    // The thread reports to this window: it must be gone first.
    m_unzipThread->RequestStop();
    // Blocks until the thread has ended. Deleting a QThread that is still running is a fatal error
    // in Qt.
    m_unzipThread->wait();
    delete m_unzipThread;
    StopTransfers();
    delete m_form;
}

void AutoUpdateProgram::InitWindowStyle()
{
    setWindowFlag(Qt::FramelessWindowHint, true);
    kestro::ui::SetTranslucentWhenComposited({this});
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_ShowModal, true);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(8);
    shadow->setColor(Qt::black);
    shadow->setOffset(0, 0);
    m_form->backgroundWidget->setGraphicsEffect(shadow);
    m_form->vLayout->setContentsMargins(5, 5, 5, 5);
    m_form->updatingProgressBar->setRange(0, 100);
    // Stays disabled until ShowProgress receives status 2; UpgradeNow, CancelUpgrade and
    // FailUpdate disable it again.
    m_form->installUpdate->setEnabled(false);
}

void AutoUpdateProgram::ConnectButtons()
{
    connect(m_form->minButton, &QToolButton::clicked, this, &QWidget::showMinimized);
    connect(m_form->closeButton, &QToolButton::clicked, this, &QWidget::close);
    connect(m_form->updateButton, &QPushButton::clicked, this, [this] { UpgradeNow(); });
    connect(m_form->cancelUpdate, &QPushButton::clicked, this, [this] { CancelUpgrade(); });
    connect(m_form->installUpdate, &QPushButton::clicked, this, [this] { StartInstall(); });
    connect(m_form->ignoreBtn, &QPushButton::clicked, this, [this] { IgnoreVersion(); });
}

void AutoUpdateProgram::ConnectSignals()
{
    // With a direct connection StartUnzip runs inside the emit in FinishDownload, before that call
    // returns.
    connect(this, &AutoUpdateProgram::DownloadFinishedToUnzip, this,
        [this](const QString& zipFile, const QString& saveDirector) { StartUnzip(zipFile, saveDirector); },
        Qt::DirectConnection);
    connect(this, &AutoUpdateProgram::ShowWindow, this, [this] { ShowUpdateWindow(); });
    connect(this, &AutoUpdateProgram::ChangeUpdateInfo, this,
        [this](const QString& note, const QString& version) { ShowUpdateInfo(note, version); });
    connect(this, &AutoUpdateProgram::ChangeProgressbar, this,
        [this](int status, int total, int down) { ShowProgress(status, total, down); });
    // QThread emits finished from the ending thread. As the receiver is this window, the call is
    // queued and UnzipEnded runs in the window's own thread, where it may touch widgets.
    connect(m_unzipThread, &QThread::finished, this, [this] { UnzipEnded(); });
}

// ---- the check ----

void AutoUpdateProgram::RequestUpdateInfo(QWidget* centreWidget)
{
    UpdateLog("Start Request Server For Update.");
    // The first widget given is kept, so the null passed by CheckProgramUpdateMsg does not lose
    // the one an earlier check supplied.
    if (!m_centreWidget)
        m_centreWidget = centreWidget;
    const bool tips = g_updateCore && g_updateCore->ShowUpdateTips();
    if (!tips && !m_manualCheck)
        return;
    // Manager and connection are made once. Connecting again for each check would run
    // RequestFinished several times for one reply.
    if (!m_requestManager) {
        m_requestManager = new QNetworkAccessManager(this);
        connect(m_requestManager, &QNetworkAccessManager::finished, this, &AutoUpdateProgram::RequestFinished);
    }
    if (m_requestUrl.isEmpty()) {
        m_requestUrl = QString::fromUtf8(kUpdateBaseAddress) + "Depotra2//api//windows/" + "latest" + "?"
            + "appId=" + QString::fromUtf8(kUpdateAppId) + "&versionCode=" + QString::number(kVersionCode);
        UpdateLog("[ Update ] Version:" + QString::number(kVersionCode) + "[ Update ] URL:" + m_requestUrl);
    } else {
        UpdateLog(QStringLiteral("URL Not None:%1").arg(m_requestUrl));
    }
    m_requestManager->get(QNetworkRequest(QUrl(m_requestUrl, QUrl::TolerantMode)));
}

// Both flags are set before the request goes out: one lets an ignored version be offered again,
// the other gets past the tips setting and makes the outcomes "failed" and "up to date" visible to
// the user.
void AutoUpdateProgram::CheckProgramUpdateMsg()
{
    m_bypassIgnoredVersion = true;
    m_manualCheck = true;
    RequestUpdateInfo(nullptr);
}

void AutoUpdateProgram::RequestFinished(QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        UpdateLog("[ Update ] Reply Error:" + QString::number(reply->error()));
        reply->deleteLater();
        // An automatic check fails silently, with a log line. The flag is cleared before the
        // message box, whose event loop can deliver further events.
        if (m_manualCheck) {
            m_manualCheck = false;
            ShowMessage("Tips", tr("检查更新失败，请检查网络连接"));
        }
        return;
    }
    const UpdateReply info = ParseUpdateReply(reply->readAll());
    UpdateLog("[statusCode] " + QString::number(info.statusCode));
    UpdateLog("[msg] " + info.msg);
    if (!info.offered) {
        if (m_manualCheck) {
            QMessageBox box(this);
            box.setText(tr("当前版本已经为最新版"));
            box.setWindowTitle("Tips");
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            box.move((screen.width() - box.width()) / 2, (screen.height() - box.height()) / 2);
            box.exec();
            m_manualCheck = false;
        }
    } else {
        m_downloadUrl = info.url;
        UpdateLog("[downloadUrl] " + info.url);
        UpdateLog("[note] " + info.note);
        UpdateLog("[version] " + info.version);
        const QString ignored = g_updateCore ? g_updateCore->ignoredVersion() : QString();
        // In an automatic check with "2.3" ignored, an offer of "2.3" ends here without a window,
        // while "2.4" goes on.
        if (!m_bypassIgnoredVersion && info.version.toUtf8() == ignored.toUtf8()) {
            UpdateLog(QStringLiteral("忽略当前更新版本：%1").arg(info.version));
            reply->deleteLater();
            return;
        }
        UpdateLog("Check Update...");
        // Once an offer has got this far, later checks by this object no longer skip the ignored
        // version.
        m_bypassIgnoredVersion = true;
        // The language is read from the label's current text, which ShowUpdateInfo rewrites
        // through tr(), so a change to that label's wording or translation also changes which note
        // lines are picked.
        const bool chinese = m_form->infoTips->text().contains(QStringLiteral("更新"));
        m_offeredVersion = info.version;
        // The texts are filled in before the window is shown, so it does not appear with those of
        // an earlier offer.
        emit ChangeUpdateInfo(SelectNoteLines(info.note, chinese), info.version);
        emit ShowWindow();
    }
    UpdateLog("[ Download ] Path:" + m_updateFolder);
    reply->deleteLater();
}

void AutoUpdateProgram::ShowUpdateInfo(const QString& note, const QString& version)
{
    m_form->updateInfomation->setPlainText(note);
    m_form->infoTips->setText(version + tr("版本") + tr("更新信息："));
}

void AutoUpdateProgram::ShowUpdateWindow()
{
    if (m_centreWidget) {
        const QRect centre = m_centreWidget->geometry();
        // Centres over the other widget: with that at x 100 and 800 wide and this window 400 wide,
        // x becomes 100 + (800 - 400) / 2 = 300.
        move(centre.x() + (centre.width() - width()) / 2, centre.y() + (centre.height() - height()) / 2);
        m_form->stackedWidget->setCurrentWidget(m_form->updateInfoWidget);
        showNormal();
    } else {
        show();
    }
}

void AutoUpdateProgram::IgnoreVersion()
{
    hide();
    if (g_updateCore)
        g_updateCore->SetIgnoredVersion(m_offeredVersion);
}

// ---- the download ----

void AutoUpdateProgram::UpgradeNow()
{
    UpdateLog("马上进行升级.");
    // A cancel made while no download was running leaves this flag set, as FinishDownload did not
    // run to clear it. Left set, it would make FinishDownload discard the new download.
    m_cancelFlag = false;
    m_form->updatingProgressBar->setValue(0);
    m_form->updatingInfomation->clear();
    m_form->installUpdate->setEnabled(false);
    m_form->stackedWidget->setCurrentWidget(m_form->updatingWidget);
    if (g_updateCore)
        g_updateCore->CleanLeftoverInstall();
    if (m_downloadUrl.isEmpty())
        return;
    UpdateLog("开始下载文件");
    // Set before StartDownload, which can fail before it returns; FailUpdate then clears the flag,
    // and setting it afterwards would revive a dead attempt.
    m_attemptLive = true;
    StartDownload();
}

void AutoUpdateProgram::StartDownload()
{
    // Only the scheme the update service itself is reached by (https when shipped): never a
    // local file or a resource.
    const QUrl url(m_downloadUrl, QUrl::TolerantMode);
    const QString scheme = QUrl(QString::fromUtf8(kUpdateBaseAddress)).scheme();
    if (!url.isValid() || url.scheme() != scheme || url.host().isEmpty()) {
        FailUpdate("[ Download ] Refused URL: " + m_downloadUrl, tr("更新包地址无效"));
        return;
    }
    const QString fileName = PackageFileName(url);
    if (fileName.isEmpty()) {
        FailUpdate("当前文件名为空", tr("更新包地址无效"));
        return;
    }
    // The constructor may have got no folder, so it is asked for once more before the attempt is
    // given up.
    if (m_updateFolder.isEmpty())
        m_updateFolder = UpdateFolder::Path();
    if (m_updateFolder.isEmpty()) {
        FailUpdate("当前文件夹无法写入", tr("更新包下载失败"));
        return;
    }
    // Decides the rest of the route: a zip is unpacked and then deleted, while an installer
    // package needs a signature file and is itself what gets installed.
    m_packageIsZip = !IsInstallerName(fileName);
    UpdateLog(m_packageIsZip ? QStringLiteral("当前安装包为zip") : QStringLiteral("当前安装包为exe"));

    // A new attempt starts from empty texts: nothing of an earlier update is reused.
    g_updatePackagePath.clear();
    g_updateUnzipDir.clear();
    g_updateInstallerPath.clear();
    m_packagePath = m_updateFolder + "/" + fileName;
    g_updatePackagePath = m_packagePath;
    if (g_updateCore)
        g_updateCore->WriteInstallRecord();

    // exists() follows links and is false for a dangling one, so isSymLink() is needed to find
    // that case too.
    if (QFileInfo::exists(m_packagePath) || QFileInfo(m_packagePath).isSymLink()) {
        qDebug() << "[ 文件已存在 ] " << m_packagePath;
        if (UpdateFolder::RemoveTree(m_packagePath))
            UpdateLog("[ 已存在的文件清理完成 ]");
    }
    // FetchSignature creates this file with NewOnly, which fails if one from an earlier attempt is
    // still there.
    UpdateFolder::RemoveTree(m_packagePath + ".p7s");
    m_packageFile = new QFile(m_packagePath);
    // NewOnly fails when the name is taken, so the bytes go into a file created by this attempt.
    if (!m_packageFile->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        delete m_packageFile;
        // Cleared before FailUpdate, because StopTransfers would otherwise use the deleted file.
        m_packageFile = nullptr;
        FailUpdate("当前文件夹无法写入", tr("更新包下载失败"));
        return;
    }
    m_packageFile->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    if (m_downloadReply) {
        // Disconnected before the abort, since the old reply's finished signal would run
        // FinishDownload and close the package file just opened for the new one.
        m_downloadReply->disconnect(this);
        m_downloadReply->abort();
        m_downloadReply->deleteLater();
        m_downloadReply = nullptr;
    }
    UpdateLog("reply Ready: " + m_downloadUrl);
    // A reason left from an earlier attempt would make ReadDownload ignore the data and
    // FinishDownload report failure.
    m_downloadFailure.clear();
    m_progressShift = 0;
    m_downloadReply = m_downloadManager.get(QNetworkRequest(url));
    // Memory stays flat for any package size: the network side waits while this much is unread.
    m_downloadReply->setReadBufferSize(kDownloadBufferBytes);
    connect(m_downloadReply, &QIODevice::readyRead, this, &AutoUpdateProgram::ReadDownload);
    connect(m_downloadReply, &QNetworkReply::downloadProgress, this, &AutoUpdateProgram::ProgressDownload);
    connect(m_downloadReply, &QNetworkReply::errorOccurred, this, &AutoUpdateProgram::ErrorDownload);
    connect(m_downloadReply, &QNetworkReply::finished, this, &AutoUpdateProgram::FinishDownload);
    UpdateLog("Ready to Start.");
}

void AutoUpdateProgram::ReadDownload()
{
    if (!m_packageFile || !m_downloadReply || !m_downloadFailure.isEmpty())
        return;
    const QVariant length = m_downloadReply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 incoming = m_downloadReply->bytesAvailable();
    // The announced length stops an oversized package at once. The second test counts what is on
    // disk plus what is waiting, which also covers a reply that announces no length.
    if ((length.isValid() && length.toLongLong() > kUpdateMaxPackageBytes)
        || m_packageFile->size() + incoming > kUpdateMaxPackageBytes) {
        // The reason is recorded before abort(), because the abort leads to FinishDownload, which
        // reports this text in place of the plain network error.
        m_downloadFailure = QStringLiteral("package larger than %1 bytes").arg(kUpdateMaxPackageBytes);
        m_downloadReply->abort();
        return;
    }
    const QByteArray bytes = m_downloadReply->readAll();
    if (m_packageFile->write(bytes) != bytes.size()) {
        m_downloadFailure = QStringLiteral("package file cannot be written");
        m_downloadReply->abort();
    }
}

void AutoUpdateProgram::ProgressDownload(qlonglong received, qlonglong total)
{
    // Narrowing to int keeps the ratio: counts above 2 GiB are scaled down first.
    int shift = 0;
    // A total of 3221225472 bytes is above INT_MAX, so shift becomes 1 and 1610612736 is sent.
    // Both counts are shifted alike; an unknown total of -1 stays -1 and does not prolong the
    // loop.
    while ((received >> shift) > INT_MAX || (total >> shift) > INT_MAX)
        ++shift;
    // Stored before the emit, as ShowProgress uses it to turn the counts back into bytes.
    m_progressShift = shift;
    emit ChangeProgressbar(0, total < 0 ? -1 : static_cast<int>(total >> shift), static_cast<int>(received >> shift));
}

void AutoUpdateProgram::ErrorDownload(QNetworkReply::NetworkError error)
{
    UpdateLog("Error: " + QString::number(error));
}

void AutoUpdateProgram::FinishDownload()
{
    UpdateLog("[ Download ] Finish. ");
    // CancelUpgrade's abort() arrives here. Returning at once leaves the reply and the partial
    // file to StopTransfers, which it calls next.
    if (m_cancelFlag) {
        m_cancelFlag = false;
        return;
    }
    if (!m_downloadReply)
        return;
    // -1 means there was no package file, which differs from 0 for an empty one.
    qint64 written = -1;
    if (m_packageFile) {
        UpdateLog("File Close");
        m_packageFile->flush();
        written = m_packageFile->size();
        m_packageFile->close();
        UpdateLog("File Delete");
        delete m_packageFile;
        UpdateLog("File Set NULL");
        m_packageFile = nullptr;
    }
    // Only a complete, successful reply is the package: not a 404 page, not a cut-off body.
    const int status = m_downloadReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = m_downloadReply->header(QNetworkRequest::ContentLengthHeader);
    // The first reason found is kept, so the recorded cause of an abort made by ReadDownload comes
    // before the network error that the abort itself produces.
    QString failure = m_downloadFailure;
    if (failure.isEmpty() && m_downloadReply->error() != QNetworkReply::NoError)
        failure = "network error " + QString::number(m_downloadReply->error());
    if (failure.isEmpty() && status != 200)
        failure = "HTTP status " + QString::number(status);
    // With 1200 bytes announced and 1000 written, the failure reads "received 1000 of 1200 bytes".
    // A reply without a length skips this test.
    if (failure.isEmpty() && length.isValid() && length.toLongLong() != written)
        failure = QStringLiteral("received %1 of %2 bytes").arg(written).arg(length.toLongLong());
    if (failure.isEmpty() && written < 0)
        failure = QStringLiteral("no package file");
    // deleteLater, because this runs inside the reply's own signal. The member is cleared first so
    // that FailUpdate finds no transfer left to abort.
    m_downloadReply->deleteLater();
    m_downloadReply = nullptr;
    if (!failure.isEmpty()) {
        FailUpdate("[ Download ] Failed: " + failure, tr("更新包下载失败"));
        return;
    }
    UpdateLog("[ Unzip ] Ready to unzip");
    if (!m_packageIsZip) {
        FetchSignature();
        return;
    }
    m_unpackFolder = m_updateFolder + "/" + kUnpackFolderName;
    emit DownloadFinishedToUnzip(m_packagePath, m_unpackFolder);
}

// An installer package has its signature beside it on the server: the package's URL with
// ".p7s" added to the path.
void AutoUpdateProgram::FetchSignature()
{
    QUrl url(m_downloadUrl, QUrl::TolerantMode);
    // A path and query of /p/setup.exe?x=1 become /p/setup.exe.p7s?x=1. The encoded path is set
    // back in tolerant mode because the default mode takes a percent sign literally and would turn
    // %20 into %2520.
    url.setPath(url.path(QUrl::FullyEncoded) + ".p7s", QUrl::TolerantMode);
    m_signatureReply = m_downloadManager.get(QNetworkRequest(url));
    QNetworkReply* reply = m_signatureReply;
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        // Stops an oversized answer while it is arriving; the abort ends in the finished handler
        // below, which reports the failure.
        if (received > kUpdateMaxSignatureBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        // StopTransfers clears the member before it aborts, so a stopped reply is freed here and
        // changes nothing else.
        if (m_signatureReply != reply)
            return;
        m_signatureReply = nullptr;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray signature = reply->readAll();
        if (reply->error() != QNetworkReply::NoError || status != 200 || signature.isEmpty()
            || signature.size() > kUpdateMaxSignatureBytes) {
            FailUpdate("[ Download ] Signature failed: " + QString::number(reply->error()) + " status "
                    + QString::number(status),
                tr("更新包下载失败"));
            return;
        }
        QFile file(m_packagePath + ".p7s");
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(signature) != signature.size()) {
            FailUpdate("[ Download ] Signature cannot be written", tr("更新包下载失败"));
            return;
        }
        // Closed before the report, so that the signature is fully written when the install step
        // reads it by path.
        file.close();
        // Status 2 with 1 of 1 gives a bar of 100 and makes ShowProgress treat the package itself
        // as the installer.
        emit ChangeProgressbar(2, 1, 1);
    });
}

// Each pointer is moved to a local and its member cleared before abort(), which can call back into
// this object. Calling this with nothing running does nothing.
void AutoUpdateProgram::StopTransfers()
{
    if (m_downloadReply) {
        QNetworkReply* reply = m_downloadReply;
        m_downloadReply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (m_signatureReply) {
        QNetworkReply* reply = m_signatureReply;
        m_signatureReply = nullptr;
        // This reply stays connected, unlike the download's, because its finished handler is what
        // calls deleteLater.
        reply->abort();
    }
    if (m_packageFile) {
        UpdateLog("File Close");
        m_packageFile->remove();
        m_packageFile->close();
        UpdateLog("File Delete");
        delete m_packageFile;
        UpdateLog("File Set NULL");
        m_packageFile = nullptr;
    }
}

void AutoUpdateProgram::CancelUpgrade()
{
    UpdateLog("取消升级.");
    m_form->installUpdate->setEnabled(false);
    m_cancelFlag = true;
    // Cleared before the wait, so that a report or an end of the thread still queued for this
    // window is ignored when it is delivered.
    m_attemptLive = false;
    // The clean-up below must not overlap the unpacking: stop it between entries and wait.
    if (m_unzipThread->isRunning()) {
        m_unzipThread->RequestStop();
        m_unzipThread->wait();
    }
    if (m_downloadReply) {
        m_downloadReply->abort();
    }
    StopTransfers();
    if (g_updateCore)
        g_updateCore->CleanLeftoverInstall();
    m_form->stackedWidget->setCurrentWidget(m_form->updateInfoWidget);
}

// The common end of a failed attempt, whatever stage it had reached. The message comes last
// because its box runs an event loop, and by then the transfers are stopped and the window is back
// on the offer page.
void AutoUpdateProgram::FailUpdate(const QString& logText, const QString& message)
{
    UpdateLog(logText);
    m_attemptLive = false;
    if (m_unzipThread->isRunning()) {
        m_unzipThread->RequestStop();
        m_unzipThread->wait();
    }
    StopTransfers();
    if (g_updateCore)
        g_updateCore->CleanLeftoverInstall();
    m_form->installUpdate->setEnabled(false);
    m_form->stackedWidget->setCurrentWidget(m_form->updateInfoWidget);
    ShowMessage("Warning", message);
}

void AutoUpdateProgram::ShowMessage(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box.exec();
}

// ---- unpacking and progress ----

void AutoUpdateProgram::StartUnzip(const QString& zipFile, const QString& saveDirector)
{
    m_unzipThread->SetPathsAndStart(zipFile, saveDirector);
}

void AutoUpdateProgram::UnzipEnded()
{
    // A cancelled or failed attempt has already been dealt with, and a successful run needs
    // nothing here, so this leaves failures of the unpacking itself.
    if (!m_attemptLive || m_unzipThread->lastResult())
        return;
    FailUpdate("[ Unzip ] Failed: " + m_unzipThread->lastError(), tr("更新包解压失败"));
}

void AutoUpdateProgram::ShowProgress(int status, int total, int down)
{
    // The bar's value is divided by total. An unknown size comes as -1, not 0, and so still
    // updates the text.
    if (total == 0)
        return;
    // A finished report of an attempt that was cancelled or failed opens nothing.
    if (status == 2 && !m_attemptLive)
        return;
    qreal bar = -1;
    if (status == 0) {
        const qint64 downBytes = static_cast<qint64>(down) << m_progressShift;
        const qint64 totalBytes = total < 0 ? 0 : static_cast<qint64>(total) << m_progressShift;
        m_form->updatingInfomation->setText(tr("文件下载：") + QString::number(downBytes / 1048576) + " M/"
            + QString::number(totalBytes / 1048576) + " M");
        // The download fills the first 80 points and the unpacking the other 20: 50 of 200
        // downloaded gives 20, and 3 of 4 entries unpacked gives 95. With a total of -1 the value
        // turns negative and the bar is left alone.
        bar = 80.0 * down / total;
    } else if (status == 1) {
        m_form->updatingInfomation->setText(tr("文件解压：") + QString::number(down) + "/" + QString::number(total));
        bar = 80.0 + 20.0 * down / total;
    } else {
        if (status == 2) {
            if (m_packageIsZip) {
                if (QFileInfo::exists(m_packagePath))
                    UpdateLog(UpdateFolder::RemoveTree(m_packagePath) ? QStringLiteral("文件删除成功")
                                                                      : QStringLiteral("文件删除失败"));
            } else {
                g_updateInstallerPath = m_packagePath;
            }
            m_form->updatingInfomation->setText(tr("准备开始安装"));
            m_form->installUpdate->setEnabled(true);
            // Opens the install prompt without a click, once this report is done.
            QTimer::singleShot(0, m_form->installUpdate, [this] {
                // Checked again because a cancel or failure can come between this report and the
                // timer. The button is the timer's context object, so nothing fires once it is
                // destroyed.
                if (m_attemptLive && m_form->installUpdate->isEnabled())
                    emit m_form->installUpdate->clicked(false);
            });
        }
        bar = 100.0 * down / total;
    }
    const int value = static_cast<int>(bar);
    // Leaves the bar unchanged for the -1 of an unknown size and for a value above 100.
    if (bar >= 0 && value >= 0 && value <= 100)
        m_form->updatingProgressBar->setValue(value);
}

// ---- the installer ----

void AutoUpdateProgram::StartInstall()
{
    UpdateLog("开始升级");
    UpdateLog(g_updateInstallerPath);
    if (!m_installTips)
        m_installTips = new AutoUpdateInstallTips(this);
    // The dialog is created once and reused, so the current installer path is handed over before
    // each exec().
    m_installTips->SetProgramPath(g_updateInstallerPath);
    m_installTips->exec();
}

// ---- dragging ----

void AutoUpdateProgram::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    m_pressX = Round(event->screenPos().x());
    m_pressY = Round(event->screenPos().y());
    // The window's position is kept together with the press point, and each move is computed from
    // both. A press at x 500 with the window at 300 puts it at 320 when the pointer reaches 520,
    // and rounding does not add up over a long drag.
    m_windowX = pos().x();
    m_windowY = pos().y();
}

void AutoUpdateProgram::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    move(Round(event->screenPos().x()) - m_pressX + m_windowX, Round(event->screenPos().y()) - m_pressY + m_windowY);
}

void AutoUpdateProgram::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}
