#include "supervision/ProgramRunner.h"

#include "state/Context.h"
#include "core/Helpers.h"
#include "core/Scheduler.h"
#include "link/Link.h"

#include <algorithm>

namespace {

// A step that has not reached its unit this long after it was due is reported.
constexpr double kReportSeconds = 60.0;
// A unit that has answered nothing this long holds its program: the countdown waits for it. Most
// of a minute: a unit heard last at the minute before, and silent since, holds it.
constexpr double kHoldSeconds = 50.0;
// The requests of a step, in their order: a ramp sets its final value, reads where the input is,
// starts there, then sets the increment and the state; otherwise the setpoint, then the state.
enum class Request { FinalValue, ReadInput, RampStart, Increment, Setpoint, State };

bool IsRamp(const ProgStep& step) { return step.StepStatus >= 3; }

int RequestCount(const ProgStep& step) { return IsRamp(step) ? 5 : 2; }

Request RequestAt(const ProgStep& step, int next)
{
    static constexpr Request ramp[] = {Request::FinalValue, Request::ReadInput, Request::RampStart, Request::Increment,
                                       Request::State};
    static constexpr Request other[] = {Request::Setpoint, Request::State};
    return IsRamp(step) ? ramp[next] : other[next];
}

// Sends request `next` of the step; true when it was answered.
bool SendRequest(Context& ctx, ProgSending& p, int ctrlInput)
{
    LinkState& l = ctx.link;
    l.CommIndex = static_cast<int16_t>(ctrlInput);
    const ProgStep& step = p.Values;
    auto write = [&](const char* letter, int16_t value) {
        l.CommAddr = QString::fromLatin1(letter);
        l.CommValue = value;
        WriteUnitVar(ctx);
    };
    switch (RequestAt(step, p.Next)) {
    case Request::FinalValue: write("M", step.StepSetpoint); break;
    case Request::ReadInput:
        l.CommAddr = QStringLiteral("Y");
        ReadUnitVar(ctx);
        if (UnitAnswered(ctx, l.CommUnit))
            p.RampStart = l.CommValue;
        break;
    case Request::RampStart: write("W", p.RampStart); break;
    case Request::Increment: write("I", step.StepIncrement); break;
    case Request::Setpoint: write("W", step.StepSetpoint); break;
    case Request::State: write("Z", step.StepStatus); break;
    }
    return UnitAnswered(ctx, l.CommUnit);
}

void MakeDue(Context& ctx, int t, int s)
{
    ProgSending& p = ctx.sup.ProgSend[t];
    p = ProgSending{};
    p.Step = static_cast<int16_t>(s);
    p.Values = ctx.op.ProgTable[t][s];
    p.Left = p.Values.StepMinutes;
    p.DueAt = ctx.clock.Monotonic();
}

QString NotReachedText(const Context& ctx, int t, const ProgSending& p, bool passedOver)
{
    const TestRecord& rec = ctx.core.TestTable[t];
    QString text = QStringLiteral("test %1 (%2): step %3 of the program %4 has not reached unit %5 for a minute")
                       .arg(t)
                       .arg(TestCode(rec).trimmed())
                       .arg(p.Step)
                       .arg(rec.ProgName.Text().trimmed())
                       .arg(rec.UnitNo);
    text += rec.ProgStepNo >= 1 ? QStringLiteral("; the controller keeps step %1.").arg(rec.ProgStepNo)
                                : QStringLiteral("; the controller keeps the state it had before the program.");
    if (passedOver)
        return text + QStringLiteral(" Its minutes are over: step %1 is sent in its place.").arg(p.Step + 1);
    return text + QStringLiteral(" The step is sent again until the unit takes it.");
}

// Said once a step, without holding the tick; said again if the box went away unanswered. A step
// whose minutes are over when the next one takes its place is said then at the latest.
void ReportIfLate(Context& ctx, int t, bool passedOver = false)
{
    ProgSending& p = ctx.sup.ProgSend[t];
    if (p.Step == 0 || p.Reported || (!passedOver && ctx.clock.Monotonic() - p.DueAt < kReportSeconds))
        return;
    p.Reported = true;
    const int16_t step = p.Step;
    ShowNotice(ctx, NotReachedText(ctx, t, p, passedOver), QStringLiteral("program"), MsgExclamation, [&ctx, t, step] {
        if (ctx.sup.ProgSend[t].Step == step)
            ctx.sup.ProgSend[t].Reported = false;
    });
}

bool ValidUnit(int unit) { return unit >= 0 && unit < 8; }

// Notes that the unit of a running program has answered its last request.
void NoteHeard(Context& ctx, int unit)
{
    if (ValidUnit(unit) && UnitAnswered(ctx, unit))
        ctx.sup.ProgUnitHeard[static_cast<size_t>(unit)] = ctx.clock.Monotonic();
}

// Silent (several answers in a row missing) and nothing answered for most of a minute.
bool HoldsProgram(Context& ctx, int unit)
{
    NoteHeard(ctx, unit);
    if (!UnitSilent(ctx, unit))
        return false;
    return !ValidUnit(unit) || ctx.clock.Monotonic() - ctx.sup.ProgUnitHeard[static_cast<size_t>(unit)] >= kHoldSeconds;
}

} // namespace

