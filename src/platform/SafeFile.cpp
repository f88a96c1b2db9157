#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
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

// Removes the hidden files that a writer killed between writing and renaming left beside the
// target: regular files named as FileReplacement names its new files. Nothing else is touched.
void RemoveLeftovers(const QByteArray& folder, const QByteArray& name)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const QByteArray prefix = "." + name + ".tmp-";
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray entry(e->d_name);
        if (entry.size() != prefix.size() + 6 || !entry.startsWith(prefix))
            continue;
        const bool generated = std::all_of(entry.cbegin() + prefix.size(), entry.cend(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
        struct stat st {};
        if (generated && ::fstatat(::dirfd(dir), entry.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode))
            ::unlinkat(::dirfd(dir), entry.constData(), 0);
    }
    ::closedir(dir);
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
}

bool FileReplacement::Begin(const QString& path, QString& error, bool* folderRefused)
{
    Abandon();
    if (folderRefused)
        *folderRefused = false;
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());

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

    RemoveLeftovers(folder, name);
    QByteArray temp = folder + "/." + name + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        error = SystemError(err);
        if (folderRefused)
            *folderRefused = err == EACCES || err == EPERM;
        return false;
    }
    if (::fchmod(fd, mode) != 0) {
        error = SystemError(errno);
        ::close(fd);
        ::unlink(temp.constData());
        return false;
    }
    target_ = target;
    temp_ = temp;
    folder_ = folder;
    fd_ = fd;
    written_ = 0;
    return true;
}

QString FileReplacement::TemporaryPath() const
{
    return QFile::decodeName(temp_);
}

bool FileReplacement::Write(const QByteArray& bytes, QString& error)
{
    if (fd_ < 0) {
        error = SystemError(EBADF);
        return false;
    }
    int err = 0;
    if (!WriteAll(fd_, bytes, err)) {
        error = SystemError(err);
        return false;
    }
    written_ += bytes.size();
    return true;
}

bool FileReplacement::Commit(QString& error, qint64 size)
{
    if (fd_ < 0) {
        error = SystemError(EBADF);
        return false;
    }
    int err = 0;
    bool ok = true;
    if (::fsync(fd_) != 0)
        err = errno, ok = false;
    // What reached the disk is compared with what was meant, before it replaces anything.
    struct stat written {};
    if (ok && (::fstat(fd_, &written) != 0 || (size >= 0 && written.st_size != size)))
        err = EIO, ok = false;
    if (::close(fd_) != 0 && ok)
        err = errno, ok = false;
    fd_ = -1;
    if (ok && ::rename(temp_.constData(), target_.constData()) != 0)
        err = errno, ok = false;
    if (!ok) {
        error = SystemError(err);
        Abandon();
        return false;
    }
    temp_.clear();
    SyncFolder(folder_);
    return true;
}

void FileReplacement::Abandon()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temp_.isEmpty())
        ::unlink(temp_.constData());
    temp_.clear();
    written_ = 0;
}

bool ReplaceFileContents(const QString& path, const QByteArray& bytes, QString& error, bool* folderRefused)
{
    FileReplacement file;
    return file.Begin(path, error, folderRefused) && file.Write(bytes, error) && file.Commit(error);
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
