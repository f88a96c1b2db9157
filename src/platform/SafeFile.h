#pragma once

#include <QByteArray>
#include <QString>

// Writing files so that a failure never costs what was there before. Every write is checked as it
// happens (no buffer whose failure shows up too late), the data is synced to the disk, and only
// then does it take the old file's place.

// The new content of the file at a path, put in its place by Commit() only when all of it is on
// the disk. Until then, and whatever fails, the old file stays as it was.
//
// The file that gets the content is the one the user named: a symbolic link is followed to its
// final target (a dangling one to the file it names), and the link stays. Usually the new file is
// written beside that target under a hidden name (a dot, the file's name, ".tmp-" and six letters
// or digits), with the old file's permissions, owner and group where the system allows it, and is
// renamed over it. A file that cannot be replaced that way without losing something is written in
// place instead: one with other names (hard links), which would keep the old content, and one in a
// folder that takes no new files but lets the file be written. Its new content is then held apart
// (in memory, or for a writer by name in a private file of the system's temporary folder) and is
// written over the old file by Commit() after the room for it is reserved; only a crash in the
// middle of that last copy leaves a file that is part new, part old.
//
// A writer holds a lock on its hidden file while it writes. Hidden files of that name that no one
// holds (left by a killed writer) are removed when the next replacement of the target begins, and
// by RemoveLeftoverFiles() at start-up; another writer's file is never touched.
class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Refuses a directory and a write-protected file (also where the folder would let it be
    // replaced), then makes the new, empty file. `folderRefused` tells whether it was the folder
    // that refused the new file of a target that does not exist yet.
    bool Begin(const QString& path, QString& error, bool* folderRefused = nullptr);
    // As Begin, for a writer that opens and writes the new file by its name: TemporaryPath() then
    // always names a file, also where the target is written in place.
    bool BeginByName(const QString& path, QString& error);
    // The new file, for a writer that opens and writes it by its name.
    QString TemporaryPath() const;
    // Appends to the new content, every write checked as it happens.
    bool Write(const QByteArray& bytes, QString& error);
    // Puts the new content in the target's place. It must be `size` bytes: by default what
    // Write() wrote; -1 when a writer of its own has checked what reached the disk.
    bool Commit(QString& error) { return Commit(error, written_); }
    bool Commit(QString& error, qint64 size);
    // Throws the new content away; the target stays as it was.
    void Abandon();

    // For a caller that itself holds the writers' lock of the target (a recording that keeps its
    // data file to itself). A write in place then does not try to take that lock again: a second
    // descriptor of the same program would meet the caller's own lock. And a Commit that puts the
    // new file in the target's place keeps the new file's descriptor with its lock, for the caller
    // to take over, so the path never names a file that no one holds.
    void SetTargetHeld(bool held) { targetHeld_ = held; }
    // That descriptor after such a Commit; -1 when the file was written in place (the caller's own
    // lock goes on holding it) or nothing was committed. The caller closes it.
    int TakeLockedFile();

private:
    bool Start(const QString& path, QString& error, bool* folderRefused, bool byName);
    bool CommitInPlace(int& err, qint64 size);

    QByteArray target_;
    QByteArray temp_;
    QByteArray folder_;
    QByteArray held_;
    int fd_ = -1;
    int kept_ = -1;
    bool targetHeld_ = false;
    bool inPlace_ = false;
    bool open_ = false;
    qint64 written_ = 0;
};

// Replaces the content of the file at `path` with `bytes`, as FileReplacement does: a file that
// exists but may not be written is refused. On failure the old file is untouched, the partly
// written file is removed, and `error` holds the system's reason. `folderRefused` tells whether it
// was the folder that refused a file that does not exist yet, as opposed to a full disk or a
// failing device.
bool ReplaceFileContents(const QString& path, const QByteArray& bytes, QString& error, bool* folderRefused = nullptr);

// Creates a new file at `path` holding `bytes`, synced; a file already there is never written over.
bool CreateNewFile(const QString& path, const QByteArray& bytes, QString& error);

// Removes from `folder` the hidden files that killed writers of FileReplacement left (see there):
// only regular files of that name that no writer holds. For the start of the program.
void RemoveLeftoverFiles(const QString& folder);
