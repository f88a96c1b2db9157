#pragma once

#include <QString>

#include <memory>

class QLockFile;

// The program's folder: the folder of the program file, or the one named by the environment
// variable TOVMAR_HOME when it is set (tests run the program in a folder of their own).
QString ProgramFolder();

// The single-instance lock in the program folder. A lock left by a copy that crashed is taken
// over; only a copy that runs keeps the next one out.
enum class FolderLock { Locked, AlreadyRunning, NotWritable, Failed };
FolderLock LockProgramFolder(const QString& folder, std::unique_ptr<QLockFile>& lock);
