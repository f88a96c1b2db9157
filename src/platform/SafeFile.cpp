#include "platform/SafeFile.h"

#include "platform/FileHold.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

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

// The mark of this program's new files: no other program names its files so.
const char kMark[] = ".tovmar-";
constexpr int kLetters = 6;

bool IsAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether `entry` is a name that FileReplacement gives its hidden files: those of the target
// `name`, or of any target when `name` is empty.
bool IsHiddenFileName(const QByteArray& entry, const QByteArray& name)
{
    const QByteArray mark(kMark);
    const qsizetype nameSize = entry.size() - 1 - mark.size() - kLetters;
    if (nameSize < 1 || !entry.startsWith('.') || (!name.isEmpty() && nameSize != name.size()))
        return false;
    if (!name.isEmpty() && entry.mid(1, nameSize) != name)
        return false;
    if (entry.mid(1 + nameSize, mark.size()) != mark)
        return false;
    return std::all_of(entry.cend() - kLetters, entry.cend(), IsAlnum);
}

// Removes the hidden files in the folder `at` that writers killed between writing and renaming
// left: regular files that bear the mark (of the target `name`, or of any target when it is
// empty), that this user owns and that no writer holds locked. A file whose lock cannot be tried
// is kept: what cannot be shown to be left over is not removed. Nothing else is touched, and
// nothing waits.
void RemoveLeftovers(int at, const QByteArray& name)
{
    const int listed = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return;
    }
    const uid_t me = ::geteuid();
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray entry(e->d_name);
        struct stat st {};
        if (!IsHiddenFileName(entry, name) || ::fstatat(at, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(st.st_mode) || st.st_uid != me)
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
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode)
            && held.st_uid == me && ::fstatat(at, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && held.st_dev == st.st_dev && held.st_ino == st.st_ino)
            ::unlinkat(at, entry.constData(), 0);
        ::close(fd);
    }
    ::closedir(dir);
}

void RemoveLeftovers(const QByteArray& folder, const QByteArray& name)
{
    const int at = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0)
        return;
    RemoveLeftovers(at, name);
    ::close(at);
}

// Makes a new file in the folder `at`, named for the target `base` with the mark, only this user
// may read it, and takes the writers' lock on it, so that no sweep takes it for a leftover while
// it is written. A sweep that got to the file between its making and the lock has removed it, or
// is about to: a fresh one is made then. Where the file system has no locks the file is used
// without one (no sweep there can lock it either).
int MakeHeldFile(int at, const QByteArray& base, QByteArray& name, int& err)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QRandomGenerator* random = QRandomGenerator::system();
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = '.' + base + kMark;
        for (int i = 0; i < kLetters; ++i)
            name += kAlphabet[random->bounded(int(sizeof kAlphabet) - 1)];
        const int fd = ::openat(at, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            err = errno;
            if (err == EEXIST)
                continue;
            return -1;
        }
        const int locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        struct stat st {};
        if (locked != EWOULDBLOCK && ::fstat(fd, &st) == 0 && st.st_nlink > 0)
            return fd;
        ::close(fd);
        err = EWOULDBLOCK;
    }
    return -1;
}

