// The unit link against emulated units over a pseudo-terminal, on the program's real clock: a read
// answered in time, a silent unit's read, a slow unit's read (its answer comes after the deadline
// and must not count for the next request), and a read on a line that hung up. Real time per read
// is the figure of the first three; CPU time per read (cpu_ms_per_read) shows that a read blocks in
// the port instead of spinning, on a silent unit and on a lost line alike.
#include "BenchClock.h"
#include "UnitEmulator.h"
#include "state/Context.h"
#include "link/Link.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace {

struct Line {
    UnitEmulator emu;
    RealClock clock;
    Context ctx{clock};
    explicit Line(int mode)
    {
        qputenv("TOVMAR_COM9", emu.SlavePath().toLocal8Bit());
        ctx.settings.CommPort = QStringLiteral("COM9");
        ctx.settings.CommMode = static_cast<int16_t>(mode);
        OpenPort(ctx);
        ctx.link.CommUnit = 1;
        ctx.link.CommAddr = QStringLiteral("Y");
        ctx.link.CommIndex = 3;
    }
};

// Reads until the state ends, with the CPU time per read and how many reads ended with each status.
void ReadAndCount(benchmark::State& state, Line& line)
{
    double cpu = 0;
    int counts[8] = {};
    for (auto _ : state) {
        const double c0 = CpuSeconds();
        ReadUnitVar(line.ctx);
        cpu += CpuSeconds() - c0;
        const int s = line.ctx.link.CommStatus;
        ++counts[s >= 0 && s < 8 ? s : 0];
    }
    state.counters["cpu_ms_per_read"] = benchmark::Counter(cpu * 1000.0 / static_cast<double>(state.iterations()));
    for (int s = 1; s < 8; ++s) {
        if (counts[s] > 0)
            state.counters["status_" + std::to_string(s)] = counts[s];
    }
}

void BM_ReadVariableRoundTrip(benchmark::State& state)
{
    Line line(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ReadUnitVar(line.ctx);
        if (line.ctx.link.CommStatus != StatusOk)
            state.SkipWithError("read failed");
    }
}
BENCHMARK(BM_ReadVariableRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SilentUnitRead(benchmark::State& state)
{
    Line line(1);
    line.emu.SetFault(1, UnitEmulator::Fault::Silent);
    ReadAndCount(state, line);
}
BENCHMARK(BM_SilentUnitRead)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// A unit that answers every request the given milliseconds after it came (the deadline is 100 ms):
// every read must end without a value (status_3), none with status_1.
void BM_SlowUnitRead(benchmark::State& state)
{
    Line line(1);
    line.emu.SetReplyDelay(1, static_cast<int>(state.range(0)));
    ReadAndCount(state, line);
}
BENCHMARK(BM_SlowUnitRead)->Arg(130)->Arg(200)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// One read of a unit that does not answer in time, on a line that is free when it starts: the
// transaction alone, as the main timer's tick makes it (the tick never waits for a late answer;
// it leaves the line to a later tick). Range 0: a silent unit; else the milliseconds the unit's
// answer comes late. The wait for the line before each read is not counted (line_wait_ms shows it).
void BM_LateUnitTransaction(benchmark::State& state)
{
    Line line(1);
    if (state.range(0) == 0)
        line.emu.SetFault(1, UnitEmulator::Fault::Silent);
    else
        line.emu.SetReplyDelay(1, static_cast<int>(state.range(0)));
    double waited = 0;
    int counts[8] = {};
    for (auto _ : state) {
        state.PauseTiming();
        const double w0 = WallSeconds();
        WaitOutQuiet(line.ctx);
        waited += WallSeconds() - w0;
        state.ResumeTiming();
        ReadUnitVar(line.ctx);
        const int s = line.ctx.link.CommStatus;
        ++counts[s >= 0 && s < 8 ? s : 0];
    }
    state.counters["line_wait_ms"] = benchmark::Counter(waited * 1000.0 / static_cast<double>(state.iterations()));
    for (int s = 1; s < 8; ++s) {
        if (counts[s] > 0)
            state.counters["status_" + std::to_string(s)] = counts[s];
    }
}
BENCHMARK(BM_LateUnitTransaction)->Arg(0)->Arg(250)->Arg(1000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The far end of the line is gone (the emulated units ended, an adapter pulled): the port is still
// the program's, but every read fails. It must cost no more processor time than a silent unit.
void BM_HungUpLineRead(benchmark::State& state)
{
    Line line(1);
    ReadUnitVar(line.ctx);
    if (line.ctx.link.CommStatus != StatusOk)
        state.SkipWithError("no answer before the hang-up");
    line.emu.HangUp();
    ReadAndCount(state, line);
}
BENCHMARK(BM_HungUpLineRead)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The line hangs up while nothing is asked (between two passes of the main table): the event loop
// alone runs for half a second. It must sleep, not wake for the dead line on every pass.
void BM_HungUpLineIdle(benchmark::State& state)
{
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        Line line(1);
        ReadUnitVar(line.ctx);
        line.emu.HangUp();
        const double c0 = CpuSeconds(), w0 = WallSeconds();
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
        cpu += CpuSeconds() - c0;
        wall += WallSeconds() - w0;
    }
    state.counters["cpu_percent"] = benchmark::Counter(100.0 * cpu / wall);
}
BENCHMARK(BM_HungUpLineIdle)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
