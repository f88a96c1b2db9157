// The real program on a line that loses answers, as a worn cable or a noisy bus does: the emulated
// unit carries out every request, but a share of its answers never reaches the line (at random,
// repeatably from TOVMAR_BENCH_SEED, 1 when unset), or every n-th one. The program runs on a
// private Xvfb display with the benchmark as its window manager (BenchDesk.h), which pings its
// window and times the answers, and is driven as a person would. The figures are measured, not
// asserted. TOVMAR_BENCH_PROGRAM names the program binary to measure, so that two builds compare
// on one machine.
//
// BM_LossyRecording/<inputs>/<lost %>/<sampling s>: one test of that many inputs recording on
// unit 1, which stores a numbered sample every second or every 10 s (input k of sample n holds
// k * 1000 + n), over TOVMAR_BENCH_SECONDS from the program's start (600 s when unset); the
// answers are lost from the start on. Counters: the rows in the file at the end of the span and
// a minute (rows_per_min; rows_per_min_2nd_half over the span's second half), the rows over the
// samples the unit stored meanwhile (kept_ratio), the samples still in the unit a recorded input
// at half the span, at its end and at most (backlog_mid_per_input, backlog_end_per_input,
// backlog_max_per_input); once the program has ended (its exit collects what is due): the
// samples taken out of the unit that are in no row (samples_lost), the values of an input taken
// out that are in no row (values_lost), values that are in more than one row (values_doubled),
// rows whose values that came are not of one sample or not in their input's column
// (rows_out_of_step; a value marked no value, -32768, leaves its row in step and counts in
// no_values), rows not after the row before (rows_out_of_order); the count reads of the levelling
// for each value whose answer was lost (count_reads_per_value_astray) and the share of the span
// the line stood after lost answers (quiet_share: from each request whose answer was lost to the
// next request); the answers lost, the longest stand-still
// and those over 0.1 s together, boxes the program showed (the first one's title in the label),
// and the machine's load, its mean over the span (load1_mean) and at the end.
// TOVMAR_BENCH_REQUEST_LOG=<folder> keeps each run's requests there, one a line.
//
// BM_PunctualBesideLossy/<layout>/<kind>/<lost %>: tests on several units beside one lossy unit
// (see the function).
//
// BM_RowsWithViewer/<lossy unit>: the tests' rows with the variables viewer open (see the
// function).
//
// BM_LossyVarFile/<lost>: the channel window of unit 1 saves the unit's variables ("Save  as
// ...") under the name of a file that is there (its replacement confirmed), then loads a file
// into the unit ("Load  ..."); 10 % of the answers lost (10) or every other one (-2), from after
// the window's first reads of the sheet. Every variable holds a value of its own, and the file
// loaded holds others. Counters: each transfer's time from its last dialog gone to its closing
// message and the longest stand-still in it (save_s, save_standstill_s, load_s,
// load_standstill_s), what the save left under the name (save_file_replaced: 0 the old file as it
// was, 1 a file written) and the values of a file written that are not the unit's
// (save_values_wrong), and the values the load was to write that the unit does not hold after it
// (load_values_wrong; R, S and I0 are never written). The label holds both messages (a box's title
// in brackets where its text cannot be copied) and the file; TOVMAR_BENCH_SHOTS=<folder> keeps a
// picture of each closing message there (and of a box still shown at a recording's end).
//
// BM_UnitNumberWatch/<lost %>: units 2-6 absent, the unit-number window opened from the menu:
// its scan of the six numbers, then its watch of unit 1 over TOVMAR_BENCH_WATCH_SECONDS (20 s when
// unset), the window pinged every 10 ms. Counters: from the scan's first request to the first
// watch request (scan_to_watch_s), the watch requests a second and the mean time from one to the
// next (watch_period_s), the stand-stills over 15 ms together over the watch's span
// (watch_busy_share) and per watch request (watch_step_s), the longest stand-still, and requests
// to the absent units during the watch (a scan again).
//
// BM_ReadsAfterLostAnswer/<lost>: the channel window of unit 1 reads the divisors of its sheet
// when it opens, J and K of its 16 channels in one step of its timer. Range 1: the unit gives no
// answer to J0 and answers everything else at once; so 30 reads (J1, K1 .. J15, K15) follow one
// lost answer. Range 0: every read answered, for comparison. The time each request reached the
// unit is taken by a thread that looks every millisecond. Counters: the reads of J1..K15 that
// reached the unit (reads_sent, 30 when all went out), the time from J0's request to J1's
// (after_lost_s) and from J1's to K15's (thirty_reads_s; -1 when they did not all go out), from
// J0's request to the window's next request that is not a divisor's (next_step_s, which comes a
// tick of the window's timer after the step), and the longest stand-still in that time
// (step_standstill_s).
//
// BM_LossyCommands/<lost %>/<others>: one test on unit 1, which loses that share of its answers at random
// (from after the main window came); its worksheet opened from the main window, then as a person
// does it, TOVMAR_BENCH_TRIES times (50 when unset) each: recording started (the wait window let
// run out) and stopped (its question answered with Enter), and the controller dialog opened and
// a new setpoint typed and taken with Enter, and the PID dialog opened from it and a new
// proportional band taken with Enter and its question. A box that comes instead (a refusal,
// "failed") is answered with Enter and the command counts as not gone through. Counters: the share
// of each command that went through (start_ok, stop_ok, ctrl_ok, pid_ok; ctrl_ok and pid_ok also
// need the setpoint or the band in the unit afterwards), the boxes by their title, the answers lost, the longest stand-still of the
// window. With <others> 1, tests 3-6 record meanwhile on units 2 and 3, which answer everything.
//
// BM_LossyStartStop/<lost %>/<others>: as BM_LossyCommands, but only the recording's start and
// stop, TOVMAR_BENCH_TRIES times (50 when unset): how many go through (start_ok, stop_ok), the
// boxes by their title ("check" is the refusal "Tovmar connected ?"), the answers lost.
//
// BM_WindowOnValueNeverAnswered/<window>: six tests of two inputs on units 1-3 record at 1 s (each
// input stores sample n every second); unit 1 never answers the read of K03 (channel 3's divisor
// fraction) and answers everything else. Window 0: the channel window of unit 1 opened from the
// menu; 1: the variables viewer of unit 1. Over TOVMAR_BENCH_SECONDS (120 s when unset) from the
// window's opening: the tests' rows over the samples the units stored meanwhile (kept_share_mean,
// kept_share_min over the six tests), the samples still in the units a recorded input at the end
// (backlog_end_per_input, the most), the reads of K03 that went out (never_answered_reads) and all
// requests a second, whether the window is still open.
//
// BM_LossyOutputClose/<lost %>: the output test of unit 1 opened from the Diagnostic menu
// TOVMAR_BENCH_TRIES times (10 when unset), each time left to finish its start and closed with Esc;
// the unit loses that share of its answers at random. Counters: the time from Esc to the window
// gone (close_s_mean, close_s_max), the closings that left an output or status of the unit not
// put back (closes_incomplete), those after which a box told what was left (closes_told), and
// those that left something without a word (closes_incomplete_unsaid).
#include "BenchClock.h"
#include "BenchProgram.h"
#include "BenchRecording.h"
#include "BenchTests.h"
#include "UnitEmulator.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef TOVMAR_BENCH_XCB
#include "BenchDesk.h"
#include "BenchVarFile.h"

