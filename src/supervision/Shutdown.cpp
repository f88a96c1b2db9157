#include "supervision/Shutdown.h"

#include "state/Context.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "link/Link.h"
#include "core/SettingsFile.h"
#include "supervision/Acquisition.h"
#include "platform/Desktop.h"
#include "platform/Display.h"
#include "core/Helpers.h"

#include <QStringList>

#include <array>
#include <optional>

namespace {

constexpr double kFinalReadSeconds = 10.0;

// The windows out of their roles for the end without a display, and back when it returns (only a
// test's program returns from its end). The main table keeps only its designations, as the
// operator left them: their boxes hold the text in memory, so reading it asks nothing of the
// display.
class WindowsOut {
public:
    explicit WindowsOut(Views& v) : v_(v), saved_(v)
    {
        for (int t = 0; t <= 12; ++t)
            designations_.texts[static_cast<size_t>(t)] = v.Main().DesignationText(t);
        v.main = &designations_;
        v.worksheet = nullptr;
        v.graph = nullptr;
        v.wait = nullptr;
        v.browser = nullptr;
        v.terminal = nullptr;
    }
    ~WindowsOut()
    {
        v_.main = saved_.main;
        v_.worksheet = saved_.worksheet;
        v_.graph = saved_.graph;
        v_.wait = saved_.wait;
        v_.browser = saved_.browser;
        v_.terminal = saved_.terminal;
    }
    WindowsOut(const WindowsOut&) = delete;
    WindowsOut& operator=(const WindowsOut&) = delete;

private:
    struct Designations final : MainWindowRole {
        std::array<std::optional<QString>, 13> texts;
        std::optional<QString> DesignationText(int t) override
        {
            return t >= 0 && t <= 12 ? texts[static_cast<size_t>(t)] : std::nullopt;
        }
    };
    struct Roles {
        explicit Roles(const Views& v)
            : main(v.main), worksheet(v.worksheet), graph(v.graph), wait(v.wait), browser(v.browser), terminal(v.terminal)
        {
        }
        MainWindowRole* main;
        WorksheetRole* worksheet;
        GraphRole* graph;
        WaitRole* wait;
        BrowserRole* browser;
        TerminalRole* terminal;
    };
    Views& v_;
    Roles saved_;
    Designations designations_;
};

// Values taken out of a unit that no row of the data file holds at the end are lost: the unit has
// given them away, and the next start drops the rest of their sample to bring its stores level.
// The operator, or the error output when nobody is asked, learns which test lost what and why.
void ReportLostSamples(Context& ctx)
{
    const CoreState& c = ctx.core;
    for (int t = 1; t <= 12; ++t) {
        const TestRecord& r = c.TestTable[t];
        QStringList read;
        int recorded = 0;
        for (int i = 1; i <= kMaxInputs; ++i) {
            if (r.InputRole[i] < 1)
                continue;
            ++recorded;
            if (c.InputRead[t][i] != 0)
                read << QString::number(i);
        }
        if (read.isEmpty())
            continue;
        QString text = QStringLiteral("test %1").arg(t);
        if (!c.DataFileName[t].isEmpty())
            text += QStringLiteral(" (") + c.DataFileName[t] + QLatin1Char(')');
        text += QStringLiteral(": one sample is lost: ");
        if (read.size() < recorded) {
            text += QStringLiteral("unit %1 gave the %2 of %3 %4 and then did not answer")
                        .arg(r.UnitNo)
                        .arg(read.size() == 1 ? QStringLiteral("value") : QStringLiteral("values"),
                             read.size() == 1 ? QStringLiteral("input") : QStringLiteral("inputs"),
                             read.join(QStringLiteral(", ")));
        } else {
            text += QStringLiteral("it could not be written into the data file");
        }
        ShowMessage(ctx, text, QStringLiteral("TOVMAR"), MsgOkOnly, MsgExclamation);
    }
}

// The shutdown's work. Every part may run again after an interrupted run: the units already put
// back, the samples already read and the headers already written are not touched again, and a
// failure is reported before the state that shows it changes.
void ShutdownWork(Context& ctx)
{
    CoreState& c = ctx.core;
    ctx.views.Program().SetMainTimer(false);
    // A window that has changed a unit for a test (an output switched on by hand) puts it back
    // first: the program may end with nobody watching the apparatus.
    ctx.views.RestoreUnits();

    for (int t = 1; t <= 12; ++t) {
        if (c.RecState[t] < RecDue || !UnitAnswered(ctx, c.TestTable[t].UnitNo))
            c.RecState[t] = RecIdle;
        else
            c.RecState[t] = RecFinalRead;
    }

    // Final reads for at most ten seconds of the clock, also across midnight.
    const float startTimer = ctx.clock.Timer();
    for (;;) {
        bool busy = false;
        for (int t = 1; t <= 12; ++t) {
            // A test whose unit has nothing more for it (its store read empty, a count of none)
            // is back between two samples: nothing of it is due any more, and the end does not
            // wait for it.
            if (c.RecState[t] == RecRecording || (c.RecState[t] >= RecDue && !UnitAnswered(ctx, c.TestTable[t].UnitNo)))
                c.RecState[t] = RecIdle;
            busy = busy || c.RecState[t] >= RecDue;
        }
        const uint32_t sent = ctx.link.RequestsSent;
        ReadNextValue(ctx);
        if (!busy || SecondsSince(startTimer, ctx.clock.Timer()) > kFinalReadSeconds)
            break;
        // The line kept quiet for a late answer, or a test waiting for a moment to ask: the clock
        // moves rather than a core spinning.
        if (ctx.link.RequestsSent == sent)
            ctx.clock.Pause(0.02);
    }

    // Values taken out of a unit exist only here: a row that could not be written gets a last try,
    // and what still cannot be written makes the exit status say so.
    if (!WriteHeldSamples(ctx)) {
        c.NotSaved = true;
        ReportLostSamples(ctx);
    }

    // A settings file that cannot be written does not cost the headers: it is reported, the
    // headers are still written, and the program ends with a status that says so.
    if (ctx.settings.SettingsChanged && !WriteSettingsOrReport(ctx))
        c.NotSaved = true;

    // Headers owed to files that their tests have left: their last chance.
    if (!WriteLeftHeaders(ctx, true))
        c.NotSaved = true;

    for (int t = 0; t <= 12; ++t) {
        if (c.DataFileName[t].isEmpty() || !c.HeaderChanged[t])
            continue;
        if (const std::optional<QString> typed = ctx.views.Main().DesignationText(t))
            SetApparatus(c.TestTable[t], *typed);
        WriteDataHeader(ctx, t);
        if (c.DataFileName[t].isEmpty())
            c.NotSaved = true;
    }
}

// The shutdown's work done again, from where a run of it was cut short, with nobody asked: every
// report goes to the error output and a settings file that cannot be written does not end the
// program on the way. Then every file and the port are closed and the program ends.
void FinishWithoutWaiting(Context& ctx)
{
    SupervisionState& s = ctx.sup;
    const NoWaitScope noWait(ctx);
    s.ExitPrepared = true;
    s.ShutdownRunning = true;
    ShutdownWork(ctx);
    s.ShutdownRunning = false;
    CloseAllDataFiles(ctx);
    ClosePort(ctx);
    ctx.views.Program().EndProgram();
}

} // namespace

