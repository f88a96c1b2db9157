#include "platform/FileHold.h"

#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Whether holds are record locks (fcntl) instead of flock; see FileHold.h.
bool RecordLocks()
{
    const char* v = std::getenv("TOVMAR_RECORD_LOCKS");
    return v && v[0] == '1';
}

// Takes the writers' lock of the whole file on `fd` without waiting: 0, or the error number, with
// EWOULDBLOCK for a lock that another program has.
int LockExclusive(int fd)
{
    if (!RecordLocks())
        return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &lk) == 0)
        return 0;
    return errno == EACCES || errno == EAGAIN ? EWOULDBLOCK : errno;
}

// A file system without locks: no other copy can lock it either, and the file is used as it is.
bool NoLocks(int err)
{
    return err == ENOLCK || err == EOPNOTSUPP || err == EBADF;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the file at `p` for the lock: for writing where allowed (a lock of a network file system
// is a record lock, which only a file open for writing can take), else for reading.
int OpenForLock(const QByteArray& p, bool create, bool& made, int& err)
{
    made = false;
    int fd = ::open(p.constData(), O_RDWR | kOpenFlags);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(p.constData(), O_RDONLY | kOpenFlags);
    if (fd < 0 && errno == ENOENT && create) {
        fd = ::open(p.constData(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0666);
        made = fd >= 0;
    }
    if (fd < 0)
        err = errno;
    return fd;
}

} // namespace

FileHold::FileHold(FileHold&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHold& FileHold::operator=(FileHold&& other) noexcept
{
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileHold::Renewal FileHold::Renew()
{
    if (fd_ < 0)
        return Renewal::Failed;
    const int err = LockExclusive(fd_);
    if (err == 0 || NoLocks(err))
        return Renewal::Held;
    return err == EWOULDBLOCK ? Renewal::HeldElsewhere : Renewal::Failed;
}

void FileHold::Release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool FileHold::IsFileAt(const QString& path) const
{
    struct stat held {};
    struct stat named {};
    return fd_ >= 0 && ::fstat(fd_, &held) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0
        && SameFile(held, named);
}

bool FileHold::IsFileOf(int fd) const
{
    struct stat held {};
    struct stat other {};
    return fd_ >= 0 && fd >= 0 && ::fstat(fd_, &held) == 0 && ::fstat(fd, &other) == 0 && SameFile(held, other);
}

HoldResult TakeFileHold(const QString& path, FileHold& hold, QString& error, bool create, bool* created)
{
    if (created)
        *created = false;
    const QByteArray p = QFile::encodeName(path);
    constexpr int kAttempts = 8;
    int err = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // A named pipe or a device is not opened at all (an open may act on it).
        struct stat before {};
        if (::stat(p.constData(), &before) == 0 && !S_ISREG(before.st_mode)) {
            error = NotRegularReason(before.st_mode);
            return HoldResult::Failed;
        }
        bool made = false;
        const int fd = OpenForLock(p, create, made, err);
        if (fd < 0) {
            // Made by another program between the two opens: that one is tried next.
            if (err == EEXIST)
                continue;
            error = qt_error_string(err);
            return HoldResult::Failed;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            err = errno;
            ::close(fd);
            error = S_ISREG(st.st_mode) ? qt_error_string(err) : NotRegularReason(st.st_mode);
            return HoldResult::Failed;
        }
        if (const int locked = LockExclusive(fd); locked != 0) {
            err = locked;
            if (NoLocks(err)) {
                hold = FileHold(fd);
                if (created)
                    *created = made;
                return HoldResult::Taken;
            }
            ::close(fd);
            if (err == EWOULDBLOCK)
                return HoldResult::HeldElsewhere;
            error = qt_error_string(err);
            return HoldResult::Failed;
        }
        // The lock is of the file opened; the path must still name it (a writer that held it may
        // have put a new file in its place and let the old one go).
        struct stat now {};
        if (::stat(p.constData(), &now) == 0 && SameFile(now, st)) {
            hold = FileHold(fd);
            if (created)
                *created = made;
            return HoldResult::Taken;
        }
        ::close(fd);
    }
    error = qt_error_string(EAGAIN);
    return HoldResult::Failed;
}

bool HeldByAnotherWriter(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::stat(p.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int fd = ::open(p.constData(), O_RDONLY | kOpenFlags);
    if (fd < 0)
        return false;
    struct stat opened {};
    bool held = false;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        if (RecordLocks()) {
            // Asked without taking it: a record lock taken here would end with this descriptor.
            struct flock lk {};
            lk.l_type = F_WRLCK;
            lk.l_whence = SEEK_SET;
            held = ::fcntl(fd, F_GETLK, &lk) == 0 && lk.l_type != F_UNLCK;
        } else {
            held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        }
    }
    ::close(fd);
    return held;
}
