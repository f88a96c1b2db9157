// The real program recording one test on a line that loses answers after the unit acted (the
// emulated unit carries out every read of a stored value, and a share of its answers, drawn at
// random, repeatably from TOVMAR_BENCH_SEED, never reaches the line): whether every sampling time
// of the unit keeps its row, and whether what the file marks as no value (-32768) is exactly what
// went astray. The unit stores a numbered sample every second or every 10 s (input k of sample n
// holds k * 1000 + n), so each row shows which sample it stands for.
//
// BM_RowPerSamplingTime/<inputs>/<lost %>/<sampling s>: one test of that many inputs on unit 1
// (lost -n: every n-th answer is lost, -2 every other one),
// over TOVMAR_BENCH_SECONDS from the program's start (300 s when unset), then the program ended by
// a signal (its exit collects what is due). Counters: the unit's sampling times handed out on some
// input (sampling_times), the rows (the first sample, which a new file holds twice, once), rows per
// sampling time (rows_per_sampling_time), the rows that stand at their sampling time's place
// (in_place_ratio: row j holds only values of sample j + 1 or no value), the values marked no value
// (no_values), those of them whose answer was not lost (no_values_not_lost), the values the unit
// handed out into a lost answer (values_lost_on_line) and those not marked in their row
// (lost_not_marked: the row is missing or holds another value), the time the file's rows cover as
// the program counts it ((rows in the file - 2) x sampling time, recorded_s) against the time
// between the unit's first and last sample in the file (clock_s), and their ratio
// (recorded_over_clock). TOVMAR_BENCH_PROGRAM names the program binary to measure.
//
// BM_FullStores/<refuse>/<lost %>/<storing s>: one test of two inputs (sampling time 10 s) on a fast
// unit that has stored 1000 samples (input k of sample n holds k * 10000 + n) before the program
// starts, so its stores are full, and stores one more every <storing s> seconds from then on (1:
// faster than its test takes them, as when its sampling time was set from the terminal); its full stores drop their oldest sample for a
// new one (refuse 0) or refuse the new one (refuse 1), and it loses that share of its answers, so
// the program takes the samples more slowly than the unit stores them and the stores stay full.
// Over TOVMAR_BENCH_SECONDS (300 s when unset), then the program ended by a signal. Counters: the
// rows, those whose values are of two sampling times (rows_two_times), rows not after the row before
// (rows_out_of_order), the values marked no value (no_values), the samples the unit's full stores
// dropped or refused (lost_in_unit), the values that reached the program (values_reached: handed
// out with an answer that was not lost) and the share of them in the file (kept_of_reached), and
// the machine's load.
#include "BenchClock.h"
#include "BenchProgram.h"
#include "BenchRecording.h"
#include "BenchTests.h"
#include "UnitEmulator.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kUnit = 1;
constexpr int kMaxSampleNo = 999;
constexpr int16_t kNoValue = -32768;

int16_t SampleValue(int input, int n) { return static_cast<int16_t>(input * 1000 + n); }

// The values {input, sample} that unit 1 handed out into an answer that was lost: reads of X
// ("np1" and the input in hexadecimal, "?") whose answer held a stored value.
std::set<std::pair<int, int>> LostValues(const UnitEmulator& emu)
{
    std::set<std::pair<int, int>> lost;
    for (const auto& [request, answer] : emu.LostAnswerLog(kUnit)) {
        if (request.size() != 5 || request.compare(0, 3, "np1") != 0 || request.back() != '?')
            continue;
        const auto value = static_cast<int16_t>(std::stoi(answer.substr(0, answer.find('\r')), nullptr, 16));
        if (value == kNoValue)
            continue;
        lost.insert({value / 1000, value % 1000});
    }
    return lost;
}

