#include "supervision/MainLoop.h"

#include "state/Context.h"
#include "core/RecordingFile.h"
#include "core/Helpers.h"
#include "core/Scheduler.h"
#include "link/Link.h"
#include "supervision/Acquisition.h"
#include "supervision/ProgramRunner.h"

namespace {

constexpr float kMidnightFrom = 86300.0f; // 23:58:20
constexpr float kMidnightBound = 101.0f;  // the longest the midnight wait may hold the program
constexpr double kMidnightStep = 0.05;

bool Passed(const Context& ctx, float deadline) { return ctx.clock.Timer() > deadline; }

// Shortly before midnight the program is held until the clock has wrapped, so that no deadline
// is computed across the wrap. The wait ends once the clock has wrapped, however far it jumped
// (a resume from suspend), and never lasts longer than its bound.
void BridgeMidnight(Context& ctx)
{
    const float start = ctx.clock.Timer();
    if (start > kMidnightFrom) {
        float now = start;
        // The bound holds by the pauses taken too, in case the clock stands still.
        for (double paused = 0;; paused += kMidnightStep) {
            now = ctx.clock.Timer();
            if (now < start)
                break; // wrapped
            if (now - start > kMidnightBound || paused > kMidnightBound)
                break;
            ctx.clock.Pause(kMidnightStep);
        }
        RebaseDeadlines(ctx, now);
    } else if (ctx.sup.LastTickClock >= 0 && start < ctx.sup.LastTickClock) {
        // The clock wrapped while no tick ran (the timer was off, or the unit-number window was in
        // front): the deadlines of yesterday would not pass for almost a day.
        RebaseDeadlines(ctx, start);
    }
    ctx.sup.LastTickClock = ctx.clock.Timer();
}

} // namespace

void RebaseDeadlines(Context& ctx, float now)
{
    SupervisionState& s = ctx.sup;
    s.PollDeadline = now + 10;
    s.ProgDeadline = now + 60;
    s.FlushDeadline = now + 100;
    s.RefreshDeadline = now + 5;
    s.WaitDeadline = now + 1;
    s.TriggerTime = 0;
}

void Timer_Main_Timer(Context& ctx)
{
    SupervisionState& s = ctx.sup;
    CoreState& core = ctx.core;
    // A notice of a test's file that the last tick made untrue (the file is back) goes.
    WithdrawStaleNotices(ctx);
    if (s.ActiveFormCode == CodeUnitNumbers) {
        // Stepped on every tick, but only with the line free, as every service window is: a step
        // sent while an answer is missing would wait its whole deadline and join the requests
        // owed one, and with a step on every tick the line would never be free again.
        if (LineReady(ctx))
            ctx.views.Stepped(CodeUnitNumbers).Step();
        return;
    }
    ctx.views.Program().SetMainTimer(false);
    // One test's failing file is reported without holding the tick: the others go on.
    const NoWaitScope noWait(ctx);

    const SavedTransaction saved{ctx.link.CommUnit, ctx.link.CommAddr, ctx.link.CommIndex, ctx.link.CommValue};

    BridgeMidnight(ctx);

    // Whether this tick polls is decided before the display work moves its deadline.
    const bool poll = PollingTick(ctx);

    if (poll) {
        if (Passed(ctx, s.PollDeadline)) {
            s.PollDeadline = ctx.clock.Timer() + 10;
            for (int t = 1; t <= 12; ++t) {
                if (core.RecState[t] == RecRecording)
                    core.RecState[t] = RecDue;
            }
            // A new round: units that did not answer are asked again, and each unit's bound of
            // quiet starts afresh.
            s.UnitRests.fill(false);
            s.QuietAtMark = ctx.link.QuietFor;
            // Files that their tests have left while their folder was away get their headers once
            // they are back.
            if (!core.LeftFiles.empty())
                WriteLeftHeaders(ctx, false);
        }
        if (Passed(ctx, s.ProgDeadline)) {
            s.ProgDeadline += 60;
            RunPrograms(ctx);
        }
        WatchProgramSteps(ctx);
    }

    // The line's transactions of this tick, as the scheduler hands them out (for the window in
    // front before its display work may close it): a service window's step may be followed by a
    // program step or a value in the same tick.
    LineTurn turn = NextTurn(ctx, poll);

    // Display work that asks no unit.
    if (s.ActiveFormCode == CodeWait && Passed(ctx, s.WaitDeadline))
        StepWaitBar(ctx);
    else if (s.ActiveFormCode == CodeWorksheet && Passed(ctx, s.RefreshDeadline) && (core.CurTest < 1 || core.CurTest > 12))
        ctx.views.Worksheet().Refresh();

    if (turn.turn == Turn::Service) {
        ToggleTrigger(ctx);
        turn = NextTurn(ctx, poll, true);
    }
    switch (turn.turn) {
    case Turn::ProgramStep: SendProgramStep(ctx, turn.test); break;
    case Turn::Display:
        if (s.ActiveFormCode == CodeMain)
            ctx.views.Main().RefreshRow();
        else
            ctx.views.Worksheet().Refresh();
        break;
    case Turn::Acquisition:
        if (s.AcqTest != turn.test) {
            s.AcqTest = static_cast<int16_t>(turn.test);
            s.AcqInput = kMaxInputs;
        }
        ReadNextValue(ctx);
        break;
    case Turn::None:
        // No test may be asked now: the next round of the acquisition begins at test 12.
        if (poll && LineReady(ctx)) {
            s.AcqTest = 12;
            s.AcqInput = kMaxInputs;
        }
        break;
    case Turn::Service: break;
    }

    if (poll && Passed(ctx, s.FlushDeadline)) {
        s.FlushDeadline = ctx.clock.Timer() + 1200;
        for (int t = 1; t <= 12; ++t) {
            if (core.RecState[t] >= RecRecording && !core.DataFileName[t].isEmpty() && !FlushDataFile(ctx, t))
                ReportFileFailure(ctx, t);
        }
    }

    ctx.link.CommUnit = saved.CommUnit;
    ctx.link.CommAddr = saved.CommAddr;
    ctx.link.CommIndex = saved.CommIndex;
    ctx.link.CommValue = saved.CommValue;
    ctx.views.Program().SetMainTimer(true);
}
