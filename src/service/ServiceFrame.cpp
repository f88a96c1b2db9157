/*
 * The step machine shared by the service windows. Activate takes over the active-window code and
 * calls Start. Each Trigger_Change, gated on CommOpen and Idle, runs the subclass's DoStep and
 * then CountTimeout. Close hands the code back. The request helpers fill the context's transaction
 * block, call the ServiceLink seam and report whether CommStatus came back as StatusOk.
 */
#include "service/ServiceFrame.h"

#include "platform/Desktop.h"
#include "state/Context.h"

// A window's recovery by its code: the link test holds its count at 1, the others listed at 2. A
// code without a row gives none.
std::optional<TimeoutRecovery> RecoveryOf(int code)
{
    switch (code) {
    case CodeLinkTest: return TimeoutRecovery{1, true, false};
    case CodeMemTest: return TimeoutRecovery{2, true, false};
    case CodeWatchdog: return TimeoutRecovery{2, true, true};
    case CodeQuality:
    case CodeVariables:
    case CodeRegisters: return TimeoutRecovery{2, false, true};
    case CodeOutputs: return TimeoutRecovery{2, false, false};
    default: return std::nullopt;
    }
}

ServiceMachine::ServiceMachine(Context& ctx, int16_t formCode, ServiceLink& link)
    : FormCode(formCode), ctx_(ctx), link_(link)
{
}

bool ServiceMachine::Activate()
{
    SupervisionState& s = ctx_.sup;
    // A repeated activation returns here, so PrevFormCode never becomes this window's own code,
    // which Close would then hand back.
    if (s.ActiveFormCode == FormCode)
        return false;
    PrevFormCode = s.ActiveFormCode;
    s.ActiveFormCode = FormCode;
    Start();
    return true;
}

void ServiceMachine::Start()
{
    Step = 0;
    ForgetTries();
    // Clearing the status keeps a timeout left over from earlier work from being counted on the
    // first step.
    ctx_.link.CommStatus = StatusOk;
}

void ServiceMachine::Trigger_Change()
{
    if (!ctx_.link.CommOpen || Idle())
        return;
    ctx_.link.CommUnit = ctx_.sup.SelectedUnit;
    DoStep();
    CountTimeout();
}

void ServiceMachine::CountTimeout()
{
    int16_t& count = ctx_.sup.TimeoutCount;
    // A request held back for the quiet kept for the unit's late answer never reached the unit: it
    // says nothing of it, and the step asks it again on a later tick.
    if (ctx_.link.LastRequestHeld)
        return;
    if (ctx_.link.CommStatus != StatusTimeout) {
        count = 0;
        ComIconShown = false;
        return;
    }
    // Timeouts one and two only count. The third sets count 3 > 2, shows the icon and drops the
    // count to holdCount. With 2, every further timeout recovers again; the link test's 1 needs
    // two more.
    ++count;
    if (count <= 2)
        return;
    ComIconShown = true;
    const std::optional<TimeoutRecovery> r = RecoveryOf(FormCode);
    // A code without a row takes the defaults: hold at 2, no restart, pointer left as it is.
    const TimeoutRecovery rule = r ? *r : TimeoutRecovery{};
    count = rule.holdCount;
    if (rule.restart)
        Step = 0;
    if (rule.normalPointer)
        SetBusyPointer(false);
    Recovered();
}

ValueTries::Outcome ServiceMachine::ValueGivenUp(int key)
{
    const LinkState& l = ctx_.link;
    // A try that never went out says nothing about the unit, so the value is asked again without
    // using up one of its tries.
    if (l.LastRequestHeld || !l.LastRequestSent)
        return ValueTries::Outcome::Again;
    return tries_.Lost(ctx_, ctx_.sup.SelectedUnit, key);
}

void ServiceMachine::Close()
{
    Closing();
    ctx_.sup.ActiveFormCode = PrevFormCode;
}

void ServiceMachine::Esc()
{
    link_.SendEsc(ctx_);
}

bool ServiceMachine::ReadVar(const QString& letter, int index)
{
    // Each helper fills CommAddr, CommIndex and CommValue (narrowed to 16 bits) before the call,
    // because the seam reads them from the context.
    ctx_.link.CommAddr = letter;
    ctx_.link.CommIndex = static_cast<int16_t>(index);
    link_.ReadUnitVar(ctx_);
    return ctx_.link.CommStatus == StatusOk;
}

bool ServiceMachine::WriteVar(const QString& letter, int index, int value)
{
    ctx_.link.CommAddr = letter;
    ctx_.link.CommIndex = static_cast<int16_t>(index);
    ctx_.link.CommValue = static_cast<int16_t>(value);
    link_.WriteUnitVar(ctx_);
    return ctx_.link.CommStatus == StatusOk;
}

bool ServiceMachine::ReadReg(const QString& address)
{
    ctx_.link.CommAddr = address;
    link_.ReadUnitReg(ctx_);
    return ctx_.link.CommStatus == StatusOk;
}

bool ServiceMachine::WriteReg(const QString& address, int value)
{
    ctx_.link.CommAddr = address;
    ctx_.link.CommValue = static_cast<int16_t>(value);
    link_.WriteUnitReg(ctx_);
    return ctx_.link.CommStatus == StatusOk;
}

bool ServiceMachine::ReadMem(const QString& address)
{
    ctx_.link.CommAddr = address;
    link_.ReadUnitMem(ctx_);
    return ctx_.link.CommStatus == StatusOk;
}

bool ServiceMachine::WriteMem(const QString& address, int value)
{
    ctx_.link.CommAddr = address;
    ctx_.link.CommValue = static_cast<int16_t>(value);
    link_.WriteUnitMem(ctx_);
    return ctx_.link.CommStatus == StatusOk;
}
