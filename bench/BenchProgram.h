#pragma once

// Running the program binary from a benchmark: a program folder with restored tests, the start
// with the port on an emulated line, and the CPU the running process has taken.
#include "BenchTests.h"
#include "state/Context.h"
#include "core/DataFile.h"
#include "core/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// CPU seconds the process has run, all its threads: nanoseconds on the processor from the
// scheduler's statistics, else user + system time in clock ticks.
inline double ProcessCpu(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    const QDir tasks(QString::fromStdString(proc + "/task"));
    double ns = 0;
    bool haveSched = false;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream f(proc + "/task/" + task.toStdString() + "/schedstat");
        double onCpu = 0;
        if (f >> onCpu) {
            ns += onCpu;
            haveSched = true;
        }
    }
    if (haveSched)
        return ns * 1e-9;
    std::ifstream f(proc + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    const size_t close = s.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream in(s.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The machine's load over the last minute, to go with figures that other work can disturb.
inline double LoadAverage()
{
    std::ifstream f("/proc/loadavg");
    double load = 0;
    f >> load;
    return load;
}

// A program folder with the manual, the tests that `install` makes in the data folder and the
// settings naming them.
inline void PrepareHomeWith(const QString& home, const QString& port, int mode,
                            const std::function<void(Context&, const QString&)>& install)
{
    QFile manual(home + QStringLiteral("/R207_132.pdf"));
    manual.open(QIODevice::WriteOnly);
    manual.write("%PDF-1.4\n");
    manual.close();
    QDir(home).mkpath(QStringLiteral("tovdat"));
    TestClock clock;
    Context ctx(clock);
    ctx.core.AppPath = home + QLatin1Char('/');
    ctx.ui.hooks.Message = [](const MessageRequest&) { return MsgAnswer::Ok; };
    SetDefaultSettings(ctx);
    ctx.settings.DefPath = home + QStringLiteral("/tovdat");
    ctx.settings.CommPort = port;
    ctx.settings.CommMode = static_cast<int16_t>(mode);
    install(ctx, ctx.settings.DefPath);
    for (int t = 1; t <= 12; ++t)
        CloseDataFile(ctx, t);
    WriteSettings(ctx);
    // A data file of an earlier test beside them, as a user's folder has: without one the
    // program tells at its start that there are no files to open, and that box takes the focus.
    // The open list shows data files by their name only: "M" and the six digits of a date first.
    const QDir data(ctx.settings.DefPath);
    QFile::copy(data.filePath(ctx.core.DataFileName[1]), data.filePath(QStringLiteral("M010100A.T99")));
}

// A program folder with twelve tests (recording or not) and the settings naming them.
inline void PrepareHome(const QString& home, const QString& port, int mode, bool recording = true)
{
    PrepareHomeWith(home, port, mode, [recording](Context& ctx, const QString& dir) { InstallTwelveTests(ctx, dir, recording); });
}

// The program binary: TOVMAR_BENCH_PROGRAM when set (to compare two builds), else the one built
// beside the benchmarks.
inline QString ProgramBinary()
{
    const QString given = qEnvironmentVariable("TOVMAR_BENCH_PROGRAM");
    if (!given.isEmpty())
        return given;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../tovmar");
}

// The program starts offscreen, or on the X display `display` when one is given (a private Xvfb,
// where the benchmark can act as the window manager).
inline pid_t StartProgram(const QString& binary, const QString& home, const QString& com1,
                          const QString& display = {})
{
    const QByteArray path = binary.toLocal8Bit();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("TOVMAR_HOME", home.toLocal8Bit().constData(), 1);
        setenv("TOVMAR_SPLASH_SECONDS", "0", 1);
        if (display.isEmpty()) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        } else {
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("DISPLAY", display.toLocal8Bit().constData(), 1);
            // A display of its own with no desktop: Qt's own dialogs (a file dialog a benchmark
            // can type a path into), whatever desktop the benchmark was started from.
            for (const char* desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "QT_QPA_PLATFORMTHEME", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"})
                unsetenv(desktop);
        }
        if (!com1.isEmpty())
            setenv("TOVMAR_COM1", com1.toLocal8Bit().constData(), 1);
        // TOVMAR_BENCH_PREFIX runs the program under a tool (valgrind), in this same process.
        if (const char* prefix = std::getenv("TOVMAR_BENCH_PREFIX"); prefix && *prefix) {
            const std::string line = std::string("exec ") + prefix + " \"$0\"";
            execl("/bin/sh", "sh", "-c", line.c_str(), path.constData(), nullptr);
        } else {
            execl(path.constData(), "tovmar", nullptr);
        }
        _exit(127);
    }
    return pid;
}

inline void StopProgram(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// Seconds from the environment variable `name`, else `fallback`.
inline double SecondsFromEnv(const char* name, double fallback)
{
    const char* v = std::getenv(name);
    const double s = v ? std::atof(v) : 0.0;
    return s > 0 ? s : fallback;
}
