/*
 * Moves settings between small text files in the data folder and the places the program reads them
 * from: the globals, the auto-connect singleton and the ignored-version member. Reads go through
 * the settings parsers and change only what the parser delivered, so absent values keep their
 * current state. Each QFile is created on first use and then reused, but is open only within a
 * single call. The install record is different: WriteInstallRecord notes what an update put on
 * disk, CleanLeftoverInstall deletes it later, and both hold the same mutex.
 */
#include "ProgramStatusRecord.h"

#include "AppGlobals.h"
#include "AutoConnectDeviceUtils.h"
#include "DebugLog.h"
#include "SettingsText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Two fields joined by a backtick, as in "host`10022" for the server file.
const QString kSeparatorFormat = QStringLiteral("%1`%2");


// Takes the member pointer by reference so the first call fills it in; later calls return that
// same object and ignore the path. The parent owns the file object.
QFile* FileFor(QFile*& file, const QString& path, QObject* parent)
{
    if (!file)
        file = new QFile(path, parent);
    return file;
}

// The whole file's text; a missing file stays missing and reads as a null text, as does one
// that cannot be opened.
QString ReadText(QFile* file)
{
    if (!file->exists() || !file->open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file->readAll();
    file->close();
    return settings::DecodeFileText(bytes);
}

// The text as the whole file.
void WriteText(QFile* file, const QString& text)
{
    // Opening truncates, so the old content is gone before the new text is written. If the file
    // cannot be opened, the text is dropped without a report to the caller.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file->write(settings::EncodeFileText(text));
    file->close();
}

// True when the path is not a symbolic link and, made canonical, lies strictly inside the
// update folder (itself no link).
bool InsideUpdateFolder(const QString& path)
{
    const QFileInfo root(ProgramStatusRecord::UpdateFolder());
    if (!root.exists() || root.isSymLink())
        return false;
    const QFileInfo target(path);
    if (target.isSymLink() || !target.exists())
        return false;
    // The link test above sees only the last path component; canonical paths also resolve ".." and
    // linked folders further up, so the comparison uses real locations.
    const QString rootPath = root.canonicalFilePath();
    const QString targetPath = target.canonicalFilePath();
    // The added slash makes the match end at a folder boundary: "/d/updates2/x" does not start
    // with "/d/updates/", and neither does the update folder itself.
    return !rootPath.isEmpty() && targetPath.startsWith(rootPath + QLatin1Char('/'));
}

} // namespace

ProgramStatusRecord::ProgramStatusRecord(QWidget* parent)
    : QWidget(parent)
    , m_folderPath(DataFolder())
{
    m_statusPath = m_folderPath + QLatin1String("/Kestro.txt");
    m_installPath = m_folderPath + QLatin1String("/update.txt");
    m_versionPath = m_folderPath + QLatin1String("/Kestroversion.txt");
    m_serverPath = m_folderPath + QLatin1String("/Kestroserver.txt");
    m_autoConnectPath = m_folderPath + QLatin1String("/Kestroautoip.txt");
    QDir folder(m_folderPath);
    // Created here, with any missing parents, because opening a file for writing does not create
    // its folder.
    if (!folder.exists())
        folder.mkpath(m_folderPath);
}

ProgramStatusRecord::~ProgramStatusRecord() = default;

QString ProgramStatusRecord::DataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/Kestro");
}

QString ProgramStatusRecord::UpdateFolder()
{
    return DataFolder() + QLatin1String("/updates");
}

void ProgramStatusRecord::ReadStatusFlags()
{
    // Starts from the current globals, so a flag that ApplyStatusFlags leaves alone keeps its
    // value. The fields are filled by position, and WriteStatusFlags uses the same order.
    settings::StatusFlags flags{g_showUpdateTips, g_showCloseTips, g_exitOnClose, g_mixedPinCodeMode};
    settings::ApplyStatusFlags(ReadText(FileFor(m_statusFile, m_statusPath, this)), &flags);
    g_showUpdateTips = flags.showUpdateTips;
    g_showCloseTips = flags.showCloseTips;
    g_exitOnClose = flags.exitOnClose;
    g_mixedPinCodeMode = flags.mixedPinCodeMode;
}

void ProgramStatusRecord::WriteStatusFlags()
{
    QFile* file = FileFor(m_statusFile, m_statusPath, this);
    // Read-write without truncation: only the first four bytes change.
    if (!file->open(QIODevice::ReadWrite))
        return;
    // Writing begins at the start of the file and overwrites in place, so anything after the flags
    // survives. A missing file is created by the read-write open.
    file->write(settings::StatusFlagBytes({g_showUpdateTips, g_showCloseTips, g_exitOnClose, g_mixedPinCodeMode}));
    file->close();
}

