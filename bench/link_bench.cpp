// Round trip of one variable read against emulated units over a pseudo-terminal, and what a
// silent unit's timeout costs in CPU time (it must block in the port, not spin).
#include "BenchClock.h"
#include "UnitEmulator.h"
#include "state/Context.h"
#include "link/Link.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>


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

void BM_SilentUnitTimeout(benchmark::State& state)
{
    Line line(1);
    line.emu.SetFault(1, UnitEmulator::Fault::Silent);
    double cpu = 0;
    for (auto _ : state) {
        const double c0 = CpuSeconds();
        ReadUnitVar(line.ctx);
        cpu += CpuSeconds() - c0;
    }
    state.counters["cpu_ms_per_timeout"] = benchmark::Counter(cpu * 1000.0 / state.iterations());
}
BENCHMARK(BM_SilentUnitTimeout)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
