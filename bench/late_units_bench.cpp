// The real program against units that answer late, on the real clock: twelve recording tests on six
// emulated units in the board form, two a unit, every unit storing a sample a second on each
// recorded input, numbered so that the files show which values reached them.
//
// BM_RowsBesideLateUnit: rows per test over TOVMAR_BENCH_SECONDS (60 s when unset) with every unit
// answering (range 0), with unit 3 answering every request the given milliseconds late, and with
// unit 3 switched off (range -1). Counters: the punctual tests' rows (min, mean), ratio_to_all (the
// fewest rows of a punctual test over the mean with every unit answering; run that case first), the
// values the punctual units handed out that are in no file (values_missing), rows whose two values
// are not of one sample (rows_out_of_step), the samples still waiting in a punctual unit's input
// (backlog_per_input), the stored values collected a second over all twelve tests (values_per_s)
// and what the line carried. Rows are counted from the files at the end of the
// span, the values once the program has ended. TOVMAR_BENCH_REQUEST_LOG=<folder> keeps the requests.
//
// BM_EventLoopStandStill: the longest the program's event loop stood still, measured as a window
// manager does: the program runs on a private Xvfb display, the benchmark takes the display's
// window-manager role, pings the program's window (_NET_WM_PING) every 100 ms and times each
// answer, over TOVMAR_BENCH_PING_SECONDS (30 s when unset). Range 0: every unit answers; range 1:
// units 2-6 are switched off while ten tests on them record.
#include "BenchClock.h"
#include "BenchProgram.h"
#include "BenchRecording.h"
#include "UnitEmulator.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef TOVMAR_BENCH_XCB
#include "BenchDisplay.h"
#endif

