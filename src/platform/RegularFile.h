#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

class QFile;
struct stat;

// Reading a file that a user names. Only a regular file is read: a named pipe would hold the
// whole program in its open until something writes into it, and a device may never end. The open
// itself never waits, and a refusal says why.

// Opens `path` for reading when it is a regular file and returns its descriptor (reads from it
// wait as usual); otherwise -1, with the reason in `error` and the system's error number in `err`
// (0 when the file is there but is no regular file). `st` receives the file's status.
int OpenRegularFileHandle(const QString& path, QString& error, int* err = nullptr, struct stat* st = nullptr);

// The same, for reading through `file`, which owns the descriptor from then on.
bool OpenRegularFile(QFile& file, const QString& path, QString& error);

// The whole content of a regular file that holds at most `limit` bytes, the largest file its kind
// can be. A larger file is refused from its size before a byte of it is read (a damaged file, or
// another file under the name, would otherwise take the program's memory and time): `error` then
// names its size and the limit, and `tooLarge` (when given) receives its size; it is -1 whenever
// the refusal has another cause. No more than `limit` bytes are read even from a file that grows
// while it is read.
bool ReadRegularFile(const QString& path, qint64 limit, QByteArray& bytes, QString& error, qint64* tooLarge = nullptr);

// Reads what an open descriptor holds from its position on, but no more than `limit` + 1 bytes:
// a result above `limit` tells a file larger than that. On a read error the result is -1 and
// `err` holds the system's error number.
qint64 ReadAtMost(int fd, qint64 limit, QByteArray& bytes, int& err);

// Why a file of type `mode` (from its status) is not read or written: it is a folder, a named pipe,
// a device or a socket, not a regular file.
QString NotRegularReason(mode_t mode);

// The reason given for a file of `size` bytes where a file of its kind holds at most `limit`.
QString TooLargeReason(qint64 size, qint64 limit);
