#pragma once

#include <QByteArray>
#include <QString>

// Writing files so that a failure never costs what was there before. Every write is checked as it
// happens (no buffer whose failure shows up too late), the data is synced to the disk, and only
// then does it take the old file's place.

// The new content of the file at a path, written beside it under a hidden name (a dot, the
// file's name, ".tmp-" and six letters or digits) and put in its place by Commit() only when all of
// it is on the disk. Until then, and whatever fails, the old file stays as it was; a replacement
// that is not committed removes its new file. Hidden files of that name that a killed writer left
// beside the target are removed when the next replacement of the target begins.
class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Refuses a directory and a write-protected file (also where the folder would let it be
    // replaced), then makes the new, empty file with the old file's permissions. `folderRefused`
    // tells whether it was the folder that refused the new file.
    bool Begin(const QString& path, QString& error, bool* folderRefused = nullptr);
    // The new file, for a writer that opens and writes it by its name.
    QString TemporaryPath() const;
    // Appends to the new file, every write checked as it happens.
    bool Write(const QByteArray& bytes, QString& error);
    // Syncs the new file and renames it over the target. The file must hold `size` bytes: by
    // default what Write() wrote; -1 when a writer of its own has checked what reached the disk.
    bool Commit(QString& error) { return Commit(error, written_); }
    bool Commit(QString& error, qint64 size);
    // Removes the new file; the target stays as it was.
    void Abandon();

private:
    QByteArray target_;
    QByteArray temp_;
    QByteArray folder_;
    int fd_ = -1;
    qint64 written_ = 0;
};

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
