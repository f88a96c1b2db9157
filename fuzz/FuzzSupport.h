#pragma once

#include "state/Context.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

// A program folder of its own for the whole run, and a context whose messages go nowhere.
inline QTemporaryDir& FuzzFolder()
{
    static QTemporaryDir dir;
    return dir;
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
