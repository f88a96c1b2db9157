#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemError(int err)
{
    return qt_error_string(err);
}

// Writes everything or reports why not; a short write is retried, as the system allows.
bool WriteAll(int fd, const QByteArray& bytes, int& err)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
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

mode_t DefaultMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

bool ReplaceFileContents(const QString& path, const QByteArray& bytes, QString& error, bool* folderRefused)
{
    if (folderRefused)
        *folderRefused = false;
    const QByteArray target = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());

    mode_t mode = DefaultMode();
    struct stat st {};
    if (::stat(target.constData(), &st) == 0) {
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
    }

    QByteArray temp = folder + "/." + QFile::encodeName(QFileInfo(path).fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        error = SystemError(err);
        if (folderRefused)
            *folderRefused = err == EACCES || err == EPERM;
        return false;
    }
    int err = 0;
    bool ok = false;
    if (::fchmod(fd, mode) != 0) {
        err = errno;
        ::close(fd);
    } else {
        ok = WriteSyncClose(fd, bytes, err);
    }
    // What reached the disk is compared with what was meant, before it replaces anything.
    struct stat written {};
    if (ok && (::stat(temp.constData(), &written) != 0 || written.st_size != bytes.size()))
        err = EIO, ok = false;
    if (ok && ::rename(temp.constData(), target.constData()) != 0)
        err = errno, ok = false;
    if (!ok) {
        ::unlink(temp.constData());
        error = SystemError(err);
        return false;
    }
    SyncFolder(folder);
    return true;
}

bool OverwriteFileStart(const QString& path, const QByteArray& bytes, QString& error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = SystemError(errno);
        return false;
    }
    int err = 0;
    const bool ok = WriteSyncClose(fd, bytes, err);
    if (!ok)
        error = SystemError(err);
    return ok;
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
