#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <climits>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemError(int err)
{
    return qt_error_string(err);
}

// Writes everything or reports why not; a short write is retried, as the system allows. With
// `fromStart` the bytes go to the beginning of the file, whatever its position.
bool WriteAll(int fd, const QByteArray& bytes, int& err, bool fromStart = false)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    off_t offset = 0;
    while (left > 0) {
        const ssize_t n = fromStart ? ::pwrite(fd, p, static_cast<size_t>(left), offset)
                                    : ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return false;
        }
        if (n == 0) {
            err = ENOSPC;
            return false;
        }
        p += n;
        offset += n;
        left -= n;
    }
    return true;
}

// Writes everything, syncs it and closes the file, whatever fails on the way; `err` holds the
// first failure.
bool WriteSyncClose(int fd, const QByteArray& bytes, int& err)
{
    bool ok = WriteAll(fd, bytes, err);
    if (ok && ::fsync(fd) != 0)
        err = errno, ok = false;
    if (::close(fd) != 0 && ok)
        err = errno, ok = false;
    return ok;
}

void SyncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool IsAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether `entry` is a name that FileReplacement gives its hidden files: those of the target
// `name`, or of any target when `name` is empty.
bool IsHiddenFileName(const QByteArray& entry, const QByteArray& name)
{
    static const QByteArray kMark = ".tmp-";
    constexpr int kLetters = 6;
    const qsizetype nameSize = entry.size() - 1 - kMark.size() - kLetters;
    if (nameSize < 1 || !entry.startsWith('.') || (!name.isEmpty() && nameSize != name.size()))
        return false;
    if (!name.isEmpty() && entry.mid(1, nameSize) != name)
        return false;
    if (entry.mid(1 + nameSize, kMark.size()) != kMark)
        return false;
    return std::all_of(entry.cend() - kLetters, entry.cend(), IsAlnum);
}

// Removes the hidden files in `folder` that writers killed between writing and renaming left:
// regular files named as FileReplacement names its new files (of the target `name`, or of any
// target when it is empty) that no writer holds locked. A file whose lock cannot be tried is kept:
// what cannot be shown to be left over is not removed. Nothing else is touched, and nothing waits.
void RemoveLeftovers(const QByteArray& folder, const QByteArray& name)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const int at = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray entry(e->d_name);
        struct stat st {};
        if (!IsHiddenFileName(entry, name) || ::fstatat(at, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(st.st_mode))
            continue;
        // Opened for writing first: where the lock is a record lock (network file systems) only a
        // file open for writing can take it.
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = ::openat(at, entry.constData(), O_WRONLY | flags);
        if (fd < 0)
            fd = ::openat(at, entry.constData(), O_RDONLY | flags);
        if (fd < 0)
            continue;
        struct stat held {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0
            && ::fstatat(at, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == st.st_dev
            && held.st_ino == st.st_ino)
            ::unlinkat(at, entry.constData(), 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// Makes a new file from `pattern` (ending in six X) and takes the writers' lock on it, so that no
// sweep takes it for a leftover while it is written. A sweep that got to the file between its
// making and the lock has removed it, or is about to: a fresh one is made then. Where the file
// system has no locks the file is used without one (no sweep there can lock it either).
int MakeHeldFile(const QByteArray& pattern, QByteArray& name, int& err)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        name = pattern;
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            err = errno;
            return -1;
        }
        const int locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        struct stat st {};
        if (locked != EWOULDBLOCK && ::fstat(fd, &st) == 0 && st.st_nlink > 0)
            return fd;
        ::close(fd);
    }
    err = EWOULDBLOCK;
    return -1;
}

QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray NameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The rule by which the system itself refuses to follow a link: one in a folder that everybody
// may write and that keeps others from removing its files, owned by neither the folder's owner
// nor the one who follows it (a link planted for someone else to write through).
bool MayFollow(const QByteArray& link, const struct stat& st)
{
    struct stat dir {};
    if (::stat(FolderOf(link).constData(), &dir) != 0)
        return true;
    const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    return !shared || st.st_uid == dir.st_uid || st.st_uid == ::geteuid();
}

