// A setpoint program on a unit that loses answers, on the real program (TOVMAR_BENCH_PROGRAM names
// the binary, so that two builds compare on one machine), driven on a private Xvfb display as a
// person would (BenchDesk.h). The figures are measured, not asserted.
//
// BM_LossyProgram/<lost %>: test 1 on unit 1 records two inputs, a sample a second; its worksheet
// is opened from the main window and a program of four one-minute steps is started from its
// program button, the file typed into the file dialog: isothermal at 50 degC, isothermal at
// 60 degC, a ramp to 80 degC, and the controller off. That share of the unit's answers is lost at
// random (repeatably from TOVMAR_BENCH_SEED, 1 when unset) from the start. A step is written when
// the unit holds all it sets (setpoint and state; final value, increment and state for the ramp),
// which a thread looks at every 10 ms; step k is due (k - 1) minutes after the file dialog went.
// Counters: each step's delay from when it was due (step1_delay_s .. step4_delay_s, -1 when it
// was not written within TOVMAR_BENCH_PROGRAM_SECONDS after the start, 330 s when unset), the
// longest of them (max_delay_s; a step not written counts with the time it had waited at the end),
// the steps written within 10 s (steps_in_10s), the boxes the
// program showed meanwhile, the answers lost, and the machine's load. TOVMAR_BENCH_SHOTS=<folder>
// keeps a picture of the worksheet at the end there.
//
// BM_LossyProgram/<lost %>/<layout>: layout 0 as above, the unit alone on the line; layout 1: six
// tests on units 1-3 (two a unit, inputs 1 and 5, or 2 and 6) sample every second, unit 1 losing
// answers, the program on test 1; layout 2: the same, and a second program of the same steps
// started on test 2 (unit 1's controller 2) from its worksheet right after the first, whose
// start counts the first program's minute down with it (one clock for all programs): the first
// program's step k >= 2 is due (k - 2) minutes after the second's start. Counters besides:
// p2_max_delay_s (the second program's longest delay) and steps_in_10s over both programs.
//
// BM_LossyProgram/-1: the same, with every answer kept but the unit refusing ("?") every write of
// the controller's setpoint: step 1 never gets through. Counters: from the start to the program's
// box that says so (report_after_s; -1 when none came within 150 s) and the boxes it showed within
// 150 s (boxes, 1 when it was said once); the picture of that box is kept too.
#include "BenchClock.h"
#include "BenchProgram.h"
#include "BenchRecording.h"
#include "BenchTests.h"
#include "UnitEmulator.h"
#include "operation/ProgramFile.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef TOVMAR_BENCH_XCB
#include "BenchDesk.h"
#include "BenchVarFile.h"

