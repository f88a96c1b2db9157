#pragma once

#include "core/UnitRequests.h"
#include "service/ServiceLink.h"

#include <QString>

#include <cstdint>
#include <optional>

struct Context;

// The step machine that every service window shares. The window is a thin view over a subclass;
// the main timer steps it one request at a time while the window is in front.
//
// To make a service window's logic:
//   class LinkTestSteps : public ServiceMachine {
//   public:
//       LinkTestSteps(Context& ctx, ServiceLink& link) : ServiceMachine(ctx, CodeLinkTest, link) {}
//   protected:
//       void Start() override { ServiceMachine::Start(); /* own counters */ }
//       void DoStep() override { if (Step == 0) { Esc(); Step = 1; } else if (ReadVar("G", 0)) ... }
//   };
// DoStep makes, as a rule, one request through Esc/ReadVar/WriteVar/... and leaves Step as it is
// when the request failed, so the next tick repeats it. Trigger_Change has already checked
// CommOpen and set CommUnit := SelectedUnit; after DoStep it applies the timeout rule with the
// window's row of the recovery table (RecoveryOf). Tests call Activate(), Trigger_Change() and
// Close() directly, with a scripted ServiceLink (tests/support/ScriptedLink.h) or UnitLinkSeam()
// over an emulated unit.

// What a window does after the third timeout in a row: the count it holds TimeoutCount at, whether
// it starts its cycle again (Step := 0) and whether it puts the normal mouse pointer back.
struct TimeoutRecovery {
    int16_t holdCount = 2;
    bool restart = false;
    bool normalPointer = false;
};

// The recovery of a window by its active-window code; none for a code that does not count
// timeouts (the unit-number window counts its own way).
std::optional<TimeoutRecovery> RecoveryOf(int code);

class ServiceMachine {
public:
    ServiceMachine(Context& ctx, int16_t formCode, ServiceLink& link);
    virtual ~ServiceMachine() = default;
    ServiceMachine(const ServiceMachine&) = delete;
    ServiceMachine& operator=(const ServiceMachine&) = delete;

    const int16_t FormCode;
    // ActiveFormCode found at the first activation, given back by Close.
    int16_t PrevFormCode = 0;
    // The state of the step machine: 0 begins a cycle (ESC first), -1 a closed window.
    int16_t Step = 0;
    // The no-connection icon is to be shown.
    bool ComIconShown = false;

    // First activation: takes the active-window code over and starts the machine (Start). A
    // repeated activation, with the code already in ActiveFormCode, changes nothing; returns
    // whether this one took over.
    bool Activate();
    // One step: nothing while CommOpen is False or the machine is idle; otherwise CommUnit :=
    // SelectedUnit, the window's step, then the timeout rule.
    void Trigger_Change();
    // The window's own resets (Closing), then ActiveFormCode := PrevFormCode.
    void Close();
    // The program ends while the window is open: puts back what the window has changed in the
    // unit, with the window's own give-up on a silent unit, and returns when that is done. A window
    // that leaves nothing changed does nothing.
    virtual void RestoreUnit() {}

    Context& ctx() { return ctx_; }
    const Context& ctx() const { return ctx_; }
    ServiceLink& link() { return link_; }

protected:
    // Initialises the machine at the first activation: Step := 0 and CommStatus := 1, so the
    // first step does not count a timeout left over from earlier work.
    virtual void Start();
    // The window's own step.
    virtual void DoStep() = 0;
    // True while the window has read everything it shows and waits to be told to read again.
    virtual bool Idle() const { return false; }
    // The window's own resets on closing.
    virtual void Closing() {}
    // The timeout rule on the current CommStatus; a window that counts its own way overrides it.
    virtual void CountTimeout();
    // Called after the recovery of the third timeout, for a window's own extra resets.
    virtual void Recovered() {}

    // After a request for the value `key` (the window's own numbering of its values, its step or
    // scan index) that did not end with status 1: whether the value is asked again on the next
    // step, or has had its tries (ValueTries) and is to be shown as failed, the window going on;
    // Away when the unit seems not to be there, so the window may leave the rest of its cycle.
    // Only tries that went out count (not one held back for a quiet, nor one not sent).
    ValueTries::Outcome ValueGivenUp(int key);
    // A new cycle of the window's values.
    void ForgetTries() { tries_.Begin(); }
    // The value came.
    void ValueAnswered(int key) { tries_.Answered(key); }

    // Requests on unit CommUnit through the seam; each returns whether CommStatus is 1.
    void Esc();
    bool ReadVar(const QString& letter, int index);
    bool WriteVar(const QString& letter, int index, int value);
    bool ReadReg(const QString& address);
    bool WriteReg(const QString& address, int value);
    bool ReadMem(const QString& address);
    bool WriteMem(const QString& address, int value);

private:
    Context& ctx_;
    ServiceLink& link_;
    ValueTries tries_;
};
