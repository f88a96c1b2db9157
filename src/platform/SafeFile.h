#pragma once

#include <QByteArray>
#include <QString>

class FileHold;

// Writing files so that a failure never costs what was there before. Every write is checked as it
// happens (no buffer whose failure shows up too late), the data is synced to the disk, and only
// then does it take the old file's place.

// The new content of the file at a path, put in its place by Commit() only when all of it is on
// the disk. Until Commit(), and whatever fails before it, the old file stays as it was; so does it
// when Commit() fails, except where the file is written in place (below).
//
// The file that gets the content is the one the user named: a symbolic link is followed to its
// final target (a dangling one to the file it names), and the link stays. Only a regular file is
// written: a named pipe, a device or a socket under the name is refused with the reason and left
// as it is. Begin() opens the folder of the target and the target itself (its last step without
// following a link) and the save works through those from then on: a folder of the path that is
// swapped for a link meanwhile does not send the content elsewhere.
//
// Usually the new file is written beside the target under a hidden name that marks it as this
// program's own (a dot, the file's name, ".tovmar-" and six letters or digits), with the old
// file's permissions, and takes the old one's owner and group before it is renamed over it. A file
// that cannot be replaced that way without losing something is written in place instead: one with
// other names (hard links), which would keep the old content; one in a folder that takes no new
// files but lets the file be written; one whose owner or group a new file cannot take (a file of
// another user that the saver writes through its group); and one whose rename is refused (a file
// of another user in a shared folder that keeps others from removing files, a file mounted over
// another). Its new content is then held apart (in memory, in the new file, or for a writer by
// name in a private file of the system's temporary folder) and is written over the old file by
// Commit() after the room for it is reserved. A Commit() in place that fails before its first byte
// is written (no room, a file-size limit, the new content not what was meant, another save under
// way) leaves the old file whole. One that fails after it (a write error of the device, room that
// the file system refuses although it was reserved, a failed sync), or a crash in the middle of
// that copy, leaves a file that is part new, part old, or whose last writes may not be on the
// disk: Commit() then says why, and the caller reports the file as not saved. Two saves in place
// of one file never write it at once: the second one is refused and says that another save of the
// file is under way.
//
// A writer holds a lock on its hidden file while it writes. Hidden files of that mark that this
// user owns and no one holds (left by a killed writer) are removed when the next replacement of
// the target begins, and by RemoveLeftoverFiles() at start-up; another writer's file, another
// user's file and any file of another program are never touched.
class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Refuses a directory, anything else that is no regular file, and a write-protected file (also
    // where the folder would let it be replaced), then makes the new, empty file. `folderRefused`
    // tells whether it was the folder that refused the new file of a target that does not exist
    // yet.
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
    bool KeepOwner();
    bool CommitInPlace(int& err, qint64 size);
    QString Reason(int err) const;

    QString path_;          // as the user named it, for the messages
    QByteArray folder_;     // the target's folder, as found at the start
    QByteArray name_;       // the target's name in it
    QByteArray tempFolder_; // where the new file is: the target's folder or the temporary one
    QByteArray tempName_;
    QByteArray held_;
    int dir_ = -1;          // the target's folder, opened at the start
    int privateDir_ = -1;   // the system's temporary folder, for a private new file
    int target_ = -1;       // the target found at the start, open for writing; -1 when new
    int fd_ = -1;           // the new file
    unsigned uid_ = 0;      // the target's owner, group and permissions at the start
    unsigned gid_ = 0;
    unsigned mode_ = 0;
    int kept_ = -1;
    bool targetHeld_ = false;
    bool inPlace_ = false;
    bool open_ = false;
    qint64 written_ = 0;
};

// Replaces the content of the file at `path` with `bytes`, as FileReplacement does: a file that
// exists but may not be written is refused. On failure the partly written new file is removed and
// `error` holds the system's reason; the old file is untouched, except for a file written in place
// whose write failed part of the way, which may then be part new, part old (see FileReplacement). `folderRefused` tells whether it
// was the folder that refused a file that does not exist yet, as opposed to a full disk or a
// failing device.
bool ReplaceFileContents(const QString& path, const QByteArray& bytes, QString& error, bool* folderRefused = nullptr);

// What a save in place says when it meets another one writing the same file.
QString SaveUnderWayText(const QString& path);

// Creates a new file at `path` holding `bytes`, synced; a file already there is never written over.
bool CreateNewFile(const QString& path, const QByteArray& bytes, QString& error);
// As CreateNewFile, made and held in one step (see FileHold), so that no other copy of the program
// takes the new file before its writer does; `hold` gets it only when all of it is on the disk.
bool CreateNewHeldFile(const QString& path, const QByteArray& bytes, FileHold& hold, QString& error);

// Removes from `folder` the hidden files that killed writers of FileReplacement left (see there):
// only regular files that bear its mark, that this user owns and that no writer holds. For the
// start of the program.
void RemoveLeftoverFiles(const QString& folder);

// The same for the private files that killed writers by name left in the system's temporary
// folder.
void RemoveLeftoverPrivateFiles();