namespace {

constexpr int kUnit = 1;
constexpr int kCtrl = 1;
constexpr int kSteps = 4;
constexpr int kMaxSampleNo = 999;

// Status, increment, setpoint (final value of a ramp), minutes.
constexpr std::array<ProgStep, kSteps> kProgram{{{2, -1, 1000, 1}, {2, -1, 1200, 1}, {3, 50, 1600, 1}, {0, -1, 400, 1}}};

// Whether the unit's controller `ctrl` holds all that step k (0-based) sets.
bool Holds(const UnitEmulator& emu, int k, int ctrl = kCtrl)
{
    const ProgStep& s = kProgram[static_cast<size_t>(k)];
    if (emu.Var(kUnit, 'Z', ctrl) != s.StepStatus)
        return false;
    if (s.StepStatus >= 3)
        return emu.Var(kUnit, 'M', ctrl) == s.StepSetpoint && emu.Var(kUnit, 'I', ctrl) == s.StepIncrement;
    return emu.Var(kUnit, 'W', ctrl) == s.StepSetpoint;
}

// Six tests on units 1-3 sampling every second: test t on unit (t + 1) / 2, its controller on
// input 1 or 2 and its reference on input 5 or 6.
void InstallSixTests(Context& ctx, const QString& dir)
{
    for (int t = 1; t <= 6; ++t)
        InstallPairTest(ctx, dir, t, 1);
}

// When the unit first held each step, as a thread that looks every 10 ms sees it; each step is
// looked for once the one before was seen.
class StepWatch {
public:
    explicit StepWatch(const UnitEmulator& emu, int ctrl = kCtrl) : emu_(emu), ctrl_(ctrl) { seen_.fill(-1); }
    StepWatch(const StepWatch&) = delete;
    StepWatch& operator=(const StepWatch&) = delete;
    ~StepWatch() { Stop(); }
    void Start()
    {
        thread_ = std::thread([this] {
            int next = 0;
            while (!stop_ && next < kSteps) {
                if (Holds(emu_, next, ctrl_)) {
                    std::lock_guard lk(m_);
                    seen_[static_cast<size_t>(next++)] = WallSeconds();
                    continue;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    double Seen(int k) const
    {
        std::lock_guard lk(m_);
        return seen_[static_cast<size_t>(k)];
    }

private:
    const UnitEmulator& emu_;
    int ctrl_;
    mutable std::mutex m_;
    std::array<double, kSteps> seen_{};
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

void BM_LossyProgram(benchmark::State& state)
{
    const int loss = static_cast<int>(state.range(0));
    const int layout = static_cast<int>(state.range(1));
    const bool refused = loss < 0;
    const std::string what = "four one-minute steps, "
        + (refused ? std::string("the setpoint refused") : std::to_string(loss) + " % of the answers lost")
        + (layout == 0 ? "" : layout == 1 ? ", beside units 2-3 (six tests at 1 s)" : ", two programs on the unit, beside units 2-3");
    state.SetLabel(what);
    const double span = SecondsFromEnv("TOVMAR_BENCH_PROGRAM_SECONDS", 330.0);
    for (auto _ : state) {
        ProgramRun run;
        UnitEmulator& emu = run.emu;
        const int units = layout == 0 ? 1 : 3;
        for (int u = 2; u <= units; ++u)
            emu.SetPresent(u);
        Sampler sampler(
            [&emu, layout, units](int n) {
                for (int u = 1; u <= units; ++u)
                    for (int k : layout == 0 ? std::vector<int>{1, 2} : std::vector<int>{1, 2, 5, 6})
                        emu.PushSamples(u, k, {static_cast<int16_t>(k * 1000 + n)});
            },
            kMaxSampleNo);
        sampler.Start();
        if (!run.Start(state, [layout](Context& ctx, const QString& dir) {
                if (layout == 0)
                    InstallOneTest(ctx, dir, 2, true, true);
                else
                    InstallSixTests(ctx, dir);
            }))
            return;
        ProgSteps steps;
        for (ProgStep& s : steps)
            s = {-1, -1, -1, -1};
        std::copy(kProgram.begin(), kProgram.end(), steps.begin());
        const QString file = run.home.filePath(QStringLiteral("four.prg"));
        if (!WriteProgramFile(file, QStringLiteral("four.prg"), steps).ok) {
            state.SkipWithError("the program file could not be written");
            return;
        }
        const unsigned seed = static_cast<unsigned>(SecondsFromEnv("TOVMAR_BENCH_SEED", 1));
        if (refused)
            emu.RefuseWrites(kUnit, 'W', kCtrl);
        else
            emu.LoseAnswers(kUnit, loss, seed);
        Desk& desk = run.desk;
        // The worksheet from test 1's button in the main window's command strip, the file dialog
        // from its program button.
        const MappedWindow* work = desk.Press(run.main, 608, 432, QStringLiteral("bench"));
        if (!work) {
            state.SkipWithError("the worksheet of test 1 did not open");
            return;
        }
        const MappedWindow workWindow = *work;
        desk.wm.PingFor(1);
        const MappedWindow* files = desk.Press(workWindow, 609, 197, QStringLiteral("Open"));
        if (!files) {
            state.SkipWithError("the file dialog did not open from the program button");
            return;
        }
        const xcb_window_t filesId = files->id;
        desk.wm.PingFor(0.5);
        StepWatch watch(emu);
        watch.Start();
        desk.wm.Type(file);
        desk.wm.Keys({QStringLiteral("Return")});
        const double started = desk.wm.WaitUntilGone(filesId, kPatience);
        if (started == 0) {
            state.SkipWithError("the file dialog did not go");
            return;
        }
        auto boxesSince = [&] {
            std::vector<MappedWindow> boxes;
            for (const MappedWindow& w : desk.wm.Windows())
                if (w.mappedAt > started && w.id != workWindow.id && w.id != run.main.id)
                    boxes.push_back(w);
            return boxes;
        };
        const QString shots = QStringLiteral("LossyProgram_%1").arg(refused ? QStringLiteral("refused") : QString::number(loss));
        if (refused) {
            desk.wm.PingFor(150, [&] { return !boxesSince().empty(); });
            desk.wm.PingFor(1);
            std::vector<MappedWindow> boxes = boxesSince();
            if (!boxes.empty()) {
                KeepShot(desk.wm.Grab(boxes.front().id), shots + QStringLiteral("_box"));
                state.SetLabel(what + "; box: " + Said(desk, boxes.front()).toStdString());
            }
            desk.wm.PingFor(std::max(0.0, started + 150 - WallSeconds()));
            boxes = boxesSince();
            std::string names;
            for (const MappedWindow& b : boxes)
                names += " [" + b.name.toStdString() + "]";
            state.counters["report_after_s"] = boxes.empty() ? -1 : boxes.front().mappedAt - started;
            state.counters["boxes"] = static_cast<double>(boxes.size());
            if (!boxes.empty())
                state.SetLabel(what + "; boxes:" + names);
            KeepShot(desk.wm.Grab(workWindow.id), shots + QStringLiteral("_worksheet"));
            watch.Stop();
            sampler.Stop();
            desk.Stop();
            continue;
        }
        // The second program: test 1's worksheet closes, test 2's opens from its row's button,
        // and the program goes from its program button the same way.
        StepWatch watch2(emu, 2);
        double started2 = 0;
        if (layout == 2) {
            desk.wm.PingFor(1);
            desk.wm.Keys({QStringLiteral("Escape")});
            if (desk.wm.WaitUntilGone(workWindow.id, kPatience) == 0) {
                state.SkipWithError("the worksheet of test 1 did not close on Esc");
                return;
            }
            desk.wm.PingFor(1);
            const MappedWindow* work2 = desk.Press(run.main, 608, 402, QStringLiteral("bench"));
            if (!work2) {
                state.SkipWithError("the worksheet of test 2 did not open");
                return;
            }
            const MappedWindow work2Window = *work2;
            desk.wm.PingFor(1);
            const MappedWindow* files2 = desk.Press(work2Window, 609, 197, QStringLiteral("Open"));
            if (!files2) {
                state.SkipWithError("the file dialog did not open from test 2's program button");
                return;
            }
            const xcb_window_t files2Id = files2->id;
            desk.wm.PingFor(0.5);
            watch2.Start();
            desk.wm.Type(file);
            desk.wm.Keys({QStringLiteral("Return")});
            started2 = desk.wm.WaitUntilGone(files2Id, kPatience);
            if (started2 == 0) {
                state.SkipWithError("the second file dialog did not go");
                return;
            }
        }
        desk.wm.PingFor(span, [&] {
            return (watch.Seen(kSteps - 1) > 0 && (layout != 2 || watch2.Seen(kSteps - 1) > 0)) || !desk.Alive();
        });
        desk.wm.PingFor(2);
        watch.Stop();
        watch2.Stop();
        const double end = WallSeconds();
        const int boxes = static_cast<int>(boxesSince().size());
        KeepShot(desk.wm.Grab(workWindow.id), shots + QStringLiteral("_worksheet"));
        const bool alive = desk.Alive();
        sampler.Stop();
        desk.Stop();
        if (!alive) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        double most = 0, most2 = 0;
        int inTime = 0;
        for (int k = 0; k < kSteps; ++k) {
            const double seen = watch.Seen(k);
            // With a second program started, the first program's later steps are due from its start.
            const double due = layout == 2 && k >= 1 ? started2 + 60.0 * (k - 1) : started + 60.0 * k;
            const double delay = seen > 0 ? seen - due : -1;
            state.counters["step" + std::to_string(k + 1) + "_delay_s"] = delay;
            most = delay < 0 ? std::max(most, end - due) : std::max(most, delay);
            inTime += delay >= 0 && delay <= 10 ? 1 : 0;
            if (layout == 2) {
                const double seen2 = watch2.Seen(k);
                const double due2 = started2 + 60.0 * k;
                const double delay2 = seen2 > 0 ? seen2 - due2 : -1;
                most2 = delay2 < 0 ? std::max(most2, end - due2) : std::max(most2, delay2);
                inTime += delay2 >= 0 && delay2 <= 10 ? 1 : 0;
            }
        }
        state.counters["max_delay_s"] = std::max(most, most2);
        state.counters["p2_max_delay_s"] = most2;
        state.counters["steps_in_10s"] = inTime;
        state.counters["boxes"] = boxes;
        state.counters["lost_answers"] = static_cast<double>(emu.LostAnswers(kUnit));
        state.counters["load1"] = LoadAverage();
    }
}
// lost %, layout
BENCHMARK(BM_LossyProgram)
    ->Args({0, 0})->Args({10, 0})->Args({30, 0})->Args({-1, 0})
    ->Args({10, 1})->Args({30, 1})->Args({10, 2})->Args({30, 2})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