// The file that a path names: the final target of a chain of symbolic links (which need not exist
// yet), or the path itself. A relative link counts from the link's own folder.
bool FinalTarget(const QByteArray& path, QByteArray& target, int& err)
{
    constexpr int kMaxLinks = 40; // as many as the system follows
    QByteArray at = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(at.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = at;
            return true;
        }
        if (hops == kMaxLinks) {
            err = ELOOP;
            return false;
        }
        if (!MayFollow(at, st)) {
            err = EACCES;
            return false;
        }
        QByteArray to(PATH_MAX, '\0');
        const ssize_t n = ::readlink(at.constData(), to.data(), size_t(to.size()));
        if (n < 0) {
            err = errno;
            return false;
        }
        if (n >= to.size() || n == 0) {
            err = n == 0 ? ENOENT : ENAMETOOLONG;
            return false;
        }
        to.truncate(n);
        at = to.startsWith('/') ? to : FolderOf(at) + '/' + to;
    }
}

bool ReadAll(int fd, QByteArray& bytes, int& err)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        err = errno;
        return false;
    }
    bytes.resize(qsizetype(st.st_size));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// Writes `bytes` over the whole of the open regular file `fd` and syncs it. The room is taken
// first, so that a full disk or a file-size limit refuses the content while the old one is still
// whole; from the first byte written to the sync the file is part new, part old.
bool OverwriteInPlace(int fd, const QByteArray& bytes, int& err, bool lock = true)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        err = errno;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        err = EINVAL;
        return false;
    }
    // A second writer in place at the same moment would leave a mix of both contents.
    if (lock && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        err = EWOULDBLOCK;
        return false;
    }
    const off_t oldSize = st.st_size;
    const off_t newSize = off_t(bytes.size());
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && rlim_t(newSize) > limit.rlim_cur) {
        err = EFBIG;
        return false;
    }
    if (newSize > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, newSize) != 0) {
        err = errno;
        if (err != EOPNOTSUPP && err != ENOSYS)
            return false;
        // Without a reservation that leaves the size alone, the file grows to the new size first
        // and goes back to the old one when that fails.
        if (newSize > oldSize) {
            err = ::posix_fallocate(fd, oldSize, newSize - oldSize);
            if (err != 0) {
                if (::ftruncate(fd, oldSize) != 0) {
                }
                return false;
            }
        }
    }
    if (!WriteAll(fd, bytes, err, true))
        return false;
    if (newSize < oldSize && ::ftruncate(fd, newSize) != 0) {
        err = errno;
        return false;
    }
    if (::fsync(fd) != 0) {
        err = errno;
        return false;
    }
    return true;
}

mode_t DefaultMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

FileReplacement::~FileReplacement()
{
    Abandon();
    if (kept_ >= 0)
        ::close(kept_);
}

int FileReplacement::TakeLockedFile()
{
    return std::exchange(kept_, -1);
}

bool FileReplacement::Begin(const QString& path, QString& error, bool* folderRefused)
{
    return Start(path, error, folderRefused, false);
}

bool FileReplacement::BeginByName(const QString& path, QString& error)
{
    return Start(path, error, nullptr, true);
}

bool FileReplacement::Start(const QString& path, QString& error, bool* folderRefused, bool byName)
{
    Abandon();
    if (folderRefused)
        *folderRefused = false;
    int err = 0;
    QByteArray target;
    if (!FinalTarget(QFile::encodeName(path), target, err)) {
        error = SystemError(err);
        return false;
    }
    const QByteArray folder = FolderOf(target);
    const QByteArray name = NameOf(target);

    mode_t mode = DefaultMode();
    struct stat st {};
    const bool exists = ::stat(target.constData(), &st) == 0;
    bool inPlace = false;
    if (exists) {
        if (S_ISDIR(st.st_mode)) {
            error = SystemError(EISDIR);
            return false;
        }
        // A write-protected file stays as it is, even where the folder would let it be replaced.
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0) {
            error = SystemError(errno);
            return false;
        }
        mode = st.st_mode & 07777;
        // The file's other names would keep the old content if a new file took this name.
        inPlace = S_ISREG(st.st_mode) && st.st_nlink > 1;
    }

    QByteArray temp;
    int fd = -1;
    if (!inPlace) {
        RemoveLeftovers(folder, name);
        fd = MakeHeldFile(folder + "/." + name + ".tmp-XXXXXX", temp, err);
        if (fd < 0) {
            // A folder that takes no new files may still let its file be written.
            const bool refused = err == EACCES || err == EPERM;
            if (!refused || !exists || !S_ISREG(st.st_mode)) {
                error = SystemError(err);
                if (folderRefused)
                    *folderRefused = refused;
                return false;
            }
            inPlace = true;
        }
    }
    if (!inPlace) {
        // The old file's owner and group where the system allows it (a file of another user keeps
        // at least its group), then its permissions, which a change of owner may have cut.
        if (exists && ::fchown(fd, st.st_uid, st.st_gid) != 0 && ::fchown(fd, uid_t(-1), st.st_gid) != 0) {
        }
        if (::fchmod(fd, mode) != 0) {
            error = SystemError(errno);
            ::unlink(temp.constData());
            ::close(fd);
            return false;
        }
    } else if (byName) {
        // The writer needs a file to write; the content waits in one that only this user may read.
        fd = MakeHeldFile(QFile::encodeName(QDir::tempPath()) + "/." + name + ".tmp-XXXXXX", temp, err);
        if (fd < 0) {
            error = SystemError(err);
            return false;
        }
    }
    target_ = target;
    temp_ = temp;
    folder_ = folder;
    fd_ = fd;
    inPlace_ = inPlace;
    open_ = true;
    written_ = 0;
    return true;
}

