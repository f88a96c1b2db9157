// The graph's drawing against full data files: a complete redraw of a view (15 inputs x 2,134
// rows, and 1 input x 32,000 rows, both at high resolution), the rows' reads alone, the
// incremental pass that adds one new row, and a whole tick with real yields (how long the main
// loop is held off reading units), and the same redraw in the real window, shown, with its repaints.
#include "BenchClock.h"
#include "Records.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "graph/GraphChart.h"
#include "graph/GraphView.h"
#include "platform/Clock.h"
#include "platform/DrawSurface.h"
#include "state/Context.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace {

class Controls : public GraphControls {
public:
    bool realYield = false;
    void Yield() override
    {
        if (realYield)
            QCoreApplication::processEvents();
    }
};

// A viewed data file of n inputs and `rows` rows at 10 s, on surfaces the size of the window's.
struct Bench {
    QTemporaryDir dir;
    TestClock clock;
    Context ctx{clock};
    GraphView g;
    Controls controls;
    std::array<std::unique_ptr<DrawSurface>, 4> owned;
    GraphSurfaces s;
    GraphChart chart{ctx, g, s, controls};
    QString path;
    int n;

    // lostEvery > 0: every lostEvery-th value of the file is -32768, a value lost on the way.
    Bench(int inputs, int rows, int lostEvery = 0) : n(inputs)
    {
        ctx.core.AppPath = dir.path() + QLatin1Char('/');
        ctx.ui.hooks.Message = [](const MessageRequest&) { return MsgAnswer::Ok; };
        TestRecord r;
        r.UnitNo = 1;
        r.InputCount = int16_t(n);
        r.CtrlInput = 1;
        r.RefInput = int16_t(n);
        for (int i = 1; i <= n; ++i) {
            r.InputRole[i] = i == 1 ? 1 : i == n ? 2 : 3;
            r.InputColor[i] = int16_t(i % 14 + 1);
        }
        r.Sampling = 1;
        r.YMax = 200;
        r.YMin = 0;
        r.XMax = int16_t(std::min(32000, rows / 6 + 10));
        r.Designation = QStringLiteral("ABC: bench");
        path = dir.path() + QStringLiteral("/M0101A.ABC");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(RecordToBytes(r));
        QByteArray b;
        for (int row = 0; row < rows; ++row)
            for (int c = 0; c < n; ++c) {
                const bool lost = lostEvery > 0 && (row * n + c) % lostEvery == lostEvery / 2;
                const int16_t v = lost ? int16_t(-32768) : int16_t(400 + (row * 7 + c * 131) % 3000);
                b.append(char(v & 0xFF));
                b.append(char(uint16_t(v) >> 8));
            }
        f.write(b);
        f.close();
        ctx.core.DataFileDir[0] = dir.path();
        ctx.core.DataFileName[0] = QStringLiteral("M0101A.ABC");
        OpenDataFile(ctx, 0);
        ctx.core.CurTest = 0;
        for (size_t i = 0; i < owned.size(); ++i) {
            owned[i] = std::make_unique<DrawSurface>();
            owned[i]->resize(i < 2 ? QSize(740, 460) : QSize(740, 30));
            owned[i]->Clear();
        }
        s.ImgC[0] = owned[0].get();
        s.PicC[0] = owned[1].get();
        s.PicX[0] = owned[2].get();
        s.PicY[0] = owned[3].get();
        BuildCurveList(ctx, g);
    }
    void Redraw()
    {
        ctx.sup.OverviewValid = false;
        chart.SetupView();
        chart.DrawCurves();
    }
};

void FullRedraw(benchmark::State& state, int inputs, int rows, int lostEvery = 0)
{
    Bench b(inputs, rows, lostEvery);
    for (auto _ : state)
        b.Redraw();
    state.counters["values"] = double(b.n) * double((b.g.LastPos[0] - b.g.PosFirst[0]) / b.n + 1);
}

void BM_FullRedraw15x2134(benchmark::State& state)
{
    FullRedraw(state, 15, 2134);
}
BENCHMARK(BM_FullRedraw15x2134)->Unit(benchmark::kMillisecond);

void BM_FullRedraw1x32000(benchmark::State& state)
{
    FullRedraw(state, 1, 32000);
}
BENCHMARK(BM_FullRedraw1x32000)->Unit(benchmark::kMillisecond);

// The same redraws of files in which every tenth value was lost: each lost value breaks its curve.
void BM_FullRedraw15x2134Lost10(benchmark::State& state)
{
    FullRedraw(state, 15, 2134, 10);
}
BENCHMARK(BM_FullRedraw15x2134Lost10)->Unit(benchmark::kMillisecond);

void BM_FullRedraw1x32000Lost10(benchmark::State& state)
{
    FullRedraw(state, 1, 32000, 10);
}
BENCHMARK(BM_FullRedraw1x32000Lost10)->Unit(benchmark::kMillisecond);

