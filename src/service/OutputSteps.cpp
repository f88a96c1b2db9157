#include "service/OutputSteps.h"

#include "core/Helpers.h"
#include "core/UnitRequests.h"
#include "link/Link.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "state/Context.h"

#include <QStringList>

namespace {
constexpr int16_t kCloseBegin = 100;
constexpr double kCloseWait = 3.0;

const QString kU = QStringLiteral("U");
const QString kQ = QStringLiteral("Q");
const QString kZ = QStringLiteral("Z");
} // namespace

OutputSteps::OutputSteps(Context& ctx, ServiceLink& link) : ServiceMachine(ctx, CodeOutputs, link) {}

void OutputSteps::Start()
{
    ServiceMachine::Start();
    WaitShown = false;
}

void OutputSteps::BeginClose()
{
    if (Finished())
        return;
    Step = kCloseBegin;
}

void OutputSteps::RestoreUnit()
{
    if (Finished())
        return;
    if (Step < kCloseBegin)
        BeginClose();
    // The program is ending: a unit that leaves as many tries unanswered as a command makes is
    // given up, so the end is not held for long.
    giveUpTries_ = kCommandTries;
    // Every step makes at most one request, which waits only its short reply time and the quiet
    // kept for a late answer, and the give-up counts from the last answer: the loop ends within
    // about 4 s of the unit falling silent. Without a
    // port no step does anything, and nothing can reach the unit anyway.
    while (!Finished() && ctx().link.CommOpen) {
        // Each retry goes out on the line, not held for the quiet that a silent unit leaves.
        WaitOutQuiet(ctx());
        Trigger_Change();
    }
}

void OutputSteps::DoStep()
{
    if (Step >= kCloseBegin)
        CloseStep();
    else if (Step >= 20)
        LoopStep();
    else if (Step >= 0)
        StartStep();
}

void OutputSteps::StartStep()
{
    if (Step == 0) {
        Esc();
        Step = 1;
    } else if (Step <= 4) {
        if (ReadVar(kZ, Step)) {
            SavedZ[Step] = ctx().link.CommValue;
            ZRead[Step] = true;
            ++Step;
        }
    } else if (Step <= 8) {
        if (WriteVar(kQ, Step - 4, 0))
            ++Step;
    } else if (Step <= 12) {
        if (WriteVar(kU, Step - 8, 0))
            ++Step;
    } else if (Step <= 16) {
        const int c = Step - 12;
        if (WriteVar(kZ, c, 1)) {
            Lamp1[c] = Lamp2[c] = false;
            AppliedMode[c] = 0;
            Step = Step == 16 ? int16_t(20) : int16_t(Step + 1);
        }
    } else {
        Step = 20;
    }
}

void OutputSteps::LoopStep()
{
    const int c = Step / 10 - 1;
    if (c < 1 || c > 4) {
        Step = 20;
        return;
    }
    const int base = 10 + 10 * c;
    const auto next = static_cast<int16_t>(c == 4 ? 20 : base + 10);
    const int16_t wanted = WantedMode[c];
    const bool same = AppliedMode[c] == wanted;
    switch (Step - base) {
    case 0:
        if (Chosen[c] >= 0 && Chosen[c] <= 2)
            WantedMode[c] = Chosen[c];
        ++Step;
        break;
    case 1:
        if (same || WriteVar(kU, c, wanted == 1 ? 100 : 0))
            ++Step;
        break;
    case 2:
        if (same || WriteVar(kQ, c, wanted == 1 ? 100 : 0))
            ++Step;
        break;
    case 3:
        if (same) {
            Step = next;
        } else if (WriteVar(kZ, c, wanted == 2 ? 5 : 1)) {
            AppliedMode[c] = wanted;
            Lamp1[c] = wanted == 1;
            Lamp2[c] = wanted == 2;
            Step = next;
        }
        break;
    default:
        Step = static_cast<int16_t>(base);
        break;
    }
}

void OutputSteps::CloseStep()
{
    Clock& clock = ctx().clock;
    if (Step == kCloseBegin) {
        SetBusyPointer(true);
        Deadline = clock.Monotonic() + kCloseWait;
        CloseTries = 0;
        WaitShown = true;
        Step = kCloseBegin + 1;
        return;
    }
    if (Step <= 104) {
        if (WriteVar(kU, Step - 100, 0))
            ++Step;
    } else if (Step <= 108) {
        if (WriteVar(kQ, Step - 104, 0))
            ++Step;
    } else if (Step <= 112) {
        const int c = Step - 108;
        // A status never read is not put back: writing 0 would switch off a controller the
        // window never touched.
        if (!ZRead[c]) {
            ++Step;
            return;
        }
        if (WriteVar(kZ, c, SavedZ[c]))
            ++Step;
    } else {
        Finish();
        return;
    }
    // The window gives up on a unit that does not answer, not on a line that loses an answer now
    // and then: every write is tried until it is acknowledged, and a try held back for the quiet
    // kept for a lost answer is no try (it goes on a later tick, once the line is free). Only
    // kRestoreTries tries in a row on the line without an acknowledgement, and the wait, end it,
    // and the operator is told what was left as it was.
    const LinkState& l = ctx().link;
    if (l.CommStatus == StatusOk) {
        Deadline = clock.Monotonic() + kCloseWait;
        CloseTries = 0;
    } else if (!l.LastRequestHeld && ++CloseTries >= giveUpTries_ && clock.Monotonic() > Deadline) {
        ReportLeft();
        Finish();
    }
}

QString OutputSteps::LeftText() const
{
    if (Step <= kCloseBegin || Step > 112)
        return QString();
    QStringList outputs;
    QStringList statuses;
    for (int c = 1; c <= 4; ++c) {
        // U(c) at step 100 + c, Q(c) at 104 + c, Z(c) at 108 + c.
        if (Step <= 104 + c)
            outputs << QString::number(c);
        if (ZRead[c] && Step <= 108 + c)
            statuses << QStringLiteral("%1 (was %2)").arg(c).arg(SavedZ[c]);
    }
    QString text = QStringLiteral("Tovmar-%1 does not answer:  not restored").arg(ctx().sup.SelectedUnit);
    if (!outputs.isEmpty())
        text += QStringLiteral("\r\noutputs of controller ") + outputs.join(QStringLiteral(", ")) +
                QStringLiteral(":  may still be switched on");
    if (!statuses.isEmpty())
        text += QStringLiteral("\r\nstatus of controller ") + statuses.join(QStringLiteral(", "));
    return text;
}

void OutputSteps::ReportLeft()
{
    const QString text = LeftText();
    if (!text.isEmpty())
        ShowNotice(ctx(), text, QStringLiteral(" Test of Outputs"), MsgExclamation);
}

void OutputSteps::Finish()
{
    SetBusyPointer(false);
    WaitShown = false;
    Close();
    Step = -1;
}