QString FileReplacement::TemporaryPath() const
{
    return QFile::decodeName(temp_);
}

bool FileReplacement::Write(const QByteArray& bytes, QString& error)
{
    if (!open_) {
        error = SystemError(EBADF);
        return false;
    }
    if (fd_ < 0) {
        held_ += bytes;
    } else {
        int err = 0;
        if (!WriteAll(fd_, bytes, err)) {
            error = SystemError(err);
            return false;
        }
    }
    written_ += bytes.size();
    return true;
}

bool FileReplacement::CommitInPlace(int& err, qint64 size)
{
    QByteArray bytes;
    if (fd_ < 0)
        bytes = held_;
    else if (!ReadAll(fd_, bytes, err))
        return false;
    // What the writer meant is compared with what it left, before anything of the target changes.
    if (size >= 0 && bytes.size() != size) {
        err = EIO;
        return false;
    }
    const int fd = ::open(target_.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
    }
    bool ok = OverwriteInPlace(fd, bytes, err, !targetHeld_);
    if (::close(fd) != 0 && ok)
        err = errno, ok = false;
    return ok;
}

bool FileReplacement::Commit(QString& error, qint64 size)
{
    if (!open_) {
        error = SystemError(EBADF);
        return false;
    }
    int err = 0;
    bool ok = true;
    if (inPlace_) {
        ok = CommitInPlace(err, size);
    } else {
        if (::fsync(fd_) != 0)
            err = errno, ok = false;
        // What reached the disk is compared with what was meant, before it replaces anything.
        struct stat written {};
        if (ok && (::fstat(fd_, &written) != 0 || (size >= 0 && written.st_size != size)))
            err = EIO, ok = false;
        // The lock is held until the new file has its place, so no sweep takes it for a leftover.
        if (ok && ::rename(temp_.constData(), target_.constData()) != 0)
            err = errno, ok = false;
        if (ok) {
            temp_.clear();
            SyncFolder(folder_);
            if (targetHeld_)
                kept_ = std::exchange(fd_, -1);
        }
    }
    if (!ok)
        error = SystemError(err);
    Abandon();
    return ok;
}

void FileReplacement::Abandon()
{
    // Removed while still locked, so no sweep works on it at the same time.
    if (!temp_.isEmpty())
        ::unlink(temp_.constData());
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    temp_.clear();
    held_.clear();
    inPlace_ = false;
    open_ = false;
    written_ = 0;
}

bool ReplaceFileContents(const QString& path, const QByteArray& bytes, QString& error, bool* folderRefused)
{
    FileReplacement file;
    return file.Begin(path, error, folderRefused) && file.Write(bytes, error) && file.Commit(error);
}

bool CreateNewFile(const QString& path, const QByteArray& bytes, QString& error)
{
    const QByteArray target = QFile::encodeName(path);
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = SystemError(errno);
        return false;
    }
    int err = 0;
    if (!WriteSyncClose(fd, bytes, err)) {
        // Nothing half-made is left under a data file's name.
        ::unlink(target.constData());
        error = SystemError(err);
        return false;
    }
    SyncFolder(QFile::encodeName(QFileInfo(path).absolutePath()));
    return true;
}

void RemoveLeftoverFiles(const QString& folder)
{
    RemoveLeftovers(QFile::encodeName(folder), QByteArray());
}