void BM_RowPerSamplingTime(benchmark::State& state)
{
    const int inputs = static_cast<int>(state.range(0));
    const int loss = static_cast<int>(state.range(1));
    const int every = static_cast<int>(state.range(2));
    state.SetLabel(std::to_string(inputs) + " inputs, a sample every " + std::to_string(every) + " s, "
                   + (loss < 0 ? "one answer in " + std::to_string(-loss) + " lost, strictly" : std::to_string(loss) + " % of the answers lost"));
    const double span = std::min(SecondsFromEnv("TOVMAR_BENCH_SECONDS", 300.0), (kMaxSampleNo - 30.0) * every);
    for (auto _ : state) {
        UnitEmulator emu;
        emu.SetPresent(kUnit);
        if (loss < 0)
            emu.LoseEveryNthAnswer(kUnit, -loss);
        else
            emu.LoseAnswers(kUnit, loss, static_cast<unsigned>(SecondsFromEnv("TOVMAR_BENCH_SEED", 1)));
        QTemporaryDir home;
        PrepareHomeWith(home.path(), QStringLiteral("COM1"), 1,
                        [inputs, every](Context& ctx, const QString& dir) { InstallOneTest(ctx, dir, inputs, true, every == 1); });
        const QString file = DataFileOf(home.path(), 1);
        Sampler sampler(
            [&emu, inputs](int n) {
                for (int k = 1; k <= inputs; ++k)
                    emu.PushSamples(kUnit, k, {SampleValue(k, n)});
            },
            kMaxSampleNo, every);
        sampler.Start();
        const double started = WallSeconds();
        const pid_t pid = StartProgram(ProgramBinary(), home.path(), emu.SlavePath());
        while (WallSeconds() - started < span && Running(pid))
            QThread::msleep(200);
        sampler.Stop();
        const bool alive = Running(pid);
        StopProgram(pid);
        if (!alive) {
            state.SkipWithError("the program ended while measured");
            return;
        }

        const int taken = sampler.Taken();
        int handedOut = 0;
        for (int k = 1; k <= inputs; ++k)
            handedOut = std::max(handedOut, taken - static_cast<int>(emu.Stored(kUnit, k)));
        const auto rows = ReadRows(file, inputs);
        const std::set<std::pair<int, int>> lost = LostValues(emu);
        int inPlace = 0, noValues = 0, notLost = 0, firstSample = -1, lastSample = -1;
        std::set<std::pair<int, int>> marked;
        for (size_t j = 0; j < rows.size(); ++j) {
            const int n = static_cast<int>(j) + 1;
            bool place = true;
            for (int k = 1; k <= inputs; ++k) {
                const int16_t v = rows[j][static_cast<size_t>(k - 1)];
                if (v == kNoValue) {
                    ++noValues;
                    marked.insert({k, n});
                    notLost += lost.count({k, n}) ? 0 : 1;
                    continue;
                }
                place = place && v == SampleValue(k, n);
                const int sample = v % 1000;
                if (firstSample < 0)
                    firstSample = sample;
                lastSample = std::max(lastSample, sample);
            }
            inPlace += place ? 1 : 0;
        }
        int notMarked = 0;
        for (const auto& value : lost)
            notMarked += marked.count(value) ? 0 : 1;
        // The program's recorded time counts the rows in the file, the first sample's two included.
        const double fileRows = static_cast<double>(RowsNow(file, inputs) + 1);
        const double recorded = std::max(0.0, (fileRows - 2) * every);
        const double clock = firstSample > 0 ? static_cast<double>(lastSample - firstSample) * every : 0.0;
        state.counters["sampling_times"] = handedOut;
        state.counters["rows"] = static_cast<double>(rows.size());
        state.counters["rows_per_sampling_time"] = handedOut > 0 ? static_cast<double>(rows.size()) / handedOut : 0.0;
        state.counters["in_place_ratio"] = rows.empty() ? 0.0 : static_cast<double>(inPlace) / static_cast<double>(rows.size());
        state.counters["no_values"] = noValues;
        state.counters["no_values_not_lost"] = notLost;
        state.counters["values_lost_on_line"] = static_cast<double>(lost.size());
        state.counters["lost_not_marked"] = notMarked;
        state.counters["recorded_s"] = recorded;
        state.counters["clock_s"] = clock;
        state.counters["recorded_over_clock"] = clock > 0 ? recorded / clock : 0.0;
        state.counters["load1"] = LoadAverage();
    }
}
// inputs, lost % (-n: every n-th answer), sampling interval in seconds
BENCHMARK(BM_RowPerSamplingTime)
    ->Args({1, 10, 1})->Args({1, 30, 1})->Args({1, -2, 1})->Args({2, 1, 1})->Args({2, 3, 1})->Args({2, 10, 1})->Args({2, 30, 1})
    ->Args({15, 1, 10})->Args({15, 3, 10})->Args({15, 10, 10})->Args({15, 30, 10})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int16_t FullValue(int input, int n) { return static_cast<int16_t>(input * 10000 + n); }

