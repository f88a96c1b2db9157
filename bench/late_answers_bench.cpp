// Answers taken for other requests' and what one lost answer costs, on the real program: it runs
// on a private Xvfb display with the benchmark as its window manager (BenchDesk.h), against
// emulated units on a pseudo-terminal, and is driven as a person would. What the program showed is
// read through the clipboard (a field copied with Ctrl+C; a message box copies its text so on
// Windows only, elsewhere its title stands for it), what it stored from its files. The figures are counts, measured, not asserted. TOVMAR_BENCH_PROGRAM names the program
// binary to measure, so that two builds compare on one machine.
//
// BM_ValuesUnderAnotherUnit: six recording tests, two on each of units 1-3; unit 1 answers every
// request 0.4 s late, unit 2 0.9 s late, unit 3 in time (50 ms), and every input of every unit
// stores a numbered sample a second whose value tells its unit, input and number. Over
// TOVMAR_BENCH_SECONDS (120 s when unset) the controller dialog of a test on unit 2 is opened from
// its worksheet, each time right after the main timer sent a request to unit 1, and closed again:
// a window's reads of unit 2 while the main timer waits out unit 1 (the main timer asks a unit that
// did not answer only now and then: about one opening in 10 s). Counters: the values in the data
// files that are not a sample of their test's unit (values_of_another_unit, answers to other
// requests included) or are one of its other input (values_of_another_input), rows whose two
// values are of two samples (rows_out_of_step), unit 3's samples handed out that are in no file
// (values_missing), its rows, and the openings made.
//
// BM_LateAfterShortQuiet: three recording tests, one on each of units 1-3 (inputs 1 and 5, a
// numbered sample every 2 s on units 1 and 2, every second on unit 3), every unit answering in
// 80 ms. Unit 3 loses 40 % of its answers at random (TOVMAR_BENCH_SEED, 1 when unset), so the
// program comes to keep the line quiet only briefly after each; but every 14th answer it loses
// comes after all, late: 0.30, 0.35, ... 1.10 s after its request, in turn. Over
// TOVMAR_BENCH_SECONDS (300 s when unset). Counters: the
// values in the files that are not a sample of their test's unit (values_of_another_unit) or are
// one of its other input (values_of_another_input), the values that are a late answer, which
// another read took wherever they stand (late_answers_taken; the label names their moments), rows
// whose two values are of two samples
// (rows_out_of_step); the late answers sent and the moments they covered; each unit's rows a
// minute (unit1_rows_per_min .. unit3_rows_per_min).
//
// BM_FieldsUnderAnotherName: a test on unit 1 (answering in 20 ms) with its worksheet open, a
// recording test on unit 3, which the main timer reads and which answers 0.2-0.3 s late (another
// delay at each opening). The controller dialog of the test on unit 1 is opened
// TOVMAR_BENCH_OPENINGS times (10 when unset), each right after a request to unit 3 went out; each time its six
// fields are copied, then its OK pressed without a field touched. Unit 1's controller holds a
// distinct value in each variable. Counters: fields that show another value than their own
// (fields_of_another_name) and the openings with one (openings_wrong), fields that show "?"
// (fields_unread), openings whose OK was refused with a range box while every field showed a
// number (openings_refused), and the unit's controller values changed by those OKs.
//
// BM_VarFileOneLostRead: the channel window of unit 1 saves the unit's variables ("Save  as ...")
// while the unit does not answer one read (K05) and answers every other. Every variable holds a
// value of its own. Counters: the values of the saved file that are not the unit's
// (save_values_wrong; the unanswered one may be), the time from the file dialog gone to the closing
// message (save_s) and the longest stand-still in it. The label holds the message.
//
// BM_VarFileLineGone: the channel window of unit 1 open, then the units end and the port hangs up;
// a save under the name of an existing file (its replacement confirmed), then a load of a file.
// The port hangs up 3 s before the save's menu (range 0) or while its file dialog is up (range 1).
// Counters: each one's time from its last dialog gone to its closing message and the longest
// stand-still in it (save_gone_s, save_gone_standstill_s, load_gone_s, load_gone_standstill_s),
// and what the save left under the name (save_gone_file: 0 no file or the old file untouched, 1 a
// file of values that were never read). The label holds both messages.
#include "BenchClock.h"
#include "BenchProgram.h"
#include "BenchRecording.h"
#include "BenchTests.h"
#include "UnitEmulator.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifdef TOVMAR_BENCH_XCB
#include "BenchDesk.h"
#include "BenchVarFile.h"

