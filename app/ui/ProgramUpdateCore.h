// The update road's view of the program core: the update-tips flag, the skipped version and the
// install record kept by the settings object, and the program's debug log.
#pragma once

#include "UpdateCore.h"

class ProgramUpdateCore final : public UpdateCore {
public:
    bool ShowUpdateTips() const override;
    const QString& ignoredVersion() const override;
    void SetIgnoredVersion(const QString& version) override;
    void WriteInstallRecord() override;
    void CleanLeftoverInstall() override;
    void DebugLog(const QString& text) override;

    // Sets g_updateCore once (after the settings object exists).
    static void Install();

private:
    QString m_noVersion;
};
