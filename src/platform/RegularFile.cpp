#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString NotRegular(mode_t mode)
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

} // namespace

int OpenRegularFileHandle(const QString& path, QString& error, int* err, struct stat* st)
{
    struct stat own {};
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
    if (::fstat(fd, &status) != 0) {
        e = errno;
        error = qt_error_string(e);
    } else if (!S_ISREG(status.st_mode)) {
        error = NotRegular(status.st_mode);
    } else {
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
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        error = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

bool ReadRegularFile(const QString& path, QByteArray& bytes, QString& error)
{
    QFile file;
    if (!OpenRegularFile(file, path, error))
        return false;
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    return true;
}
