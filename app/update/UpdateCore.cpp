#include "UpdateCore.h"

UpdateCore* g_updateCore = nullptr;

// In the main program these texts belong to its core; the update's own tests define them here.
#ifndef KESTRO_UPDATE_GLOBALS_IN_CORE
QString g_updatePackagePath;
QString g_updateUnzipDir;
QString g_updateInstallerPath;
#endif

void UpdateLog(const QString& text)
{
    if (g_updateCore)
        g_updateCore->DebugLog(text);
}
