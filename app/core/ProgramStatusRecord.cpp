#include "ProgramStatusRecord.h"

#include "AppGlobals.h"
#include "AutoConnectDeviceUtils.h"
#include "DebugLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString kSeparatorFormat = QStringLiteral("%1`%2");

QFile* FileFor(QFile*& file, const QString& path, QObject* parent)
{
    if (!file)
        file = new QFile(path, parent);
    return file;
}

// The whole file as UTF-8 up to its first NUL, CR LF read as "\n". A missing file stays missing
// and reads as a null text; so does one that cannot be opened.
QString ReadText(QFile* file)
{
    if (!file->exists() || !file->open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file->readAll();
    file->close();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    bytes.replace("\r\n", "\n");
    return QString::fromUtf8(bytes);
}

// The text as the whole file: UTF-8, no byte-order mark, "\n" stored as CR LF.
void WriteText(QFile* file, const QString& text)
{
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QByteArray bytes = text.toUtf8();
    bytes.replace("\n", "\r\n");
    file->write(bytes);
    file->close();
}

bool ParseInt(const QString& text, int* value)
{
    bool ok = false;
    const int parsed = text.toInt(&ok, 10);
    if (ok)
        *value = parsed;
    return ok;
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
    const QString rootPath = root.canonicalFilePath();
    const QString targetPath = target.canonicalFilePath();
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
    const QString text = ReadText(FileFor(m_statusFile, m_statusPath, this));
    if (text.size() < 3)
        return;
    g_showUpdateTips = text.at(0) == QLatin1Char('1');
    g_showCloseTips = text.at(1) == QLatin1Char('1');
    g_exitOnClose = text.at(2) == QLatin1Char('1');
    if (text.size() > 3)
        g_mixedPinCodeMode = text.at(3) == QLatin1Char('1');
}

void ProgramStatusRecord::WriteStatusFlags()
{
    QFile* file = FileFor(m_statusFile, m_statusPath, this);
    // Read-write without truncation: only the first four bytes change.
    if (!file->open(QIODevice::ReadWrite))
        return;
    const char flags[4] = {g_showUpdateTips ? '1' : '0', g_showCloseTips ? '1' : '0', g_exitOnClose ? '1' : '0',
                           g_mixedPinCodeMode ? '1' : '0'};
    file->write(flags, sizeof flags);
    file->close();
}

void ProgramStatusRecord::ReadIgnoredVersion()
{
    QFile* file = FileFor(m_versionFile, m_versionPath, this);
    if (!file->exists())
        return;
    m_ignoredVersion = ReadText(file);
}

void ProgramStatusRecord::SetIgnoredVersion(const QString& version)
{
    WriteText(FileFor(m_versionFile, m_versionPath, this), version);
    m_ignoredVersion = version;
}

void ProgramStatusRecord::ReadServerInfo()
{
    const QStringList parts = ReadText(FileFor(m_serverFile, m_serverPath, this)).split(QLatin1Char('`'), Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return;
    g_remoteServiceHost = parts.at(0);
    ParseInt(parts.at(1), &g_remoteServicePort);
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
    const QStringList parts = ReadText(file).split(QLatin1Char('`'), Qt::KeepEmptyParts);
    AutoConnectDeviceUtils* autoConnect = AutoConnectDeviceUtils::instance();
    int enabled = 0;
    if (ParseInt(parts.at(0), &enabled))
        autoConnect->setEnabled(enabled != 0);
    if (parts.size() >= 2)
        autoConnect->setDeviceIp(parts.at(1) == QLatin1String("0") ? QString() : parts.at(1));
}

void ProgramStatusRecord::WriteAutoConnectInfo()
{
    AutoConnectDeviceUtils* autoConnect = AutoConnectDeviceUtils::instance();
    const QString ip = autoConnect->deviceIp();
    WriteText(FileFor(m_autoConnectFile, m_autoConnectPath, this),
              kSeparatorFormat.arg(autoConnect->isEnabled() ? QStringLiteral("1") : QStringLiteral("0"),
                                   ip.isEmpty() ? QStringLiteral("0") : ip));
}

void ProgramStatusRecord::WriteInstallRecord()
{
    std::lock_guard<std::mutex> lock(m_installMutex);
    if (g_updatePackagePath.isEmpty())
        return;
    const QString text = QLatin1String("install::") + g_updatePackagePath + QLatin1Char('\n') + QLatin1String("dir::") +
                         (g_updateUnzipDir.isEmpty() ? QStringLiteral("0") : g_updateUnzipDir);
    DebugLog(QLatin1String("[UpdateInstallDir]:") + g_updateUnzipDir);
    DebugLog(QLatin1String("[Write into Dir]:") + text);
    WriteText(FileFor(m_installFile, m_installPath, this), text);
}

void ProgramStatusRecord::CleanLeftoverInstall()
{
    std::lock_guard<std::mutex> lock(m_installMutex);
    QFile* file = FileFor(m_installFile, m_installPath, this);
    if (!file->exists())
        return;
    const QStringList lines = ReadText(file).split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    if (lines.size() < 2)
        return;
    DebugLog(QStringLiteral("Update info:"));
    DebugLog(QLatin1String("List [0]:") + lines.at(0));
    DebugLog(QLatin1String("List [1]:") + lines.at(1));

    // The record is outside input: only what lies inside the program's own update folder goes.
    const QStringList install = lines.at(0).split(QLatin1String("::"), Qt::KeepEmptyParts);
    if (install.size() >= 2) {
        const QString path = install.at(1);
        DebugLog(QLatin1String("Install Path:") + path);
        bool removed = false;
        if (InsideUpdateFolder(path) && QFileInfo(path).isFile())
            removed = QFile::remove(path);
        else if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            DebugLog(QLatin1String("[Update clean-up] left, not inside the update folder: ") + path);
        DebugLog(removed ? QStringLiteral("[Install 文件清理完成]") : QStringLiteral("[Install 文件清理失败]"));
    }
    const QStringList dir = lines.at(1).split(QLatin1String("::"), Qt::KeepEmptyParts);
    if (dir.size() >= 2 && dir.at(1).size() > 5) {
        const QString path = dir.at(1);
        DebugLog(QLatin1String("Dir Path:") + path);
        if (InsideUpdateFolder(path) && QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            DebugLog(QLatin1String("[Update clean-up] left, not inside the update folder: ") + path);
    }
}