void RunPrograms(Context& ctx)
{
    CoreState& core = ctx.core;
    for (int t = 1; t <= 12; ++t) {
        TestRecord& rec = core.TestTable[t];
        ProgSending& p = ctx.sup.ProgSend[t];
        if (!core.ProgActive[t]) {
            p = ProgSending{};
            continue;
        }
        // Skipped while the file is closed or the unit silent for a minute: the countdown keeps
        // its value. One lost answer, or a few, is no silence.
        if (core.DataFileNo[t] < 1)
            continue;
        const int count = std::min<int>(ctx.op.ProgStepCount[t], kMaxProgSteps);
        if (HoldsProgram(ctx, rec.UnitNo)) {
            // A step whose time has come all the same (the first, of a program started on a silent
            // unit) is due: it goes out once the unit answers, and is reported if it does not.
            const int s = rec.ProgStepNo + 1;
            if (p.Step == 0 && rec.ProgTimeLeft <= 0 && s >= 1 && s <= count) {
                rec.ProgTimeLeft = 0;
                MakeDue(ctx, t, s);
            }
            continue;
        }
        if (p.Step != 0) {
            // The step due has not got through yet: its minutes run from when it was due all the
            // same, and once they are over the next step takes its place. The last step is sent
            // until it gets through, so the program never ends leaving the one before in force.
            if (--p.Left > 0 || p.Step >= count)
                continue;
            ReportIfLate(ctx, t, true);
            MakeDue(ctx, t, p.Step + 1);
            continue;
        }
        --rec.ProgTimeLeft;
        if (rec.ProgTimeLeft > 0)
            continue;
        const int s = rec.ProgStepNo + 1;
        if (s > count || s < 1) {
            // The program has ended; the controller stays in the state of the last step.
            core.ProgActive[t] = false;
            continue;
        }
        // The step in force has no minute left until the next one gets through.
        rec.ProgTimeLeft = 0;
        MakeDue(ctx, t, s);
    }
}

void WatchProgramSteps(Context& ctx)
{
    CoreState& core = ctx.core;
    for (int t = 1; t <= 12; ++t) {
        // Whose units answered, on every tick: whatever asked them.
        if (core.ProgActive[t])
            NoteHeard(ctx, core.TestTable[t].UnitNo);
        ProgSending& p = ctx.sup.ProgSend[t];
        if (p.Step == 0)
            continue;
        if (!core.ProgActive[t]) {
            p = ProgSending{};
            continue;
        }
        // A test whose file is closed is not stepped.
        if (core.DataFileNo[t] >= 1)
            ReportIfLate(ctx, t);
    }
}

void SendProgramStep(Context& ctx, int t)
{
    ProgSending& p = ctx.sup.ProgSend[t];
    TestRecord& rec = ctx.core.TestTable[t];
    if (p.Step == 0)
        return;
    // A unit gone silent is asked all the same now and then (ProgramStepMayGo).
    if (Standing(ctx, rec.UnitNo) == UnitStanding::Resting)
        p.ProbedAt = ctx.clock.Monotonic();
    ctx.link.CommUnit = rec.UnitNo;
    const bool answered = SendRequest(ctx, p, rec.CtrlInput);
    NoteRoutineRead(ctx, rec.UnitNo);
    NoteHeard(ctx, rec.UnitNo);
    if (!answered) {
        p.FailedAt = ctx.clock.Monotonic();
        // A ramp starts where the input is when the start goes out: the input is read again.
        if (IsRamp(p.Values) && RequestAt(p.Values, p.Next) == Request::RampStart)
            --p.Next;
        return;
    }
    p.FailedAt = -1;
    if (++p.Next < RequestCount(p.Values))
        return;
    // The whole step has been taken: it is in force, with what is left of its minutes.
    rec.ProgStepNo = p.Step;
    rec.ProgTimeLeft = std::max<int16_t>(p.Left, 0);
    p = ProgSending{};
}
