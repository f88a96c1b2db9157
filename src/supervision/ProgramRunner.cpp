#include "supervision/ProgramRunner.h"

#include "state/Context.h"
#include "link/Link.h"

namespace {

bool Answered(const Context& ctx) { return UnitAnswered(ctx, ctx.link.CommUnit); }

// Sends one step; true when every request was answered. The first unanswered request ends it.
bool SendStep(Context& ctx, const ProgStep& step, int ctrlInput)
{
    LinkState& l = ctx.link;
    l.CommIndex = static_cast<int16_t>(ctrlInput);
    auto write = [&](const char* letter, int16_t value) {
        l.CommAddr = QString::fromLatin1(letter);
        l.CommValue = value;
        WriteUnitVar(ctx);
        return Answered(ctx);
    };
    if (step.StepStatus >= 3) {
        if (!write("M", step.StepSetpoint))
            return false;
        l.CommAddr = QStringLiteral("Y");
        ReadUnitVar(ctx);
        if (!Answered(ctx))
            return false;
        // The ramp starts where the input is now.
        return write("W", l.CommValue) && write("I", step.StepIncrement) && write("Z", step.StepStatus);
    }
    return write("W", step.StepSetpoint) && write("Z", step.StepStatus);
}

} // namespace

void RunPrograms(Context& ctx)
{
    for (int t = 1; t <= 12; ++t)
        ++ctx.sup.ProgRunsOwed[t];
    RunOwedPrograms(ctx);
}

void RunOwedPrograms(Context& ctx)
{
    CoreState& core = ctx.core;
    for (int t = 1; t <= 12; ++t) {
        int16_t& owed = ctx.sup.ProgRunsOwed[t];
        if (owed <= 0)
            continue;
        TestRecord& rec = core.TestTable[t];
        ctx.link.CommUnit = rec.UnitNo;
        if (!core.ProgActive[t] || core.DataFileNo[t] < 1 || !Answered(ctx)) {
            // Skipped: the countdown keeps its value.
            owed = 0;
            continue;
        }
        const int s = rec.ProgStepNo + 1;
        const bool ends = s > ctx.op.ProgStepCount[t] || s > kMaxProgSteps || s < 1;
        // A step to send waits, with the tests after it, while the line is kept quiet for a late
        // answer of another unit.
        if (rec.ProgTimeLeft <= 1 && !ends && !LineReady(ctx))
            return;
        --owed;
        --rec.ProgTimeLeft;
        if (rec.ProgTimeLeft > 0)
            continue;
        if (ends) {
            core.ProgActive[t] = false;
            continue;
        }
        const ProgStep& step = ctx.op.ProgTable[t][s];
        if (SendStep(ctx, step, rec.CtrlInput)) {
            rec.ProgStepNo = static_cast<int16_t>(s);
            rec.ProgTimeLeft = step.StepMinutes;
        } else {
            rec.ProgTimeLeft = 1;
        }
    }
}
