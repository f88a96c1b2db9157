#pragma once

#include <QByteArray>
#include <QString>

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

// The whole content of a regular file.
bool ReadRegularFile(const QString& path, QByteArray& bytes, QString& error);
