/*
 * Test doubles for the channel window. VarLink stands in for the unit link: it keeps unit
 * variables in a map keyed by letter and index, logs each request, and reports each outcome
 * through the context's link state. RecordingView stands in for the channel view and records what
 * it was asked to draw and show. A test seeds variables with Set, drives the steps, and then
 * checks Get, Writes, the log or the view's fields.
 */
#pragma once

#include "service/ChannelSteps.h"
#include "service/ServiceLink.h"
#include "state/Context.h"

#include <QString>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A unit as a map of its variables, behind the link seam: reads answer from the map (0 when not
// set), writes store; single variables can be silent on reads or refuse writes. The log keeps
// "L0?" for a read and "O2=100" for a write.
struct VarLink final : ServiceLink {
    std::map<std::pair<char, int>, int16_t> vars;
    std::set<std::pair<char, int>> silentReads;
    std::set<std::pair<char, int>> refusedWrites;
    bool silent = false;
    std::vector<std::string> log;
    std::function<void(char, int)> beforeRead;

    // The key is the first character of CommAddr taken as Latin-1, or '?' when the address is
    // empty, paired with CommIndex; address "O" with index 2 gives ('O', 2).
    static std::pair<char, int> Key(const Context& ctx)
    {
        return {ctx.link.CommAddr.isEmpty() ? '?' : ctx.link.CommAddr[0].toLatin1(), ctx.link.CommIndex};
    }
    // As the link: the status of the transaction and the unit, and what the unit was asked and
    // answered.
    void Status(Context& ctx, int16_t s)
    {
        // Every request marks the transaction as sent and not held. The per-unit status is kept
        // only for units 0 to 7, and a timeout is not counted as an answer heard.
        ctx.link.CommStatus = s;
        ctx.link.LastRequestSent = true;
        ctx.link.LastRequestHeld = false;
        if (ctx.link.CommUnit >= 0 && ctx.link.CommUnit <= 7) {
            const auto u = static_cast<size_t>(ctx.link.CommUnit);
            ctx.link.UnitStatus[u] = s;
            if (s != StatusTimeout)
                ++ctx.link.AnswersHeard[u];
        }
    }
    void ReadUnitVar(Context& ctx) override
    {
        const auto k = Key(ctx);
        // The hook runs before the lookup, so a test can change the map for the very read about to
        // be answered.
        if (beforeRead)
            beforeRead(k.first, k.second);
        log.push_back(std::string(1, k.first) + std::to_string(k.second) + "?");
        // A timed-out read leaves CommValue as it was; silent covers every variable, silentReads
        // only the listed ones.
        if (silent || silentReads.count(k)) {
            Status(ctx, StatusTimeout);
            return;
        }
        const auto it = vars.find(k);
        ctx.link.CommValue = it == vars.end() ? 0 : it->second;
        Status(ctx, StatusOk);
    }
    void WriteUnitVar(Context& ctx) override
    {
        const auto k = Key(ctx);
        log.push_back(std::string(1, k.first) + std::to_string(k.second) + "=" + std::to_string(ctx.link.CommValue));
        // The write is logged even when it is not stored. Silent is checked before refusal, so a
        // silent link times out even on a refused variable.
        if (silent) {
            Status(ctx, StatusTimeout);
            return;
        }
        if (refusedWrites.count(k)) {
            Status(ctx, StatusRejected);
            return;
        }
        vars[k] = ctx.link.CommValue;
        Status(ctx, StatusOk);
    }
    // Register and memory requests are always rejected.
    void ReadUnitReg(Context& ctx) override { Status(ctx, StatusRejected); }
    void WriteUnitReg(Context& ctx) override { Status(ctx, StatusRejected); }
    void ReadUnitMem(Context& ctx) override { Status(ctx, StatusRejected); }
    void WriteUnitMem(Context& ctx) override { Status(ctx, StatusRejected); }
    // Esc only leaves a log entry; it sets no status.
    void SendEsc(Context&) override { log.push_back("Esc"); }

    void Set(char letter, int index, int value) { vars[{letter, index}] = static_cast<int16_t>(value); }
    int16_t Get(char letter, int index) const
    {
        const auto it = vars.find({letter, index});
        return it == vars.end() ? 0 : it->second;
    }
    // The writes of the log.
    std::vector<std::string> Writes() const
    {
        std::vector<std::string> w;
        for (const auto& l : log) {
            // Only writes contain '='; reads end in '?' and the Esc entry has neither.
            if (l.find('=') != std::string::npos)
                w.push_back(l);
        }
        return w;
    }
};

// A view that keeps what it was asked to show.
struct RecordingView final : ChannelView {
    int sheets = 0;
    int paints = 0;
    std::vector<std::pair<int, int>> painted;
    // painted keeps every paint in order, repeats included, while fills keeps only the last fill
    // of each cell.
    std::map<std::pair<int, int>, QColor> fills;
    QString instr;
    bool instrShown = false;
    int refreshes = 0;
    std::vector<QString> instrs; // every text the line showed
    bool cmdOK = false;
    bool bar = false;
    int barValue = 0;
    bool final = false;
    QString finalText;
    bool menus = true;
    bool icon = false;
    int beeps = 0;

    void DrawSheet() override { ++sheets; }
    void PaintCell(int row, int col, const QString&, QColor fill, QColor) override
    {
        ++paints;
        painted.emplace_back(row, col);
        fills[{row, col}] = fill;
    }
    void ShowInstr(bool on, const QString& text) override
    {
        instrShown = on;
        // Hiding the line clears instr; an empty text is never added to instrs.
        instr = on ? text : QString();
        if (on && !text.isEmpty())
            instrs.push_back(text);
    }
    void Refresh() override { ++refreshes; }
    void ShowCmdOK(bool on) override { cmdOK = on; }
    void ShowBar(bool on, int value) override
    {
        bar = on;
        barValue = value;
    }
    void ShowFinal(bool on) override { final = on; }
    // Returns whatever the test put in finalText, in place of the value the user would enter.
    QString FinalText() override { return finalText; }
    void EnableMenus(bool on) override { menus = on; }
    void ShowComIcon(bool on) override { icon = on; }
    void Beep() override { ++beeps; }
};