namespace {

constexpr int kUnit = 1;
constexpr int kMaxSampleNo = 999;

// Input k's value of sample n: the input and the number are both in it.
int16_t SampleValue(int input, int n) { return static_cast<int16_t>(input * 1000 + n); }

// The mark of a value that did not come: its row keeps its place with it.
constexpr int16_t kNoValue = -32768;

// With TOVMAR_BENCH_TRACE set, a row out of step is written to stderr with its place in its file.
void TraceOutOfStep(int test, size_t place, const std::vector<int16_t>& row)
{
    if (!std::getenv("TOVMAR_BENCH_TRACE"))
        return;
    std::string line = "out of step: test " + std::to_string(test) + " row " + std::to_string(place + 1) + ":";
    for (int16_t v : row)
        line += " " + std::to_string(v);
    std::fprintf(stderr, "%s\n", line.c_str());
}

// The sample number n of a row whose k-th value stands for input inputs[k] (input * 1000 + n), from
// the values that came; 0 when they are not all of one sample, -1 when none came (every value of
// that sample lost on the way: the row keeps its place all the same). Values marked no value are
// counted in noValues: such a row is in step when the others are of one sample.
int RowSample(const std::vector<int16_t>& row, const std::vector<int>& inputs, int& noValues)
{
    int n = 0;
    for (size_t k = 0; k < inputs.size() && k < row.size(); ++k) {
        if (row[k] == kNoValue) {
            ++noValues;
            continue;
        }
        const int m = row[k] - SampleValue(inputs[k], 0);
        if (m < 1 || m > kMaxSampleNo || (n != 0 && m != n))
            return 0;
        n = m;
    }
    return n != 0 ? n : -1;
}

// A loss given as a benchmark's argument: a share in percent, or -n for every n-th answer.
void Lose(UnitEmulator& emu, int unit, int loss)
{
    const unsigned seed = static_cast<unsigned>(SecondsFromEnv("TOVMAR_BENCH_SEED", 1));
    if (loss < 0)
        emu.LoseEveryNthAnswer(unit, -loss);
    else if (loss > 0)
        emu.LoseAnswers(unit, loss, seed);
}

std::string LossText(int loss)
{
    if (loss == -2)
        return "every other answer lost";
    if (loss < 0)
        return "every " + std::to_string(-loss) + "th answer lost";
    return std::to_string(loss) + " % of the answers lost";
}

// When each request reached the units, as a thread that looks every millisecond sees it: request
// i of the units' log (Requests()) came at At(i). Those before the start all count as come then.
class RequestClock {
public:
    explicit RequestClock(const UnitEmulator& emu) : emu_(emu) {}
    RequestClock(const RequestClock&) = delete;
    RequestClock& operator=(const RequestClock&) = delete;
    ~RequestClock() { Stop(); }
    void Start()
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                const size_t n = emu_.RequestCount();
                const double now = WallSeconds();
                {
                    std::lock_guard lk(m_);
                    while (times_.size() < n)
                        times_.push_back(now);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // -1 for a request not seen yet.
    double At(size_t i) const
    {
        std::lock_guard lk(m_);
        return i < times_.size() ? times_[i] : -1;
    }

private:
    const UnitEmulator& emu_;
    mutable std::mutex m_;
    std::vector<double> times_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// A read of the board form: the unit, and the variable (letter G..Z and index) or the memory
// address it reads; unit 0 for anything else.
struct Read {
    int unit = 0;
    char letter = 0;
    int index = -1;
    long mem = -1;
};

Read ReadOf(const std::string& r)
{
    Read q;
    if (r.size() < 4 || r[0] != 'n' || r.back() != '?')
        return q;
    size_t p = 1;
    int unit = 1;
    if (std::isxdigit(static_cast<unsigned char>(r[p])))
        unit = std::stoi(r.substr(p++, 1), nullptr, 16) + 1;
    const char bank = r[p++];
    const std::string address = r.substr(p, r.size() - p - 1);
    if (address.empty() || address.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return q;
    const long a = std::strtol(address.c_str(), nullptr, 16);
    // Bank "v" holds the variables from G, bank "p" those from W on, "m" the memory.
    if (bank == 'v' || bank == 'p') {
        q.letter = static_cast<char>((bank == 'v' ? 'G' : 'W') + a / 16);
        q.index = static_cast<int>(a % 16);
    } else if (bank == 'm') {
        q.mem = a;
    } else {
        return q;
    }
    q.unit = unit;
    return q;
}

// The windows the program mapped after `since` other than its main window: the boxes it showed.
std::vector<MappedWindow> BoxesSince(Desk& desk, double since)
{
    std::vector<MappedWindow> boxes;
    for (const MappedWindow& w : desk.wm.Windows())
        if (w.mappedAt > since && w.name != kMainWindow)
            boxes.push_back(w);
    return boxes;
}

void BM_LossyRecording(benchmark::State& state)
{
    const int inputs = static_cast<int>(state.range(0));
    const int loss = static_cast<int>(state.range(1));
    const int every = static_cast<int>(state.range(2));
    const std::string what = std::to_string(inputs) + " inputs, a sample every " + std::to_string(every) + " s, " + LossText(loss);
    state.SetLabel(what);
    const double span = std::min(SecondsFromEnv("TOVMAR_BENCH_SECONDS", 600.0), (kMaxSampleNo - 30.0) * every);
    for (auto _ : state) {
        ProgramRun run;
        UnitEmulator& emu = run.emu;
        Lose(emu, kUnit, loss);
        Sampler sampler(
            [&emu, inputs](int n) {
                for (int k = 1; k <= inputs; ++k)
                    emu.PushSamples(kUnit, k, {SampleValue(k, n)});
            },
            kMaxSampleNo, every);
        // Samples still in the unit, a recorded input.
        auto backlog = [&emu, inputs] {
            size_t stored = 0;
            for (int k = 1; k <= inputs; ++k)
                stored += emu.Stored(kUnit, k);
            return static_cast<double>(stored) / inputs;
        };
        sampler.Start();
        if (!run.Start(state, [inputs, every](Context& ctx, const QString& dir) { InstallOneTest(ctx, dir, inputs, true, every == 1); }))
            return;
        Desk& desk = run.desk;
        const QString file = DataFileOf(run.home.path(), 1);
        double firstRow = -1, backlogMax = 0, backlogMid = -1, midAt = 0, loadSum = 0;
        qint64 rowsMid = 0;
        int looks = 0;
        double nextLook = 0;
        while (WallSeconds() - desk.launched < span && desk.Alive()) {
            desk.wm.PingFor(std::min(0.25, std::max(0.0, span - (WallSeconds() - desk.launched))));
            const double now = WallSeconds();
            if (firstRow < 0 && QFileInfo(file).size() > 1000)
                firstRow = now - desk.launched;
            if (now < nextLook)
                continue;
            nextLook = now + 5;
            const double b = backlog();
            backlogMax = std::max(backlogMax, b);
            loadSum += LoadAverage();
            ++looks;
            if (backlogMid < 0 && now - desk.launched >= span / 2) {
                backlogMid = b;
                rowsMid = RowsNow(file, inputs);
                midAt = now;
            }
        }
        const double end = WallSeconds();
        const double wall = end - desk.launched;
        sampler.Stop();
        const int taken = sampler.Taken();
        const qint64 rowsEnd = RowsNow(file, inputs);
        const double backlogEnd = backlog();
        backlogMax = std::max(backlogMax, backlogEnd);
        const double longest = desk.wm.LongestStandStill(run.main.mappedAt, end);
        const double stillTotal = desk.wm.StandStillTotal(run.main.mappedAt, end);
        const std::vector<MappedWindow> boxes = BoxesSince(desk, run.main.mappedAt);
        const QString name = QStringLiteral("LossyRecording_%1_%2_%3").arg(inputs).arg(loss).arg(every);
        for (const MappedWindow& box : boxes) {
            if (box.goneAt == 0) {
                KeepShot(desk.wm.Grab(box.id), name + QStringLiteral("_box"));
                break;
            }
        }
        const std::vector<std::string> requests = emu.Requests();
        // TOVMAR_BENCH_REQUEST_LOG=<folder> keeps the requests, one a line, to see what the program
        // spent the line on.
        if (const QString dir = qEnvironmentVariable("TOVMAR_BENCH_REQUEST_LOG"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            QFile log(dir + QLatin1Char('/') + name + QStringLiteral(".txt"));
            if (log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                for (const std::string& r : requests)
                    log.write(QByteArray::fromStdString(r == "\x1b" ? std::string("ESC") : r).replace('\r', "\\r") + '\n');
            }
        }
        const bool alive = desk.Alive();
        // Ended as the system ends it: its exit collects the samples that are due first.
        desk.Stop();
        if (!alive) {
            state.SkipWithError("the program ended while measured");
            return;
        }

        // Every value taken out of the unit must be in its input's column once, each row the
        // values of one sample, the rows in the samples' order.
        const auto rows = ReadRows(file, inputs);
        std::vector<int> handed(static_cast<size_t>(inputs) + 1, 0);
        int mostHanded = 0;
        for (int k = 1; k <= inputs; ++k) {
            handed[static_cast<size_t>(k)] = taken - static_cast<int>(emu.Stored(kUnit, k));
            mostHanded = std::max(mostHanded, handed[static_cast<size_t>(k)]);
        }
        int valuesLost = 0, doubled = 0, outOfStep = 0, outOfOrder = 0, samplesLost = 0, noValues = 0;
        for (int k = 1; k <= inputs; ++k) {
            std::map<int, int> inFile;
            for (const auto& r : rows)
                ++inFile[r[static_cast<size_t>(k - 1)]];
            for (const auto& [value, times] : inFile)
                doubled += value == kNoValue ? 0 : times - 1;
            for (int n = 1; n <= handed[static_cast<size_t>(k)]; ++n)
                valuesLost += inFile.count(SampleValue(k, n)) ? 0 : 1;
        }
        std::set<int> samplesInFile;
        int previous = 0;
        std::vector<int> order;
        for (int k = 1; k <= inputs; ++k)
            order.push_back(k);
        for (size_t place = 0; place < rows.size(); ++place) {
            const auto& r = rows[place];
            const int n = RowSample(r, order, noValues);
            if (n == 0) {
                TraceOutOfStep(1, place, r);
                ++outOfStep;
                continue;
            }
            if (n < 0)
                continue; // a row of no values at all stands for a sample lost whole
            outOfOrder += n <= previous ? 1 : 0;
            previous = n;
            samplesInFile.insert(n);
        }
        for (int n = 1; n <= mostHanded; ++n)
            samplesLost += samplesInFile.count(n) ? 0 : 1;

        const size_t lost = emu.LostAnswers(kUnit);
        // Where the line's time went: the count reads of the levelling against the values whose
        // answer was lost (reads of X, "np1n?"), and the quiet that every lost answer costs.
        const auto countReads = std::count_if(requests.begin(), requests.end(), [](const std::string& r) {
            return r.size() == 5 && r.compare(0, 3, "nvB") == 0 && r.back() == '?';
        });
        size_t valuesAstray = 0;
        for (const auto& [request, answer] : emu.LostAnswerLog(kUnit))
            valuesAstray += request.size() == 5 && request.compare(0, 3, "np1") == 0 && request.back() == '?' ? 1 : 0;
        state.counters["count_reads_per_value_astray"] =
            static_cast<double>(countReads) / static_cast<double>(std::max<size_t>(1, valuesAstray));
        // The line's stand after each lost answer: from its request to the next one on the line.
        const std::vector<long long> sentMs = emu.RequestTimesMs();
        double quiet = 0;
        for (const long long at : emu.LostAnswerTimesMs(kUnit)) {
            const auto next = std::upper_bound(sentMs.begin(), sentMs.end(), at);
            if (next != sentMs.end())
                quiet += static_cast<double>(*next - at) / 1000.0;
        }
        state.counters["quiet_share"] = wall > 0 ? quiet / wall : 0.0;
        state.counters["rows"] = static_cast<double>(rowsEnd);
        state.counters["rows_per_min"] = wall > 0 ? static_cast<double>(rowsEnd) / wall * 60 : 0;
        if (midAt > 0 && end > midAt)
            state.counters["rows_per_min_2nd_half"] = static_cast<double>(rowsEnd - rowsMid) / (end - midAt) * 60;
        state.counters["samples_per_input"] = taken;
        state.counters["kept_ratio"] = taken > 0 ? static_cast<double>(rowsEnd) / taken : 0.0;
        state.counters["first_row_s"] = firstRow;
        state.counters["backlog_mid_per_input"] = backlogMid;
        state.counters["backlog_end_per_input"] = backlogEnd;
        state.counters["backlog_max_per_input"] = backlogMax;
        state.counters["rows_after_exit"] = static_cast<double>(rows.size());
        state.counters["samples_lost"] = samplesLost;
        state.counters["values_lost"] = valuesLost;
        state.counters["values_doubled"] = doubled;
        state.counters["rows_out_of_step"] = outOfStep;
        state.counters["no_values"] = noValues;
        state.counters["rows_out_of_order"] = outOfOrder;
        state.counters["lost_answers"] = static_cast<double>(lost);
        state.counters["lost_share"] = requests.empty() ? 0.0 : static_cast<double>(lost) / static_cast<double>(requests.size());
        state.counters["requests_per_s"] = static_cast<double>(requests.size()) / wall;
        state.counters["longest_standstill_s"] = longest;
        state.counters["standstill_total_s"] = stillTotal;
        state.counters["boxes"] = static_cast<double>(boxes.size());
        state.counters["span_s"] = wall;
        state.counters["load1_mean"] = looks > 0 ? loadSum / looks : LoadAverage();
        state.counters["load1"] = LoadAverage();
        if (!boxes.empty())
            state.SetLabel(what + "; first box: " + boxes.front().name.trimmed().toStdString());
    }
}
// inputs, lost %, sampling interval in seconds; the first, none lost, for comparison
BENCHMARK(BM_LossyRecording)
    ->Args({2, 0, 1})->Args({2, 1, 1})->Args({2, 3, 1})->Args({2, 10, 1})->Args({2, 20, 1})->Args({2, 30, 1})->Args({15, 10, 1})
    ->Args({2, 20, 10})->Args({2, 30, 10})->Args({15, 20, 10})->Args({15, 30, 10})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Tests 1..n of two inputs, two a unit (InstallPairTest), on fast units sampling every `every` s.
void InstallTestsOnUnits(Context& ctx, const QString& dir, int n, int every)
{
    for (int t = 1; t <= n; ++t)
        InstallPairTest(ctx, dir, t, every);
}

// BM_PunctualBesideLossy/<layout>/<kind>/<lost %>: the real program records several tests on
// several units while one unit is lossy, over TOVMAR_BENCH_SECONDS (600 s when unset). Layout 0:
// six tests on units 1-3 sampling every second, unit 3 lossy; layout 1: twelve tests on units 1-6
// sampling every 2 s, unit 6 lossy. Kind 0: the lossy unit loses that share of its answers after
// it acted; kind 1: that share of the requests to it is lost before it sees them; kind 2: unit 1
// (then the lossy unit) never answers the read of input 1's store and answers everything else.
// Each test's inputs store sample n as input * 1000 + n. Counters: over the punctual units' tests,
// their rows a minute (mean and the worst test), the worst test's rows over the samples its unit
// stored meanwhile (punctual_kept_min), and the samples still in the unit a recorded input, at
// most over the span and at its end; the lossy unit's tests' rows a minute (mean); rows of any
// test whose values that came are not of one sample (rows_out_of_step, after the program's exit)
// and the values marked no value (no_values); answers and requests lost; the machine's load.
void BM_PunctualBesideLossy(benchmark::State& state)
{
    const int layout = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    const int percent = static_cast<int>(state.range(2));
    const int tests = layout == 0 ? 6 : 12;
    const int units = tests / 2;
    const int every = layout == 0 ? 1 : 2;
    const int lossy = kind == 2 ? 1 : units;
    std::string what = std::to_string(tests) + " tests on units 1-" + std::to_string(units) + " sampling every " +
                       std::to_string(every) + " s; unit " + std::to_string(lossy);
    what += kind == 0 ? " loses " + std::to_string(percent) + " % of its answers"
            : kind == 1 ? " loses " + std::to_string(percent) + " % of the requests before it sees them"
                        : " never answers the read of input 1's store";
    state.SetLabel(what);
    const double span = std::min(SecondsFromEnv("TOVMAR_BENCH_SECONDS", 600.0), (kMaxSampleNo - 30.0) * every);
    for (auto _ : state) {
        ProgramRun run;
        UnitEmulator& emu = run.emu;
        for (int u = 1; u <= 6; ++u)
            emu.SetPresent(u, u <= units);
        const unsigned seed = static_cast<unsigned>(SecondsFromEnv("TOVMAR_BENCH_SEED", 1));
        if (kind == 0)
            emu.LoseAnswers(lossy, percent, seed);
        else if (kind == 1)
            emu.LoseRequests(lossy, percent, seed);
        else
            emu.SilentOnRead(lossy, 'X', 1);
        const std::vector<int> inputs = {1, 2, 5, 6};
        Sampler sampler(
            [&emu, units, inputs](int n) {
                for (int u = 1; u <= units; ++u)
                    for (int k : inputs)
                        emu.PushSamples(u, k, {SampleValue(k, n)});
            },
            kMaxSampleNo, every);
        // The most samples an input of a punctual unit holds now.
        auto backlog = [&emu, units, lossy, inputs] {
            size_t most = 0;
            for (int u = 1; u <= units; ++u)
                for (int k : inputs)
                    if (u != lossy)
                        most = std::max(most, emu.Stored(u, k));
            return static_cast<double>(most);
        };
        sampler.Start();
        if (!run.Start(state, [tests, every](Context& ctx, const QString& dir) { InstallTestsOnUnits(ctx, dir, tests, every); }))
            return;
        Desk& desk = run.desk;
        double backlogMax = 0, loadSum = 0, nextLook = 0;
        int looks = 0;
        while (WallSeconds() - desk.launched < span && desk.Alive()) {
            desk.wm.PingFor(std::min(0.25, std::max(0.0, span - (WallSeconds() - desk.launched))));
            const double now = WallSeconds();
            if (now < nextLook)
                continue;
            nextLook = now + 5;
            backlogMax = std::max(backlogMax, backlog());
            loadSum += LoadAverage();
            ++looks;
        }
        const double wall = WallSeconds() - desk.launched;
        sampler.Stop();
        const int taken = sampler.Taken();
        std::vector<qint64> rowsEnd(static_cast<size_t>(tests) + 1, 0);
        for (int t = 1; t <= tests; ++t)
            rowsEnd[static_cast<size_t>(t)] = RowsNow(DataFileOf(run.home.path(), t), 2);
        const double backlogEnd = backlog();
        backlogMax = std::max(backlogMax, backlogEnd);
        const bool alive = desk.Alive();
        desk.Stop();
        if (!alive) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        double punctualSum = 0, punctualMin = -1, lossySum = 0;
        int punctualTests = 0, lossyTests = 0, outOfStep = 0, noValues = 0;
        for (int t = 1; t <= tests; ++t) {
            const int unit = (t - 1) / 2 + 1;
            const int ctrl = (t - 1) % 2 + 1;
            const auto fileRows = ReadRows(DataFileOf(run.home.path(), t), 2);
            for (size_t place = 0; place < fileRows.size(); ++place) {
                if (RowSample(fileRows[place], {ctrl, ctrl + 4}, noValues) == 0) {
                    ++outOfStep;
                    TraceOutOfStep(t, place, fileRows[place]);
                }
            }
            const double perMin = static_cast<double>(rowsEnd[static_cast<size_t>(t)]) / wall * 60;
            if (unit == lossy) {
                lossySum += perMin;
                ++lossyTests;
            } else {
                punctualSum += perMin;
                ++punctualTests;
                punctualMin = punctualMin < 0 ? perMin : std::min(punctualMin, perMin);
            }
        }
        state.counters["samples_per_input"] = taken;
        state.counters["punctual_rows_per_min"] = punctualTests > 0 ? punctualSum / punctualTests : 0;
        state.counters["punctual_rows_per_min_min"] = punctualMin;
        state.counters["punctual_kept_min"] = taken > 0 ? punctualMin * wall / 60 / (taken / 1.0) : 0;
        state.counters["punctual_backlog_max_per_input"] = backlogMax;
        state.counters["punctual_backlog_end_per_input"] = backlogEnd;
        state.counters["lossy_rows_per_min"] = lossyTests > 0 ? lossySum / lossyTests : 0;
        state.counters["rows_out_of_step"] = outOfStep;
        state.counters["no_values"] = noValues;
        state.counters["lost_answers"] = static_cast<double>(emu.LostAnswers(lossy));
        state.counters["lost_requests"] = static_cast<double>(emu.LostRequests(lossy));
        state.counters["span_s"] = wall;
        state.counters["load1_mean"] = looks > 0 ? loadSum / looks : LoadAverage();
    }
}
// layout, kind, lost %
BENCHMARK(BM_PunctualBesideLossy)
    ->Args({0, 0, 10})->Args({0, 1, 10})->Args({0, 2, 0})
    ->Args({1, 0, 10})->Args({1, 0, 20})->Args({1, 0, 33})
    ->Args({1, 1, 10})->Args({1, 1, 20})->Args({1, 1, 33})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Units 1-3 on the line (4-6 absent), each storing a numbered sample a second into inputs 1, 2, 5
// and 6, for the six tests of StartSixTests.
Sampler SixTestsSampler(UnitEmulator& emu)
{
    for (int u = 1; u <= 6; ++u)
        emu.SetPresent(u, u <= 3);
    return Sampler(
        [&emu](int n) {
            for (int u = 1; u <= 3; ++u)
                for (int k : {1, 2, 5, 6})
                    emu.PushSamples(u, k, {SampleValue(k, n)});
        },
        kMaxSampleNo);
}

// The program started with six tests of two inputs on units 1-3 recording at 1 s, the units
// sampling from then on.
bool StartSixTests(benchmark::State& state, ProgramRun& run, Sampler& sampler)
{
    sampler.Start();
    return run.Start(state, [](Context& ctx, const QString& dir) { InstallTestsOnUnits(ctx, dir, 6, 1); });
}

// BM_RowsWithViewer/<lossy unit>: six tests on units 1-3 sampling every second, the lossy unit
// losing 10 % of its answers; the variables viewer of unit 1 (the unit the main window has chosen)
// is opened from the menu and left open over TOVMAR_BENCH_SECONDS from then (600 s when unset).
// Lossy unit 3: the viewer is on a punctual unit; lossy unit 1: on the lossy unit. Counters: rows
// a minute while the viewer is open, of the tests of the units that answer every request and of
// the lossy unit's (mean), the rows whose values that came are not of one sample (after the exit),
// the values marked no value, and whether the viewer stayed open.
void BM_RowsWithViewer(benchmark::State& state)
{
    const int lossy = static_cast<int>(state.range(0));
    state.SetLabel("six tests on units 1-3 at 1 s, unit " + std::to_string(lossy) + " loses 10 % of its answers, variables of unit 1 shown");
    const double span = std::min(SecondsFromEnv("TOVMAR_BENCH_SECONDS", 600.0), kMaxSampleNo - 60.0);
    constexpr int kTests = 6;
    for (auto _ : state) {
        ProgramRun run;
        UnitEmulator& emu = run.emu;
        emu.LoseAnswers(lossy, 10, static_cast<unsigned>(SecondsFromEnv("TOVMAR_BENCH_SEED", 1)));
        Sampler sampler = SixTestsSampler(emu);
        if (!StartSixTests(state, run, sampler))
            return;
        Desk& desk = run.desk;
        // Diagnostic (its first entry highlighted), then down to "Show:   Variables".
        QStringList keys{QStringLiteral("Right")};
        keys << Down(5);
        const MappedWindow* viewer = desk.Menu(run.main, keys, QStringLiteral("Tovmar-1   ("));
        if (!viewer) {
            std::string seen;
            for (const MappedWindow& w : desk.wm.Windows())
                seen += " [" + w.name.toStdString() + "]";
            state.SkipWithError(("the variables viewer of unit 1 did not open from the menu; windows:" + seen).c_str());
            return;
        }
        const xcb_window_t id = viewer->id;
        std::vector<qint64> rowsFrom(kTests + 1, 0);
        for (int t = 1; t <= kTests; ++t)
            rowsFrom[t] = RowsNow(DataFileOf(run.home.path(), t), 2);
        const double from = WallSeconds();
        desk.wm.PingFor(span);
        const double took = WallSeconds() - from;
        bool open = false;
        for (const MappedWindow& w : desk.wm.Windows())
            open = open || (w.id == id && w.goneAt == 0);
        double punctual = 0, lossyRows = 0;
        for (int t = 1; t <= kTests; ++t) {
            const double perMin = static_cast<double>(RowsNow(DataFileOf(run.home.path(), t), 2) - rowsFrom[t]) / took * 60;
            ((t - 1) / 2 + 1 == lossy ? lossyRows : punctual) += perMin;
        }
        sampler.Stop();
        const bool alive = desk.Alive();
        desk.Stop();
        if (!alive) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        int outOfStep = 0, noValues = 0;
        for (int t = 1; t <= kTests; ++t) {
            const int ctrl = (t - 1) % 2 + 1;
            const auto fileRows = ReadRows(DataFileOf(run.home.path(), t), 2);
            for (size_t place = 0; place < fileRows.size(); ++place) {
                if (RowSample(fileRows[place], {ctrl, ctrl + 4}, noValues) == 0) {
                    ++outOfStep;
                    TraceOutOfStep(t, place, fileRows[place]);
                }
            }
        }
        state.counters["punctual_rows_per_min"] = punctual / 4;
        state.counters["lossy_rows_per_min"] = lossyRows / 2;
        state.counters["rows_out_of_step"] = outOfStep;
        state.counters["no_values"] = noValues;
        state.counters["viewer_open"] = open ? 1 : 0;
        state.counters["span_s"] = took;
        state.counters["load1"] = LoadAverage();
    }
}
BENCHMARK(BM_RowsWithViewer)->Arg(3)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The file the load writes into the unit: values of their own, none a command of G0 or a value
// the unit holds before.
int16_t LoadValue(size_t g, int i) { return static_cast<int16_t>(5000 + 100 * static_cast<int>(g) + i); }

QByteArray LoadFile()
{
    QByteArray out;
    for (size_t g = 0; g < kVarLetters.size(); ++g) {
        out += QByteArray(1, kVarLetters[g]) + "\r\n";
        for (int i = 0; i < 16; ++i)
            out += QByteArray::number(LoadValue(g, i)) + (i < 15 ? "," : "\r\n");
    }
    return out;
}

// The values the load writes that the unit does not hold (the samples stored R, the sampling
// intervals S and I0 are never written).
int NotLoaded(const UnitEmulator& emu, int unit)
{
    int wrong = 0;
    for (size_t g = 0; g < kVarLetters.size(); ++g) {
        const char letter = kVarLetters[g];
        for (int i = 0; i < 16; ++i) {
            if (letter == 'R' || letter == 'S' || (letter == 'I' && i == 0))
                continue;
            wrong += emu.Var(unit, letter, i) == LoadValue(g, i) ? 0 : 1;
        }
    }
    return wrong;
}

void BM_LossyVarFile(benchmark::State& state)
{
    const int loss = static_cast<int>(state.range(0));
    state.SetLabel(LossText(loss));
    for (auto _ : state) {
        ProgramRun run;
        if (!run.Start(state))
            return;
        const MappedWindow* chann = OpenChannels(run);
        if (!chann) {
            state.SkipWithError("the channel window of unit 1 did not open from the menu");
            return;
        }
        const MappedWindow channWindow = *chann;
        UnitEmulator& emu = run.emu;
        SetOwnValues(emu, kUnit);
        const QString target = run.home.filePath(QStringLiteral("unit1.var"));
        const QString source = run.home.filePath(QStringLiteral("load.var"));
        const QByteArray old = VarFileOf(7);
        WriteBytes(target, old);
        WriteBytes(source, LoadFile());
        Lose(emu, kUnit, loss);
        Transfer save, load;
        if (!RunTransfer(run.desk, channWindow, 1, target, save)) {
            state.SkipWithError("the save did not go through its windows");
            return;
        }
        const size_t lostInSave = emu.LostAnswers(kUnit);
        const QByteArray left = FileBytes(target);
        const bool replaced = QFileInfo::exists(target) && left != old;
        const int saveWrong = replaced ? WrongValues(target) : 0;
        run.desk.wm.PingFor(2);
        if (!RunTransfer(run.desk, channWindow, 2, source, load)) {
            state.SkipWithError("the load did not go through its windows");
            return;
        }
        if (!run.desk.Alive()) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        const QString shot = QStringLiteral("LossyVarFile_%1").arg(loss < 0 ? QStringLiteral("every%1").arg(-loss) : QString::number(loss));
        KeepShot(save.box, shot + QStringLiteral("_save"));
        KeepShot(load.box, shot + QStringLiteral("_load"));
        state.counters["save_s"] = save.took;
        state.counters["save_standstill_s"] = save.still;
        state.counters["save_file_replaced"] = replaced ? 1 : 0;
        state.counters["save_values_wrong"] = saveWrong;
        state.counters["load_s"] = load.took;
        state.counters["load_standstill_s"] = load.still;
        state.counters["load_values_wrong"] = NotLoaded(emu, kUnit);
        state.counters["lost_in_save"] = static_cast<double>(lostInSave);
        state.counters["lost_answers"] = static_cast<double>(emu.LostAnswers(kUnit));
        state.counters["load1"] = LoadAverage();
        const QString file = !QFileInfo::exists(target) ? QStringLiteral("no file")
                             : !replaced                ? QStringLiteral("old file kept")
                                                        : QStringLiteral("file written, %1 lines").arg(left.count('\n'));
        state.SetLabel(LossText(loss) + "; save: " + save.message.toStdString() + " (" + file.toStdString() +
                       "); load: " + load.message.toStdString());
    }
}
BENCHMARK(BM_LossyVarFile)->Arg(10)->Arg(-2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_UnitNumberWatch(benchmark::State& state)
{
    const int loss = static_cast<int>(state.range(0));
    state.SetLabel("units 2-6 absent, " + LossText(loss) + " of unit 1");
    const double watch = SecondsFromEnv("TOVMAR_BENCH_WATCH_SECONDS", 20);
    for (auto _ : state) {
        ProgramRun run;
        UnitEmulator& emu = run.emu;
        for (int u = 2; u <= 6; ++u)
            emu.SetPresent(u, false);
        if (!run.Start(state))
            return;
        Desk& desk = run.desk;
        RequestClock clock(emu);
        clock.Start();
        Lose(emu, kUnit, loss);
        const size_t r0 = emu.RequestCount();
        // Tools: Settings, Installation, adjust channels, assign numbers.
        const MappedWindow* numbers = desk.Menu(run.main, Down(4), QStringLiteral("assign Tovmar-number"));
        if (!numbers) {
            state.SkipWithError("the unit-number window did not open from the menu");
            return;
        }
        const xcb_window_t id = numbers->id;
        // The scan reads the number cell of units 1..6; the watch reads unit 1's after it.
        size_t scanFirst = 0, firstWatch = 0, seen = r0;
        bool scanned = false;
        std::vector<std::string> requests;
        auto findWatch = [&] {
            if (emu.RequestCount() == seen)
                return false;
            requests = emu.Requests();
            for (; seen < requests.size(); ++seen) {
                const Read q = ReadOf(requests[seen]);
                if (q.mem != 0x8000)
                    continue;
                if (scanFirst == 0)
                    scanFirst = seen;
                if (q.unit == 6)
                    scanned = true;
                else if (scanned && q.unit == kUnit) {
                    firstWatch = seen;
                    return true;
                }
            }
            return false;
        };
        desk.wm.PingFor(kPatience, findWatch, 0.01);
        if (firstWatch == 0) {
            state.SkipWithError("the unit-number window did not watch unit 1 after its scan");
            return;
        }
        const double from = clock.At(firstWatch);
        desk.wm.PingFor(std::max(0.0, from + watch - WallSeconds()), {}, 0.01);
        const double to = WallSeconds();
        requests = emu.Requests();
        int steps = 0, absent = 0;
        double last = from;
        for (size_t i = firstWatch; i < requests.size(); ++i) {
            const double at = clock.At(i);
            if (at < 0 || at > to)
                break;
            const Read q = ReadOf(requests[i]);
            if (q.mem == 0x8000 && q.unit == kUnit) {
                ++steps;
                last = at;
            } else if (q.unit >= 2) {
                ++absent;
            }
        }
        const double busy = desk.wm.StandStillTotal(from, to, 0.015);
        const double longest = desk.wm.LongestStandStill(from, to);
        desk.wm.Keys({QStringLiteral("Escape")});
        if (desk.wm.WaitUntilGone(id, kPatience) == 0) {
            state.SkipWithError("the unit-number window did not close on Esc");
            return;
        }
        if (!desk.Alive()) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        state.counters["scan_to_watch_s"] = from - clock.At(scanFirst);
        state.counters["watch_steps_per_s"] = steps / (to - from);
        state.counters["watch_period_s"] = steps > 1 ? (last - from) / (steps - 1) : -1;
        state.counters["watch_busy_share"] = busy / (to - from);
        state.counters["watch_step_s"] = steps > 0 ? busy / steps : -1;
        state.counters["watch_longest_standstill_s"] = longest;
        state.counters["watch_requests_to_absent"] = absent;
        state.counters["lost_answers"] = static_cast<double>(emu.LostAnswers(kUnit));
        state.counters["load1"] = LoadAverage();
    }
}
BENCHMARK(BM_UnitNumberWatch)->Arg(0)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ReadsAfterLostAnswer(benchmark::State& state)
{
    const bool lostJ0 = state.range(0) == 1;
    state.SetLabel(lostJ0 ? "channel window's divisors, J0 unanswered" : "channel window's divisors, all answered");
    for (auto _ : state) {
        ProgramRun run;
        if (!run.Start(state))
            return;
        Desk& desk = run.desk;
        UnitEmulator& emu = run.emu;
        RequestClock clock(emu);
        clock.Start();
        if (lostJ0)
            emu.SilentOnRead(kUnit, 'J', 0);
        const size_t r0 = emu.RequestCount();
        const MappedWindow* chann = desk.Menu(run.main, Down(3), QStringLiteral("Tovmar-1:   Channels"));
        if (!chann) {
            state.SkipWithError("the channel window of unit 1 did not open from the menu");
            return;
        }
        // Until the step after the divisors: the first request after J0 that is not a read of J or K.
        size_t j0 = 0, next = 0, seen = r0;
        std::vector<std::string> requests;
        auto stepDone = [&] {
            if (emu.RequestCount() == seen)
                return false;
            requests = emu.Requests();
            for (; seen < requests.size(); ++seen) {
                if (requests[seen] == "\x1b")
                    continue; // an ESC that clears the line is no step
                const Read q = ReadOf(requests[seen]);
                const bool divisor = q.unit == kUnit && (q.letter == 'J' || q.letter == 'K');
                if (j0 == 0 && divisor && q.letter == 'J' && q.index == 0)
                    j0 = seen;
                else if (j0 != 0 && !divisor) {
                    next = seen;
                    return true;
                }
            }
            return false;
        };
        desk.wm.PingFor(kPatience, stepDone, 0.01);
        if (j0 == 0 || next == 0) {
            state.SkipWithError("the channel window did not read the divisors and go on");
            return;
        }
        desk.wm.PingFor(0.5, {}, 0.01);
        int sent = 0;
        size_t j1 = 0, k15 = 0;
        for (size_t i = j0 + 1; i < next; ++i) {
            const Read q = ReadOf(requests[i]);
            if (q.index < 1)
                continue;
            ++sent;
            if (q.letter == 'J' && q.index == 1)
                j1 = i;
            if (q.letter == 'K' && q.index == 15)
                k15 = i;
        }
        const double j0At = clock.At(j0);
        state.counters["reads_sent"] = sent;
        state.counters["after_lost_s"] = j1 > 0 ? clock.At(j1) - j0At : -1;
        state.counters["thirty_reads_s"] = j1 > 0 && k15 > 0 && sent == 30 ? clock.At(k15) - clock.At(j1) : -1;
        state.counters["next_step_s"] = clock.At(next) - j0At;
        state.counters["step_standstill_s"] = desk.wm.LongestStandStill(j0At, clock.At(next));
        state.counters["load1"] = LoadAverage();
        if (!desk.Alive()) {
            state.SkipWithError("the program ended while measured");
            return;
        }
    }
}
BENCHMARK(BM_ReadsAfterLostAnswer)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();


// Clicks the window `w` at `x` across and `up` pixels above its lower edge, then serves until a
// window of the program other than those in `known` is mapped; nullptr after `seconds`.
const MappedWindow* ClickForWindow(Desk& desk, const MappedWindow& w, int x, int up, double seconds = kPatience)
{
    const double from = WallSeconds();
    desk.wm.Click(w.id, x, desk.wm.Geometry(w.id).height() - up);
    const MappedWindow* found = nullptr;
    desk.wm.PingFor(seconds, [&] {
        for (const MappedWindow& m : desk.wm.Windows())
            if (m.mappedAt >= from && m.goneAt == 0 && m.id != w.id)
                return (found = &m) != nullptr;
        return false;
    });
    return found;
}

// Answers a box with Enter and waits until it is gone; TOVMAR_BENCH_SHOTS=<folder> keeps a picture
// of the first box of each title there, and of every box given a `shot` name.
void AnswerBox(Desk& desk, const MappedWindow& box, const QString& shot = {})
{
    static std::set<QString> kept;
    desk.wm.PingFor(0.3);
    if (!shot.isEmpty())
        KeepShot(desk.wm.Grab(box.id), shot);
    else if (kept.insert(box.name).second)
        KeepShot(desk.wm.Grab(box.id), QStringLiteral("LossyCommands_box%1").arg(kept.size()));
    const xcb_window_t id = box.id;
    desk.wm.Keys({QStringLiteral("Return")});
    desk.wm.WaitUntilGone(id, kPatience);
}

// One start of the worksheet's recording (the wait window let run out) and its stop (the question
// answered with Enter); a box that comes instead is answered and counted by its title.
void StartAndStop(Desk& desk, const MappedWindow& work, std::map<std::string, int>& boxes, int& startOk, int& stopOk)
{
    // Start: the wait window comes (no title), or a box.
    if (const MappedWindow* m = ClickForWindow(desk, work, 481, 323)) {
        const MappedWindow came = *m;
        const std::string name = came.name.toStdString();
        if (name == "start recording" || name == "check") {
            ++boxes[name];
            AnswerBox(desk, came);
        } else {
            desk.wm.WaitUntilGone(came.id, kPatience);
            ++startOk;
        }
    }
    desk.wm.PingFor(0.5);
    // Stop: its question (titled with one blank), or a refusal.
    if (const MappedWindow* m = ClickForWindow(desk, work, 523, 323)) {
        const MappedWindow came = *m;
        const std::string name = came.name.toStdString();
        AnswerBox(desk, came);
        if (name == " ")
            ++stopOk;
        else
            ++boxes[name];
    }
    desk.wm.PingFor(0.5);
}

// The arguments of BM_LossyCommands and BM_LossyStartStop (<lost %>/<others>): the share of answers
// lost, whether tests 3-6 record beside it, how many tries, and the words for the label.
struct LossyTries {
    int loss;
    bool others;
    int tries;
    std::string what;
};

LossyTries LossyTriesOf(const benchmark::State& state)
{
    const int loss = static_cast<int>(state.range(0));
    const bool others = state.range(1) != 0;
    return {loss, others, static_cast<int>(SecondsFromEnv("TOVMAR_BENCH_TRIES", 50)),
            LossText(loss) + (others ? ", tests 3-6 recording on units 2-3" : "")};
}

// The program of BM_LossyCommands and BM_LossyStartStop: one test on unit 1 with a working
// controller and, with `others`, tests 3-6 recording on units 2 and 3; the worksheet of test 1
// opened. The sampler of the other units, when there are, is `sampler`.
const MappedWindow* LossyWorksheet(benchmark::State& state, ProgramRun& run, bool others, std::unique_ptr<Sampler>& sampler)
{
    if (others) {
        run.emu.SetPresent(2);
        run.emu.SetPresent(3);
        UnitEmulator* emu = &run.emu;
        sampler = std::make_unique<Sampler>(
            [emu](int n) {
                for (int u = 2; u <= 3; ++u)
                    for (int k : {1, 2, 5, 6})
                        emu->PushSamples(u, k, {SampleValue(k, n)});
            },
            kMaxSampleNo, 1);
        sampler->Start();
    }
    const auto install = [others](Context& ctx, const QString& dir) {
        InstallOneTest(ctx, dir, 2, false);
        for (int t = 3; others && t <= 6; ++t)
            InstallPairTest(ctx, dir, t, 1);
    };
    if (!run.Start(state, install))
        return nullptr;
    UnitEmulator& emu = run.emu;
    // A working controller: 100 degC, limits 20 and 1100 degC.
    emu.SetVar(kUnit, 'W', 1, 2000);
    emu.SetVar(kUnit, 'H', 1, 22000);
    emu.SetVar(kUnit, 'M', 1, 10000);
    emu.SetVar(kUnit, 'I', 1, 50);
    emu.SetVar(kUnit, 'G', 1, 400);
    // The worksheet of test 1 from its button in the main window's command strip.
    const MappedWindow* w = run.desk.Press(run.main, 608, 432, QStringLiteral("bench"));
    if (!w)
        state.SkipWithError("the worksheet of test 1 did not open");
    return w;
}

void BM_LossyStartStop(benchmark::State& state)
{
    const auto [loss, others, tries, what] = LossyTriesOf(state);
    state.SetLabel(what + ", " + std::to_string(tries) + " starts and stops");
    for (auto _ : state) {
        ProgramRun run;
        std::unique_ptr<Sampler> sampler;
        const MappedWindow* w = LossyWorksheet(state, run, others, sampler);
        if (!w)
            return;
        const MappedWindow work = *w;
        Desk& desk = run.desk;
        desk.wm.PingFor(2);
        Lose(run.emu, kUnit, loss);
        std::map<std::string, int> boxes;
        int startOk = 0, stopOk = 0;
        for (int t = 0; t < tries && desk.Alive(); ++t)
            StartAndStop(desk, work, boxes, startOk, stopOk);
        if (!desk.Alive()) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        state.counters["start_ok"] = static_cast<double>(startOk) / tries;
        state.counters["stop_ok"] = static_cast<double>(stopOk) / tries;
        state.counters["refused"] = boxes.count("check") ? boxes["check"] : 0;
        state.counters["lost_answers"] = static_cast<double>(run.emu.LostAnswers(kUnit));
        state.counters["load1"] = LoadAverage();
        std::string label = what + ", " + std::to_string(tries) + " tries";
        for (const auto& [name, n] : boxes)
            label += "; \"" + name + "\" x" + std::to_string(n);
        state.SetLabel(label);
        if (sampler)
            sampler->Stop();
    }
}
// lost %, other tests recording (1) or not
BENCHMARK(BM_LossyStartStop)->Args({10, 1})->Args({30, 1})->Args({10, 0})->Args({30, 0})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_WindowOnValueNeverAnswered(benchmark::State& state)
{
    const bool viewer = state.range(0) != 0;
    state.SetLabel(std::string("six tests on units 1-3 at 1 s, unit 1 never answers K03; ") +
                   (viewer ? "variables of unit 1 shown" : "channel window of unit 1 open"));
    const double span = std::min(SecondsFromEnv("TOVMAR_BENCH_SECONDS", 120.0), kMaxSampleNo - 60.0);
    constexpr int kTests = 6;
    for (auto _ : state) {
        ProgramRun run;
        UnitEmulator& emu = run.emu;
        emu.SilentOnRead(kUnit, 'K', 3);
        Sampler sampler = SixTestsSampler(emu);
        if (!StartSixTests(state, run, sampler))
            return;
        Desk& desk = run.desk;
        // Let the recording settle first.
        desk.wm.PingFor(10);
        const MappedWindow* w = nullptr;
        if (viewer) {
            // Diagnostic (its first entry highlighted), then down to "Show:   Variables".
            QStringList keys{QStringLiteral("Right")};
            keys << Down(5);
            w = desk.Menu(run.main, keys, QStringLiteral("Tovmar-1   ("));
        } else {
            w = desk.Menu(run.main, Down(3), QStringLiteral("Tovmar-1:   Channels"));
        }
        if (!w) {
            state.SkipWithError("the window of unit 1 did not open from the menu");
            return;
        }
        const xcb_window_t id = w->id;
        std::vector<qint64> rowsFrom(kTests + 1, 0);
        for (int t = 1; t <= kTests; ++t)
            rowsFrom[t] = RowsNow(DataFileOf(run.home.path(), t), 2);
        const size_t requestsFrom = emu.RequestCount();
        const int takenFrom = sampler.Taken();
        const double from = WallSeconds();
        desk.wm.PingFor(span);
        const double took = WallSeconds() - from;
        const int stored = sampler.Taken() - takenFrom;
        const std::vector<std::string> requests = emu.Requests();
        const size_t requestsTo = emu.RequestCount();
        int never = 0;
        for (size_t i = requestsFrom; i < requests.size() && i < requestsTo; ++i) {
            const Read q = ReadOf(requests[i]);
            never += q.unit == kUnit && q.letter == 'K' && q.index == 3 ? 1 : 0;
        }
        bool open = false;
        for (const MappedWindow& m : desk.wm.Windows())
            open = open || (m.id == id && m.goneAt == 0);
        double shareSum = 0, shareMin = 1e9;
        for (int t = 1; t <= kTests; ++t) {
            const double share = static_cast<double>(RowsNow(DataFileOf(run.home.path(), t), 2) - rowsFrom[t]) / std::max(1, stored);
            shareSum += share;
            shareMin = std::min(shareMin, share);
        }
        size_t backlog = 0;
        for (int u = 1; u <= 3; ++u)
            for (int k : {1, 2, 5, 6})
                backlog = std::max(backlog, emu.Stored(u, k));
        sampler.Stop();
        const bool alive = desk.Alive();
        desk.Stop();
        if (!alive) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        state.counters["kept_share_mean"] = shareSum / kTests;
        state.counters["kept_share_min"] = shareMin;
        state.counters["backlog_end_per_input"] = static_cast<double>(backlog);
        state.counters["never_answered_reads"] = never;
        state.counters["requests_per_s"] = static_cast<double>(requestsTo - requestsFrom) / took;
        state.counters["window_open"] = open ? 1 : 0;
        state.counters["span_s"] = took;
        state.counters["load1"] = LoadAverage();
    }
}
BENCHMARK(BM_WindowOnValueNeverAnswered)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_LossyCommands(benchmark::State& state)
{
    const auto [loss, others, tries, what] = LossyTriesOf(state);
    state.SetLabel(what + ", " + std::to_string(tries) + " tries of each command");
    for (auto _ : state) {
        ProgramRun run;
        // Beside it, tests 3-6 record on two punctual units, each sampling every second.
        std::unique_ptr<Sampler> sampler;
        const MappedWindow* w = LossyWorksheet(state, run, others, sampler);
        if (!w)
            return;
        Desk& desk = run.desk;
        UnitEmulator& emu = run.emu;
        const MappedWindow work = *w;
        desk.wm.PingFor(2);
        Lose(emu, kUnit, loss);
        std::map<std::string, int> boxes;
        int startOk = 0, stopOk = 0, ctrlOk = 0, pidOk = 0;
        for (int t = 0; t < tries && desk.Alive(); ++t) {
            StartAndStop(desk, work, boxes, startOk, stopOk);
            // The controller dialog: a new setpoint typed over the one read (the box has the focus
            // with its text selected) and taken with Enter.
            if (const MappedWindow* m = ClickForWindow(desk, work, 609, 255)) {
                const MappedWindow dialog = *m;
                if (dialog.name.trimmed() != QStringLiteral("Controller")) {
                    ++boxes[dialog.name.toStdString()];
                    AnswerBox(desk, dialog);
                    continue;
                }
                desk.wm.PingFor(0.3);
                const int setpoint = 150 + t;
                desk.wm.Type(QString::number(setpoint));
                const double entered = WallSeconds();
                desk.wm.Keys({QStringLiteral("Return")});
                const MappedWindow* box = nullptr;
                desk.wm.PingFor(kPatience, [&] {
                    for (const MappedWindow& x : desk.wm.Windows()) {
                        if (x.id == dialog.id && x.goneAt > 0)
                            return true;
                        if (x.mappedAt >= entered && x.goneAt == 0 && x.id != dialog.id)
                            return (box = &x) != nullptr;
                    }
                    return false;
                });
                if (box) {
                    ++boxes[box->name.toStdString()];
                    AnswerBox(desk, *box);
                    desk.wm.Keys({QStringLiteral("Escape")});
                    desk.wm.WaitUntilGone(dialog.id, kPatience);
                } else if (emu.Var(kUnit, 'W', 1) == setpoint * 20) {
                    ++ctrlOk;
                } else {
                    ++boxes["(setpoint not in the unit)"];
                }
            }
            desk.wm.PingFor(0.5);
            // The PID dialog from the controller dialog: a new proportional band typed over the one
            // read, taken with Enter, its question ("new parameters") answered with Enter; the
            // wait window runs out and the dialog closes, or a box says it failed.
            if (const MappedWindow* m = ClickForWindow(desk, work, 609, 255)) {
                const MappedWindow ctrl = *m;
                if (ctrl.name.trimmed() != QStringLiteral("Controller")) {
                    ++boxes[ctrl.name.toStdString()];
                    AnswerBox(desk, ctrl);
                    continue;
                }
                desk.wm.PingFor(0.3);
                const MappedWindow* p = ClickForWindow(desk, ctrl, 244, 24);
                if (p && p->name.trimmed().startsWith(QStringLiteral("PID"))) {
                    const MappedWindow pid = *p;
                    desk.wm.PingFor(0.3);
                    desk.wm.Click(pid.id, 246, desk.wm.Geometry(pid.id).height() - 156);
                    desk.wm.Keys({QStringLiteral("End"), QStringLiteral("BackSpace"), QStringLiteral("BackSpace"),
                                  QStringLiteral("BackSpace"), QStringLiteral("BackSpace"), QStringLiteral("BackSpace"),
                                  QStringLiteral("BackSpace"), QStringLiteral("BackSpace"), QStringLiteral("BackSpace")});
                    const int band = 5 + t % 20;
                    desk.wm.Type(QString::number(band));
                    double from = WallSeconds();
                    desk.wm.Keys({QStringLiteral("Return")});
                    bool asked = false, failed = false;
                    // Until the dialog is gone, or stays without anything new for a while.
                    desk.wm.PingFor(kPatience, [&] {
                        for (const MappedWindow& x : desk.wm.Windows()) {
                            if (x.id == pid.id && x.goneAt > 0)
                                return true;
                            if (x.mappedAt < from || x.goneAt != 0 || x.id == pid.id || x.id == ctrl.id)
                                continue;
                            if (x.name.trimmed() != QStringLiteral("controller"))
                                continue; // the wait window runs out by itself
                            const MappedWindow box = x;
                            if (!asked && box.name.trimmed() == QStringLiteral("controller")) {
                                asked = true;
                            } else {
                                failed = true;
                                ++boxes["PID: " + box.name.toStdString()];
                            }
                            AnswerBox(desk, box, failed ? QStringLiteral("LossyCommands_pid_failed%1").arg(t) : QString());
                            from = WallSeconds();
                            return false;
                        }
                        return false;
                    });
                    if (!failed && asked && emu.Var(kUnit, 'P', 1) == band * 20)
                        ++pidOk;
                    else if (!failed)
                        ++boxes["(PID: band not in the unit)"];
                    if (desk.wm.WaitUntilGone(pid.id, 0.5) <= 0) {
                        desk.wm.Keys({QStringLiteral("Escape")});
                        desk.wm.WaitUntilGone(pid.id, 2);
                    }
                } else if (p) {
                    ++boxes["PID: " + p->name.toStdString()];
                    AnswerBox(desk, *p);
                }
                desk.wm.PingFor(0.3);
                desk.wm.Keys({QStringLiteral("Escape")});
                desk.wm.WaitUntilGone(ctrl.id, kPatience);
            }
            desk.wm.PingFor(0.5);
        }
        if (!desk.Alive()) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        // What a lost answer costs the window: the request's own wait and the quiet before it is
        // asked again (the wait window's own ten seconds are no stand-still).
        state.counters["longest_standstill_s"] = desk.wm.LongestStandStill(work.mappedAt, WallSeconds());
        state.counters["start_ok"] = static_cast<double>(startOk) / tries;
        state.counters["stop_ok"] = static_cast<double>(stopOk) / tries;
        state.counters["ctrl_ok"] = static_cast<double>(ctrlOk) / tries;
        state.counters["pid_ok"] = static_cast<double>(pidOk) / tries;
        state.counters["lost_answers"] = static_cast<double>(emu.LostAnswers(kUnit));
        state.counters["load1"] = LoadAverage();
        std::string label = what + ", " + std::to_string(tries) + " tries";
        for (const auto& [name, n] : boxes)
            label += "; \"" + name + "\" x" + std::to_string(n);
        state.SetLabel(label);
        if (sampler)
            sampler->Stop();
    }
}
// lost %, other tests recording (1) or not
BENCHMARK(BM_LossyCommands)->Args({10, 0})->Args({10, 1})->Args({60, 0})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_LossyOutputClose(benchmark::State& state)
{
    const int loss = static_cast<int>(state.range(0));
    const int tries = static_cast<int>(SecondsFromEnv("TOVMAR_BENCH_TRIES", 10));
    state.SetLabel(LossText(loss) + ", " + std::to_string(tries) + " closings");
    for (auto _ : state) {
        ProgramRun run;
        if (!run.Start(state))
            return;
        Desk& desk = run.desk;
        UnitEmulator& emu = run.emu;
        std::vector<double> took;
        int incomplete = 0;
        int told = 0;
        int unsaid = 0;
        for (int t = 0; t < tries && desk.Alive(); ++t) {
            // Statuses of the controllers the closing is to put back.
            for (int c = 1; c <= 4; ++c) {
                emu.SetVar(kUnit, 'Z', c, static_cast<int16_t>(c == 1 ? 2 : 0));
                emu.SetVar(kUnit, 'Q', c, 7);
                emu.SetVar(kUnit, 'U', c, 7);
            }
            emu.LoseAnswers(kUnit, 0);
            // Diagnostic: Quality System, Com - Port, Memory, Outputs.
            const MappedWindow* w = desk.Menu(run.main, QStringList{QStringLiteral("Right")} + Down(3), QStringLiteral("Test of Outputs"));
            if (!w) {
                state.SkipWithError("the output test did not open from the menu");
                return;
            }
            const xcb_window_t id = w->id;
            // Its start: every status read and every output in its test state.
            desk.wm.PingFor(kPatience, [&] { return emu.Var(kUnit, 'Z', 4) == 1; });
            desk.wm.PingFor(0.5);
            // A draw of its own for each closing.
            if (loss > 0)
                emu.LoseAnswers(kUnit, loss, static_cast<unsigned>(SecondsFromEnv("TOVMAR_BENCH_SEED", 1)) + static_cast<unsigned>(t));
            const double esc = WallSeconds();
            desk.wm.Keys({QStringLiteral("Escape")});
            const double gone = desk.wm.WaitUntilGone(id, kPatience);
            if (gone == 0) {
                state.SkipWithError("the output test did not close on Esc");
                return;
            }
            took.push_back(gone - esc);
            bool back = true;
            for (int c = 1; c <= 4; ++c)
                back = back && emu.Var(kUnit, 'Z', c) == (c == 1 ? 2 : 0) && emu.Var(kUnit, 'Q', c) == 0 && emu.Var(kUnit, 'U', c) == 0;
            incomplete += back ? 0 : 1;
            // A box that tells what the closing left as it was (titled as the window).
            MappedWindow said;
            desk.wm.PingFor(1, [&] {
                for (const MappedWindow& x : desk.wm.Windows()) {
                    if (x.id != id && x.mappedAt >= esc && x.goneAt == 0 && x.name.trimmed() == QStringLiteral("Test of Outputs")) {
                        said = x;
                        return true;
                    }
                }
                return false;
            });
            if (said.id != 0) {
                ++told;
                AnswerBox(desk, said);
            } else if (!back) {
                ++unsaid;
            }
            if (!back && std::getenv("TOVMAR_BENCH_TRACE")) {
                for (int c = 1; c <= 4; ++c)
                    std::fprintf(stderr, "close %d: Z%d=%d Q%d=%d U%d=%d\n", t, c, emu.Var(kUnit, 'Z', c), c, emu.Var(kUnit, 'Q', c), c,
                                 emu.Var(kUnit, 'U', c));
                for (const auto& [req, ans] : emu.LostAnswerLog(kUnit))
                    std::fprintf(stderr, "lost %s\n", req.c_str());
            }
            desk.wm.PingFor(1);
        }
        if (took.empty()) {
            state.SkipWithError("no closing measured");
            return;
        }
        double sum = 0;
        for (double d : took)
            sum += d;
        state.counters["close_s_mean"] = sum / static_cast<double>(took.size());
        state.counters["close_s_max"] = *std::max_element(took.begin(), took.end());
        state.counters["closes_incomplete"] = incomplete;
        state.counters["closes_told"] = told;
        state.counters["closes_incomplete_unsaid"] = unsaid;
        state.counters["lost_answers"] = static_cast<double>(emu.LostAnswers(kUnit));
        state.counters["load1"] = LoadAverage();
    }
}
BENCHMARK(BM_LossyOutputClose)->Arg(0)->Arg(10)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

#else

namespace {

void BM_WithoutXcb(benchmark::State& state)
{
    state.SkipWithError("built without libxcb: the window manager's role cannot be taken");
}
BENCHMARK(BM_WithoutXcb)->Iterations(1);

} // namespace

#endif
