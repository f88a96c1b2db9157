#pragma once

#include "state/Context.h"
#include "platform/Clock.h"
#include "../tests/support/TestFonts.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

// A program folder of its own for the whole run, in memory where the system has a memory file
// system (a million runs of a writer that syncs its file would wear a disk and take hours), and
// a context whose messages go nowhere.
inline QTemporaryDir& FuzzFolder()
{
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/tovmar-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/tovmar-fuzz-XXXXXX"));
    return dir;
}

// The application object for code that sets the mouse pointer or touches widgets; headless, with
// the tests' fonts, so that a finding replays the same on every machine.
inline void MakeApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    UseTestFonts();
    static QApplication app(argc, argv);
    if (!TestFontsPresent())
        std::abort();
}

// Ending the program is a finding: no outside file may make the program end.
struct FuzzProgram final : ProgramRole {
    void EndProgram() override
    {
        std::fprintf(stderr, "the program was ended\n");
        std::abort();
    }
};

inline void PrepareContext(Context& ctx)
{
    static FuzzProgram program;
    ctx.core.AppPath = FuzzFolder().path() + u'/';
    ctx.ui.hooks.Message = [](const MessageRequest&) { return MsgAnswer::Ok; };
    ctx.views.program = &program;
}

inline void WriteWhole(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

inline QByteArray ReadWhole(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

#define FUZZ_CHECK(cond)                                                                          \
    do {                                                                                          \
        if (!(cond)) {                                                                            \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);       \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)