void ProgramStatusRecord::ReadIgnoredVersion()
{
    QFile* file = FileFor(m_versionFile, m_versionPath, this);
    // Returning here keeps the version held in memory; reading on would replace it with a null
    // text.
    if (!file->exists())
        return;
    m_ignoredVersion = ReadText(file);
}

void ProgramStatusRecord::SetIgnoredVersion(const QString& version)
{
    WriteText(FileFor(m_versionFile, m_versionPath, this), version);
    // Set whether or not the file could be written, so the choice holds at least for this run.
    m_ignoredVersion = version;
}

void ProgramStatusRecord::ReadServerInfo()
{
    const settings::ServerInfo info = settings::ParseServerInfo(ReadText(FileFor(m_serverFile, m_serverPath, this)));
    // Host and port are taken separately, so a record with only one of them still changes that
    // one.
    if (info.host)
        g_remoteServiceHost = *info.host;
    if (info.port)
        g_remoteServicePort = *info.port;
}

void ProgramStatusRecord::WriteServerInfo()
{
    WriteText(FileFor(m_serverFile, m_serverPath, this), kSeparatorFormat.arg(g_remoteServiceHost).arg(g_remoteServicePort));
}

void ProgramStatusRecord::ReadAutoConnectInfo()
{
    QFile* file = FileFor(m_autoConnectFile, m_autoConnectPath, this);
    if (!file->exists())
        return;
    const settings::AutoConnectInfo info = settings::ParseAutoConnectInfo(ReadText(file));
    AutoConnectDeviceUtils* autoConnect = AutoConnectDeviceUtils::instance();
    if (info.enabled)
        autoConnect->setEnabled(*info.enabled);
    if (info.ip)
        autoConnect->setDeviceIp(*info.ip);
}

void ProgramStatusRecord::WriteAutoConnectInfo()
{
    AutoConnectDeviceUtils* autoConnect = AutoConnectDeviceUtils::instance();
    const QString ip = autoConnect->deviceIp();
    // An empty address is written as "0" so that the second field is never blank; disabled without
    // an address gives "0`0".
    WriteText(FileFor(m_autoConnectFile, m_autoConnectPath, this),
              kSeparatorFormat.arg(autoConnect->isEnabled() ? QStringLiteral("1") : QStringLiteral("0"),
                                   ip.isEmpty() ? QStringLiteral("0") : ip));
}

void ProgramStatusRecord::WriteInstallRecord()
{
    std::lock_guard<std::mutex> lock(m_installMutex);
    // Without a package there is nothing to note, and a record from an earlier update stays as it
    // is.
    if (g_updatePackagePath.isEmpty())
        return;
    // Builds two lines, for example "install::/d/updates/p" and "dir::0", where the 0 stands for
    // no unpack folder.
    const QString text = QLatin1String("install::") + g_updatePackagePath + QLatin1Char('\n') + QLatin1String("dir::") +
                         (g_updateUnzipDir.isEmpty() ? QStringLiteral("0") : g_updateUnzipDir);
    DebugLog(QLatin1String("[UpdateInstallDir]:") + g_updateUnzipDir);
    DebugLog(QLatin1String("[Write into Dir]:") + text);
    WriteText(FileFor(m_installFile, m_installPath, this), text);
}

void ProgramStatusRecord::CleanLeftoverInstall()
{
    // Held through the deletions too, so WriteInstallRecord cannot replace the record while its
    // paths are being removed.
    std::lock_guard<std::mutex> lock(m_installMutex);
    QFile* file = FileFor(m_installFile, m_installPath, this);
    if (!file->exists())
        return;
    const settings::InstallRecord record = settings::ParseInstallRecord(ReadText(file));
    // A record that the parser does not report as whole leads to no deletion.
    if (!record.whole)
        return;
    DebugLog(QStringLiteral("Update info:"));
    DebugLog(QLatin1String("List [0]:") + record.line0);
    DebugLog(QLatin1String("List [1]:") + record.line1);

    // The record is outside input: only what lies inside the program's own update folder goes.
    if (record.package) {
        const QString& path = *record.package;
        DebugLog(QLatin1String("Install Path:") + path);
        // Stays false when the package no longer exists, so the failure message below also covers
        // a file that was already gone.
        bool removed = false;
        if (InsideUpdateFolder(path) && QFileInfo(path).isFile())
            removed = QFile::remove(path);
        else if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            DebugLog(QLatin1String("[Update clean-up] left, not inside the update folder: ") + path);
        DebugLog(removed ? QStringLiteral("[Install 文件清理完成]") : QStringLiteral("[Install 文件清理失败]"));
    }
    if (record.unpackDir) {
        const QString& path = *record.unpackDir;
        DebugLog(QLatin1String("Dir Path:") + path);
        // The path must be a real folder inside the update folder before its whole tree is
        // removed; the update folder itself does not pass.
        if (InsideUpdateFolder(path) && QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            DebugLog(QLatin1String("[Update clean-up] left, not inside the update folder: ") + path);
    }
}
