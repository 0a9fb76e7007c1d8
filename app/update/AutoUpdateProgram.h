// The update window: asks the update service for a newer version, shows its notes in the
// user's language, downloads the package into the program's update folder, has a zip
// package unpacked and hands the installer to the install prompt.
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>
#include <QWidget>

#include <functional>

class AutoUpdateInstallTips;
class QFile;
class UnzipThread;
namespace Ui {
class AutoUpdateProgram;
}

class AutoUpdateProgram : public QWidget {
    Q_OBJECT

public:
    explicit AutoUpdateProgram(QWidget* parent = nullptr);
    ~AutoUpdateProgram() override;

    // Starts a query; centreWidget (may be null) is kept as the widget to centre on.
    void RequestUpdateInfo(QWidget* centreWidget);

signals:
    void DownloadFinishedToUnzip(QString zipFile, QString saveDirector);
    void ShowWindow();
    void ChangeUpdateInfo(QString updateInfo, QString versionInfo);
    void ChangeProgressbar(int status, int total, int down);

public slots:
    void RequestFinished(QNetworkReply* reply);
    void FinishDownload();
    void ReadDownload();
    void ProgressDownload(qlonglong received, qlonglong total);
    void ErrorDownload(QNetworkReply::NetworkError error);
    void CheckProgramUpdateMsg();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void InitWindowStyle();
    void ConnectButtons();
    void ConnectSignals();
    void ShowUpdateInfo(const QString& note, const QString& version);
    void ShowUpdateWindow();
    void IgnoreVersion();
    void UpgradeNow();
    void StartDownload();
    void FetchRevocationList();
    void FetchSignature();
    // Fetches the file beside the package on the server (the package's URL with suffix added
    // to its path), at most maxBytes; done gets the bytes, or the reason it has none.
    void FetchBeside(const QString& suffix, qint64 maxBytes,
        const std::function<void(const QByteArray& bytes, const QString& failure)>& done);
    void CancelUpgrade();
    void ShowProgress(int status, int total, int down);
    void StartUnzip(const QString& zipFile, const QString& saveDirector);
    void UnzipEnded();
    void StartInstall();
    // Ends the current attempt after a failure: everything it wrote goes, the first page
    // shows and the user is told.
    void FailUpdate(const QString& logText, const QString& message);
    void StopTransfers();
    void ShowMessage(const QString& title, const QString& text);

    Ui::AutoUpdateProgram* m_form = nullptr;
    QNetworkAccessManager* m_requestManager = nullptr;
    QString m_requestUrl;
    QString m_downloadUrl;
    QString m_updateFolder;
    QString m_packagePath;
    QString m_unpackFolder;
    bool m_packageIsZip = true;
    QNetworkReply* m_downloadReply = nullptr;
    QFile* m_packageFile = nullptr;
    UnzipThread* m_unzipThread = nullptr;
    AutoUpdateInstallTips* m_installTips = nullptr;
    QWidget* m_centreWidget = nullptr;
    bool m_manualCheck = false;
    bool m_cancelFlag = false;
    QNetworkAccessManager m_downloadManager;
    QString m_offeredVersion;
    bool m_bypassIgnoredVersion = false;
    bool m_dragging = false;
    int m_pressX = 0;
    int m_pressY = 0;
    int m_windowX = 0;
    int m_windowY = 0;

    // The attempt begun by the update button is still live (not cancelled, not failed):
    // late reports of an ended attempt are dropped.
    bool m_attemptLive = false;
    // Why the download was stopped by us (too large, unwritable); empty otherwise.
    QString m_downloadFailure;
    // The fetch of a file beside the package (its revocation list, its signature).
    QNetworkReply* m_besideReply = nullptr;
    QByteArray m_packageCrl;
    // Download byte counts above 2 GiB are shifted right by this many bits before they
    // are narrowed to int.
    int m_progressShift = 0;
};
