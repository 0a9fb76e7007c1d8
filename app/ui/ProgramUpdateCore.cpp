/*
 * Passes the updater's requests on to the program's globals; without g_statusRecord the ignored
 * version reads as empty and the writes do nothing.
 */
#include "ProgramUpdateCore.h"

#include "AppGlobals.h"
#include "DebugLog.h"
#include "ProgramStatusRecord.h"

bool ProgramUpdateCore::ShowUpdateTips() const
{
    return g_showUpdateTips;
}

const QString& ProgramUpdateCore::ignoredVersion() const
{
    // The result is a reference, so the empty version has to be a member; a temporary would be
    // gone on return.
    return g_statusRecord ? g_statusRecord->ignoredVersion() : m_noVersion;
}

void ProgramUpdateCore::SetIgnoredVersion(const QString& version)
{
    if (g_statusRecord)
        g_statusRecord->SetIgnoredVersion(version);
}

void ProgramUpdateCore::WriteInstallRecord()
{
    if (g_statusRecord)
        g_statusRecord->WriteInstallRecord();
}

void ProgramUpdateCore::CleanLeftoverInstall()
{
    if (g_statusRecord)
        g_statusRecord->CleanLeftoverInstall();
}

void ProgramUpdateCore::DebugLog(const QString& text)
{
    ::DebugLog(text);
}

void ProgramUpdateCore::Install()
{
    static ProgramUpdateCore core;
    g_updateCore = &core;
}
