#pragma once

#include <QString>

// A file that one running program keeps to itself: the writers' lock (flock, exclusive) on a
// descriptor of its own, held for as long as the program works with the file. Another copy of the
// program that tries the lock is refused at once; nothing here ever waits for a lock.
//
// The lock belongs to the descriptor's open file: a second descriptor that the same program opens
// on the file meets it as well, so whatever writes the file while it is held must not try to lock
// it again (see FileReplacement::SetTargetHeld).
//
// A network file system (NFS) makes of flock a record lock of the whole file, which belongs to the
// process: closing ANY descriptor of the file in this process ends it, also one opened only to read
// the header. The holder therefore reads and writes a held file through Descriptor() wherever it
// can, and calls Renew() after something may have closed another descriptor of it. With the
// environment variable TOVMAR_RECORD_LOCKS set to 1 the holds are such record locks on every file
// system, so that this behaviour can be tried without a network folder.
class FileHold {
public:
    FileHold() = default;
    // Takes over a descriptor that already holds the lock of its file.
    explicit FileHold(int fd) : fd_(fd) {}
    ~FileHold() { Release(); }
    FileHold(FileHold&& other) noexcept;
    FileHold& operator=(FileHold&& other) noexcept;
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

    bool Holds() const { return fd_ >= 0; }
    // The descriptor that holds the lock (-1 without one); it stays this object's.
    int Descriptor() const { return fd_; }
    // Whether the held file is the one that `path` names now (links followed).
    bool IsFileAt(const QString& path) const;
    // Whether the held file is the one open on the descriptor `fd`.
    bool IsFileOf(int fd) const;
    // Takes the lock again on the held descriptor, never waiting: a record lock that the closing of
    // another descriptor ended is back, and a lock that is still there stays. HeldElsewhere when
    // another program took the file in between (this object then still has the descriptor, without
    // the lock); Failed without a descriptor.
    enum class Renewal { Held, HeldElsewhere, Failed };
    Renewal Renew();
    // Lets the file go.
    void Release();

private:
    int fd_ = -1;
};

enum class HoldResult {
    Taken,         // the hold is on the regular file at the path
    HeldElsewhere, // another program holds it
    Failed,        // no regular file there (or it could not be made); the reason is given
};

// Takes the hold of the regular file at `path`, never waiting; `hold` gets it (and lets go of
// what it held before) only when it is taken. With `create` a missing file is made, empty and
// already held, so that no other copy can take it between its making and its hold; `created` then
// tells whether it was made. A file that is replaced while its lock is taken is tried again, so
// the hold is always on the file the path names.
HoldResult TakeFileHold(const QString& path, FileHold& hold, QString& error, bool create = false,
                        bool* created = nullptr);

// Whether another program holds the regular file at `path` (a copy that records into it): the
// lock is tried without waiting and let go at once. A missing file, or anything but a regular
// file, is not held; a named pipe is never opened so that it could wait.
bool HeldByAnotherWriter(const QString& path);
