// The install prompt: asks to exit for the update; on yes the installer is copied into a
// private folder, its signature checked on that copy, and the copy started.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

namespace Ui {
class AutoUpdateInstallTips;
}

class AutoUpdateInstallTips : public QDialog {
    Q_OBJECT

public:
    explicit AutoUpdateInstallTips(QWidget* parent = nullptr);
    ~AutoUpdateInstallTips() override;

    void SetProgramPath(const QString& path);
    // The revocation list fetched beside the package (may be empty), for the signature check.
    void SetRevocationList(const QByteArray& crl);

private:
    void InitWindowStyle();
    void ConnectButtons();
    void ConfirmInstall();
    void Refuse(const QString& logText, const QString& message);

    Ui::AutoUpdateInstallTips* m_form = nullptr;
    QString m_programPath;
    QByteArray m_revocationList;
};
