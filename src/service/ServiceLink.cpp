/*
 * Connects the ServiceLink interface to the program's link by forwarding each call to the free
 * function of the same name. UnitLinkSeam hands out one function-local object, built on its first
 * call.
 */
#include "service/ServiceLink.h"

#include "link/Link.h"

namespace {

class UnitLink final : public ServiceLink {
public:
    void ReadUnitVar(Context& ctx) override { ::ReadUnitVar(ctx); }
    void WriteUnitVar(Context& ctx) override { ::WriteUnitVar(ctx); }
    void ReadUnitReg(Context& ctx) override { ::ReadUnitReg(ctx); }
    void WriteUnitReg(Context& ctx) override { ::WriteUnitReg(ctx); }
    void ReadUnitMem(Context& ctx) override { ::ReadUnitMem(ctx); }
    void WriteUnitMem(Context& ctx) override { ::WriteUnitMem(ctx); }
    void SendEsc(Context& ctx) override { ::SendEsc(ctx); }
};

} // namespace

ServiceLink& UnitLinkSeam()
{
    static UnitLink link;
    return link;
}
