#pragma once

struct Context;

// How the service windows reach a unit: the six transactions of the link and ESC, behind one
// interface so that a test can feed a step machine the statuses it wants without a port.
//
// Every call works on the transaction block of the context as the link does: the caller sets
// CommUnit, CommAddr, CommIndex (and CommValue for a write), calls, and reads CommStatus,
// CommReply and CommValue afterwards. A step machine takes a ServiceLink& and makes every request
// through it; UnitLinkSeam() is the real link (the serial port, or the simulated units).
class ServiceLink {
public:
    virtual ~ServiceLink() = default;
    virtual void ReadUnitVar(Context& ctx) = 0;
    virtual void WriteUnitVar(Context& ctx) = 0;
    virtual void ReadUnitReg(Context& ctx) = 0;
    virtual void WriteUnitReg(Context& ctx) = 0;
    virtual void ReadUnitMem(Context& ctx) = 0;
    virtual void WriteUnitMem(Context& ctx) = 0;
    // ESC to the line, only through an interface board; nothing in the block changes.
    virtual void SendEsc(Context& ctx) = 0;
};

// The program's link (link/Link.h). One object serves every context: it keeps no state.
ServiceLink& UnitLinkSeam();
