// The real program on a private X display: the operator's exit finds a sample half read (the unit
// gave the value of input 2 and answers no more reads of input 1's store) and reports it in a box;
// while that box waits, the system sends SIGTERM, and 20 s later SIGTERM again, as a service
// manager or the end of a session does. A program still there 20 s after the second is killed.
//
// BM_SigtermWhileTheShutdownsBoxWaits counters: seconds from the Exit's OK to the box (box_s), from
// the first SIGTERM to the end (end_after_first_s, -1 when it did not end within 20 s), from the
// second to the end (end_after_second_s, -1 when there was none or it did not end), the exit code
// (exit_code; -9 when the program had to be killed), and what the end left: the changed header
// (header_written), the settings file (settings_written), the report on the error output
// (reported) and the lock of the program folder (lock_left). TOVMAR_BENCH_PROGRAM names the program
// binary to measure, so that two builds compare; TOVMAR_BENCH_OPENBOX=1 runs openbox on the display
// first; TOVMAR_BENCH_BEFORE_SIGNAL is a shell command run on the display while the box waits,
// before the signal (a screenshot). Figures, not assertions.
#include "BenchClock.h"
#include "BenchProgram.h"
#include "RealProgram.h"
#include "UnitEmulator.h"

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <optional>

namespace {

constexpr int kSignalWaitMs = 20000;

void BM_SigtermWhileTheShutdownsBoxWaits(benchmark::State& state)
{
    RealTools tools;
    tools.program = ProgramBinary();
    if (const QString missing = tools.Missing(); !missing.isEmpty()) {
        state.SkipWithError(missing.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        QProcess xvfb;
        const std::optional<QString> display = StartXServer(xvfb, tools.xvfb);
        if (!display) {
            state.SkipWithError("the X server did not come up");
            return;
        }
        const Pointer person(tools.xdotool, *display);
        QProcessEnvironment onDisplay = QProcessEnvironment::systemEnvironment();
        onDisplay.insert(QStringLiteral("DISPLAY"), *display);
        onDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess wm;
        if (qEnvironmentVariableIntValue("TOVMAR_BENCH_OPENBOX") == 1) {
            wm.setProcessEnvironment(onDisplay);
            wm.start(QStringLiteral("openbox"), {});
            // A window manager that is up answers for the desktops.
            if (!WaitFor([&] { return person.Run({QStringLiteral("get_desktop")}).has_value(); })) {
                state.SkipWithError("openbox did not come up");
                return;
            }
        }
        UnitEmulator emu;
        emu.SetPresent(1);
        emu.PushSamples(1, 1, {11, 12});
        emu.PushSamples(1, 2, {21, 22});
        emu.SilentOnRead(1, 'X', 1);
        QTemporaryDir home;
        PrepareFolder(home.path());
        QProcess program;
        program.setProcessEnvironment(ProgramEnvironment(*display, home.path(), emu.SlavePath()));
        program.start(tools.program, {});
        const std::optional<QString> main = person.Window(QStringLiteral("^ TOVMAR  6\\.1$"));
        if (!main || !WaitFor([&] { return emu.Stored(1, 2) == 1; })) {
            state.SkipWithError("the program did not take the value of input 2");
            return;
        }
        person.Click(*main, 120, 57);
        person.Keys({QStringLiteral("ctrl+a")});
        person.Type(QStringLiteral("signal end"));
        person.Click(*main, 20, 8);
        person.Keys({QStringLiteral("Up"), QStringLiteral("Return")});
        const std::optional<QString> question = person.Window(QStringLiteral("^TOVMAR$"));
        if (!question) {
            state.SkipWithError("the exit did not ask");
            return;
        }
        person.Keys({QStringLiteral("Return")});
        const double ok = WallSeconds();
        if (!WaitFor([&] {
                const QStringList boxes = person.Windows(QStringLiteral("^TOVMAR$"));
                return !boxes.isEmpty() && !boxes.contains(*question);
            })) {
            state.SkipWithError("no box of the shutdown");
            return;
        }
        const double box = WallSeconds() - ok;

        if (const QString command = qEnvironmentVariable("TOVMAR_BENCH_BEFORE_SIGNAL"); !command.isEmpty()) {
            QProcess before;
            before.setProcessEnvironment(onDisplay);
            before.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
            before.waitForFinished(kWaitMs);
        }
        const auto pid = static_cast<pid_t>(program.processId());
        double first = WallSeconds();
        ::kill(pid, SIGTERM);
        double afterFirst = -1, afterSecond = -1;
        if (program.waitForFinished(kSignalWaitMs)) {
            afterFirst = WallSeconds() - first;
        } else {
            const double second = WallSeconds();
            ::kill(pid, SIGTERM);
            if (program.waitForFinished(kSignalWaitMs))
                afterSecond = WallSeconds() - second;
        }
        int exitCode = -9;
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(kWaitMs);
        } else if (program.exitStatus() == QProcess::NormalExit) {
            exitCode = program.exitCode();
        }
        const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
        const std::optional<TestRecord> header =
            HeaderOnDisk(home.filePath(QStringLiteral("tovdat")), QStringLiteral("M011111A.NEW"));
        QFile settings(home.filePath(QStringLiteral("TOVMAR.USR")));
        const bool settingsWritten = settings.open(QIODevice::ReadOnly) && settings.readAll().contains("\"ACTIVE01:: M011111A.NEW\"");

        state.counters["box_s"] = box;
        state.counters["end_after_first_s"] = afterFirst;
        state.counters["end_after_second_s"] = afterSecond;
        state.counters["exit_code"] = exitCode;
        state.counters["header_written"] = header && header->Designation.Text().startsWith(QStringLiteral("NEW:signal end"));
        state.counters["settings_written"] = settingsWritten;
        state.counters["reported"] = errors.contains(QStringLiteral("one sample is lost"));
        state.counters["lock_left"] = QFile::exists(home.filePath(QStringLiteral("TOVMAR.LCK")));
        if (wm.state() != QProcess::NotRunning) {
            wm.terminate();
            wm.waitForFinished(kWaitMs);
        }
        xvfb.terminate();
        xvfb.waitForFinished(kWaitMs);
    }
}

BENCHMARK(BM_SigtermWhileTheShutdownsBoxWaits)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
