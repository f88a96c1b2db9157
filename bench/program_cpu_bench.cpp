// The CPU share of the running program: the binary with twelve restored tests on six emulated
// units over a pseudo-terminal, the main window in front (offscreen), measured over a span of real
// time as the processor time of the program's process. Range 0: no test records (the program only
// refreshes its table: at rest); range 1: all twelve record; range 2: at rest, with the far end of
// the line gone. The span is TOVMAR_BENCH_SECONDS (20 s when unset); TOVMAR_BENCH_PROGRAM names
// another binary to compare with. For a figure that the load of the machine does not change,
// TOVMAR_BENCH_CALLGRIND=<folder> runs the program under callgrind, counts the instructions of the
// span alone (instructions_per_s) and leaves the profile in that folder (the CPU share is then that
// of the instrumented program and means nothing). scripts/bench-compare.sh runs it that way.
#include "BenchClock.h"
#include "BenchProgram.h"
#include "UnitEmulator.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

namespace {

void Tool(const QString& command)
{
    if (std::system((command + QStringLiteral(" >/dev/null 2>&1")).toLocal8Bit().constData()) != 0)
        std::fprintf(stderr, "failed: %s\n", qPrintable(command));
}

// The instructions in the newest profile dump in `dir`: its "totals:" or "summary:" line.
qint64 Instructions(const QString& dir)
{
    const QFileInfoList dumps = QDir(dir).entryInfoList({QStringLiteral("callgrind.*")}, QDir::Files, QDir::Time);
    for (const QFileInfo& f : dumps) {
        QFile file(f.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            if (line.startsWith("totals:") || line.startsWith("summary:"))
                return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

bool Running(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

void BM_ProgramCpu(benchmark::State& state)
{
    const bool recording = state.range(0) == 1;
    const bool hungUp = state.range(0) == 2;
    state.SetLabel(recording ? "12 tests recording" : hungUp ? "12 tests, none recording, line hung up" : "12 tests, none recording");
    const double span = SecondsFromEnv("TOVMAR_BENCH_SECONDS", 20.0);
    for (auto _ : state) {
        UnitEmulator emu;
        for (int u = 1; u <= 6; ++u) {
            emu.SetPresent(u);
            for (int ch = 1; ch <= 6; ++ch)
                emu.SetVar(u, 'S', ch, 1); // a sample every 10 s
        }
        QTemporaryDir home;
        PrepareHome(home.path(), QStringLiteral("COM1"), 1, recording);
        const QString callgrindDir = qEnvironmentVariable("TOVMAR_BENCH_CALLGRIND");
        const QString profile = callgrindDir + QStringLiteral("/callgrind.%1.out").arg(recording ? "recording" : hungUp ? "hungup" : "idle");
        if (!callgrindDir.isEmpty()) {
            QFile::remove(profile);
            const QByteArray prefix = "valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="
                + profile.toLocal8Bit();
            qputenv("TOVMAR_BENCH_PREFIX", prefix);
        }
        const pid_t pid = StartProgram(ProgramBinary(), home.path(), emu.SlavePath());
        const QString pidText = QString::number(pid);
        // Start-up: until the first request, then a few seconds for the first table pass.
        emu.WaitForRequests(1, callgrindDir.isEmpty() ? 30000 : 300000);
        QThread::sleep(callgrindDir.isEmpty() ? 3 : 15);
        if (!Running(pid)) {
            state.SkipWithError("the program ended during its start");
            return;
        }
        // The far end of the line goes away under the running program (an adapter pulled).
        if (hungUp)
            emu.HangUp();
        if (!callgrindDir.isEmpty())
            Tool(QStringLiteral("callgrind_control -i on ") + pidText);
        const size_t r0 = emu.RequestCount();
        const double c0 = ProcessCpu(pid), w0 = WallSeconds();
        // The units move on in steps of a second, as they would sample by themselves.
        double next = w0 + 1.0;
        while (WallSeconds() - w0 < span) {
            const double wait = next - WallSeconds();
            if (wait > 0)
                QThread::usleep(static_cast<unsigned long>(wait * 1e6));
            emu.Run(1.0);
            next += 1.0;
        }
        const double cpu = ProcessCpu(pid) - c0, wall = WallSeconds() - w0;
        const size_t requests = emu.RequestCount() - r0;
        if (!callgrindDir.isEmpty()) {
            Tool(QStringLiteral("callgrind_control -d ") + pidText);
            QThread::sleep(2);
            Tool(QStringLiteral("callgrind_control -i off ") + pidText);
            state.counters["instructions_per_s"] = double(Instructions(callgrindDir)) / wall;
        }
        const bool alive = Running(pid);
        StopProgram(pid);
        if (!alive) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        // Rows that reached the data files (two values each, after the 1000-byte headers).
        qint64 rows = 0;
        const QDir data(home.path() + QStringLiteral("/tovdat"));
        for (const QFileInfo& f : data.entryInfoList(QDir::Files))
            rows += (f.size() - 1000) / 4;
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["cpu_ms_per_s"] = 1000.0 * cpu / wall;
        state.counters["requests_per_s"] = static_cast<double>(requests) / wall;
        state.counters["rows"] = static_cast<double>(rows);
        state.counters["span_s"] = wall;
        state.counters["load1"] = LoadAverage();
    }
}
BENCHMARK(BM_ProgramCpu)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
