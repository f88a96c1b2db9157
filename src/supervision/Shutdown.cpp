#include "supervision/Shutdown.h"

#include "state/Context.h"
#include "core/DataFile.h"
#include "link/Link.h"
#include "core/SettingsFile.h"
#include "supervision/Acquisition.h"
#include "platform/Desktop.h"

#include <optional>

namespace {

constexpr double kFinalReadSeconds = 10.0;


} // namespace

void PrepareExit(Context& ctx)
{
    SupervisionState& s = ctx.sup;
    CoreState& c = ctx.core;
    if (s.ExitPrepared)
        return;
    s.ExitPrepared = true;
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
            if (c.RecState[t] >= RecRecording) {
                busy = true;
                if (!UnitAnswered(ctx, c.TestTable[t].UnitNo))
                    c.RecState[t] = RecIdle;
            }
        }
        ReadNextValue(ctx);
        if (!busy || SecondsSince(startTimer, ctx.clock.Timer()) > kFinalReadSeconds)
            break;
        // A unit that answers but has nothing left keeps the passes going until the deadline:
        // let the clock move rather than spin a core.
        bool reading = false;
        for (int t = 1; t <= 12; ++t)
            reading = reading || c.RecState[t] >= RecDue;
        if (!reading)
            ctx.clock.Pause(0.05);
    }

    // Values taken out of a unit exist only here: a row that could not be written gets a last try,
    // and what still cannot be written makes the exit status say so.
    if (!WriteHeldSamples(ctx))
        c.NotSaved = true;

    // A settings file that cannot be written does not cost the headers: it is reported, the
    // headers are still written, and the program ends with a status that says so.
    if (ctx.settings.SettingsChanged && !WriteSettingsOrReport(ctx))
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

void ExitProgram(Context& ctx)
{
    if (ctx.sup.ExitPrepared)
        return;
    SetBusyPointer(true);
    PrepareExit(ctx);
    SetBusyPointer(false);
    CloseAllDataFiles(ctx);
    // The port is given back: a lock of the port left behind would keep others off the line.
    ClosePort(ctx);
    ctx.views.Program().EndProgram();
}

int ExitStatus(const Context& ctx)
{
    return ctx.sup.ExitPrepared && !ctx.core.NotSaved ? 0 : 1;
}
