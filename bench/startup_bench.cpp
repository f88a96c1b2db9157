// The program as a person runs it: time from starting the binary to its first sample row with
// twelve restored tests on simulated units (the first polling tick after the main window). Its CPU
// share while running is measured in program_cpu_bench.
#include "BenchClock.h"
#include "BenchProgram.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

namespace {

void BM_StartToFirstRow(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir home;
        PrepareHome(home.path(), QStringLiteral("----"), 0);
        const QString first = QDir(home.path() + QStringLiteral("/tovdat")).entryList({QStringLiteral("*.T01")}).value(0);
        const QString path = home.path() + QStringLiteral("/tovdat/") + first;
        const double t0 = WallSeconds();
        const pid_t pid = StartProgram(ProgramBinary(), home.path(), {});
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

} // namespace
