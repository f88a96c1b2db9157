/*
 * Brings about file failures for tests: a full disk or a lowered file-size limit, work as an
 * unprivileged user, a child killed while writing, a named-pipe open that may hang, and locks held
 * or looked for by another process. SmallDisk mounts a small tmpfs over its folder where mounting
 * is allowed and otherwise lowers RLIMIT_FSIZE; Fill must come before the writes meant to fail,
 * and Free, called by Fill itself and by the destructor, undoes it. The forked helpers hand
 * results back only through the exit status or a pipe, since the child's memory never comes back.
 */
#include "FileFaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;
// Big enough for the few small files of a test, small enough to fill in an instant.
constexpr const char* kDiskOptions = "size=32k,mode=0755";

} // namespace

SmallDisk::SmallDisk(const QString& dir) : dir_(dir)
{
    // A failed mount, such as one made without the right to mount, leaves mounted_ false, so Fill
    // falls back to the file-size limit; the recorded property tells which of the two a run used.
    mounted_ = ::mount("tmpfs", QFile::encodeName(dir_).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                       kDiskOptions) == 0;
    ::testing::Test::RecordProperty("small_disk", mounted_ ? "tmpfs" : "file-size limit");
}

SmallDisk::~SmallDisk()
{
    // The filler goes before the unmount, and MNT_DETACH unmounts even while something still has a
    // file open there.
    Free();
    if (mounted_)
        ::umount2(QFile::encodeName(dir_).constData(), MNT_DETACH);
}

bool SmallDisk::Fill(qint64 room)
{
    // Free first, so that a second Fill saves the original limit rather than the one the last Fill
    // lowered.
    Free();
    if (!mounted_) {
        if (::getrlimit(RLIMIT_FSIZE, &savedLimit_) != 0)
            return false;
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // test process.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &savedSignal_);
        rlimit lower = savedLimit_;
        // Only the soft limit is lowered, so Free can raise it again; with room 0, every write
        // that would grow any file fails.
        lower.rlim_cur = rlim_t(room);
        limited_ = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
        if (!limited_)
            ::sigaction(SIGXFSZ, &savedSignal_, nullptr);
        return limited_;
    }

    const QByteArray filler = QFile::encodeName(dir_ + u'/' + FillerName());
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray chunk(64 * 1024, '\0');
    qint64 written = 0;
    int err = 0;
    for (;;) {
        // Writes 64 KiB chunks until one fails; a short write still adds its bytes to written.
        const ssize_t n = ::write(fd, chunk.constData(), size_t(chunk.size()));
        if (n > 0) {
            written += n;
            continue;
        }
        // A write of 0 bytes counts as a full disk; EINTR writes again, and any other error ends
        // the loop with Fill failing, since ok needs ENOSPC.
        err = n == 0 ? ENOSPC : errno;
        if (err != EINTR)
            break;
    }
    // The disk is full now; giving back whole pages from the end makes room for exactly those.
    const long page = ::sysconf(_SC_PAGESIZE);
    // Room rounds down to whole pages, capped at what was written: room 10000 with 4096-byte pages
    // gives back 8192 bytes.
    const qint64 giveBack = std::min(written, room / page * page);
    const bool ok = err == ENOSPC && ::ftruncate(fd, written - giveBack) == 0;
    ::close(fd);
    return ok;
}

void SmallDisk::Free()
{
    if (limited_) {
        ::setrlimit(RLIMIT_FSIZE, &savedLimit_);
        ::sigaction(SIGXFSZ, &savedSignal_, nullptr);
        limited_ = false;
    }
    if (mounted_)
        QFile::remove(dir_ + u'/' + FillerName());
}

QStringList FolderEntries(const QString& dir)
{
    QStringList entries =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // The filler is hidden so that tests compare a folder's contents without it.
    entries.removeAll(SmallDisk::FillerName());
    return entries;
}

