#pragma once

#include "service/ServiceLink.h"
#include "state/Context.h"

#include <QString>

#include <deque>
#include <string>
#include <vector>

// A link for step machines without a port: every transaction takes the next status of a script
// (1 when the script is used up, or `rest`), and a successful read the next value of `values`
// (0 when none is left). It keeps what was asked, "Esc", "rv G0", "wv G0=6", "rr 7F", "wr 7F=1",
// "rm 8000", "wm 8000=2", and sets CommStatus and UnitStatus(CommUnit) as the link does, and counts
// the unit's answer unless it timed out (AnswersHeard).
class ScriptedLink final : public ServiceLink {
public:
    std::deque<int16_t> statuses;
    std::deque<int16_t> values;
    int16_t rest = StatusOk;
    std::vector<std::string> log;

    void ReadUnitVar(Context& ctx) override { Answer(ctx, "rv " + Var(ctx), true); }
    void WriteUnitVar(Context& ctx) override { Answer(ctx, "wv " + Var(ctx) + "=" + std::to_string(ctx.link.CommValue), false); }
    void ReadUnitReg(Context& ctx) override { Answer(ctx, "rr " + ctx.link.CommAddr.toStdString(), true); }
    void WriteUnitReg(Context& ctx) override
    {
        Answer(ctx, "wr " + ctx.link.CommAddr.toStdString() + "=" + std::to_string(ctx.link.CommValue), false);
    }
    void ReadUnitMem(Context& ctx) override { Answer(ctx, "rm " + ctx.link.CommAddr.toStdString(), true); }
    void WriteUnitMem(Context& ctx) override
    {
        Answer(ctx, "wm " + ctx.link.CommAddr.toStdString() + "=" + std::to_string(ctx.link.CommValue), false);
    }
    void SendEsc(Context&) override { log.push_back("Esc"); }

    // The requests made, without the ESCs.
    size_t Requests() const
    {
        size_t n = 0;
        for (const auto& l : log)
            n += l != "Esc";
        return n;
    }

private:
    static std::string Var(const Context& ctx)
    {
        return ctx.link.CommAddr.toStdString() + std::to_string(ctx.link.CommIndex);
    }

    void Answer(Context& ctx, std::string what, bool read)
    {
        log.push_back(std::move(what));
        int16_t status = rest;
        if (!statuses.empty()) {
            status = statuses.front();
            statuses.pop_front();
        }
        ctx.link.CommStatus = status;
        ctx.link.LastRequestSent = true;
        ctx.link.LastRequestHeld = false;
        if (ctx.link.CommUnit >= 0 && ctx.link.CommUnit <= 7) {
            const auto u = static_cast<size_t>(ctx.link.CommUnit);
            ctx.link.UnitStatus[u] = status;
            if (status != StatusTimeout && status != StatusCommError)
                ++ctx.link.AnswersHeard[u];
        }
        ctx.link.CommReply.clear();
        if (read && status == StatusOk) {
            int16_t v = 0;
            if (!values.empty()) {
                v = values.front();
                values.pop_front();
            }
            ctx.link.CommValue = v;
            ctx.link.CommReply = HexText(v);
        }
    }

    static QString HexText(int16_t v)
    {
        return QString::number(static_cast<uint16_t>(v), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    }
};
