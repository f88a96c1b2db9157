#include "service/WatchdogTest.h"

#include "link/Link.h"
#include "platform/Desktop.h"
#include "state/Context.h"

namespace {
const QString kG = QStringLiteral("G");
constexpr int16_t kWatchdogTest = 10;
constexpr double kEndWait = 3.0;
} // namespace

WatchdogSteps::WatchdogSteps(Context& ctx, ServiceLink& link) : ServiceMachine(ctx, CodeWatchdog, link) {}

QString WatchdogSteps::PeriodText(int32_t period)
{
    return period < 0 ? QString::number(period) : QStringLiteral(" ") + QString::number(period);
}

void WatchdogSteps::Cmd_again_Click()
{
    Delay = QStringLiteral("?");
    ErrorShown = false;
    AgainEnabled = false;
    AgainFocus = false;
    Step = 0;
}

void WatchdogSteps::Closing()
{
    SetBusyPointer(false);
    Step = -1;
    Delay = QStringLiteral("?");
    ErrorShown = false;
    AgainEnabled = false;
}

void WatchdogSteps::RestoreUnit()
{
    Context& c = ctx();
    if (Step != 1 || !c.link.CommOpen)
        return;
    const double giveUp = c.clock.Monotonic() + kEndWait;
    c.link.CommUnit = c.sup.SelectedUnit;
    for (;;) {
        // Each try goes out on the line, not held for the quiet that a silent unit leaves.
        WaitOutQuiet(c);
        if (WriteVar(kG, 0, 0) || !c.link.CommOpen || c.clock.Monotonic() > giveUp)
            break;
    }
    SetBusyPointer(false);
    Step = 3;
}

void WatchdogSteps::DoStep()
{
    Context& c = ctx();
    switch (Step) {
    case 0:
        Esc();
        if (WriteVar(kG, 0, kWatchdogTest))
            Step = 1;
        // Every write of the command starts the 3 s anew, acknowledged or not. They run on the
        // monotonic clock, so midnight or a set clock neither ends nor stretches them.
        SetBusyPointer(true);
        Deadline = c.clock.Monotonic() + kEndWait;
        break;
    case 1:
        if (ReadVar(kG, 0) && (c.link.CommValue == 0 || c.link.CommSimulated))
            Step = 2;
        // The deadline follows the read: an end seen in the step in which the 3 s ran out is
        // too late all the same.
        if (c.clock.Monotonic() > Deadline) {
            WriteVar(kG, 0, 0);
            SetBusyPointer(false);
            Delay = QStringLiteral("> 3000");
            ErrorShown = true;
            AgainEnabled = true;
            Step = 3;
        }
        break;
    case 2:
        if (ReadVar(kG, 8)) {
            const int32_t period = Period(c.link.CommValue);
            Delay = PeriodText(period);
            if (!InLimits(period))
                ErrorShown = true;
            SetBusyPointer(false);
            AgainEnabled = true;
            AgainFocus = true;
            Step = 3;
        }
        break;
    default: break;
    }
}
