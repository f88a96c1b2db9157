#pragma once

// The program on a private X display with the benchmark as its window manager (BenchDisplay.h),
// driven as a person would: its main window, menus opened from a click and the arrow keys, buttons
// clicked, and one unit on the line for the windows that serve a unit.
#include "BenchClock.h"
#include "BenchDisplay.h"
#include "BenchProgram.h"
#include "BenchRecording.h"
#include "BenchTests.h"
#include "UnitEmulator.h"

#include <benchmark/benchmark.h>

#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <string>

namespace {

const QString kMainWindow = QStringLiteral("TOVMAR  6.1");
// How long a window the benchmark asked for may take to come (a build that stands still for
// every request to a silent unit takes that long).
constexpr double kPatience = 120;

// The program on its own display, with the benchmark as the window manager.
class Desk {
public:
    Desk() = default;
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;
    ~Desk()
    {
        if (pid_ > 0)
            StopProgram(pid_);
    }

    // Empty when all is ready; else what is missing.
    std::string Open()
    {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return std::string(tool) + " is not installed";
        if (!x_.Start())
            return "Xvfb did not start";
        if (!wm.Open(x_.Display()))
            return "could not take the window manager's role on the private display";
        return {};
    }

    void Launch(const QString& home, const QString& com1)
    {
        launched = WallSeconds();
        pid_ = StartProgram(ProgramBinary(), home, com1, x_.Display());
    }
    // Ends the program, so that its files can be read as it left them.
    void Stop()
    {
        if (pid_ > 0)
            StopProgram(pid_);
        pid_ = -1;
    }
    // False once the program has ended (its process is then reaped and forgotten).
    bool Alive()
    {
        if (pid_ > 0 && !Running(pid_))
            pid_ = -1;
        return pid_ > 0;
    }

    // Waits for the main window and lets the program run `settle` seconds more; nullptr when the
    // window did not come.
    const MappedWindow* MainWindow(double settle)
    {
        const MappedWindow* w = wm.WaitForWindow(kMainWindow, 60);
        if (w)
            wm.PingFor(settle);
        return wm.Find(kMainWindow);
    }

    // Opens a menu entry of the window `w`: its menu bar's first menu from a click, the entry by
    // the arrow keys `keys` and Enter; then waits for a window named `opens`. A program that
    // stands still takes the click and the keys when it goes on, in their order.
    const MappedWindow* Menu(const MappedWindow& w, QStringList keys, const QString& opens)
    {
        const double from = WallSeconds();
        wm.Click(w.id, 16, 10);
        wm.PingFor(0.3);
        keys << QStringLiteral("Return");
        wm.Keys(keys);
        return wm.WaitForWindow(opens, kPatience, from);
    }

    // Clicks the window `w` at `x` across and `up` pixels above its lower edge (a window's client
    // area lies under a menu bar whose height depends on the font), then waits for a window
    // named `opens`.
    const MappedWindow* Press(const MappedWindow& w, int x, int up, const QString& opens)
    {
        const double from = WallSeconds();
        wm.Click(w.id, x, wm.Geometry(w.id).height() - up);
        return wm.WaitForWindow(opens, kPatience, from);
    }

    PingingWm wm;
    double launched = 0;

private:
    Xvfb x_;
    pid_t pid_ = -1;
};

inline QStringList Down(int n) { return QStringList(n, QStringLiteral("Down")); }

// The program with the tests `install` puts into its folder, by default one test (not recording)
// on unit 1, the only unit on the line; the benchmark sets up the units before the start. The
// program ends (with the desk) before its folder and its units go.
struct ProgramRun {
    QTemporaryDir home;
    UnitEmulator emu;
    Desk desk;
    MappedWindow main;

    // Up to the main window and 3 s beyond; false when it did not get there, the benchmark
    // then skipped with what went wrong.
    bool Start(benchmark::State& state, std::function<void(Context&, const QString&)> install = {})
    {
        if (!install)
            install = [](Context& ctx, const QString& dir) { InstallOneTest(ctx, dir, 2, false); };
        if (std::string missing = desk.Open(); !missing.empty()) {
            state.SkipWithError(missing.c_str());
            return false;
        }
        emu.SetPresent(1);
        PrepareHomeWith(home.path(), QStringLiteral("COM1"), 1, install);
        desk.Launch(home.path(), emu.SlavePath());
        const MappedWindow* w = desk.MainWindow(3);
        if (!w) {
            state.SkipWithError("the program's main window did not come");
            return false;
        }
        main = *w;
        return true;
    }
};

} // namespace
