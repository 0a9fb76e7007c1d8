/*
 * Keeps the update settings as small text files and reads the skipped version and the tips flag
 * once, at construction, so later changes on disk go unseen. The install record is different: it
 * is written from the two shared path texts and read afresh by each clean-up, both under one mutex
 * because the writer also runs on the unzip thread. All file access goes through one reader and
 * one writer, which undo each other's line ends.
 */
#include "UpdateFileRecord.h"

#include "UpdateFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

UpdateFileRecord::UpdateFileRecord()
{
    m_folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Kestro";
    if (!QDir(m_folder).exists())
        QDir().mkpath(m_folder);
    const QString flags = ReadText(m_folder + "/Kestro.txt");
    // Shorter text leaves the default of true: "01" changes nothing, while "0110" switches the
    // tips off.
    if (flags.size() >= 3)
        m_showUpdateTips = flags.at(0) == QLatin1Char('1');
    m_ignoredVersion = ReadText(m_folder + "/Kestroversion.txt");
}

QString UpdateFileRecord::ReadText(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    // The text ends at the first NUL, so whatever follows it is not taken for content.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes).remove(QLatin1Char('\r'));
}

bool UpdateFileRecord::WriteText(const QString& path, const QString& text) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray bytes = text.toUtf8();
    bytes.replace("\n", "\r\n");
    return file.write(bytes) == bytes.size();
}

void UpdateFileRecord::SetIgnoredVersion(const QString& version)
{
    WriteText(m_folder + "/Kestroversion.txt", version);
    m_ignoredVersion = version;
}

void UpdateFileRecord::WriteInstallRecord()
{
    // Held until return, through the DebugLog calls too, so a log sink must not call back into
    // this method or CleanLeftoverInstall: a plain QMutex is not recursive and would deadlock.
    QMutexLocker lock(&m_installMutex);
    if (g_updatePackagePath.isEmpty())
        return;
    // "0" keeps the record at two lines when there is no unpack folder; the clean-up passes over
    // it because it is too short to be a path.
    const QString dir = g_updateUnzipDir.isEmpty() ? QStringLiteral("0") : g_updateUnzipDir;
    const QString text = "install::" + g_updatePackagePath + "\n" + "dir::" + dir;
    DebugLog("[UpdateInstallDir]:" + g_updateUnzipDir);
    DebugLog("[Write into Dir]:" + text);
    WriteText(m_folder + "/update.txt", text);
}

void UpdateFileRecord::CleanLeftoverInstall()
{
    QMutexLocker lock(&m_installMutex);
    const QString recordPath = m_folder + "/update.txt";
    if (!QFile::exists(recordPath))
        return;
    const QStringList lines = ReadText(recordPath).split(QLatin1Char('\n'));
    if (lines.size() < 2)
        return;
    DebugLog("Update info:");
    DebugLog("List [0]:" + lines.at(0));
    DebugLog("List [1]:" + lines.at(1));

    // The record is only trusted to name things inside the update folder: a corrupt or
    // planted record must not delete the user's files.
    const QStringList install = lines.at(0).split("::");
    if (install.size() >= 2) {
        const QString package = install.at(1);
        DebugLog("Install Path:" + package);
        // RemoveTree reports success for a missing path, so it is the exists check that makes an
        // already missing package log as a failed clean-up.
        const bool removed = UpdateFolder::IsInside(package) && QFile::exists(package)
            && UpdateFolder::RemoveTree(package);
        DebugLog(removed ? QStringLiteral("[Install 文件清理完成]") : QStringLiteral("[Install 文件清理失败]"));
        if (UpdateFolder::IsInside(package))
            UpdateFolder::RemoveTree(package + ".p7s");
    }
    const QStringList dir = lines.at(1).split("::");
    if (dir.size() >= 2 && dir.at(1).size() > 5) {
        DebugLog("Dir Path:" + dir.at(1));
        if (UpdateFolder::IsInside(dir.at(1)))
            UpdateFolder::RemoveTree(dir.at(1));
    }
    UpdateFolder::RemoveRunDirs();
}

void UpdateFileRecord::DebugLog(const QString& text)
{
    if (m_logSink)
        m_logSink(text);
}