void BM_FullStores(benchmark::State& state)
{
    const bool refuse = state.range(0) != 0;
    const int loss = static_cast<int>(state.range(1));
    const int every = static_cast<int>(state.range(2));
    constexpr int kInputs = 2;
    constexpr int kBefore = 1000;
    state.SetLabel(std::string("2 inputs, full stores that ") + (refuse ? "refuse a new sample" : "drop their oldest") + ", a sample every "
                   + std::to_string(every) + " s, " + std::to_string(loss) + " % of the answers lost");
    const double span = std::min(SecondsFromEnv("TOVMAR_BENCH_SECONDS", 300.0), 8000.0);
    for (auto _ : state) {
        UnitEmulator emu;
        emu.SetPresent(kUnit);
        emu.RefuseWhenFull(kUnit, refuse);
        for (int n = 1; n <= kBefore; ++n)
            for (int k = 1; k <= kInputs; ++k)
                emu.PushSamples(kUnit, k, {FullValue(k, n)});
        emu.LoseAnswers(kUnit, loss, static_cast<unsigned>(SecondsFromEnv("TOVMAR_BENCH_SEED", 1)));
        QTemporaryDir home;
        PrepareHomeWith(home.path(), QStringLiteral("COM1"), 1,
                        [](Context& ctx, const QString& dir) { InstallOneTest(ctx, dir, kInputs, true, true); });
        const QString file = DataFileOf(home.path(), 1);
        Sampler sampler(
            [&emu](int n) {
                for (int k = 1; k <= kInputs; ++k)
                    emu.PushSamples(kUnit, k, {FullValue(k, kBefore + n)});
            },
            9999 - kBefore, every);
        sampler.Start();
        const double started = WallSeconds();
        const pid_t pid = StartProgram(ProgramBinary(), home.path(), emu.SlavePath());
        while (WallSeconds() - started < span && Running(pid))
            QThread::msleep(200);
        sampler.Stop();
        const bool alive = Running(pid);
        StopProgram(pid);
        if (!alive) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        const auto rows = ReadRows(file, kInputs);
        int twoTimes = 0, outOfOrder = 0, noValues = 0, previous = 0;
        for (const auto& row : rows) {
            int n = 0;
            bool two = false;
            for (int k = 1; k <= kInputs; ++k) {
                const int16_t v = row[static_cast<size_t>(k - 1)];
                if (v == kNoValue) {
                    ++noValues;
                    continue;
                }
                const int m = v - FullValue(k, 0);
                two = two || (n != 0 && m != n);
                n = m;
            }
            twoTimes += two ? 1 : 0;
            if (!two && n != 0) {
                outOfOrder += n < previous ? 1 : 0;
                previous = n;
            }
        }
        state.counters["rows"] = static_cast<double>(rows.size());
        state.counters["rows_two_times"] = twoTimes;
        state.counters["rows_out_of_order"] = outOfOrder;
        state.counters["no_values"] = noValues;
        state.counters["lost_in_unit"] = static_cast<double>(emu.LostWhenFull(kUnit)) / kInputs;
        state.counters["lost_answers"] = static_cast<double>(emu.LostAnswers(kUnit));
        // What the unit handed out (every sample stored less those its full stores lost and those
        // it still holds), less what went astray on the line: the values that reached the program.
        double handed = 0;
        for (int k = 1; k <= kInputs; ++k)
            handed += kBefore + sampler.Taken() - static_cast<double>(emu.LostWhenFull(kUnit, k)) - static_cast<double>(emu.Stored(kUnit, k));
        const double reached = handed - static_cast<double>(LostValues(emu).size());
        const double kept = static_cast<double>(rows.size()) * kInputs - noValues;
        state.counters["values_reached"] = reached;
        state.counters["kept_of_reached"] = reached > 0 ? kept / reached : 0;
        state.counters["load1"] = LoadAverage();
    }
}
// refuse when full (0 or 1), lost %, seconds between the unit's samples
BENCHMARK(BM_FullStores)->Args({0, 10, 1})->Args({1, 10, 1})->Args({0, 10, 10})->Args({1, 10, 10})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
