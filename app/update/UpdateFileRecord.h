// An UpdateCore over the program's settings files: the skipped version in
// "Kestroversion.txt", the install record "update.txt" and the update-tips flag (first
// character of "Kestro.txt"), all in the "Kestro" data folder, written as the program core
// writes them (UTF-8, CR LF line ends, no final line end).
#pragma once

#include "UpdateCore.h"

#include <QMutex>

#include <functional>

class UpdateFileRecord final : public UpdateCore {
public:
    UpdateFileRecord();

    bool ShowUpdateTips() const override { return m_showUpdateTips; }
    void SetShowUpdateTips(bool on) { m_showUpdateTips = on; }
    const QString& ignoredVersion() const override { return m_ignoredVersion; }
    void SetIgnoredVersion(const QString& version) override;
    void WriteInstallRecord() override;
    void CleanLeftoverInstall() override;
    void DebugLog(const QString& text) override;

    // Where log lines go; none by default (the debug log is on only in test mode).
    void SetLogSink(std::function<void(const QString&)> sink) { m_logSink = std::move(sink); }

    QString folder() const { return m_folder; }

private:
    QString ReadText(const QString& path) const;
    bool WriteText(const QString& path, const QString& text) const;

    QString m_folder;
    QString m_ignoredVersion;
    bool m_showUpdateTips = true;
    std::function<void(const QString&)> m_logSink;
    QMutex m_installMutex;
};