// The reads of a full pass without any drawing: what the redraws above spend outside the lines.
void BM_ReadRows1x32000(benchmark::State& state)
{
    Bench b(1, 32000);
    QFile* file = DataFileHandle(b.ctx, 0);
    RowValues row{};
    for (auto _ : state) {
        for (int r = 1; r < 31999; ++r)
            benchmark::DoNotOptimize(ReadRow(file, 500 + r, 1, row));
    }
}
BENCHMARK(BM_ReadRows1x32000)->Unit(benchmark::kMillisecond);

void BM_ReadRows15x2134(benchmark::State& state)
{
    Bench b(15, 2134);
    QFile* file = DataFileHandle(b.ctx, 0);
    RowValues row{};
    for (auto _ : state) {
        for (int r = 1; r < 2133; ++r)
            benchmark::DoNotOptimize(ReadRow(file, 500 + 15 * r, 15, row));
    }
}
BENCHMARK(BM_ReadRows15x2134)->Unit(benchmark::kMillisecond);

// One new row of a 15-input recording: the pass draws the row before it on image and screen.
void BM_IncrementalPass(benchmark::State& state)
{
    Bench b(15, 2134);
    b.ctx.core.SampleCount[0] = 1000;
    b.Redraw();
    for (auto _ : state) {
        b.ctx.core.SampleCount[0] += 1; // the rows are there already: the file holds more
        const double t0 = WallSeconds();
        b.chart.DrawCurves();
        state.SetIterationTime(WallSeconds() - t0);
        if (b.ctx.core.SampleCount[0] >= 2134) {
            state.PauseTiming();
            b.ctx.core.SampleCount[0] = 1000;
            b.Redraw();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_IncrementalPass)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A whole tick of a full redraw with the window events run every 5th row: as long as GraphIdle
// stays False, the longest wait of the acquisition.
void BM_TickWithYields1x32000(benchmark::State& state)
{
    Bench b(1, 32000);
    b.controls.realYield = true;
    double longest = 0;
    for (auto _ : state) {
        const double t0 = WallSeconds();
        b.Redraw();
        longest = std::max(longest, WallSeconds() - t0);
    }
    state.counters["longest_ms"] = longest * 1000;
}
BENCHMARK(BM_TickWithYields1x32000)->Unit(benchmark::kMillisecond);

} // namespace

// ---- The part view's outputs of a full file: ASCII file, clipboard text, sub-file and one page
// to PDF. Each runs with the drawing timer off and GraphIdle False from start to end, so its time
// is how long the acquisition is held off.
#include "graph/GraphExport.h"
#include "graph/GraphPage.h"
#include "graph/SubFile.h"
#include "platform/Printer.h"

namespace {

struct OutputBench : Bench {
    OutputHost host;
    OutputBench(int inputs, int rows) : Bench(inputs, rows)
    {
        // The part view over the whole file, every row drawn.
        g.ViewNo = 1;
        g.PosFirst[1] = 500 + n;
        g.PosEnd[1] = 500 + n * (rows - 1);
        g.PosLast[1] = g.PosEnd[1];
        g.ScaleFirst[1] = g.PosFirst[1];
        g.ScaleLast[1] = g.PosLast[1];
        g.PosStep[1] = n;
        g.XMin[1] = 0;
        g.XMax[1] = float(rows) * 10 / 60;
        g.YMin[1] = 0;
        g.YMax[1] = 200;
        g.XFactor[1] = float(kCodeXSpan) / g.XMax[1];
        g.YFactor[1] = float(kCodeYSpan) / 200;
    }
    void AnswerWith(const QString& name)
    {
        const QString target = dir.path() + u'/' + name;
        ctx.ui.hooks.FileDialog = [target](const FileDialogRequest&) { return target; };
    }
};

void AsciiFile(benchmark::State& state, int inputs, int rows)
{
    OutputBench b(inputs, rows);
    b.AnswerWith(QStringLiteral("out.asc"));
    for (auto _ : state)
        ExportAsciiFile(b.ctx, b.g, b.host);
}
void BM_AsciiFile15x2134(benchmark::State& state)
{
    AsciiFile(state, 15, 2134);
}
BENCHMARK(BM_AsciiFile15x2134)->Unit(benchmark::kMillisecond);
void BM_AsciiFile1x32000(benchmark::State& state)
{
    AsciiFile(state, 1, 32000);
}
BENCHMARK(BM_AsciiFile1x32000)->Unit(benchmark::kMillisecond);

void ClipboardText(benchmark::State& state, int inputs, int rows)
{
    OutputBench b(inputs, rows);
    for (auto _ : state)
        CopyDataText(b.ctx, b.g, b.host);
    state.counters["chars"] = double(b.ctx.MsgText.size());
}
void BM_ClipboardText15x2134(benchmark::State& state)
{
    ClipboardText(state, 15, 2134);
}
BENCHMARK(BM_ClipboardText15x2134)->Unit(benchmark::kMillisecond);
void BM_ClipboardText1x32000(benchmark::State& state)
{
    ClipboardText(state, 1, 32000);
}
BENCHMARK(BM_ClipboardText1x32000)->Unit(benchmark::kMillisecond);

void SubFile(benchmark::State& state, int inputs, int rows)
{
    OutputBench b(inputs, rows);
    b.AnswerWith(QStringLiteral("S0101A.ABC"));
    for (auto _ : state)
        WriteSubFile(b.ctx, b.g, b.host);
}
void BM_SubFile15x2134(benchmark::State& state)
{
    SubFile(state, 15, 2134);
}
BENCHMARK(BM_SubFile15x2134)->Unit(benchmark::kMillisecond);
void BM_SubFile1x32000(benchmark::State& state)
{
    SubFile(state, 1, 32000);
}
BENCHMARK(BM_SubFile1x32000)->Unit(benchmark::kMillisecond);

void PdfPage(benchmark::State& state, int inputs, int rows)
{
    OutputBench b(inputs, rows);
    b.ctx.ui.printer = std::make_unique<Printer>(b.dir.path() + QStringLiteral("/page.pdf"));
    for (auto _ : state)
        benchmark::DoNotOptimize(PrintGraph(b.ctx, b.g));
}
void BM_PdfPage15x2134(benchmark::State& state)
{
    PdfPage(state, 15, 2134);
}
BENCHMARK(BM_PdfPage15x2134)->Unit(benchmark::kMillisecond);
void BM_PdfPage1x32000(benchmark::State& state)
{
    PdfPage(state, 1, 32000);
}
BENCHMARK(BM_PdfPage1x32000)->Unit(benchmark::kMillisecond);

} // namespace

// ---- The real window, shown (offscreen platform): a full redraw of the overview as the drawing
// timer does it, with the window's own yields and repaints. What a user waits for: the CPU and
// wall time of the tick (GraphIdle stays False for all of it: the acquisition waits that long),
// and the longest stretch without a yield (keys and the main loop wait that long).
#include "graph/ui/TovGraph.h"

#include <QTimer>

namespace {

struct WindowBench : Bench {
    std::unique_ptr<TovGraph> w;
    double lastYield = 0;
    double longestGap = 0;
    int yields = 0;

    WindowBench(int inputs, int rows) : Bench(inputs, rows)
    {
        ctx.ui.MainTop = 0;
        ctx.ui.MainRight = 1280;
        w = std::make_unique<TovGraph>(ctx);
        w->YieldHook = [this] {
            const double now = WallSeconds();
            longestGap = std::max(longestGap, now - lastYield);
            lastYield = now;
            ++yields;
            QCoreApplication::processEvents();
        };
        w->Form_Load();
        w->show();
        w->Form_Activate();
        w->Timer_Graph->stop();
        QCoreApplication::processEvents();
    }
};

void WindowRedraw(benchmark::State& state, int inputs, int rows)
{
    WindowBench b(inputs, rows);
    double cpu = 0, wall = 0, longestIdleFalse = 0, longestGap = 0;
    int ticks = 0;
    for (auto _ : state) {
        b.ctx.sup.OverviewValid = false;
        b.longestGap = 0;
        const double c0 = CpuSeconds();
        const double t0 = WallSeconds();
        b.lastYield = t0;
        // The tick as the timer runs it; GraphIdle is False from its start to its end.
        b.w->Timer_Graph_Timer();
        b.w->Timer_Graph->stop();
        const double t1 = WallSeconds();
        b.longestGap = std::max(b.longestGap, t1 - b.lastYield);
        cpu += CpuSeconds() - c0;
        wall += t1 - t0;
        longestIdleFalse = std::max(longestIdleFalse, t1 - t0);
        longestGap = std::max(longestGap, b.longestGap);
        ++ticks;
        // The last repaint of the pass reaches the screen outside the tick.
        QCoreApplication::processEvents();
    }
    state.counters["cpu_ms"] = cpu / ticks * 1000;
    state.counters["wall_ms"] = wall / ticks * 1000;
    state.counters["idle_false_max_ms"] = longestIdleFalse * 1000;
    state.counters["no_yield_max_ms"] = longestGap * 1000;
    state.counters["yields"] = double(b.yields) / ticks;
}

void BM_WindowRedraw1x32000(benchmark::State& state)
{
    WindowRedraw(state, 1, 32000);
}
BENCHMARK(BM_WindowRedraw1x32000)->Unit(benchmark::kMillisecond);

void BM_WindowRedraw15x2134(benchmark::State& state)
{
    WindowRedraw(state, 15, 2134);
}
BENCHMARK(BM_WindowRedraw15x2134)->Unit(benchmark::kMillisecond);

} // namespace
