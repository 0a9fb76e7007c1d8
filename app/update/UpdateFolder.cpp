/*
 * Creates the private update folder and confines deletions to it. Path() makes and checks the
 * folder again on each call, and the other public functions build on it, except RemoveTree, which
 * deletes whatever it is given. A caller holding a path read from elsewhere must therefore ask
 * IsInside first.
 */
#include "UpdateFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace UpdateFolder {

namespace {

// An existing folder may have any mode, and umask can narrow the one mkdir sets, so chmod settles
// it. lstat comes first: it does not follow a link, so a link or another user's folder is refused
// and not changed.
bool EnsurePrivateDir(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 0777) == 0700 || ::chmod(path.constData(), 0700) == 0;
}

} // namespace

QString Path()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return {};
    const QString product = data + "/Kestro";
    if (!QDir().mkpath(product))
        return {};
    const QString folder = product + "/updates";
    if (!EnsurePrivateDir(QFile::encodeName(folder)))
        return {};
    return folder;
}

bool IsInside(const QString& path)
{
    const QString folder = Path();
    if (folder.isEmpty() || path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!clean.startsWith(folder + "/"))
        return false;
    // Every folder between the update folder and the last part must be a real one.
    const QString parent = QFileInfo(clean).absolutePath();
    // With "docs" a link inside the folder, "docs/project" passes the prefix test, but its parent
    // resolves elsewhere and the two texts differ. A missing parent resolves to an empty text and
    // is refused as well.
    return QFileInfo(parent).canonicalFilePath() == QFileInfo(folder).canonicalFilePath() + parent.mid(folder.size());
}

bool RemoveTree(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) {
        // removeRecursively removes links found inside without following them.
        return QDir(path).removeRecursively();
    }
    return ::unlink(native.constData()) == 0;
}

bool MakeFreshDir(const QString& path)
{
    if (!IsInside(path) || !RemoveTree(path))
        return false;
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0;
}

QString MakeRunDir()
{
    const QString folder = Path();
    if (folder.isEmpty())
        return {};
    // mkdtemp writes the unique name over the X's in place, so it needs this writable buffer,
    // which then holds the result.
    QByteArray templ = QFile::encodeName(folder + "/run-XXXXXX");
    if (!::mkdtemp(templ.data()))
        return {};
    return QFile::decodeName(templ);
}

void RemoveRunDirs()
{
    const QString folder = Path();
    if (folder.isEmpty())
        return;
    const QStringList runs = QDir(folder).entryList({"run-*"}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& run : runs)
        RemoveTree(folder + "/" + run);
}

} // namespace UpdateFolder
