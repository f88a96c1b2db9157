// The real program recording one test on a fast unit that stores a sample a second, on the real
// clock: the test's inputs each hold a numbered value a second (input k of sample n holds
// k * 1000 + n), so the file shows which values reached it and whether a row is of one sample.
//
// BM_OneTestRecording/<inputs>: one test of that many inputs (2 and 15) on unit 1, over
// TOVMAR_BENCH_SECONDS from the program's start (60 s when unset). Counters: rows in the file
// (rows), rows over the samples the unit stored meanwhile (kept_ratio), the time from the start to
// the first row (first_row_s, -1 for none), the values the unit handed out that are in no row
// (values_missing), rows whose values are not of one sample or not in their input's column
// (rows_out_of_step), the samples still in the unit at the end (backlog_per_input) and what the
// line carried. TOVMAR_BENCH_PROGRAM names the program binary to measure.
#include "BenchClock.h"
#include "BenchProgram.h"
#include "BenchRecording.h"
#include "UnitEmulator.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kUnit = 1;
constexpr int kMaxSampleNo = 999;

int16_t SampleValue(int input, int n) { return static_cast<int16_t>(input * 1000 + n); }

void BM_OneTestRecording(benchmark::State& state)
{
    const int inputs = static_cast<int>(state.range(0));
    state.SetLabel(std::to_string(inputs) + " inputs, a sample every second");
    const double span = std::min(SecondsFromEnv("TOVMAR_BENCH_SECONDS", 60.0), kMaxSampleNo - 30.0);
    for (auto _ : state) {
        UnitEmulator emu;
        emu.SetPresent(kUnit);
        QTemporaryDir home;
        PrepareHomeWith(home.path(), QStringLiteral("COM1"), 1,
                        [inputs](Context& ctx, const QString& dir) { InstallOneTest(ctx, dir, inputs); });
        const QString file = DataFileOf(home.path(), 1);
        Sampler sampler(
            [&emu, inputs](int n) {
                for (int k = 1; k <= inputs; ++k)
                    emu.PushSamples(kUnit, k, {SampleValue(k, n)});
            },
            kMaxSampleNo);
        sampler.Start();
        const double started = WallSeconds();
        const pid_t pid = StartProgram(ProgramBinary(), home.path(), emu.SlavePath());
        double firstRow = -1;
        while (WallSeconds() - started < span && Running(pid)) {
            if (firstRow < 0 && QFileInfo(file).size() > 1000)
                firstRow = WallSeconds() - started;
            QThread::msleep(firstRow < 0 ? 10 : 100);
        }
        const double wall = WallSeconds() - started;
        sampler.Stop();
        const qint64 rowsAtEnd = RowsNow(file, inputs);
        size_t backlog = 0;
        for (int k = 1; k <= inputs; ++k)
            backlog += emu.Stored(kUnit, k);
        const bool alive = Running(pid);
        StopProgram(pid);
        if (!alive) {
            state.SkipWithError("the program ended while measured");
            return;
        }

        // Every value the unit handed out must be in its input's column, each row one sample.
        const int taken = sampler.Taken();
        const auto rows = ReadRows(file, inputs);
        int missing = 0, outOfStep = 0;
        for (int k = 1; k <= inputs; ++k) {
            std::set<int> inFile;
            for (const auto& r : rows)
                inFile.insert(r[static_cast<size_t>(k - 1)]);
            const int handed = taken - static_cast<int>(emu.Stored(kUnit, k));
            for (int n = 1; n <= handed; ++n)
                missing += inFile.count(SampleValue(k, n)) ? 0 : 1;
        }
        for (const auto& r : rows) {
            const int n = r[0] - SampleValue(1, 0);
            bool one = true;
            for (int k = 1; k <= inputs; ++k)
                one = one && r[static_cast<size_t>(k - 1)] == SampleValue(k, n);
            outOfStep += one ? 0 : 1;
        }
        const std::vector<std::string> requests = emu.Requests();
        state.counters["rows"] = static_cast<double>(rowsAtEnd);
        state.counters["kept_ratio"] = taken > 0 ? static_cast<double>(rowsAtEnd) / taken : 0.0;
        state.counters["first_row_s"] = firstRow;
        state.counters["samples_per_input"] = taken;
        state.counters["values_missing"] = missing;
        state.counters["rows_out_of_step"] = outOfStep;
        state.counters["backlog_per_input"] = static_cast<double>(backlog) / inputs;
        state.counters["requests_per_s"] = static_cast<double>(requests.size()) / wall;
        state.counters["sample_reads_per_s"] = static_cast<double>(ReadsOf(requests, 'X')) / wall;
        state.counters["count_reads_per_s"] = static_cast<double>(ReadsOf(requests, 'R')) / wall;
        state.counters["span_s"] = wall;
        state.counters["load1"] = LoadAverage();
    }
}
BENCHMARK(BM_OneTestRecording)->Arg(2)->Arg(15)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
