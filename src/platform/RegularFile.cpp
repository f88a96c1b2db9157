/*
 * Reads files that a user names, but only regular ones. OpenRegularFileHandle opens without
 * waiting, checks the type on the open descriptor and then lets reads wait again. ReadRegularFile
 * refuses a file by its reported size before reading it, then reads through ReadAtMost, whose one
 * byte past the limit shows a file that grew meanwhile.
 */
#include "platform/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString NotRegularReason(mode_t mode)
{
    if (S_ISDIR(mode))
        return qt_error_string(EISDIR);
    if (S_ISFIFO(mode))
        return QStringLiteral("Is a named pipe, not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("Is a device, not a file");
    if (S_ISSOCK(mode))
        return QStringLiteral("Is a socket, not a file");
    return QStringLiteral("Is not a regular file");
}

int OpenRegularFileHandle(const QString& path, QString& error, int* err, struct stat* st)
{
    struct stat own {};
    // Callers that pass no `st` still need the status for the type check, so a local one takes it.
    struct stat& status = st ? *st : own;
    // Without waiting: a named pipe opens at once here, and is then refused.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        error = qt_error_string(e);
        if (err)
            *err = e;
        return -1;
    }
    int e = 0;
    // The type is checked on the descriptor just opened, not on the path, so the file checked is
    // the file read.
    if (::fstat(fd, &status) != 0) {
        e = errno;
        error = qt_error_string(e);
    } else if (!S_ISREG(status.st_mode)) {
        error = NotRegularReason(status.st_mode);
    } else {
        // Clearing O_NONBLOCK makes later reads wait as usual; if that fails, the descriptor is
        // closed and the system's reason is given.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
            return fd;
        e = errno;
        error = qt_error_string(e);
    }
    ::close(fd);
    if (err)
        *err = e;
    return -1;
}

bool OpenRegularFile(QFile& file, const QString& path, QString& error)
{
    const int fd = OpenRegularFileHandle(path, error);
    if (fd < 0)
        return false;
    // On success QFile closes the descriptor later; on failure it is closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        error = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

QString TooLargeReason(qint64 size, qint64 limit)
{
    return QStringLiteral("%1 bytes, more than a file of this kind can hold (%2 bytes)").arg(size).arg(limit);
}

qint64 ReadAtMost(int fd, qint64 limit, QByteArray& bytes, int& err)
{
    // One byte past the limit: with a limit of 100, a read that gets 101 bytes tells the caller
    // the file is larger.
    bytes.resize(qsizetype(limit) + 1);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            bytes.clear();
            return -1;
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.resize(got);
    return got;
}

bool ReadRegularFile(const QString& path, qint64 limit, QByteArray& bytes, QString& error, qint64* tooLarge)
{
    if (tooLarge)
        *tooLarge = -1;
    bytes.clear();
    struct stat st {};
    const int fd = OpenRegularFileHandle(path, error, nullptr, &st);
    if (fd < 0)
        return false;
    int err = 0;
    // A file that grew past the limit since its size was taken is refused as well.
    const qint64 got = st.st_size > limit ? -2 : ReadAtMost(fd, limit, bytes, err);
    bool ok = got >= 0 && got <= limit;
    if (got == -1) {
        error = qt_error_string(err);
    } else if (!ok) {
        struct stat now {};
        // The size reported is the largest of the size now, the bytes read and the size at the
        // open.
        const qint64 size = std::max<qint64>(::fstat(fd, &now) == 0 ? qint64(now.st_size) : 0, std::max<qint64>(got, st.st_size));
        error = TooLargeReason(size, limit);
        if (tooLarge)
            *tooLarge = size;
        bytes.clear();
    }
    ::close(fd);
    return ok;
}