void SyncFolder(int at)
{
    const int fd = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A folder, opened to work in it by name from then on (it need not be readable).
int OpenFolder(const QByteArray& folder)
{
    return ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Opens for writing the regular file `name` found in the folder `at`, without following a link at
// that last step and without opening anything else even for a moment: a named pipe would wait in
// its open, and opening a device may act on it. `error` says why not.
int OpenFoundFile(int at, const QByteArray& name, struct stat& st, QString& error)
{
    const int path = ::openat(at, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (path < 0) {
        error = qt_error_string(errno);
        return -1;
    }
    if (::fstat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A link here was put in place after the links of the path were followed.
        error = S_ISLNK(st.st_mode) ? qt_error_string(ELOOP) : NotRegularReason(st.st_mode);
        ::close(path);
        return -1;
    }
    // The file just checked, opened again for writing; without /proc by its name, and then only
    // when it is the same regular file.
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(("/proc/self/fd/" + QByteArray::number(path)).constData(), flags);
    if (fd < 0 && errno == ENOENT)
        fd = ::openat(at, name.constData(), flags | O_NOFOLLOW | O_NONBLOCK);
    const int err = errno;
    ::close(path);
    if (fd < 0) {
        error = qt_error_string(err);
        return -1;
    }
    struct stat now {};
    if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        error = qt_error_string(ELOOP);
        ::close(fd);
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0 && (fl & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

// The error number that stands for another save in place of the same file, under way.
constexpr int kSaveUnderWay = -1;

// Takes the lock of a save in place on the target's descriptor: a second writer in place at the
// same moment would leave a mix of both contents. Where the file system has no locks the save goes
// on without one.
bool LockForWritingInPlace(int fd, int& err)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        err = kSaveUnderWay;
        return false;
    }
    return true;
}

// A rename that the folder or the file refuses, where writing the file in place may still work: a
// shared folder that keeps others from removing files, a file mounted over another.
bool RenameRefused(int err)
{
    return err == EPERM || err == EACCES || err == EBUSY || err == EXDEV;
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

// Writes `bytes` over the whole of the open regular file `fd` and syncs it; the caller holds the
// lock of a save in place. The room is taken first, so that a full disk or a file-size limit
// refuses the content while the old one is still whole. A failure after the first byte written (a
// device error, a file system that does not keep the room it gave, a failed truncation or sync)
// returns false with the file part new, part old, or with its last writes perhaps not on the disk:
// it is not put back.
bool OverwriteInPlace(int fd, const QByteArray& bytes, int& err)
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
    path_ = path;
    int err = 0;
    QByteArray target;
    if (!FinalTarget(QFile::encodeName(path), target, err)) {
        error = SystemError(err);
        return false;
    }
    folder_ = FolderOf(target);
    name_ = NameOf(target);
    // From here on everything happens in the folder found now, whatever becomes of its path.
    dir_ = OpenFolder(folder_);
    if (dir_ < 0) {
        err = errno;
        error = SystemError(err);
        if (folderRefused)
            *folderRefused = err == EACCES || err == EPERM;
        Abandon();
        return false;
    }

    mode_ = DefaultMode();
    struct stat st {};
    bool exists = true;
    if (::fstatat(dir_, name_.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        err = errno;
        if (err != ENOENT) {
            error = SystemError(err);
            // A folder that may not be searched takes no new file either.
            if (folderRefused)
                *folderRefused = err == EACCES;
            Abandon();
            return false;
        }
        exists = false;
    }
    bool inPlace = false;
    if (exists) {
        // Only the regular file found now is written, through its descriptor; a write-protected
        // one stays as it is, even where the folder would let it be replaced.
        target_ = OpenFoundFile(dir_, name_, st, error);
        if (target_ < 0) {
            Abandon();
            return false;
        }
        uid_ = st.st_uid;
        gid_ = st.st_gid;
        mode_ = st.st_mode & 07777;
        // The file's other names would keep the old content if a new file took this name.
        inPlace = st.st_nlink > 1;
    }

    int fd = -1;
    if (!inPlace) {
        RemoveLeftovers(dir_, name_);
        fd = MakeHeldFile(dir_, name_, tempName_, err);
        if (fd < 0) {
            tempName_.clear();
            // A folder that takes no new files may still let its file be written.
            const bool refused = err == EACCES || err == EPERM;
            if (!refused || !exists) {
                error = SystemError(err);
                if (folderRefused)
                    *folderRefused = refused;
                Abandon();
                return false;
            }
            inPlace = true;
        }
    }
    if (!inPlace) {
        tempFolder_ = folder_;
        fd_ = fd;
        // The old file's group where the system allows it, and its permissions; they are its
        // owner's only while the new file is in a group of the writer's own. The owner follows
        // at the commit: until then the file is the writer's, so a sweep of the writer's own may
        // clear it up after a kill.
        const bool groupKept = !exists || ::fchown(fd_, uid_t(-1), gid_) == 0;
        if (::fchmod(fd_, groupKept ? mode_ : mode_ & 07700) != 0) {
            error = SystemError(errno);
            Abandon();
            return false;
        }
    } else if (byName) {
        // The writer needs a file to write; the content waits in one that only this user may read.
        tempFolder_ = QFile::encodeName(QDir::tempPath());
        privateDir_ = OpenFolder(tempFolder_);
        fd_ = privateDir_ < 0 ? -1 : MakeHeldFile(privateDir_, name_, tempName_, err);
        if (fd_ < 0) {
            tempName_.clear();
            error = SystemError(privateDir_ < 0 ? errno : err);
            Abandon();
            return false;
        }
    }
    inPlace_ = inPlace;
    open_ = true;
    written_ = 0;
    return true;
}

QString FileReplacement::TemporaryPath() const
{
    return tempName_.isEmpty() ? QString() : QFile::decodeName(tempFolder_ + '/' + tempName_);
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

// Gives the new file the old one's owner and group and then its permissions, which a change of
// owner may have cut. False where the system does not allow it: the new file would then belong to
// someone else than the old one.
bool FileReplacement::KeepOwner()
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return false;
    if (st.st_uid == uid_ && st.st_gid == gid_)
        return true;
    return ::fchown(fd_, uid_, gid_) == 0 && ::fchmod(fd_, mode_) == 0;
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
    // The file found at the start, never one found by its path now.
    // A caller that holds the target's lock itself would meet it through this second descriptor.
    if (!targetHeld_ && !LockForWritingInPlace(target_, err))
        return false;
    bool ok = OverwriteInPlace(target_, bytes, err);
    if (::close(target_) != 0 && ok)
        err = errno, ok = false;
    target_ = -1;
    return ok;
}

QString FileReplacement::Reason(int err) const
{
    if (err == kSaveUnderWay)
        return SaveUnderWayText(path_);
    return SystemError(err);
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
        bool renamed = false;
        if (ok && target_ >= 0 && !KeepOwner()) {
            // A new file of another owner or group would take the file from its owner.
            ok = CommitInPlace(err, size);
        } else if (ok) {
            // What came under the name meanwhile is not replaced unless it is a file or a link.
            struct stat now {};
            if (::fstatat(dir_, name_.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(now.st_mode)
                && !S_ISLNK(now.st_mode)) {
                error = NotRegularReason(now.st_mode);
                Abandon();
                return false;
            }
            // The lock is held until the new file has its place, so no sweep takes it for a
            // leftover.
            if (::renameat(dir_, tempName_.constData(), dir_, name_.constData()) == 0)
                renamed = true;
            else if (const int e = errno; target_ >= 0 && RenameRefused(e))
                ok = CommitInPlace(err, size);
            else
                err = e, ok = false;
        }
        if (renamed) {
            tempName_.clear();
            SyncFolder(dir_);
            if (targetHeld_)
                kept_ = std::exchange(fd_, -1);
        }
    }
    if (!ok)
        error = Reason(err);
    Abandon();
    return ok;
}

void FileReplacement::Abandon()
{
    // Removed while still locked, so no sweep works on it at the same time.
    if (!tempName_.isEmpty())
        ::unlinkat(privateDir_ >= 0 ? privateDir_ : dir_, tempName_.constData(), 0);
    for (int* fd : {&fd_, &target_, &dir_, &privateDir_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    tempName_.clear();
    tempFolder_.clear();
    held_.clear();
    inPlace_ = false;
    open_ = false;
    written_ = 0;
}

QString SaveUnderWayText(const QString& path)
{
    return QStringLiteral("Another save of %1 is under way").arg(QFileInfo(path).fileName());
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
    const int folder = OpenFolder(QFile::encodeName(QFileInfo(path).absolutePath()));
    if (folder >= 0) {
        SyncFolder(folder);
        ::close(folder);
    }
    return true;
}

bool CreateNewHeldFile(const QString& path, const QByteArray& bytes, FileHold& hold, QString& error)
{
    FileHold made;
    bool created = false;
    const HoldResult r = TakeFileHold(path, made, error, true, &created);
    if (r != HoldResult::Taken || !created) {
        if (r != HoldResult::Failed)
            error = SystemError(EEXIST);
        return false;
    }
    int err = 0;
    bool ok = WriteAll(made.Descriptor(), bytes, err, true);
    if (ok && ::fsync(made.Descriptor()) != 0)
        err = errno, ok = false;
    if (!ok) {
        // Nothing half-made is left under the name.
        ::unlink(QFile::encodeName(path).constData());
        error = SystemError(err);
        return false;
    }
    hold = std::move(made);
    return true;
}

void RemoveLeftoverFiles(const QString& folder)
{
    RemoveLeftovers(QFile::encodeName(folder), QByteArray());
}

void RemoveLeftoverPrivateFiles()
{
    RemoveLeftoverFiles(QDir::tempPath());
}
