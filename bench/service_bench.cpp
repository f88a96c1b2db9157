// The channel window against the acquisition: values the main loop collects per second from
// emulated units with the channel window closed (the main window in front, refreshing its table of
// twelve rows, as the program runs) and open (its 100 ms timer making up to 32 requests a tick on
// the same line), and the CPU an open window takes while it only waits.
#include "BenchClock.h"
#include "BenchTests.h"
#include "UnitEmulator.h"
#include "link/Link.h"
#include "service/ChannelSteps.h"
#include "service/ServiceLink.h"
#include "state/Context.h"
#include "supervision/MainLoop.h"
#include "supervision/ui/Tovmar.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

struct Plant {
    QTemporaryDir dir;
    UnitEmulator emu;
    RealClock clock;
    Context ctx{clock};
    ChannelView view;
    std::unique_ptr<ChannelSteps> chann;
    std::unique_ptr<Tovmar> form;

    Plant()
    {
        ctx.core.AppPath = dir.path() + QLatin1Char('/');
        ctx.ui.hooks.Message = [](const MessageRequest&) { return MsgAnswer::Ok; };
        ctx.settings.DefPath = dir.path();
        for (int u = 1; u <= 6; ++u)
            emu.SetPresent(u);
        qputenv("TOVMAR_COM9", emu.SlavePath().toLocal8Bit());
        ctx.settings.CommPort = QStringLiteral("COM9");
        ctx.settings.CommMode = 1;
        OpenPort(ctx);
        InstallTwelveTests(ctx, dir.path());
        ctx.sup.ActiveFormCode = CodeCtrl;
        std::vector<int16_t> v(4000, 500);
        for (int t = 1; t <= 12; ++t) {
            const TestRecord& r = ctx.core.TestTable[t];
            emu.PushSamples(r.UnitNo, r.CtrlInput, v);
            emu.PushSamples(r.UnitNo, r.RefInput, v);
        }
        chann = std::make_unique<ChannelSteps>(ctx, UnitLinkSeam(), view);
        // The main window (offscreen) with its twelve rows: what is in front when the channel
        // window is closed.
        form = std::make_unique<Tovmar>(ctx);
        for (int t = 1; t <= 12; ++t)
            ShowTestRow(ctx, t, true);
    }

    // Single values fetched from the units so far (each test's two inputs hold 4000 at the start).
    long Values() const
    {
        long values = 0;
        for (int t = 1; t <= 12; ++t) {
            const TestRecord& r = ctx.core.TestTable[t];
            values += 8000 - static_cast<long>(emu.Stored(r.UnitNo, r.CtrlInput) + emu.Stored(r.UnitNo, r.RefInput));
        }
        return values;
    }
};

// mode 0: window closed; 1: open in its ordinary cycle (read once, then a live pass every 5 s);
// 2: open and every tick the longest one (32 divisor reads).
void Run(Plant& p, int mode, double seconds)
{
    QEventLoop loop;
    QTimer main;
    main.setSingleShot(true);
    main.setInterval(50);
    // The main timer is off during its tick and starts again after it, as the program runs it.
    QObject::connect(&main, &QTimer::timeout, [&] {
        for (int t = 1; t <= 12; ++t)
            p.ctx.core.RecState[t] = RecDue;
        Timer_Main_Timer(p.ctx);
        main.start();
    });
    QTimer chann;
    chann.setInterval(100);
    QObject::connect(&chann, &QTimer::timeout, [&] {
        if (mode == 2)
            p.chann->ChannState = 13;
        p.chann->Tick();
    });
    if (mode > 0) {
        p.ctx.sup.ActiveFormCode = CodeCtrl;
        p.ctx.link.UnitStatus[1] = StatusOk;
        p.ctx.sup.SelectedUnit = 1;
        p.chann->Form_Activate();
        chann.start();
    } else {
        // The main window in front: a pass over its table every 5 s, samples read between passes.
        p.ctx.sup.ActiveFormCode = CodeMain;
    }
    main.start();
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    chann.stop();
    main.stop();
    p.chann->Close();
}

void BM_ValuesPerSecond(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    state.SetLabel(mode == 0 ? "channel window closed" : mode == 1 ? "open, ordinary cycle" : "open, 32 requests every tick");
    Plant p;
    double values = 0, wall = 0, cpu = 0;
    for (auto _ : state) {
        const long v0 = p.Values();
        const double w0 = WallSeconds(), c0 = CpuSeconds();
        Run(p, mode, 12.0);
        wall += WallSeconds() - w0;
        cpu += CpuSeconds() - c0;
        values += static_cast<double>(p.Values() - v0);
    }
    state.counters["values_per_s"] = values / wall; // single values, counted over the run
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_ValuesPerSecond)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

// An open window that only waits: no acquisition, the channel timer alone, live pass included.
void BM_IdleOpenWindowCpu(benchmark::State& state)
{
    Plant p;
    for (int t = 1; t <= 12; ++t)
        p.ctx.core.RecState[t] = RecIdle;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        p.ctx.link.UnitStatus[1] = StatusOk;
        p.ctx.sup.SelectedUnit = 1;
        p.chann->Form_Activate();
        QEventLoop loop;
        QTimer chann;
        chann.setInterval(100);
        QObject::connect(&chann, &QTimer::timeout, [&] { p.chann->Tick(); });
        chann.start();
        // Past the read-once pass, then measured over a whole live cycle.
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double c0 = CpuSeconds(), w0 = WallSeconds();
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        cpu += CpuSeconds() - c0;
        wall += WallSeconds() - w0;
        chann.stop();
    }
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_IdleOpenWindowCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
