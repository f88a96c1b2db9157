#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace {

const QString kLockFile = QStringLiteral("TOVMAR.LCK");

} // namespace

QString ProgramFolder()
{
    const QString home = qEnvironmentVariable("TOVMAR_HOME");
    return QDir(home.isEmpty() ? QCoreApplication::applicationDirPath() : home).absolutePath();
}

FolderLock LockProgramFolder(const QString& folder, std::unique_ptr<QLockFile>& lock)
{
    auto file = std::make_unique<QLockFile>(QDir(folder).filePath(kLockFile));
    // A running copy keeps its lock however long it runs; a copy that is gone loses it.
    file->setStaleLockTime(0);
    bool locked = file->tryLock(0);
    if (!locked && file->error() == QLockFile::LockFailedError && !file->getLockInfo(nullptr, nullptr, nullptr)) {
        // A lock file with no process id in it (left empty or garbled by a power cut) is never
        // found stale by Qt and would keep the program out for good. It is removed only when no
        // process holds it open, so a copy that has not yet written its lock keeps it; a file
        // gone meanwhile was given back by a copy that ended. The removal and the new lock
        // happen under the guard Qt takes for its own removals, so two copies starting together
        // cannot both take the lock over.
        QLockFile guard(file->fileName() + QStringLiteral(".rmlock"));
        if (guard.tryLock(0) && !file->getLockInfo(nullptr, nullptr, nullptr)
            && (file->removeStaleLockFile() || !QFileInfo::exists(file->fileName())))
            locked = file->tryLock(0);
    }
    if (locked) {
        lock = std::move(file);
        return FolderLock::Locked;
    }
    switch (file->error()) {
    case QLockFile::LockFailedError: return FolderLock::AlreadyRunning;
    case QLockFile::PermissionError: return FolderLock::NotWritable;
    default: return FolderLock::Failed;
    }
}
