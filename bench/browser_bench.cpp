// The data-file browser over a folder of 5000 data files: the time to list and sort them (every
// file is opened once for its designation), and the same with the window's grid, which must be
// filled once per listing rather than row by row.
#include "Records.h"
#include "core/DataFile.h"
#include "core/FileIndex.h"
#include "core/ui/AllOpen.h"
#include "platform/Clock.h"
#include "state/Context.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr int kFiles = 5000;

// One folder of data files for all runs: M-names over many days and letters with a spread of
// apparatus names, and every tenth a sub-file.
const QString& Folder()
{
    static QTemporaryDir dir;
    static const QString path = dir.path();
    static bool made = false;
    if (!made) {
        made = true;
        QString error;
        for (int i = 0; i < kFiles; ++i) {
            const QString name = i % 10 == 9
                ? QStringLiteral("S%1.ABC").arg(i, 5, 10, QLatin1Char('0'))
                : QStringLiteral("M%1%2.ABC").arg(240101 + i / 26).arg(QChar(u'A' + i % 26));
            const TestRecord r = RecordOf(1 + i % 6, {1, 2}, QStringLiteral("ABC: Oven %1").arg((i * 7919) % 997));
            CreateDataFile(path + u'/' + name, r, error);
        }
    }
    return path;
}

struct Quiet {
    TestClock clock;
    Context ctx{clock};
    Quiet()
    {
        ctx.ui.hooks.Message = [](const MessageRequest&) { return MsgAnswer::Ok; };
        ctx.settings.DefPath = Folder();
        ctx.settings.OpenPath = Folder();
        ctx.settings.OpenSort = QStringLiteral("PD");
        ctx.sup.CurFile = QStringLiteral("M240150C");
    }
};

void BM_ListAndSort5000(benchmark::State& state)
{
    Quiet q;
    for (auto _ : state) {
        int32_t row = -1;
        BuildFileIndex(q.ctx, row);
        benchmark::DoNotOptimize(row);
    }
    state.counters["files"] = double(q.ctx.files.FileCount);
}
BENCHMARK(BM_ListAndSort5000)->Unit(benchmark::kMillisecond);

void BM_BrowserRebuild5000(benchmark::State& state)
{
    Quiet q;
    ALL_OPEN window(q.ctx);
    int rebuilds = 0;
    const int fillsBefore = window.GridFills;
    for (auto _ : state) {
        window.BuildFileIndex();
        ++rebuilds;
    }
    state.counters["rows"] = double(window.FGrid ? q.ctx.files.Rows.size() : 0);
    // 1.0 when the grid was filled exactly once per listing.
    state.counters["fills_per_listing"] = double(window.GridFills - fillsBefore) / double(rebuilds);
}
BENCHMARK(BM_BrowserRebuild5000)->Unit(benchmark::kMillisecond);

} // namespace
