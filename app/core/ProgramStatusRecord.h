// The five settings files in the per-user data folder ("Kestro" under the XDG data home).
#pragma once

#include <QString>
#include <QWidget>

#include <mutex>

class QFile;

class ProgramStatusRecord : public QWidget {
    Q_OBJECT
public:
    explicit ProgramStatusRecord(QWidget* parent = nullptr);
    ~ProgramStatusRecord() override;

    void ReadStatusFlags();
    void WriteStatusFlags();

    void ReadIgnoredVersion();
    void SetIgnoredVersion(const QString& version);
    const QString& ignoredVersion() const { return m_ignoredVersion; }

    void ReadServerInfo();
    void WriteServerInfo();

    void ReadAutoConnectInfo();
    void WriteAutoConnectInfo();

    // Also called from the update's unzip thread.
    void WriteInstallRecord();
    void CleanLeftoverInstall();

    const QString& folderPath() const { return m_folderPath; }
    // The only folder whose contents CleanLeftoverInstall may remove; the update road keeps its
    // package and unpack folder in it.
    static QString UpdateFolder();
    static QString DataFolder();

private:
    QFile* m_statusFile = nullptr;
    QString m_statusPath;
    QString m_folderPath;
    QFile* m_installFile = nullptr;
    QString m_installPath;
    QString m_ignoredVersion;
    QString m_versionPath;
    QFile* m_versionFile = nullptr;
    QString m_serverPath;
    QFile* m_serverFile = nullptr;
    QString m_autoConnectPath;
    QFile* m_autoConnectFile = nullptr;
    std::mutex m_installMutex;
};
