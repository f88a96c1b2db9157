// How long the program's window stands still where it waits for units that do not answer, measured
// as a desktop's window manager sees it: the program runs on a private Xvfb display, the benchmark
// is the display's window manager, pings the newest window every 100 ms (_NET_WM_PING) and drives
// the program with xdotool as a person would. A stand-still is a span in which the program did not
// answer a ping, or had no window at all once its first was there. TOVMAR_BENCH_PROGRAM names the
// program binary to measure, so that two builds compare on one machine.
//
// BM_StartStandStill: from the program's launch over TOVMAR_BENCH_START_SECONDS (15 s when unset),
// twelve tests on six units recording, every unit answering (range 0) or units 2-6 switched off
// (range 1). Counters: the longest stand-still from the first window on, all its stand-stills over
// 0.1 s together (standstill_total_s), and when the first window, the main window and its first
// answer came.
//
// BM_UnitNumberScan: one unit on the line (its normal use). The unit-number window is opened from
// the main window's menu TOVMAR_BENCH_SCANS times (3 when unset), each time for its scan of the six
// numbers and some seconds of watching, then closed with Esc. Range 1 also switches the watched
// unit off for 6 s while the window is in front. Counters: the longest stand-still while the window
// was open, and in range 1 while its unit was off.
//
// BM_CallerStandStill: callers outside the main timer with the one unit answering (range 0),
// answering every request 250 ms late (1) or switched off (2). The worksheet of test 1 opened from
// the main window, its controller dialog from it and the PID dialog from that, each closed with
// Esc after; then the program's Exit, its question answered with Enter. Counters: each opening's
// time from the click to its window and the longest stand-still from the click to a second after
// (worksheet_, ctrl_, pid_), the longest stand-still of all that (longest_standstill_s), and the
// time from the question gone to the program's end with the longest stand-still meanwhile
// (exit_s, exit_standstill_s).
//
// BM_VarFileTransfer: the channel window of unit 1, the unit switched off; its variables saved into
// a file ("Save  as ...") and a file loaded into it ("Load  ..."), the file dialog typed into and
// the boxes answered with Enter. Counters: each transfer's time from the file dialog (save) or the
// warning (load) going away to its closing message (save_s, load_s) and the longest stand-still in
// it; saved_lines is the number of lines of the file written.
#include "BenchClock.h"
#include "BenchProgram.h"
#include "BenchRecording.h"
#include "UnitEmulator.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <string>

#ifdef TOVMAR_BENCH_XCB
#include "BenchDesk.h"

