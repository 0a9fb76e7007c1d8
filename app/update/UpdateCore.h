// What the update road needs from the program core: the update-tips flag, the skipped
// version, the install record and the debug log. The program sets g_updateCore once.
#pragma once

#include <QString>

class UpdateCore {
public:
    virtual ~UpdateCore() = default;

    // The "update tips" flag: the automatic check at start-up runs only while it is set.
    virtual bool ShowUpdateTips() const = 0;
    virtual const QString& ignoredVersion() const = 0;
    virtual void SetIgnoredVersion(const QString& version) = 0;
    // Rewrites the install record from g_updatePackagePath and g_updateUnzipDir; also called
    // on the unzip thread.
    virtual void WriteInstallRecord() = 0;
    // Removes what the install record names (only inside the update folder).
    virtual void CleanLeftoverInstall() = 0;
    virtual void DebugLog(const QString& text) = 0;
};

// Null until the program core sets it; every use is skipped while it is null.
extern UpdateCore* g_updateCore;

// The texts of the update road (written by the update window and the unzip thread).
extern QString g_updatePackagePath;
extern QString g_updateUnzipDir;
extern QString g_updateInstallerPath;

void UpdateLog(const QString& text);
