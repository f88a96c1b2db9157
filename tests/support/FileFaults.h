#pragma once

#include <QString>
#include <QtGlobal>
#include <QStringList>

#include <functional>
#include <string>

#include <csignal>
#include <sys/resource.h>

// File failures that tests can bring about on purpose.

// A folder whose disk runs out of room on demand. Where the process may mount file systems, a
// small tmpfs is mounted over the folder and really filled up (writes fail with ENOSPC).
// Elsewhere the process's file-size limit is lowered instead, so a write beyond it fails with
// EFBIG, the way a full disk stops a write part of the way through.
class SmallDisk {
public:
    explicit SmallDisk(const QString& dir);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Whether a real tmpfs stands behind the folder.
    bool Mounted() const { return mounted_; }
    // From now on a new file takes at most `room` bytes (on the tmpfs: whole pages of it) and a
    // longer write fails. False when the disk could not be made full.
    bool Fill(qint64 room = 0);
    // Gives back what Fill took.
    void Free();

    // The file that takes up the tmpfs while it is full; FolderEntries leaves it out.
    static QString FillerName() { return QStringLiteral("filler"); }

private:
    QString dir_;
    bool mounted_ = false;
    bool limited_ = false;
    rlimit savedLimit_{};
    struct sigaction savedSignal_ {};
};

// Every entry of the folder, hidden ones too, sorted by name; "." and ".." and the filler of a
// SmallDisk are left out.
QStringList FolderEntries(const QString& dir);

// Runs `body` as the unprivileged user "nobody" (uid and gid 65534), since root may write where
// file permissions forbid it: when this process is root, in a forked child that hands back the
// returned text through a pipe and ends with _exit(); otherwise right here. The child copies the
// process as it is, so `body` may use everything the test prepared, but only plain file calls: no
// window and no event loop. What `body` changes in memory stays in the child, so it reports what
// the test needs in the text it returns.
std::string RunUnprivileged(const std::function<std::string()>& body);

// Runs `body` in a forked child and tells by which signal the child ended (0 when it ended by
// itself). The same rules hold as for RunUnprivileged: plain file calls, nothing in memory comes
// back. A child that returns from `body` ends with _exit(0).
int SignalOfChild(const std::function<void()>& body);

// For a child of SignalOfChild: from now on the process is killed (SIGXFSZ, no core file) by the
// first write that would take a file beyond `bytes`, the way a kill comes in the middle of writing.
void KillAtFileSize(qint64 bytes);

// Runs `open` (which opens the named pipe `fifo` for reading, directly or through a reader of the
// program) and tells whether it returned within `seconds`. Past the deadline a watchdog thread
// lets a writer into the pipe, which releases an open that waits, so the test never hangs.
bool ReturnsWithin(const std::function<void()>& open, const QString& fifo, int seconds = 5);

// Whether another process finds the file at `path` locked by a writer: a forked child tries the
// writers' lock (flock, exclusive, without waiting) on a descriptor of its own and lets it go.
bool LockedForAnotherProcess(const QString& path);

// Whether another process finds a record lock (fcntl, as a network file system makes of the
// writers' lock) of this process on the file at `path`: a forked child asks without taking it.
bool RecordLockedForAnotherProcess(const QString& path);

// Holds are record locks while it exists (see FileHold), as on a network file system.
class RecordLockMode {
public:
    RecordLockMode() { qputenv("TOVMAR_RECORD_LOCKS", "1"); }
    ~RecordLockMode() { qunsetenv("TOVMAR_RECORD_LOCKS"); }
    RecordLockMode(const RecordLockMode&) = delete;
    RecordLockMode& operator=(const RecordLockMode&) = delete;
};

// Another process that holds the writers' lock of a file, as a second running copy of the program
// holds the data file it records into, until the object goes.
class LockingProcess {
public:
    // False from Holds() when the file could not be locked.
    explicit LockingProcess(const QString& path);
    ~LockingProcess();
    LockingProcess(const LockingProcess&) = delete;
    LockingProcess& operator=(const LockingProcess&) = delete;
    bool Holds() const { return holds_; }

private:
    int pid_ = -1;
    bool holds_ = false;
};
