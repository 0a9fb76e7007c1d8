/*
 * Holds the shared core pointer and drops log lines while it is null.
 */
#include "UpdateCore.h"

UpdateCore* g_updateCore = nullptr;

void UpdateLog(const QString& text)
{
    if (g_updateCore)
        g_updateCore->DebugLog(text);
}
