#include "UpdateCore.h"

UpdateCore* g_updateCore = nullptr;

QString g_updatePackagePath;
QString g_updateUnzipDir;
QString g_updateInstallerPath;

void UpdateLog(const QString& text)
{
    if (g_updateCore)
        g_updateCore->DebugLog(text);
}