void PrepareExit(Context& ctx)
{
    SupervisionState& s = ctx.sup;
    if (s.ExitPrepared)
        return;
    s.ExitPrepared = true;
    s.ShutdownRunning = true;
    ShutdownWork(ctx);
    s.ShutdownRunning = false;
}

void ExitProgram(Context& ctx)
{
    SupervisionState& s = ctx.sup;
    if (s.ExitPrepared) {
        // Ended again (a signal, the end of the session) while the shutdown waits on one of its
        // boxes, the only point in it where anything else runs: nobody may be there to answer,
        // and that shutdown would never go on. Its work is done again here without waiting, and
        // the program ends from inside the box's wait.
        if (s.ShutdownRunning && !s.EndingWithoutWaiting && !s.EndingWithoutDisplay) {
            s.EndingWithoutWaiting = true;
            FinishWithoutWaiting(ctx);
        }
        return;
    }
    SetBusyPointer(true);
    PrepareExit(ctx);
    SetBusyPointer(false);
    CloseAllDataFiles(ctx);
    // The port is given back: a lock of the port left behind would keep others off the line.
    ClosePort(ctx);
    ctx.views.Program().EndProgram();
}

void EndBySystem(Context& ctx)
{
    // Nobody may be there to answer: nothing in this end waits for a person.
    const NoWaitScope noWait(ctx);
    ExitProgram(ctx);
}

void EndWithoutDisplay(Context& ctx)
{
    SupervisionState& s = ctx.sup;
    if (s.EndingWithoutDisplay)
        return;
    s.EndingWithoutDisplay = true;
    // No box and no pointer reach the display any more: a report goes to the error output.
    SetDisplayGone(true);
    // No window is used from here on. The stepped service windows stay: their machines put the
    // units back, and the windows leave the display alone once it is gone.
    const WindowsOut windowsOut(ctx.views);
    // The display can be lost while a shutdown waits on a box (the operator's exit reporting a
    // file it could not write): that shutdown never goes on, so its work is done again here.
    FinishWithoutWaiting(ctx);
}

int ExitStatus(const Context& ctx)
{
    return ctx.sup.ExitPrepared && !ctx.core.NotSaved && !ctx.sup.StartRefused ? 0 : 1;
}