namespace {

constexpr int kLateUnit = 3;
// The recorded inputs of the twelve tests (controllers 1 and 2, references 5 and 6).
constexpr std::array<int, 4> kChannels{1, 2, 5, 6};
constexpr int kMaxSampleNo = 999;

int UnitOf(int t) { return (t - 1) / 2 + 1; }
int CtrlOf(int t) { return (t - 1) % 2 + 1; }
int KeyOf(int channel) { return channel <= 2 ? channel - 1 : channel - 3; }

// Sample n (1..999) of a unit's input: the unit, the input and the number are all in the value.
int16_t SampleValue(int unit, int channel, int n)
{
    return static_cast<int16_t>(unit * 4000 + KeyOf(channel) * 1000 + n);
}

// The units store sample n on every recorded input of the twelve tests.
std::function<void(int)> StoreOnAllUnits(UnitEmulator& emu)
{
    return [&emu](int n) {
        for (int u = 1; u <= 6; ++u)
            for (int ch : kChannels)
                emu.PushSamples(u, ch, {SampleValue(u, ch, n)});
    };
}

// Rows per test of the run with every unit answering, for the ratio of the later runs.
double& AllAnsweringMean()
{
    static double mean = 0;
    return mean;
}

// The units that answer late (or are switched off, late < 0), and the unit that loses that share of
// its answers at random (none when 0): the tests on all of them are left out of the punctual ones.
struct LineFaults {
    std::set<int> lateUnits;
    int late = 0;
    int lossyUnit = 0;
    int lossPercent = 0;
    bool Punctual(int unit) const { return !lateUnits.count(unit) && unit != lossyUnit; }
};

void RowsBesideFaults(benchmark::State& state, const LineFaults& faults)
{
    const int late = faults.late;
    const bool silent = late < 0;
    const double span = std::min(SecondsFromEnv("TOVMAR_BENCH_SECONDS", 60.0), kMaxSampleNo - 30.0);
    for (auto _ : state) {
        UnitEmulator emu;
        for (int u = 1; u <= 6; ++u)
            emu.SetPresent(u);
        for (int u : faults.lateUnits) {
            if (silent)
                emu.SetPresent(u, false);
            else if (late > 0)
                emu.SetReplyDelay(u, late);
        }
        if (faults.lossyUnit != 0)
            emu.LoseAnswers(faults.lossyUnit, faults.lossPercent, static_cast<unsigned>(SecondsFromEnv("TOVMAR_BENCH_SEED", 1)));
        QTemporaryDir home;
        PrepareHome(home.path(), QStringLiteral("COM1"), 1);
        Sampler sampler(StoreOnAllUnits(emu), kMaxSampleNo);
        sampler.Start();
        const pid_t pid = StartProgram(ProgramBinary(), home.path(), emu.SlavePath());
        if (!emu.WaitForRequests(1, 30000)) {
            StopProgram(pid);
            state.SkipWithError("the program sent no request");
            return;
        }
        const double w0 = WallSeconds();
        while (WallSeconds() - w0 < span && Running(pid))
            QThread::msleep(100);
        const double wall = WallSeconds() - w0;
        sampler.Stop();
        std::array<qint64, 13> rows{};
        for (int t = 1; t <= 12; ++t)
            rows[static_cast<size_t>(t)] = RowsNow(DataFileOf(home.path(), t), 2);
        // Samples still in the punctual units at the end of the span: how far behind the program is.
        size_t backlog = 0;
        for (int u = 1; u <= 6; ++u)
            for (int ch : kChannels)
                backlog += faults.Punctual(u) ? emu.Stored(u, ch) : 0;
        const bool alive = Running(pid);
        StopProgram(pid);
        if (!alive) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        const std::vector<std::string> requests = emu.Requests();
        // TOVMAR_BENCH_REQUEST_LOG=<folder> keeps each run's requests, one a line, to see what the
        // program spent the line on.
        if (const QString dir = qEnvironmentVariable("TOVMAR_BENCH_REQUEST_LOG"); !dir.isEmpty()) {
            QFile log(dir + QStringLiteral("/requests_%1.txt").arg(silent ? QStringLiteral("off") : QString::number(late)));
            if (log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                for (const std::string& r : requests)
                    log.write(QByteArray::fromStdString(r == "\x1b" ? std::string("ESC") : r).replace('\r', "\\r") + '\n');
            }
        }

        // Every value a punctual unit handed out (its first samples, up to those still stored) must
        // be in its test's file, each row holding the two values of one sample.
        const int taken = sampler.Taken();
        int missing = 0, outOfStep = 0;
        qint64 minRows = -1, sumRows = 0, lateRows = 0, lossyRows = 0;
        int punctual = 0;
        for (int t = 1; t <= 12; ++t) {
            const int u = UnitOf(t);
            if (!faults.Punctual(u)) {
                (u == faults.lossyUnit ? lossyRows : lateRows) += rows[static_cast<size_t>(t)];
                continue;
            }
            ++punctual;
            sumRows += rows[static_cast<size_t>(t)];
            minRows = minRows < 0 ? rows[static_cast<size_t>(t)] : std::min(minRows, rows[static_cast<size_t>(t)]);
            const auto fileRows = ReadRows(DataFileOf(home.path(), t), 2);
            const std::array<int, 2> channels{CtrlOf(t), CtrlOf(t) + 4};
            for (size_t k = 0; k < 2; ++k) {
                std::set<int> inFile;
                for (const auto& r : fileRows)
                    inFile.insert(r[k]);
                const int handed = taken - static_cast<int>(emu.Stored(u, channels[k]));
                for (int n = 1; n <= handed; ++n)
                    missing += inFile.count(SampleValue(u, channels[k], n)) ? 0 : 1;
            }
            for (const auto& r : fileRows)
                outOfStep += (r[0] - SampleValue(u, channels[0], 0)) != (r[1] - SampleValue(u, channels[1], 0)) ? 1 : 0;
        }
        const double mean = static_cast<double>(sumRows) / punctual;
        if (late == 0 && faults.lossyUnit == 0)
            AllAnsweringMean() = mean;
        state.counters["punctual_rows_min"] = static_cast<double>(minRows);
        state.counters["punctual_rows_mean"] = mean;
        if (AllAnsweringMean() > 0)
            state.counters["ratio_to_all"] = static_cast<double>(minRows) / AllAnsweringMean();
        state.counters["punctual_rows_per_s"] = mean / wall;
        // The stored values the recording collected a second over all twelve tests.
        qint64 allRows = 0;
        for (int t = 1; t <= 12; ++t)
            allRows += rows[static_cast<size_t>(t)];
        state.counters["values_per_s"] = static_cast<double>(2 * allRows) / wall;
        state.counters["late_unit_rows"] = static_cast<double>(lateRows);
        if (faults.lossyUnit != 0) {
            state.counters["lossy_unit_rows"] = static_cast<double>(lossyRows);
            state.counters["lossy_unit_requests"] = static_cast<double>(RequestsTo(requests, faults.lossyUnit));
        }
        state.counters["samples_per_input"] = taken;
        state.counters["backlog_per_input"] = static_cast<double>(backlog) / (punctual * 2);
        state.counters["values_missing"] = missing;
        state.counters["rows_out_of_step"] = outOfStep;
        state.counters["requests_per_s"] = static_cast<double>(requests.size()) / wall;
        state.counters["sample_reads_per_s"] = static_cast<double>(ReadsOf(requests, 'X')) / wall;
        state.counters["count_reads_per_s"] = static_cast<double>(ReadsOf(requests, 'R')) / wall;
        double lateRequests = 0;
        for (int u : faults.lateUnits)
            lateRequests += static_cast<double>(RequestsTo(requests, u));
        state.counters["late_unit_requests"] = lateRequests;
        state.counters["span_s"] = wall;
        state.counters["load1"] = LoadAverage();
    }
}

void BM_RowsBesideLateUnit(benchmark::State& state)
{
    const int late = static_cast<int>(state.range(0));
    state.SetLabel(late == 0 ? "all answer" : late < 0 ? "unit 3 switched off" : "unit 3 late by " + std::to_string(late) + " ms");
    RowsBesideFaults(state, LineFaults{{kLateUnit}, late, 0, 0});
}
BENCHMARK(BM_RowsBesideLateUnit)
    ->Arg(0)->Arg(150)->Arg(250)->Arg(300)->Arg(500)->Arg(1000)->Arg(-1)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// BM_LateAndLossyUnits/<ms>: the same twelve tests with two faults on the line at once: units 3 and
// 4 answer every request that many milliseconds late and unit 6 loses 10 % of its answers at random
// (after it acted). The punctual tests are those on units 1, 2 and 5; the counters are those
// above, with the lossy unit's tests' rows (lossy_unit_rows) and the requests sent to it.
void BM_LateAndLossyUnits(benchmark::State& state)
{
    const int late = static_cast<int>(state.range(0));
    state.SetLabel("units 3 and 4 late by " + std::to_string(late) + " ms, unit 6 losing 10 %");
    RowsBesideFaults(state, LineFaults{{3, 4}, late, 6, 10});
}
BENCHMARK(BM_LateAndLossyUnits)
    ->Arg(250)->Arg(500)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

#ifdef TOVMAR_BENCH_XCB

void BM_EventLoopStandStill(benchmark::State& state)
{
    const bool unitsOff = state.range(0) == 1;
    state.SetLabel(unitsOff ? "units 2-6 switched off, 10 tests on them recording" : "all answer");
    const double span = SecondsFromEnv("TOVMAR_BENCH_PING_SECONDS", 30.0);
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        state.SkipWithError("Xvfb is not installed");
        return;
    }
    for (auto _ : state) {
        Xvfb x;
        if (!x.Start()) {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        PingingWm wm;
        if (!wm.Open(x.Display())) {
            state.SkipWithError("could not take the window manager's role on the private display");
            return;
        }
        UnitEmulator emu;
        for (int u = 1; u <= 6; ++u)
            emu.SetPresent(u, !unitsOff || u == 1);
        QTemporaryDir home;
        PrepareHome(home.path(), QStringLiteral("COM1"), 1);
        Sampler sampler(StoreOnAllUnits(emu), kMaxSampleNo);
        sampler.Start();
        const double started = WallSeconds();
        const pid_t pid = StartProgram(ProgramBinary(), home.path(), emu.SlavePath(), x.Display());
        // The start: until the program's window has answered a first ping.
        double nextPing = WallSeconds();
        double startLongest = 0;
        bool answered = false;
        while (!answered && WallSeconds() - started < 60 && Running(pid)) {
            wm.Serve(static_cast<int>((nextPing - WallSeconds()) * 1000));
            if (WallSeconds() >= nextPing) {
                wm.Ping();
                nextPing += 0.1;
            }
            for (double a : wm.TakeAnswers()) {
                startLongest = std::max(startLongest, a);
                answered = true;
            }
        }
        if (!answered) {
            StopProgram(pid);
            state.SkipWithError("the program's window never answered a ping");
            return;
        }
        const double firstAnswer = WallSeconds() - started;
        // A few seconds more for the start's unit reads, then the span itself.
        auto pingFor = [&](double seconds, std::vector<double>& answers) {
            const double end = WallSeconds() + seconds;
            while (WallSeconds() < end) {
                wm.Serve(static_cast<int>(std::min(nextPing, end) * 1000 - WallSeconds() * 1000));
                if (WallSeconds() >= nextPing) {
                    wm.Ping();
                    nextPing = std::max(nextPing + 0.1, WallSeconds());
                }
                for (double a : wm.TakeAnswers())
                    answers.push_back(a);
            }
        };
        std::vector<double> warmUp, answers;
        pingFor(5.0, warmUp);
        for (double a : warmUp)
            startLongest = std::max(startLongest, a);
        const size_t r0 = emu.RequestCount();
        pingFor(span, answers);
        const size_t requests = emu.RequestCount() - r0;
        // Pings still waiting: the time they have waited so far counts.
        const double waiting = wm.Unanswered() > 0 ? WallSeconds() - wm.OldestWaiting() : 0;
        const bool alive = Running(pid);
        StopProgram(pid);
        sampler.Stop();
        if (!alive) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        std::sort(answers.begin(), answers.end());
        const auto percentile = [&](double q) {
            return answers.empty() ? 0.0 : answers[std::min(answers.size() - 1, static_cast<size_t>(q * static_cast<double>(answers.size())))];
        };
        int over = 0;
        for (double a : answers)
            over += a > 0.25 ? 1 : 0;
        state.counters["longest_standstill_s"] = std::max(answers.empty() ? 0.0 : answers.back(), waiting);
        state.counters["ping_p99_s"] = percentile(0.99);
        state.counters["ping_median_s"] = percentile(0.5);
        state.counters["pings_over_0.25s"] = over;
        state.counters["pings"] = static_cast<double>(answers.size());
        state.counters["unanswered"] = static_cast<double>(wm.Unanswered());
        state.counters["start_longest_s"] = startLongest;
        state.counters["first_answer_s"] = firstAnswer;
        state.counters["requests_per_s"] = static_cast<double>(requests) / span;
        state.counters["load1"] = LoadAverage();
    }
}
BENCHMARK(BM_EventLoopStandStill)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

#else

void BM_EventLoopStandStill(benchmark::State& state)
{
    state.SkipWithError("built without libxcb: the window manager's ping cannot be sent");
}
BENCHMARK(BM_EventLoopStandStill)->Arg(0)->Arg(1)->Iterations(1);

#endif

} // namespace
