// The program as a person runs it: time from starting the binary to its first sample row with
// twelve restored tests on simulated units (the first polling tick after the main window), and the
// CPU the running program takes with twelve recording tests on emulated units.
#include "BenchClock.h"
#include "BenchTests.h"
#include "UnitEmulator.h"
#include "state/Context.h"
#include "core/DataFile.h"
#include "core/SettingsFile.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// CPU seconds (user + system) of a running process.
double ProcessCpu(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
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

// A program folder with the manual, twelve recording tests and the settings naming them.
void PrepareHome(const QString& home, const QString& port, int mode)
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
    InstallTwelveTests(ctx, ctx.settings.DefPath);
    for (int t = 1; t <= 12; ++t)
        CloseDataFile(ctx, t);
    WriteSettings(ctx);
}

pid_t StartProgram(const QString& binary, const QString& home, const QString& com1)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("TOVMAR_HOME", home.toLocal8Bit().constData(), 1);
        setenv("TOVMAR_SPLASH_SECONDS", "0", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (!com1.isEmpty())
            setenv("TOVMAR_COM1", com1.toLocal8Bit().constData(), 1);
        execl(binary.toLocal8Bit().constData(), "tovmar", nullptr);
        _exit(127);
    }
    return pid;
}

void StopProgram(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

QString Binary() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../tovmar"); }

void BM_StartToFirstRow(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir home;
        PrepareHome(home.path(), QStringLiteral("----"), 0);
        const QString first = QDir(home.path() + QStringLiteral("/tovdat")).entryList({QStringLiteral("*.T01")}).value(0);
        const QString path = home.path() + QStringLiteral("/tovdat/") + first;
        const double t0 = WallSeconds();
        const pid_t pid = StartProgram(Binary(), home.path(), {});
        double t1 = 0;
        while (WallSeconds() - t0 < 20) {
            if (QFileInfo(path).size() > 1000) {
                t1 = WallSeconds();
                break;
            }
            QThread::usleep(500);
        }
        StopProgram(pid);
        if (t1 == 0) {
            state.SkipWithError("no row was written");
            return;
        }
        state.SetIterationTime(t1 - t0);
    }
}
BENCHMARK(BM_StartToFirstRow)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_IdleProgramCpu(benchmark::State& state)
{
    for (auto _ : state) {
        UnitEmulator emu;
        for (int u = 1; u <= 6; ++u) {
            emu.SetPresent(u);
            for (int ch = 1; ch <= 6; ++ch)
                emu.SetVar(u, 'S', ch, 1); // a sample every 10 s
        }
        QTemporaryDir home;
        PrepareHome(home.path(), QStringLiteral("COM1"), 1);
        const pid_t pid = StartProgram(Binary(), home.path(), emu.SlavePath());
        QThread::sleep(3); // start-up
        const double c0 = ProcessCpu(pid), w0 = WallSeconds();
        for (int s = 0; s < 20; ++s) {
            emu.Run(1.0);
            QThread::sleep(1);
        }
        const double cpu = ProcessCpu(pid) - c0, wall = WallSeconds() - w0;
        StopProgram(pid);
        // Rows that reached the data files (two values each, after the 1000-byte headers).
        qint64 rows = 0;
        const QDir data(home.path() + QStringLiteral("/tovdat"));
        for (const QFileInfo& f : data.entryInfoList(QDir::Files))
            rows += (f.size() - 1000) / 4;
        state.counters["rows"] = static_cast<double>(rows);
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["requests"] = static_cast<double>(emu.RequestCount());
    }
}
BENCHMARK(BM_IdleProgramCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
