// Files far larger than their kind can be (damaged, or another file under the name), 1.5 GB each
// and sparse, so they cost no disk: the settings file at start-up, a program file chosen in the
// editor, and a data file opened and given a new header. Each is refused from its size without
// being read; the time is that of the refusal, and the peak memory stays that of the program.
#include "Records.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/SettingsFile.h"
#include "operation/ProgramFile.h"
#include "platform/Clock.h"
#include "state/Context.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr qint64 kHuge = qint64(1536) * 1024 * 1024;

struct Quiet {
    QTemporaryDir dir;
    TestClock clock;
    Context ctx{clock};
    Quiet()
    {
        ctx.ui.hooks.Message = [](const MessageRequest&) { return MsgAnswer::Ok; };
        ctx.core.AppPath = dir.path() + u'/';
        ctx.settings.DefPath = dir.path();
    }
    QString Huge(const QString& name) const
    {
        const QString path = dir.path() + u'/' + name;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.resize(kHuge);
        return path;
    }
};

void BM_RefuseHugeSettingsFile(benchmark::State& state)
{
    Quiet q;
    q.Huge(QStringLiteral("TOVMAR.USR"));
    for (auto _ : state) {
        ReadSettings(q.ctx);
        benchmark::DoNotOptimize(q.ctx.settings.SettingsDefaulted);
    }
}
BENCHMARK(BM_RefuseHugeSettingsFile)->Unit(benchmark::kMicrosecond);

void BM_RefuseHugeProgramFile(benchmark::State& state)
{
    Quiet q;
    const QString path = q.Huge(QStringLiteral("big.prg"));
    ProgSteps steps{};
    for (auto _ : state) {
        const ProgFileResult r = ReadProgramForEditor(path, QStringLiteral("big.prg"), steps);
        benchmark::DoNotOptimize(r.ok);
    }
}
BENCHMARK(BM_RefuseHugeProgramFile)->Unit(benchmark::kMicrosecond);

void BM_RefuseHugeDataFile(benchmark::State& state)
{
    Quiet q;
    const QString name = QStringLiteral("M240101A.ABC");
    QString error;
    CreateDataFile(q.dir.path() + u'/' + name, RecordOf(1, {1, 2}, QStringLiteral("ABC: Oven")), error);
    QFile::resize(q.dir.path() + u'/' + name, kHuge);
    q.ctx.core.DataFileDir[1] = q.dir.path();
    for (auto _ : state) {
        q.ctx.core.DataFileName[1] = name;
        OpenDataFile(q.ctx, 1);
        q.ctx.core.DataFileName[1] = name;
        WriteDataHeader(q.ctx, 1);
        benchmark::DoNotOptimize(q.ctx.core.DataFileName[1]);
    }
}
BENCHMARK(BM_RefuseHugeDataFile)->Unit(benchmark::kMicrosecond);

} // namespace
