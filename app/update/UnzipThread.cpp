/*
 * Unpacks one zip archive on a worker thread, treating its names and sizes as untrusted. The
 * owner's thread stores the paths and starts the run; the worker then walks the archive entry by
 * entry, checking the type, name and size before anything is created. Files and folders are opened
 * relative to a descriptor of the target folder, not by full path. A failure or stop request
 * inside the entry loop removes the whole target folder. The outcome is shared under a mutex and
 * is meant to be read once the thread has finished.
 */
#include "UnzipThread.h"

#include "AutoUpdateProgram.h"
#include "UpdateCore.h"
#include "UpdateDeployment.h"
#include "UpdateFolder.h"
#include "UpdateReply.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <QFile>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestro::update;

namespace {

constexpr qint64 kChunkBytes = 256 * 1024;

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Fd& operator=(Fd&& other) noexcept
    {
        // Without this test a self-move would close the descriptor and leave the object holding
        // -1.
        if (this != &other) {
            reset();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// Opens (making it when missing) each folder of parts below dir, never through a link.
Fd OpenFolders(int dir, const QStringList& parts, int count)
{
    // The duplicate lets the returned Fd close its own descriptor while the caller's dir stays
    // open; with a count of 0 it is simply dir again.
    Fd current(::dup(dir));
    for (int i = 0; i < count && current.valid(); ++i) {
        const QByteArray name = QFile::encodeName(parts.at(i));
        if (::mkdirat(current.get(), name.constData(), 0700) != 0 && errno != EEXIST)
            return Fd();
        // The next level is opened before the assignment closes the current one. O_DIRECTORY also
        // rejects a plain file that mkdirat reported as EEXIST.
        current = Fd(::openat(current.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

bool WriteAll(int fd, const char* data, qint64 size)
{
    // write may take only part of the data, so the loop advances by what was accepted and repeats
    // a call interrupted by a signal.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

bool IsSymlinkEntry(const QuaZipFileInfo64& info)
{
    // The upper 16 bits hold the Unix mode: 0xA1FF0000 shifts to 0xA1FF, and masking leaves
    // 0xA000, a symbolic link.
    return ((info.externalAttr >> 16) & S_IFMT) == S_IFLNK;
}

} // namespace

UnzipThread::UnzipThread(QObject* parent) : QThread(parent) {}

UnzipThread::~UnzipThread()
{
    // The worker uses this object's members, so it must have ended before they are destroyed.
    RequestStop();
    wait();
}

void UnzipThread::SetPathsAndStart(const QString& packagePath, const QString& targetFolder)
{
    if (isRunning())
        return;
    m_packagePath = packagePath;
    m_targetFolder = targetFolder;
    // The paths and flags are set before start, since a stop left over from an earlier run would
    // cancel this one at its first entry.
    m_stop.store(false);
    SetOutcome(false, QString());
    start(QThread::InheritPriority);
}

void UnzipThread::run()
{
    if (m_targetFolder.isEmpty() || m_packagePath.isEmpty()) {
        SetError(QStringLiteral("no package"));
        return;
    }
    g_updateUnzipDir = m_targetFolder;
    if (g_updateCore)
        g_updateCore->WriteInstallRecord();
    UpdateLog("SaveDirector:" + m_targetFolder);
    UpdateLog("zipFile:" + m_packagePath);
    const bool result = UnzipPackage(m_packagePath, m_targetFolder);
    // Locked only after UnzipPackage returns, because Refuse takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(m_outcomeLock);
    m_result = result;
}

void UnzipThread::SetOutcome(bool result, const QString& error)
{
    std::lock_guard<std::mutex> lock(m_outcomeLock);
    m_result = result;
    m_error = error;
}

void UnzipThread::SetError(const QString& error)
{
    std::lock_guard<std::mutex> lock(m_outcomeLock);
    m_error = error;
}

bool UnzipThread::Refuse(const QString& why)
{
    SetError(why);
    UpdateLog("[ Unzip ] Refused: " + why);
    return false;
}

bool UnzipThread::UnzipPackage(const QString& packagePath, const QString& targetFolder)
{
    UpdateLog("Start UnZip." + packagePath);
    QuaZip zip(packagePath);
    if (!zip.open(QuaZip::mdUnzip))
        return Refuse(QStringLiteral("the archive cannot be opened"));

    // The unpack folder is made afresh, so nothing in it predates this run.
    if (!UpdateFolder::MakeFreshDir(targetFolder))
        return Refuse(QStringLiteral("the unpack folder cannot be made"));
    const Fd root(::open(QFile::encodeName(targetFolder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid())
        return Refuse(QStringLiteral("the unpack folder cannot be opened"));
    const QString prefix = targetFolder.endsWith('/') ? targetFolder : targetFolder + "/";

    const int n = zip.getEntriesCount();
    if (n < 0 || n > kUpdateMaxEntries)
        return Refuse(QStringLiteral("too many entries"));

    // Used once the target folder exists, so that no partly unpacked tree outlives a refusal.
    auto fail = [&](const QString& why) {
        zip.close();
        UpdateFolder::RemoveTree(targetFolder);
        return Refuse(why);
    };

    QSet<QString> seen;
    qint64 unpacked = 0;
    int written = 0;
    QByteArray buffer;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (m_stop.load())
            return fail(QStringLiteral("cancelled"));
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return fail(QStringLiteral("an entry cannot be read"));
        const QString name = info.name;
        if (IsSymlinkEntry(info))
            return fail("symbolic link entry: " + name);
        const EntryName entry = CheckEntryName(name);
        if (!entry.ok)
            return fail(entry.why + ": " + name);
        // Duplicates are compared by the checked parts rather than the raw name, so two spellings
        // that yield the same parts collide.
        const QString key = entry.parts.join('/');
        if (seen.contains(key))
            return fail("duplicate name: " + name);
        seen.insert(key);

        if (entry.folder) {
            if (!OpenFolders(root.get(), entry.parts, entry.parts.size()).valid())
                return fail("folder cannot be made: " + name);
            continue;
        }
        const qint64 declared = static_cast<qint64>(info.uncompressedSize);
        // The negative test catches a 64-bit size too large for qint64. The total is tested before
        // any byte of this entry is written.
        if (declared < 0 || declared > kUpdateMaxEntryBytes || unpacked + declared > kUpdateMaxUnpackedBytes)
            return fail("entry too large: " + name);

        // For parts a, b, c.txt the count is 2, so a and b are opened or made and c.txt is left to
        // openat.
        const Fd parent = OpenFolders(root.get(), entry.parts, entry.parts.size() - 1);
        if (!parent.valid())
            return fail("folder cannot be made: " + name);
        // O_EXCL makes an existing file an error instead of overwriting it, even where the
        // duplicate check saw different names.
        const Fd out(::openat(parent.get(), QFile::encodeName(entry.parts.last()).constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.valid())
            return fail("file cannot be created: " + name);

        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly))
            return fail("entry cannot be opened: " + name);
        qint64 size = 0;
        bool ok = true;
        while (ok) {
            buffer.resize(static_cast<int>(kChunkBytes));
            const qint64 got = file.read(buffer.data(), kChunkBytes);
            if (got < 0) {
                ok = false;
                break;
            }
            if (got == 0)
                break;
            // Counted before writing, so an excess chunk never reaches the disk. With 300000
            // declared, chunks of 262144 and 37856 pass, but one more byte ends the loop.
            size += got;
            // The declared size bounds the bytes taken, so a zip bomb stops here.
            if (size > declared || m_stop.load()) {
                ok = false;
                break;
            }
            ok = WriteAll(out.get(), buffer.constData(), got);
        }
        // Closing comes before getZipError because the checksum mismatch of a fully read entry is
        // reported on close.
        file.close();
        // Tested before the damage check, as a stop also clears ok and would otherwise be reported
        // as a damaged entry.
        if (m_stop.load())
            return fail(QStringLiteral("cancelled"));
        if (!ok || size != declared || file.getZipError() != UNZ_OK)
            return fail("entry damaged or larger than declared: " + name);
        unpacked += size;

        // If several entries match, the last one stands.
        if (IsInstallerName(entry.parts.last()))
            g_updateInstallerPath = prefix + key;
        ++written;
        // Only files are counted while n includes folders: 10 entries with 2 folders end at 8 of
        // 10, and the final report after the loop marks completion.
        if (m_owner)
            emit m_owner->ChangeProgressbar(1, written, n);
    }
    // goToNextFile returns false both at the end of the archive and on an error; only the error
    // code tells them apart.
    if (zip.getZipError() != UNZ_OK)
        return fail(QStringLiteral("the archive is damaged"));
    zip.close();
    if (m_owner)
        emit m_owner->ChangeProgressbar(2, 1, 1);
    return true;
}
