// The worksheet's refresh against emulated units: how long it holds the main timer's tick for a
// test with fifteen recorded inputs, and how many values per second the acquisition collects while
// the worksheet is in front, against the main window in front.
#include "BenchClock.h"
#include "Records.h"
#include "UnitEmulator.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "link/Link.h"
#include "operation/WorksheetRefresh.h"
#include "platform/Clock.h"
#include "state/Context.h"
#include "supervision/MainLoop.h"
#include "supervision/MainTable.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <memory>
#include <thread>

namespace {

// A worksheet and a main table that show nothing: the refreshes' own costs and requests remain.
struct Blind final : WorksheetView, MainTableView {
    void SetIndicator(bool) override {}
    void SetUnitName(const QString&) override {}
    void SetRecButtons(ButtonPicture, ButtonPicture) override {}
    void SetRecordedTime(const QString&, const QString&) override {}
    void SetSampling(const QString&) override {}
    void SetCtrlButtons(ButtonPicture, ButtonPicture, ButtonPicture) override {}
    void SetSetpoint(const QString&) override {}
    void ShowValue(int, const QString&) override {}
    void EndProgramPanel() override {}
    void SetProgramLabels(const QString&, const QString&) override {}
    void SetUnitCell(int, const QString&, const QColor&) override {}
    void SetSelectionMark(int, bool) override {}
    void SetRefText(int, const QString&) override {}
    void SetCtrlText(int, const QString&) override {}
    void SetCtrlState(int, const CellLook&) override {}
    void SetFileText(int, const QString&) override {}
    void SetRecState(int, const CellLook&) override {}
    void SetRecText(int, const QString&) override {}
};

struct Windows final : WorksheetRole, MainWindowRole {
    WorksheetRefresh* sheet = nullptr;
    MainTable* table = nullptr;
    void Refresh() override { sheet->Refresh(); }
    void RefreshRow() override { table->RefreshRow(); }
};

// Test 1 on unit 1 records all fifteen inputs, sampling every second, on emulated units on a
// pseudo-terminal at the board's 9600 baud, with the real clock.
struct Bench {
    QTemporaryDir dir;
    UnitEmulator emu;
    RealClock clock;
    Context ctx{clock};
    Blind blind;
    Windows windows;
    WorksheetRefresh sheet{ctx, blind};
    MainTable table{ctx, blind};

    Bench()
    {
        qputenv("TOVMAR_COM9", emu.SlavePath().toLocal8Bit());
        ctx.core.AppPath = dir.path() + QLatin1Char('/');
        ctx.ui.hooks.Message = [](const MessageRequest&) { return MsgAnswer::Ok; };
        ctx.settings.DefPath = dir.path();
        ctx.settings.CommPort = QStringLiteral("COM9");
        ctx.settings.CommMode = 1;
        OpenPort(ctx);
        ctx.core.TestTable[1] = RecordOf(1, {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 2}, QStringLiteral("W15: bench"), 1, true);
        ctx.core.DataFileDir[1] = dir.path();
        NewDataFile(ctx, 1, 1);
        ctx.core.CurTest = 1;
        windows.sheet = &sheet;
        windows.table = &table;
        ctx.views.worksheet = &windows;
        ctx.views.main = &windows;
    }
};

// The time one refresh of the worksheet holds the tick (Z, W and fifteen Y after the first).
void BM_WorksheetRefreshFifteenInputs(benchmark::State& state)
{
    Bench b;
    b.sheet.Refresh(); // the first one asks T0 as well
    size_t requests = 0;
    for (auto _ : state) {
        b.ctx.sup.RefreshDeadline = 0;
        const size_t before = b.emu.RequestCount();
        b.sheet.Refresh();
        requests += b.emu.RequestCount() - before;
    }
    state.counters["requests"] = benchmark::Counter(double(requests) / double(state.iterations()));
}
BENCHMARK(BM_WorksheetRefreshFifteenInputs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Single values collected per second over 20 s of the main timer (a tick, then 50 ms until the next, as
// the program's timer runs) with the unit holding more samples than can be fetched, while the
// worksheet (range 1) or the main window (range 0) is in front.
void BM_CollectionWhileInFront(benchmark::State& state)
{
    const bool worksheet = state.range(0) == 1;
    state.SetLabel(worksheet ? "worksheet in front" : "main window in front");
    for (auto _ : state) {
        Bench b;
        for (int i = 1; i <= 15; ++i)
            b.emu.PushSamples(1, i, std::vector<int16_t>(800, int16_t(100 + i)));
        b.ctx.sup.ActiveFormCode = worksheet ? CodeWorksheet : CodeMain;
        const double start = WallSeconds();
        while (WallSeconds() - start < 20.0) {
            Timer_Main_Timer(b.ctx);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const double spent = WallSeconds() - start;
        // Single values fetched from the unit, not whole rows: a row of fifteen is a step of
        // several per cent over this span, too coarse to tell a 10 % difference.
        double values = 0;
        for (int i = 1; i <= 15; ++i)
            values += 800.0 - static_cast<double>(b.emu.Stored(1, i));
        state.counters["values_per_s"] = benchmark::Counter(values / spent);
        state.counters["values"] = benchmark::Counter(values);
        state.counters["rows"] = benchmark::Counter(b.ctx.core.SampleCount[1]);
    }
}
BENCHMARK(BM_CollectionWhileInFront)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
