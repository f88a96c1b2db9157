#pragma once

#include <QByteArray>
#include <QString>

// Writing files so that a failure never costs what was there before. Every write is checked as it
// happens (no buffer whose failure shows up too late), the data is synced to the disk, and only
// then does it take the old file's place.

// Replaces the file at `path` with `bytes`: the new content goes into a file of its own beside the
// old one, is written in full and synced, and is then renamed over the old file in one step. A
// file that exists but may not be written is refused. On failure the old file is untouched, the
// partly written file is removed, and `error` holds the system's reason. `folderRefused` tells
// whether it was the folder that refused the new file (so writing the old file in place may still
// work), as opposed to a full disk or a failing device.
bool ReplaceFileContents(const QString& path, const QByteArray& bytes, QString& error, bool* folderRefused = nullptr);

// Writes `bytes` over the beginning of the existing file at `path`, leaving the rest of it as it
// is, and syncs it. For a folder that refuses new files but lets its files be written.
bool OverwriteFileStart(const QString& path, const QByteArray& bytes, QString& error);

// Creates a new file at `path` holding `bytes`, synced; a file already there is never written over.
bool CreateNewFile(const QString& path, const QByteArray& bytes, QString& error);
