#include "core/Scheduler.h"

#include "state/Context.h"
#include "core/Helpers.h"
#include "link/Link.h"

namespace {

// A request of a program step that got no answer goes again no sooner than this: a lost answer
// keeps the line quiet about as long anyway, and a unit that rejects the step is not asked on every
// tick.
constexpr double kRetrySeconds = 1.0;
// A resting unit (one gone silent) is asked for a step that has come due once every so often for
// a short while, and after that at each 10-s mark: a unit that loses a share of its answers goes
// silent now and then, and its step would be late by up to that mark. A switched-off unit costs
// the line a few seconds of quiet a minute for it.
constexpr double kProbeSeconds = 3.0;
constexpr double kProbeWindowSeconds = 10.0;

bool ValidUnit(int unit) { return unit >= 0 && unit < 8; }

int Rank(UnitStanding s) { return static_cast<int>(s); }

bool Passed(const Context& ctx, float deadline) { return ctx.clock.Timer() > deadline; }

// Seconds the line has been kept quiet on behalf of the unit since the last 10-s mark.
double QuietThisRound(const Context& ctx, size_t u) { return ctx.link.QuietFor[u] - ctx.sup.QuietAtMark[u]; }

// Whether another unit than `unit`, standing better than `rank`, has samples that a quiet for
// `unit` would delay: a test of it that is due, or, for a resting unit and the mark nearer than a
// lost answer's quiet would last, one that records and comes due at the mark. A unit over its
// share is asked up to the mark: the line would stand idle for a second of every round, and a
// quiet that runs past the mark costs the others no sample, which they catch up at once.
bool OthersWaitAhead(Context& ctx, int unit, int rank)
{
    const CoreState& core = ctx.core;
    const bool markNear = ctx.sup.PollDeadline - ctx.clock.Timer() < kQuietSpan;
    for (int t = 1; t <= 12; ++t) {
        const int other = core.TestTable[t].UnitNo;
        if (other == unit)
            continue;
        const int16_t state = core.RecState[t];
        const bool due = state == RecDue || state == RecFinalRead;
        if (!due && !(state == RecRecording && markNear))
            continue;
        const UnitStanding standing = Standing(ctx, other);
        if (due ? Rank(standing) < rank : rank == Rank(UnitStanding::Resting) && standing != UnitStanding::Resting)
            return true;
    }
    return false;
}

bool InstalledOnWorksheet(const Context& ctx) { return ctx.core.CurTest >= 1 && ctx.core.CurTest <= 12; }

} // namespace

UnitStanding Standing(Context& ctx, int unit)
{
    if (!ValidUnit(unit))
        return UnitStanding::Free;
    const auto u = static_cast<size_t>(unit);
    SupervisionState& s = ctx.sup;
    if (s.UnitRests[u]) {
        // A unit that has answered anything since (a command of the operator) is asked again, and
        // its next unanswered read is one lost answer again.
        if (!UnitAnswered(ctx, unit))
            return UnitStanding::Resting;
        s.UnitRests[u] = false;
        s.UnitMisses[u] = 0;
    }
    const double quiet = QuietThisRound(ctx, u);
    if (quiet >= kQuietBound)
        return UnitStanding::OverShare;
    // A lost answer costs the line little where the unit's answers go astray rather than come
    // late; on a line that cannot carry every unit's samples, the unit that loses them still comes
    // after those that lose none.
    return quiet > 0 ? UnitStanding::Lossy : UnitStanding::Free;
}

bool AcquisitionMayAsk(Context& ctx, int t)
{
    if (!LineReady(ctx))
        return false;
    const int unit = ctx.core.TestTable[t].UnitNo;
    const int rank = Rank(Standing(ctx, unit));
    return rank == 0 || !OthersWaitAhead(ctx, unit, rank);
}

bool RoutineMayAsk(Context& ctx, int unit)
{
    if (!LineReady(ctx))
        return false;
    switch (Standing(ctx, unit)) {
    case UnitStanding::Free:
    case UnitStanding::Lossy: return true;
    case UnitStanding::OverShare: return !OthersWaitAhead(ctx, unit, Rank(UnitStanding::OverShare));
    case UnitStanding::Resting: return false;
    }
    return false;
}

bool ProgramStepMayGo(Context& ctx, int t)
{
    const ProgSending& p = ctx.sup.ProgSend[static_cast<size_t>(t)];
    if (p.Step == 0 || !ctx.core.ProgActive[static_cast<size_t>(t)] || ctx.core.DataFileNo[static_cast<size_t>(t)] < 1)
        return false;
    const double now = ctx.clock.Monotonic();
    if (p.FailedAt >= 0 && now - p.FailedAt < kRetrySeconds)
        return false;
    if (!LineReady(ctx))
        return false;
    const int unit = ctx.core.TestTable[static_cast<size_t>(t)].UnitNo;
    if (Standing(ctx, unit) != UnitStanding::Resting)
        return true;
    // A resting unit is asked for its step at least as readily as for its samples: on a line that
    // nobody else needs, at once.
    if (!OthersWaitAhead(ctx, unit, Rank(UnitStanding::Resting)))
        return true;
    return now - p.DueAt < kProbeWindowSeconds && (p.ProbedAt < 0 || now - p.ProbedAt >= kProbeSeconds);
}

bool PollingTick(const Context& ctx)
{
    const SupervisionState& s = ctx.sup;
    switch (s.ActiveFormCode) {
    case CodeMain: return !Passed(ctx, s.RefreshDeadline);
    case CodeWorksheet: return !(Passed(ctx, s.RefreshDeadline) && InstalledOnWorksheet(ctx));
    case CodeGraph: return s.GraphIdle;
    case CodeWait: return !Passed(ctx, s.WaitDeadline);
    default: return true;
    }
}

int NextAcquisitionTest(Context& ctx)
{
    SupervisionState& s = ctx.sup;
    const CoreState& core = ctx.core;
    int t = s.AcqTest >= 1 && s.AcqTest <= 12 ? s.AcqTest : 1;
    for (int looked = 0; looked < 12; ++looked, t = t > 1 ? t - 1 : 12) {
        const int16_t state = core.RecState[static_cast<size_t>(t)];
        if ((state == RecDue || state == RecFinalRead) && AcquisitionMayAsk(ctx, t))
            return t;
    }
    return 0;
}

LineTurn NextTurn(Context& ctx, bool polling, bool serviceStepped)
{
    const SupervisionState& s = ctx.sup;
    // While the graph draws no unit is asked; while the line is kept quiet for a late answer
    // nobody is.
    if (s.ActiveFormCode == CodeGraph && !s.GraphIdle)
        return {};
    if (!LineReady(ctx))
        return {};
    // Control before everything else: a step of a setpoint program goes at the first tick with
    // the line free.
    for (int t = 1; t <= 12; ++t) {
        if (ProgramStepMayGo(ctx, t))
            return {Turn::ProgramStep, t};
    }
    if (!serviceStepped) {
        if (s.ActiveFormCode == CodeMain && Passed(ctx, s.RefreshDeadline))
            return {Turn::Display, 0};
        if (s.ActiveFormCode == CodeWorksheet && Passed(ctx, s.RefreshDeadline) && InstalledOnWorksheet(ctx))
            return {Turn::Display, 0};
        if (SteppedServiceWindow(s.ActiveFormCode) && Passed(ctx, s.TriggerTime))
            return {Turn::Service, 0};
    }
    if (polling) {
        if (const int t = NextAcquisitionTest(ctx))
            return {Turn::Acquisition, t};
    }
    return {};
}