namespace {

constexpr int kMaxSampleNo = 999;
// The recorded inputs of a test (controller 1 or 2, reference 5 or 6).
constexpr std::array<int, 4> kChannels{1, 2, 5, 6};

int UnitOf(int t) { return (t - 1) / 2 + 1; }
int CtrlOf(int t) { return (t - 1) % 2 + 1; }
int KeyOf(int channel) { return channel <= 2 ? channel - 1 : channel - 3; }

// Sample n (1..999) of a unit's input: the unit, the input and the number are all in the value.
int16_t SampleValue(int unit, int channel, int n)
{
    return static_cast<int16_t>(unit * 4000 + KeyOf(channel) * 1000 + n);
}

// The worksheet button of test t in the main window's command strip: pixels above the window's
// lower edge (the rows are 30 pixels apart).
int WorkButtonUp(int t) { return 432 - 30 * (t - 1); }

// Serves and pings until the program sends a request to `unit` (up to `seconds`): a click made then
// waits in the program's queue until that request has had its time.
bool WaitForRequestTo(Desk& desk, UnitEmulator& emu, int unit, double seconds)
{
    const size_t seen = emu.RequestCount();
    const double from = WallSeconds();
    while (WallSeconds() - from < seconds) {
        desk.wm.PingFor(0.005);
        const std::vector<std::string> requests = emu.Requests();
        for (size_t i = seen; i < requests.size(); ++i)
            if (Parse(requests[i]).unit == unit)
                return true;
    }
    return false;
}

// Tests on units 1..3, two a unit as the twelve tests are laid out, recording.
void InstallSixTests(Context& ctx, const QString& dir)
{
    for (int t = 1; t <= 6; ++t) {
        TestRecord& r = ctx.core.TestTable[t];
        r.UnitNo = static_cast<int16_t>(UnitOf(t));
        r.InputCount = 2;
        r.CtrlInput = static_cast<int16_t>(CtrlOf(t));
        r.RefInput = static_cast<int16_t>(r.CtrlInput + 4);
        r.InputRole[r.CtrlInput] = 1;
        r.InputRole[r.RefInput] = 2;
        r.Designation = QStringLiteral("T%1: bench").arg(t, 2, 10, QLatin1Char('0'));
        r.Recording = 1;
        ctx.core.DataFileDir[t] = dir;
        NewDataFile(ctx, t, 1);
    }
}

void BM_ValuesUnderAnotherUnit(benchmark::State& state)
{
    constexpr int kLate1Ms = 400, kLate2Ms = 900, kUnit3Ms = 50;
    state.SetLabel("unit 1 late 0.4 s, unit 2 late 0.9 s, unit 3 in 50 ms, controller dialog of unit 2 opened");
    const double span = std::min(SecondsFromEnv("TOVMAR_BENCH_SECONDS", 120.0), kMaxSampleNo - 30.0);
    for (auto _ : state) {
        ProgramRun run;
        UnitEmulator& emu = run.emu;
        for (int u = 1; u <= 3; ++u)
            emu.SetPresent(u);
        Sampler sampler(
            [&emu](int n) {
                for (int u = 1; u <= 3; ++u)
                    for (int ch : kChannels)
                        emu.PushSamples(u, ch, {SampleValue(u, ch, n)});
            },
            kMaxSampleNo);
        sampler.Start();
        if (!run.Start(state, InstallSixTests))
            return;
        Desk& desk = run.desk;
        emu.SetReplyDelay(1, kLate1Ms);
        emu.SetReplyDelay(2, kLate2Ms);
        emu.SetReplyDelay(3, kUnit3Ms);
        const double w0 = WallSeconds();
        // The worksheet of test 3, the first on unit 2; its controller dialog from its controller
        // settings, opened and closed with Esc over the span.
        const MappedWindow* work = desk.Press(run.main, 608, WorkButtonUp(3), QStringLiteral("bench"));
        if (!work) {
            state.SkipWithError("the worksheet of test 3 did not open");
            return;
        }
        const MappedWindow workWindow = *work;
        desk.wm.PingFor(1);
        int openings = 0, boxes = 0;
        while (WallSeconds() - w0 < span && desk.Alive()) {
            // Right after the main timer's next request to unit 1.
            WaitForRequestTo(desk, emu, 1, std::max(0.0, std::min(15.0, span - (WallSeconds() - w0))));
            const MappedWindow* ctrl = desk.Press(workWindow, 609, 255, QStringLiteral("Controller"));
            if (!ctrl) {
                state.SkipWithError("the controller dialog did not open");
                return;
            }
            ++openings;
            const xcb_window_t id = ctrl->id;
            desk.wm.PingFor(0.5);
            desk.wm.Keys({QStringLiteral("Escape")});
            if (desk.wm.WaitUntilGone(id, 10) == 0) {
                // A box in front of the dialog took the Esc: it goes, then the dialog.
                ++boxes;
                desk.wm.Keys({QStringLiteral("Escape")});
                if (desk.wm.WaitUntilGone(id, kPatience) == 0) {
                    state.SkipWithError("the controller dialog did not close on Esc");
                    return;
                }
            }
            desk.wm.PingFor(1.5);
        }
        const double wall = WallSeconds() - w0;
        sampler.Stop();
        const bool alive = desk.Alive();
        desk.Stop();
        if (!alive) {
            state.SkipWithError("the program ended while measured");
            return;
        }

        // Every value of a file must be a sample of its test's unit and input, each row the two
        // values of one sample; every sample the punctual unit 3 handed out must be in its file.
        const int taken = sampler.Taken();
        int anotherUnit = 0, anotherInput = 0, outOfStep = 0, missing = 0;
        qint64 punctualRows = 0, lateRows = 0;
        for (int t = 1; t <= 6; ++t) {
            const int u = UnitOf(t);
            const std::array<int, 2> channels{CtrlOf(t), CtrlOf(t) + 4};
            const auto rows = ReadRows(DataFileOf(run.home.path(), t), 2);
            (u == 3 ? punctualRows : lateRows) += static_cast<qint64>(rows.size());
            for (const auto& r : rows) {
                std::array<int, 2> n{-1, -1};
                for (size_t k = 0; k < 2; ++k) {
                    const int v = r[k];
                    const int vu = v / 4000, key = (v % 4000) / 1000, no = v % 1000;
                    if (v < 4000 || vu != u || no == 0)
                        ++anotherUnit;
                    else if (key != KeyOf(channels[k]))
                        ++anotherInput;
                    else
                        n[k] = no;
                }
                outOfStep += n[0] > 0 && n[1] > 0 && n[0] != n[1] ? 1 : 0;
            }
            if (u != 3)
                continue;
            for (size_t k = 0; k < 2; ++k) {
                std::set<int> inFile;
                for (const auto& r : rows)
                    inFile.insert(r[k]);
                const int handed = taken - static_cast<int>(emu.Stored(u, channels[k]));
                for (int n = 1; n <= handed; ++n)
                    missing += inFile.count(SampleValue(u, channels[k], n)) ? 0 : 1;
            }
        }
        state.counters["values_of_another_unit"] = anotherUnit;
        state.counters["values_of_another_input"] = anotherInput;
        state.counters["rows_out_of_step"] = outOfStep;
        state.counters["values_missing"] = missing;
        state.counters["punctual_rows"] = static_cast<double>(punctualRows);
        state.counters["late_unit_rows"] = static_cast<double>(lateRows);
        state.counters["openings"] = openings;
        state.counters["boxes"] = boxes;
        state.counters["requests_per_s"] = static_cast<double>(emu.RequestCount()) / wall;
        state.counters["span_s"] = wall;
        state.counters["load1"] = LoadAverage();
    }
}
BENCHMARK(BM_ValuesUnderAnotherUnit)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_LateAfterShortQuiet(benchmark::State& state)
{
    // Eight answers lost outright bring a unit to the short quiet; a late answer back to the whole.
    constexpr int kAnswerMs = 80, kLossPercent = 40, kLateEvery = 14;
    std::vector<int> moments;
    for (int ms = 300; ms <= 1100; ms += 50)
        moments.push_back(ms);
    state.SetLabel("units 1-3 answer in 80 ms; unit 3 loses 40 %, every 14th of those 0.30-1.10 s late");
    const double span = std::min(SecondsFromEnv("TOVMAR_BENCH_SECONDS", 300.0), kMaxSampleNo - 30.0);
    for (auto _ : state) {
        ProgramRun run;
        UnitEmulator& emu = run.emu;
        for (int u = 1; u <= 3; ++u)
            emu.SetPresent(u);
        // Units 1 and 2 sample every 2 s, unit 3 every second.
        Sampler sampler(
            [&emu](int n) {
                for (int u = 1; u <= 3; ++u)
                    for (int ch : {1, 5})
                        if (u == 3 || n % 2 == 0)
                            emu.PushSamples(u, ch, {SampleValue(u, ch, u == 3 ? n : n / 2)});
            },
            kMaxSampleNo);
        sampler.Start();
        if (!run.Start(state, [](Context& ctx, const QString& dir) {
                for (int t : {1, 3, 5})
                    InstallPairTest(ctx, dir, t, t == 5 ? 1 : 2);
            }))
            return;
        Desk& desk = run.desk;
        for (int u = 1; u <= 3; ++u)
            emu.SetReplyDelay(u, kAnswerMs);
        emu.LoseAnswers(3, kLossPercent, static_cast<unsigned>(SecondsFromEnv("TOVMAR_BENCH_SEED", 1)));
        emu.SendSomeLostLate(3, kLateEvery, moments);
        const double w0 = WallSeconds();
        while (WallSeconds() - w0 < span && desk.Alive())
            desk.wm.PingFor(std::min(0.25, std::max(0.0, span - (WallSeconds() - w0))));
        const double wall = WallSeconds() - w0;
        sampler.Stop();
        std::array<qint64, 4> rowsAt{};
        for (int u = 1; u <= 3; ++u)
            rowsAt[static_cast<size_t>(u)] = RowsNow(DataFileOf(run.home.path(), 2 * u - 1), 2);
        const bool alive = desk.Alive();
        desk.Stop();
        if (!alive) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        // The late answers by their value: the reply text of a sample read.
        std::map<int, int> lateMs;
        std::set<int> covered;
        const auto lateLog = emu.LateSentLog(3);
        for (const auto& [answer, ms] : lateLog) {
            covered.insert(ms);
            bool ok = false;
            const int v = static_cast<int16_t>(QString::fromStdString(answer).trimmed().toInt(&ok, 16));
            if (ok)
                lateMs[v] = ms;
        }
        int anotherUnit = 0, anotherInput = 0, outOfStep = 0, lateTaken = 0;
        std::map<int, int> takenAt;
        for (int u = 1; u <= 3; ++u) {
            const std::array<int, 2> channels{1, 5};
            for (const auto& r : ReadRows(DataFileOf(run.home.path(), 2 * u - 1), 2)) {
                std::array<int, 2> n{-1, -1};
                for (size_t k = 0; k < 2; ++k) {
                    const int v = r[k];
                    if (v == -32768)
                        continue; // no value: a value lost on the way
                    const int vu = v / 4000, key = (v % 4000) / 1000, no = v % 1000;
                    if (v < 4000 || vu != u || no == 0)
                        ++anotherUnit;
                    else if (key != KeyOf(channels[k]))
                        ++anotherInput;
                    else
                        n[k] = no;
                    // A late answer's sample was given away by a read that got no answer in time:
                    // wherever it stands, another read took it.
                    if (const auto late = lateMs.find(v); late != lateMs.end()) {
                        ++lateTaken;
                        ++takenAt[late->second];
                    }
                }
                outOfStep += n[0] > 0 && n[1] > 0 && n[0] != n[1] ? 1 : 0;
            }
        }
        state.counters["values_of_another_unit"] = anotherUnit;
        state.counters["values_of_another_input"] = anotherInput;
        state.counters["late_answers_taken"] = lateTaken;
        state.counters["rows_out_of_step"] = outOfStep;
        state.counters["late_answers_sent"] = static_cast<double>(lateLog.size());
        state.counters["late_moments_covered"] = static_cast<double>(covered.size());
        for (int u = 1; u <= 3; ++u)
            state.counters["unit" + std::to_string(u) + "_rows_per_min"] = static_cast<double>(rowsAt[static_cast<size_t>(u)]) / wall * 60;
        state.counters["lost_answers"] = static_cast<double>(emu.LostAnswers(3));
        state.counters["span_s"] = wall;
        state.counters["load1"] = LoadAverage();
        std::string label = "units 1-3 answer in 80 ms; unit 3 loses 40 %, every 14th of those 0.30-1.10 s late";
        if (!takenAt.empty()) {
            label += "; late answers taken at (ms):";
            for (const auto& [ms, times] : takenAt)
                label += " " + std::to_string(ms) + "x" + std::to_string(times);
        }
        state.SetLabel(label);
    }
}
BENCHMARK(BM_LateAfterShortQuiet)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The controller dialog's six fields in their tab order (the setpoint has the focus when it
// opens), each with the text its own variable gives: unit 1's controller 1 holds setpoint W 50.1,
// lower limit G 2.1, upper limit H 350.5, final value M 150.3 (in 0.05 degC), increment I 0.37
// degC/s (22.2 degC/min), all in the range the dialog checks.
struct Field {
    const char* name;
    char letter;
    int16_t counts;
    double shown;
};
constexpr std::array<Field, 6> kFields{{
    {"setpoint", 'W', 1002, 50.1},
    {"lower limit", 'G', 42, 2.1},
    {"upper limit", 'H', 7010, 350.5},
    {"final value", 'M', 3006, 150.3},
    {"increment per minute", 'I', 37, 22.2},
    {"increment per second", 'I', 37, 0.37},
}};

// Test 1 on unit 1, not recording (its worksheet is open); test 2 on unit 3, recording.
void InstallUnitsOneAndThree(Context& ctx, const QString& dir)
{
    for (int t = 1; t <= 2; ++t) {
        TestRecord& r = ctx.core.TestTable[t];
        r.UnitNo = static_cast<int16_t>(t == 1 ? 1 : 3);
        r.InputCount = 2;
        r.CtrlInput = 1;
        r.RefInput = 5;
        r.InputRole[1] = 1;
        r.InputRole[5] = 2;
        r.Designation = QStringLiteral("T%1: bench").arg(t, 2, 10, QLatin1Char('0'));
        r.Recording = t == 2 ? 1 : 0;
        ctx.core.DataFileDir[t] = dir;
        NewDataFile(ctx, t, 1);
    }
}

void BM_FieldsUnderAnotherName(benchmark::State& state)
{
    constexpr int kUnit1Ms = 20;
    const int openings = static_cast<int>(SecondsFromEnv("TOVMAR_BENCH_OPENINGS", 10));
    state.SetLabel("unit 1 answers in 20 ms, unit 3 0.2-0.3 s late");
    for (auto _ : state) {
        ProgramRun run;
        UnitEmulator& emu = run.emu;
        emu.SetPresent(1);
        emu.SetPresent(3);
        for (const Field& f : kFields)
            emu.SetVar(1, f.letter, 1, f.counts);
        Sampler sampler(
            [&emu](int n) {
                for (int ch : {1, 5})
                    emu.PushSamples(3, ch, {SampleValue(3, ch, n)});
            },
            kMaxSampleNo);
        sampler.Start();
        if (!run.Start(state, InstallUnitsOneAndThree))
            return;
        Desk& desk = run.desk;
        emu.SetReplyDelay(1, kUnit1Ms);
        const MappedWindow* work = desk.Press(run.main, 608, WorkButtonUp(1), QStringLiteral("bench"));
        if (!work) {
            state.SkipWithError("the worksheet of test 1 did not open");
            return;
        }
        const MappedWindow workWindow = *work;
        desk.wm.PingFor(2);

        int wrongFields = 0, wrongOpenings = 0, unread = 0, refused = 0, unseen = 0;
        QString firstRefusal, firstWrong;
        for (int k = 0; k < openings; ++k) {
            emu.SetReplyDelay(3, 200 + 100 * k / std::max(1, openings - 1));
            // Right after the main timer's next request to unit 3.
            WaitForRequestTo(desk, emu, 3, 10);
            const MappedWindow* ctrl = desk.Press(workWindow, 609, 255, QStringLiteral("Controller"));
            if (!ctrl) {
                state.SkipWithError("the controller dialog did not open");
                return;
            }
            const xcb_window_t id = ctrl->id;
            desk.wm.PingFor(0.3);
            int wrong = 0;
            bool anyUnread = false;
            for (size_t f = 0; f < kFields.size(); ++f) {
                const QString text = desk.wm.Copy(f == 0 ? QStringList{QStringLiteral("ctrl+c")}
                                                          : QStringList{QStringLiteral("Tab"), QStringLiteral("ctrl+c")})
                                         .trimmed();
                if (text.isEmpty()) {
                    ++unseen;
                } else if (text == QStringLiteral("?")) {
                    ++unread;
                    anyUnread = true;
                } else if (bool ok = false; std::abs(text.toDouble(&ok) - kFields[f].shown) > 1e-6 || !ok) {
                    ++wrong;
                    if (firstWrong.isEmpty())
                        firstWrong = QStringLiteral("%1 %2").arg(QString::fromLatin1(kFields[f].name), text);
                }
            }
            wrongFields += wrong;
            wrongOpenings += wrong > 0 ? 1 : 0;
            // OK (Enter), nothing typed: the dialog goes, or a range box comes in front of it.
            const double okAt = WallSeconds();
            desk.wm.Keys({QStringLiteral("Return")});
            desk.wm.PingFor(3, [&] {
                for (const MappedWindow& w : desk.wm.Windows())
                    if (w.id == id && w.goneAt > 0)
                        return true;
                return desk.wm.Find(QString(), okAt) != nullptr;
            });
            if (const MappedWindow* box = desk.wm.Find(QString(), okAt)) {
                const MappedWindow boxWindow = *box;
                const xcb_window_t boxId = box->id;
                const QString said = Said(desk, boxWindow);
                if (!anyUnread) {
                    ++refused;
                    if (firstRefusal.isEmpty())
                        firstRefusal = said;
                }
                desk.wm.Keys({QStringLiteral("Return")});
                desk.wm.WaitUntilGone(boxId, kPatience);
                desk.wm.Keys({QStringLiteral("Escape")});
            }
            if (desk.wm.WaitUntilGone(id, kPatience) == 0) {
                state.SkipWithError("the controller dialog did not close");
                return;
            }
            desk.wm.PingFor(1);
        }
        sampler.Stop();
        int changed = 0;
        for (size_t f = 0; f + 1 < kFields.size(); ++f) // the two increment fields show one variable
            changed += emu.Var(1, kFields[f].letter, 1) != kFields[f].counts ? 1 : 0;
        if (!desk.Alive()) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        state.counters["fields_of_another_name"] = wrongFields;
        state.counters["openings_wrong"] = wrongOpenings;
        state.counters["fields_unread"] = unread;
        state.counters["openings_refused"] = refused;
        state.counters["fields_not_copied"] = unseen;
        state.counters["unit_values_changed"] = changed;
        state.counters["openings"] = openings;
        state.counters["load1"] = LoadAverage();
        QString label = QStringLiteral("unit 1 answers in 20 ms, unit 3 0.2-0.3 s late");
        if (!firstWrong.isEmpty())
            label += QStringLiteral("; first wrong field: ") + firstWrong;
        if (!firstRefusal.isEmpty())
            label += QStringLiteral("; first refusal: ") + firstRefusal;
        state.SetLabel(label.toStdString());
    }
}
BENCHMARK(BM_FieldsUnderAnotherName)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_VarFileOneLostRead(benchmark::State& state)
{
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
        SetOwnValues(run.emu, 1);
        run.emu.SilentOnRead(1, 'K', 5);
        const QString saved = run.home.filePath(QStringLiteral("saved.var"));
        Transfer save;
        if (!RunTransfer(run.desk, channWindow, 1, saved, save)) {
            state.SkipWithError("the save did not go through its windows");
            return;
        }
        if (!run.desk.Alive()) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        state.counters["save_values_wrong"] = WrongValues(saved);
        state.counters["save_s"] = save.took;
        state.counters["save_standstill_s"] = save.still;
        state.counters["load1"] = LoadAverage();
        state.SetLabel(("K05 unanswered; message: " + save.message).toStdString());
    }
}
BENCHMARK(BM_VarFileOneLostRead)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_VarFileLineGone(benchmark::State& state)
{
    const bool inDialog = state.range(0) == 1;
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
        const QString kept = run.home.filePath(QStringLiteral("kept.var"));
        const QString restored = run.home.filePath(QStringLiteral("restore.var"));
        const QByteArray old = VarFileOf(7);
        WriteBytes(kept, old);
        WriteBytes(restored, VarFileOf(11));
        // The units end and the port hangs up, 3 s before the menu (range 0) or while the file
        // dialog of the save is up (1); what the program says of it on its own is answered.
        const double gone = WallSeconds();
        if (!inDialog) {
            run.emu.HangUp();
            run.desk.wm.PingFor(3);
        }
        QString before;
        while (const MappedWindow* box = inDialog ? nullptr : run.desk.wm.Find(QString(), gone)) {
            const MappedWindow boxWindow = *box;
            const xcb_window_t id = box->id;
            before += (before.isEmpty() ? QString() : QStringLiteral(" + ")) + Said(run.desk, boxWindow);
            run.desk.wm.Keys({QStringLiteral("Return")});
            if (run.desk.wm.WaitUntilGone(id, 10) == 0)
                break;
        }
        Transfer save, load;
        if (!RunTransfer(run.desk, channWindow, 1, kept, save, [&] {
                if (inDialog)
                    run.emu.HangUp();
            })) {
            state.SkipWithError("the save did not go through its windows");
            return;
        }
        const QByteArray left = FileBytes(kept);
        const bool untouched = !QFileInfo::exists(kept) || left == old;
        run.desk.wm.PingFor(2);
        if (!RunTransfer(run.desk, channWindow, 2, restored, load)) {
            state.SkipWithError("the load did not go through its windows");
            return;
        }
        if (!run.desk.Alive()) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        state.counters["save_gone_s"] = save.took;
        state.counters["save_gone_standstill_s"] = save.still;
        state.counters["save_gone_file"] = untouched ? 0 : 1;
        state.counters["load_gone_s"] = load.took;
        state.counters["load_gone_standstill_s"] = load.still;
        state.counters["load1"] = LoadAverage();
        const QString file = !QFileInfo::exists(kept) ? QStringLiteral("no file")
                             : untouched             ? QStringLiteral("old file kept")
                                                     : QStringLiteral("replaced, %1 lines").arg(left.count('\n'));
        QString label = QStringLiteral("save: ") + save.message + QStringLiteral(" (") + file + QStringLiteral("); load: ") + load.message;
        if (!before.isEmpty())
            label = QStringLiteral("on hang-up: ") + before + QStringLiteral("; ") + label;
        state.SetLabel(label.toStdString());
    }
}
BENCHMARK(BM_VarFileLineGone)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
