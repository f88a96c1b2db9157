// The main loop's costs: the time of one tick in each branch with the program's windows, values
// collected per second from emulated units over a pseudo-terminal at the plug-in board's 9600-baud
// settings, and the CPU the loop takes while every unit is silent.
#include "BenchClock.h"
#include "BenchTests.h"
#include "UnitEmulator.h"
#include "state/Context.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "link/Link.h"
#include "supervision/Acquisition.h"
#include "supervision/MainLoop.h"
#include "supervision/ui/Tovmar.h"
#include "core/ui/TovWait.h"
#include "operation/ui/TovWork.h"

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

    // Single values fetched from the units since Store.
    long Values() const
    {
        long values = 0;
        for (int t = 1; t <= 12; ++t) {
            const TestRecord& r = ctx->core.TestTable[t];
            values += 2L * stored - static_cast<long>(emu->Stored(r.UnitNo, r.CtrlInput) + emu->Stored(r.UnitNo, r.RefInput));
        }
        return values;
    }

    long stored = 0;

    void Store(int samples)
    {
        stored = samples;
        std::vector<int16_t> v(samples, 500);
        for (int t = 1; t <= 12; ++t) {
            const TestRecord& r = ctx->core.TestTable[t];
            emu->PushSamples(r.UnitNo, r.CtrlInput, v);
            emu->PushSamples(r.UnitNo, r.RefInput, v);
        }
    }
};

// One tick per branch on the real windows (offscreen) and emulated units with the real clock,
// followed by the events it leaves (the repainting of what it changed): what the running program
// spends on it. The table row and the worksheet refresh make their transactions on the line.
void BM_TickBranch(benchmark::State& state)
{
    Plant p(true, false);
    p.Store(4000);
    auto& s = p.ctx->sup;
    Tovmar form(*p.ctx);
    for (int t = 1; t <= 12; ++t)
        ShowTestRow(*p.ctx, t, true);
    form.show();
    std::unique_ptr<TovWork> work;
    std::unique_ptr<TovWait> wait;
    const int branch = static_cast<int>(state.range(0));
    switch (branch) {
    case 0: state.SetLabel("main window: table row"); break;
    case 1:
        // The worksheet of test 1, shown without the modal loop its opener runs.
        state.SetLabel("worksheet refresh");
        p.ctx->core.CurTest = 1;
        work = std::make_unique<TovWork>(*p.ctx, &form);
        work->Form_Load();
        work->Form_Activate();
        work->show();
        break;
    case 2: state.SetLabel("graph drawing: nothing"); s.GraphIdle = false; break;
    case 3:
        state.SetLabel("wait bar step");
        wait = std::make_unique<TovWait>(*p.ctx, &form);
        p.ctx->views.wait = wait.get();
        wait->Form_Load();
        wait->Form_Activate();
        wait->show();
        break;
    case 4: state.SetLabel("polling: nothing due"); break;
    case 5: state.SetLabel("polling: one value read and rows written"); break;
    }
    const int codes[] = {CodeMain, CodeWorksheet, CodeGraph, CodeWait, CodeCtrl, CodeCtrl};
    QCoreApplication::processEvents();
    size_t requests = 0;
    for (auto _ : state) {
        s.ActiveFormCode = static_cast<int16_t>(codes[branch]);
        s.RefreshDeadline = 0;
        s.WaitDeadline = 0;
        p.ctx->ui.WaitProgress = 0; // the bar never reaches its end and closes
        s.PollDeadline = p.clock->Timer() + 5;
        s.ProgDeadline = p.clock->Timer() + 5;
        for (int t = 1; t <= 12; ++t)
            p.ctx->core.RecState[t] = branch == 5 ? RecDue : RecRecording;
        const size_t r0 = p.emu->RequestCount();
        Timer_Main_Timer(*p.ctx);
        QCoreApplication::processEvents();
        requests += p.emu->RequestCount() - r0;
    }
    state.counters["requests_per_tick"] = double(requests) / double(state.iterations());
    if (wait)
        p.ctx->views.wait = nullptr;
}
BENCHMARK(BM_TickBranch)->Arg(0)->Arg(1)->Arg(3)->Arg(5)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickBranch)->Arg(2)->Arg(4)->Iterations(2000)->Unit(benchmark::kMillisecond);

// Single values collected per second from emulated units, counted over a span: the acquisition
// alone back to back, and the main loop as the program's timer runs it (a polling tick, then
// 50 ms from its end to the next).
void BM_CollectFromEmulatedUnits(benchmark::State& state)
{
    const bool byTick = state.range(0) == 1;
    state.SetLabel(byTick ? "by tick, 50 ms apart" : "back to back");
    Plant p(true, false);
    p.Store(4000);
    for (auto _ : state) {
        const long v0 = p.Values();
        const double w0 = WallSeconds();
        while (WallSeconds() - w0 < 10.0) {
            for (int t = 1; t <= 12; ++t)
                p.ctx->core.RecState[t] = RecDue;
            if (byTick) {
                Timer_Main_Timer(*p.ctx);
                QThread::msleep(50);
            } else {
                ReadNextValue(*p.ctx);
            }
        }
        const double wall = WallSeconds() - w0;
        const double values = static_cast<double>(p.Values() - v0);
        state.counters["values_per_s"] = values / wall;
        state.counters["values"] = values;
        state.counters["ms_per_value"] = values > 0 ? 1000.0 * wall / values : 0.0;
    }
}
BENCHMARK(BM_CollectFromEmulatedUnits)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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

// What a recording test's data file costs: the look before each sample (the file still under its
// name and still held) and a row written (the same look, then the write at the file's end).
void BM_DataFileLook(benchmark::State& state)
{
    const bool row = state.range(0) == 1;
    state.SetLabel(row ? "row written" : "look before a sample");
    Plant p(false, true);
    Context& ctx = *p.ctx;
    const TestRecord& r = ctx.core.TestTable[1];
    for (auto _ : state) {
        if (row) {
            for (int i = 1; i <= 15; ++i)
                ctx.core.InputRead[1][i] = r.InputRole[i] >= 1 ? 1 : 0;
            benchmark::DoNotOptimize(WriteSampleRow(ctx, 1));
        } else {
            benchmark::DoNotOptimize(ReachDataFile(ctx, 1));
        }
    }
}
BENCHMARK(BM_DataFileLook)->Arg(0)->Arg(1)->Iterations(10000)->Unit(benchmark::kMicrosecond);

} // namespace
