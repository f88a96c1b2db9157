// The main loop's costs: CPU time of one tick in each branch, values collected per second from
// emulated units over a pseudo-terminal at the plug-in board's 9600-baud settings, and the CPU the
// loop takes while every unit is silent.
#include "BenchClock.h"
#include "BenchTests.h"
#include "UnitEmulator.h"
#include "state/Context.h"
#include "core/DataFile.h"
#include "link/Link.h"
#include "supervision/Acquisition.h"
#include "supervision/MainLoop.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace {

// Twelve recording tests of two inputs on units 1..6, their files in a temporary folder.
struct Plant {
    QTemporaryDir dir;
    std::unique_ptr<UnitEmulator> emu;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Context> ctx;

    Plant(bool emulated, bool testClock)
    {
        clock = testClock ? std::unique_ptr<Clock>(new TestClock) : std::unique_ptr<Clock>(new RealClock);
        ctx = std::make_unique<Context>(*clock);
        ctx->core.AppPath = dir.path() + QLatin1Char('/');
        ctx->ui.hooks.Message = [](const MessageRequest&) { return MsgAnswer::Ok; };
        ctx->settings.DefPath = dir.path();
        if (emulated) {
            emu = std::make_unique<UnitEmulator>();
            for (int u = 1; u <= 6; ++u)
                emu->SetPresent(u);
            qputenv("TOVMAR_COM9", emu->SlavePath().toLocal8Bit());
            ctx->settings.CommPort = QStringLiteral("COM9");
            ctx->settings.CommMode = 1;
        } else {
            ctx->settings.CommPort = QStringLiteral("----");
        }
        OpenPort(*ctx);
        InstallTwelveTests(*ctx, dir.path());
        ctx->sup.ActiveFormCode = CodeCtrl;
    }

    void Store(int samples)
    {
        std::vector<int16_t> v(samples, 500);
        for (int t = 1; t <= 12; ++t) {
            const TestRecord& r = ctx->core.TestTable[t];
            emu->PushSamples(r.UnitNo, r.CtrlInput, v);
            emu->PushSamples(r.UnitNo, r.RefInput, v);
        }
    }
};

// One tick per branch, simulated units, test clock (no real waits in the figures).
void BM_TickBranch(benchmark::State& state)
{
    Plant p(false, true);
    auto& s = p.ctx->sup;
    auto* clock = static_cast<TestClock*>(p.clock.get());
    const int branch = static_cast<int>(state.range(0));
    switch (branch) {
    case 0: state.SetLabel("main window: table row"); s.ActiveFormCode = CodeMain; break;
    case 1: state.SetLabel("worksheet refresh"); s.ActiveFormCode = CodeWorksheet; p.ctx->core.CurTest = 1; break;
    case 2: state.SetLabel("graph drawing: nothing"); s.ActiveFormCode = CodeGraph; s.GraphIdle = false; break;
    case 3: state.SetLabel("wait bar step"); s.ActiveFormCode = CodeWait; break;
    case 4: state.SetLabel("polling: nothing due"); s.ActiveFormCode = CodeCtrl; break;
    case 5: state.SetLabel("polling: one value read and rows written"); s.ActiveFormCode = CodeCtrl; break;
    }
    for (auto _ : state) {
        s.RefreshDeadline = 0;
        s.WaitDeadline = 0;
        s.PollDeadline = clock->Timer() + 5;
        s.ProgDeadline = clock->Timer() + 5;
        for (int t = 1; t <= 12; ++t)
            p.ctx->core.RecState[t] = branch == 5 ? RecDue : RecRecording;
        Timer_Main_Timer(*p.ctx);
        if (branch == 5 && p.ctx->core.SampleCount[12] > 10000) {
            state.PauseTiming();
            for (int t = 1; t <= 12; ++t)
                NewDataFile(*p.ctx, t, 1);
            state.ResumeTiming();
        }
    }
    long rows = 0;
    for (int t = 1; t <= 12; ++t)
        rows += p.ctx->core.SampleCount[t];
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_TickBranch)->DenseRange(0, 5)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// Values collected per second from emulated units: the acquisition alone back to back, and the
// limit that the tick structure sets (one value per polling tick, the next tick 50 ms after the
// end of the previous one).
void BM_CollectFromEmulatedUnits(benchmark::State& state)
{
    Plant p(true, false);
    p.Store(800);
    long values = 0;
    double callSeconds = 0;
    for (auto _ : state) {
        for (int t = 1; t <= 12; ++t)
            p.ctx->core.RecState[t] = RecDue;
        const double w0 = WallSeconds();
        ReadNextValue(*p.ctx);
        callSeconds += WallSeconds() - w0;
        ++values;
    }
    const double perCall = callSeconds / values;
    state.counters["values_per_s_back_to_back"] = 1.0 / perCall;
    state.counters["values_per_s_by_tick"] = 1.0 / (0.050 + perCall);
    state.counters["ms_per_value"] = perCall * 1000.0;
}
BENCHMARK(BM_CollectFromEmulatedUnits)->Iterations(400)->Unit(benchmark::kMillisecond);

// The whole loop with every unit silent: ticks 50 ms apart, as the main timer runs them.
void BM_SilentLoopCpu(benchmark::State& state)
{
    Plant p(true, false);
    for (int u = 1; u <= 6; ++u)
        p.emu->SetFault(u, UnitEmulator::Fault::Silent);
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        for (int t = 1; t <= 12; ++t)
            p.ctx->core.RecState[t] = RecDue;
        const double c0 = CpuSeconds(), w0 = WallSeconds();
        for (int k = 0; k < 10; ++k) {
            Timer_Main_Timer(*p.ctx);
            QThread::msleep(50);
        }
        cpu += CpuSeconds() - c0;
        wall += WallSeconds() - w0;
    }
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_SilentLoopCpu)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