std::string RunUnprivileged(const std::function<std::string()>& body)
{
    if (::geteuid() != 0)
        return body();

    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe for the child";
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return "no child";
    }
    if (pid == 0) {
        ::close(fds[0]);
        std::string result;
        // Groups and gid must be dropped while still root, since after setuid the process may no
        // longer change them; the geteuid check proves root is really gone.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 || ::geteuid() == 0)
            result = "the child could not give up root";
        else
            result = body();
        const char* p = result.data();
        size_t left = result.size();
        // Writes the whole text, retrying on EINTR and after short writes; exit code 2 marks a
        // failed write, which the parent reports after whatever text arrived.
        while (left > 0) {
            const ssize_t n = ::write(fds[1], p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ::_exit(2);
            p += n;
            left -= size_t(n);
        }
        ::_exit(0);
    }

    ::close(fds[1]);
    std::string result;
    char buffer[512];
    // End of file comes once the child's write end closes at its exit, which is why the parent
    // closed its own copy of it first.
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.append(buffer, size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result += " (the child did not end normally)";
    return result;
}

int SignalOfChild(const std::function<void()>& body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that ends through _exit, whatever its exit code, gives 0.
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

void KillAtFileSize(qint64 bytes)
{
    // No core file is left behind by the kill a test provokes.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    struct sigaction kill {};
    // The default action of SIGXFSZ kills, undoing an ignore that SmallDisk::Fill may have left in
    // the process this child was forked from.
    kill.sa_handler = SIG_DFL;
    ::sigaction(SIGXFSZ, &kill, nullptr);
    rlimit size{};
    ::getrlimit(RLIMIT_FSIZE, &size);
    size.rlim_cur = rlim_t(bytes);
    ::setrlimit(RLIMIT_FSIZE, &size);
}

bool ReturnsWithin(const std::function<void()>& open, const QString& fifo, int seconds)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool released = false;
    // A watchdog beside the opening thread: past the deadline it lets a writer into the pipe, which
    // lets a reader waiting in the open go on.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return done; }))
            return;
        released = true;
        // Opens the fifo for writing every 10 ms until the open returns; a nonblocking open for
        // writing fails while no reader has it open, so it is tried again. The mutex is let go
        // around each try so the main thread can set done.
        while (!done) {
            lock.unlock();
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lock.lock();
        }
    });
    open();
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
    // released means the deadline passed before open returned.
    return !released;
}

namespace {

// Whether `locked`, run in a child process on a descriptor of its own opened on `path`, finds the
// file locked: the child is another process, so a lock of this one counts.
bool LockSeenFromAnotherProcess(const QString& path, bool (*locked)(int fd))
{
    const QByteArray p = QFile::encodeName(path);
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        const int fd = ::open(p.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            ::_exit(2);
        ::_exit(locked(fd) ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that could not open the file (exit 2) counts as not finding it locked.
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

} // namespace

bool LockedForAnotherProcess(const QString& path)
{
    return LockSeenFromAnotherProcess(path, [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK; });
}

bool RecordLockedForAnotherProcess(const QString& path)
{
    return LockSeenFromAnotherProcess(path, [](int fd) {
        struct flock lk {};
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        // F_GETLK only asks: it reports a conflicting record lock without taking one, and a
        // process's own record locks never conflict with it, so only a child sees the parent's.
        return ::fcntl(fd, F_GETLK, &lk) == 0 && lk.l_type != F_UNLCK;
    });
}

LockingProcess::LockingProcess(const QString& path)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return;
    const QByteArray p = QFile::encodeName(path);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        const int fd = ::open(p.constData(), O_RDWR | O_CLOEXEC);
        // The answer goes over the pipe so the constructor returns only once the lock is really
        // held or refused.
        const char answer = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1)
            ::_exit(1);
        // Holds the lock until it is ended.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = 'n';
    if (pid_ > 0) {
        // If the fork failed, or the child died before writing, answer stays 'n'.
        while (::read(ready[0], &answer, 1) < 0 && errno == EINTR) {
        }
    }
    ::close(ready[0]);
    holds_ = answer == 'y';
}

LockingProcess::~LockingProcess()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}