namespace {

constexpr int kMaxSampleNo = 999;

void BM_StartStandStill(benchmark::State& state)
{
    const bool unitsOff = state.range(0) == 1;
    state.SetLabel(unitsOff ? "units 2-6 switched off, 10 tests on them recording" : "all answer");
    const double span = SecondsFromEnv("TOVMAR_BENCH_START_SECONDS", 15.0);
    for (auto _ : state) {
        // The program ends (with the desk) before its folder and its units go.
        QTemporaryDir home;
        UnitEmulator emu;
        for (int u = 1; u <= 6; ++u)
            emu.SetPresent(u, !unitsOff || u == 1);
        Desk desk;
        if (const std::string missing = desk.Open(); !missing.empty()) {
            state.SkipWithError(missing.c_str());
            return;
        }
        PrepareHome(home.path(), QStringLiteral("COM1"), 1);
        Sampler sampler(
            [&emu](int n) {
                for (int u = 1; u <= 6; ++u)
                    for (int ch : {1, 2, 5, 6})
                        emu.PushSamples(u, ch, {static_cast<int16_t>(u * 4000 + ch * 100 + n)});
            },
            kMaxSampleNo);
        sampler.Start();
        desk.Launch(home.path(), emu.SlavePath());
        double mainAt = 0, mainAnswered = 0;
        while (WallSeconds() - desk.launched < span && desk.Alive()) {
            desk.wm.PingFor(0.05);
            if (mainAt == 0)
                if (const MappedWindow* w = desk.wm.Find(kMainWindow))
                    mainAt = w->mappedAt;
            const bool answered = !desk.wm.TakeAnswers().empty();
            if (mainAt > 0 && mainAnswered == 0 && answered)
                mainAnswered = WallSeconds();
        }
        const double end = WallSeconds();
        if (!desk.Alive()) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        if (desk.wm.Windows().empty() || mainAt == 0) {
            state.SkipWithError("the program's main window did not come");
            return;
        }
        const double firstWindow = desk.wm.Windows().front().mappedAt;
        state.counters["longest_standstill_s"] = desk.wm.LongestStandStill(firstWindow, end);
        state.counters["standstill_total_s"] = desk.wm.StandStillTotal(firstWindow, end);
        state.counters["first_window_s"] = firstWindow - desk.launched;
        state.counters["main_window_s"] = mainAt - desk.launched;
        state.counters["main_answers_s"] = mainAnswered > 0 ? mainAnswered - desk.launched : -1;
        state.counters["requests"] = static_cast<double>(emu.RequestCount());
        state.counters["span_s"] = end - desk.launched;
        state.counters["load1"] = LoadAverage();
    }
}
BENCHMARK(BM_StartStandStill)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_UnitNumberScan(benchmark::State& state)
{
    const bool switchOff = state.range(0) == 1;
    state.SetLabel(switchOff ? "one unit on the line, switched off while watched" : "one unit on the line");
    const int scans = static_cast<int>(SecondsFromEnv("TOVMAR_BENCH_SCANS", 3));
    for (auto _ : state) {
        ProgramRun run;
        if (!run.Start(state))
            return;
        Desk& desk = run.desk;
        UnitEmulator& emu = run.emu;
        double longest = 0, longestOff = 0;
        size_t scanRequests = 0;
        for (int i = 0; i < scans; ++i) {
            const double opened = WallSeconds();
            const size_t r0 = emu.Requests().size();
            // Tools: Settings, Installation, adjust channels, assign numbers.
            const MappedWindow* numbers = desk.Menu(run.main, Down(4), QStringLiteral("assign Tovmar-number"));
            if (!numbers) {
                state.SkipWithError("the unit-number window did not open from the menu");
                return;
            }
            const xcb_window_t id = numbers->id;
            desk.wm.PingFor(8);
            if (switchOff) {
                emu.SetPresent(1, false);
                const double off = WallSeconds();
                desk.wm.PingFor(6);
                longestOff = std::max(longestOff, desk.wm.LongestStandStill(off, WallSeconds()));
                emu.SetPresent(1, true);
                desk.wm.PingFor(2);
            }
            const std::vector<std::string> requests = emu.Requests();
            for (size_t k = r0; k < requests.size(); ++k)
                scanRequests += Parse(requests[k]).unit >= 2 ? 1 : 0;
            desk.wm.Keys({QStringLiteral("Escape")});
            const double closed = desk.wm.WaitUntilGone(id, kPatience);
            if (closed == 0) {
                state.SkipWithError("the unit-number window did not close on Esc");
                return;
            }
            longest = std::max(longest, desk.wm.LongestStandStill(opened, closed));
            desk.wm.PingFor(2);
        }
        if (!desk.Alive()) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        state.counters["longest_standstill_s"] = longest;
        if (switchOff)
            state.counters["silent_watch_standstill_s"] = longestOff;
        state.counters["windows_opened"] = scans;
        state.counters["requests_to_absent_units"] = static_cast<double>(scanRequests);
        state.counters["load1"] = LoadAverage();
    }
}
BENCHMARK(BM_UnitNumberScan)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The late unit answers every request this many milliseconds after it came.
constexpr int kLateMs = 250;

void BM_CallerStandStill(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0)); // 0 answers, 1 late, 2 switched off
    state.SetLabel(mode == 0   ? "unit 1 answers"
                   : mode == 1 ? "unit 1 answers " + std::to_string(kLateMs) + " ms late"
                               : "unit 1 switched off");
    for (auto _ : state) {
        ProgramRun run;
        if (!run.Start(state))
            return;
        Desk& desk = run.desk;
        if (mode == 1)
            run.emu.SetReplyDelay(1, kLateMs);
        else if (mode == 2)
            run.emu.SetPresent(1, false);
        desk.wm.PingFor(3);
        const double begun = WallSeconds();

        // One opening: the time from the click to the window, and the longest stand-still from
        // the click to a second after it came (what the window reads once it is shown).
        struct Opened {
            MappedWindow w;
            double took = 0, still = 0;
        };
        auto open = [&](const MappedWindow& from, int x, int up, const QString& name, Opened& o) {
            const double clicked = WallSeconds();
            const MappedWindow* w = desk.Press(from, x, up, name);
            if (!w)
                return false;
            o.w = *w;
            o.took = o.w.mappedAt - clicked;
            desk.wm.PingFor(1);
            o.still = desk.wm.LongestStandStill(clicked, WallSeconds());
            return true;
        };
        auto close = [&](const Opened& o) {
            desk.wm.Keys({QStringLiteral("Escape")});
            const bool gone = desk.wm.WaitUntilGone(o.w.id, kPatience) > 0;
            desk.wm.PingFor(1);
            return gone;
        };
        // The worksheet from test 1's button in the main window's command strip, the controller
        // dialog from the worksheet's controller settings, the PID dialog from its button there.
        Opened work, ctrl, pid;
        if (!open(run.main, 608, 432, QStringLiteral("bench"), work)) {
            state.SkipWithError("the worksheet of test 1 did not open");
            return;
        }
        if (!open(work.w, 609, 255, QStringLiteral("Controller"), ctrl)) {
            state.SkipWithError("the controller dialog did not open");
            return;
        }
        if (!open(ctrl.w, 244, 24, QStringLiteral("PID"), pid)) {
            state.SkipWithError("the PID dialog did not open");
            return;
        }
        if (!close(pid) || !close(ctrl) || !close(work)) {
            state.SkipWithError("a window did not close on Esc");
            return;
        }

        // Exit, the question answered with Enter: from the question gone to the program's end.
        // The stand-still counts while a window of the program is left.
        const MappedWindow* question = desk.Menu(run.main, {QStringLiteral("Up")}, QStringLiteral("TOVMAR"));
        if (!question) {
            state.SkipWithError("the question of the exit did not come");
            return;
        }
        const xcb_window_t questionId = question->id;
        desk.wm.Keys({QStringLiteral("Return")});
        const double answered = desk.wm.WaitUntilGone(questionId, kPatience);
        if (answered == 0) {
            state.SkipWithError("the question of the exit did not go on Enter");
            return;
        }
        desk.wm.PingFor(kPatience, [&] { return !desk.Alive(); });
        const double ended = WallSeconds();
        if (desk.Alive()) {
            state.SkipWithError("the program did not end after the exit");
            return;
        }
        double lastWindow = answered;
        for (const MappedWindow& w : desk.wm.Windows())
            lastWindow = std::max(lastWindow, w.goneAt > 0 ? w.goneAt : ended);

        state.counters["worksheet_s"] = work.took;
        state.counters["worksheet_standstill_s"] = work.still;
        state.counters["ctrl_s"] = ctrl.took;
        state.counters["ctrl_standstill_s"] = ctrl.still;
        state.counters["pid_s"] = pid.took;
        state.counters["pid_standstill_s"] = pid.still;
        state.counters["longest_standstill_s"] = desk.wm.LongestStandStill(begun, answered);
        state.counters["exit_s"] = ended - answered;
        state.counters["exit_standstill_s"] = desk.wm.LongestStandStill(answered, lastWindow);
        state.counters["requests"] = static_cast<double>(run.emu.RequestCount());
        state.counters["load1"] = LoadAverage();
    }
}
BENCHMARK(BM_CallerStandStill)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A variables file of the groups G..T, V, W and Z, 16 values each.
void WriteVarFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (char letter : std::string("GHIJKLMNOPQRSTVWZ")) {
        f.write(QByteArray(1, letter) + "\r\n");
        for (int i = 0; i < 16; ++i)
            f.write(QByteArray::number(i * 3) + (i < 15 ? "," : "\r\n"));
    }
}

int LinesOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<int>(f.readAll().count('\n'));
}

void BM_VarFileTransfer(benchmark::State& state)
{
    state.SetLabel("unit 1 switched off");
    for (auto _ : state) {
        ProgramRun run;
        if (!run.Start(state))
            return;
        Desk& desk = run.desk;
        UnitEmulator& emu = run.emu;
        const QString saved = run.home.filePath(QStringLiteral("saved.var"));
        const QString restored = run.home.filePath(QStringLiteral("restore.var"));
        WriteVarFile(restored);
        // Tools: Settings, Installation, adjust channels.
        const MappedWindow* chann = desk.Menu(run.main, Down(3), QStringLiteral("Tovmar-1:   Channels"));
        if (!chann) {
            state.SkipWithError("the channel window of unit 1 did not open from the menu");
            return;
        }
        const MappedWindow channWindow = *chann;
        desk.wm.PingFor(3);
        emu.SetPresent(1, false);
        desk.wm.PingFor(3);

        // One transfer: its menu entry, the file dialog, the warning of a load, the closing box.
        // The time it took and the longest stand-still in it; false when a window did not come.
        auto transfer = [&](int entry, const QString& dialog, const QString& path, bool warns, double& took,
                            double& still) {
            // Adjust from a click, then Variables, whose first entry (Save as) the arrow key
            // selects; Load is one further down.
            const MappedWindow* files = desk.Menu(channWindow, QStringList{QStringLiteral("Right")} + Down(entry - 1), dialog);
            if (!files)
                return false;
            const xcb_window_t filesId = files->id;
            desk.wm.Type(path);
            desk.wm.Keys({QStringLiteral("Return")});
            double from = desk.wm.WaitUntilGone(filesId, kPatience);
            if (from == 0)
                return false;
            if (warns) {
                const MappedWindow* warning = desk.wm.WaitForWindow(QStringLiteral("Load"), kPatience);
                if (!warning)
                    return false;
                const xcb_window_t warningId = warning->id;
                desk.wm.Keys({QStringLiteral("Return")});
                from = desk.wm.WaitUntilGone(warningId, kPatience);
                if (from == 0)
                    return false;
            }
            const MappedWindow* done = desk.wm.WaitForWindow(QFileInfo(path).fileName(), 900);
            if (!done)
                return false;
            const double to = done->mappedAt;
            const xcb_window_t doneId = done->id;
            took = to - from;
            still = desk.wm.LongestStandStill(from, to);
            desk.wm.PingFor(0.5);
            desk.wm.Keys({QStringLiteral("Return")});
            return desk.wm.WaitUntilGone(doneId, kPatience) > 0;
        };
        double saveTook = 0, saveStill = 0, loadTook = 0, loadStill = 0;
        if (!transfer(1, QStringLiteral("Save As"), saved, false, saveTook, saveStill)) {
            state.SkipWithError("the save did not go through its windows");
            return;
        }
        desk.wm.PingFor(2);
        if (!transfer(2, QStringLiteral("Open"), restored, true, loadTook, loadStill)) {
            state.SkipWithError("the load did not go through its windows");
            return;
        }
        if (!desk.Alive()) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        state.counters["save_s"] = saveTook;
        state.counters["save_standstill_s"] = saveStill;
        state.counters["load_s"] = loadTook;
        state.counters["load_standstill_s"] = loadStill;
        state.counters["saved_lines"] = LinesOf(saved);
        state.counters["load1"] = LoadAverage();
    }
}
BENCHMARK(BM_VarFileTransfer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
