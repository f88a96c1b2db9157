#pragma once

#include "state/Context.h"
#include "state/Views.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Stand-ins for the windows and the program that tests register in a context's Views: each
// records what the logic asked of it.

struct FakeProgram final : ProgramRole {
    bool timerOn = false;
    int timerOffs = 0;
    int ended = 0;
    std::function<void()> onEnd;

    void SetMainTimer(bool on) override
    {
        timerOn = on;
        timerOffs += on ? 0 : 1;
    }
    void EndProgram() override
    {
        ++ended;
        if (onEnd)
            onEnd();
    }
};

// Puts a program in the context for one scope and the one before back at its end, so a program
// made inside a loop is never reached after its iteration.
class ProgramInPlace {
public:
    ProgramInPlace(Context& ctx, ProgramRole& program)
        : ctx_(ctx)
        , before_(ctx.views.program)
    {
        ctx.views.program = &program;
    }
    ~ProgramInPlace() { ctx_.views.program = before_; }
    ProgramInPlace(const ProgramInPlace&) = delete;
    ProgramInPlace& operator=(const ProgramInPlace&) = delete;

private:
    Context& ctx_;
    ProgramRole* before_;
};

struct FakeMainWindow final : MainWindowRole {
    int refreshes = 0;
    std::map<int, bool> rows;
    std::vector<std::string> info;
    std::function<std::optional<QString>(int)> designation;

    void RefreshRow() override { ++refreshes; }
    void ShowTestRow(int t, bool show) override { rows[t] = show; }
    void ShowInfo(const QString& text) override { info.push_back(text.toStdString()); }
    std::optional<QString> DesignationText(int t) override
    {
        return designation ? designation(t) : std::nullopt;
    }
};

struct FakeWorksheet final : WorksheetRole {
    int refreshes = 0;
    QString fileName;
    void Refresh() override { ++refreshes; }
    void ShowFileName(const QString& name) override { fileName = name; }
};

struct FakeGraph final : GraphRole {
    int closed = 0;
    void Close() override { ++closed; }
};

struct FakeWait final : WaitRole {
    std::vector<int> bars;
    int closed = 0;
    void ShowBar(int16_t value) override { bars.push_back(value); }
    void Close() override { ++closed; }
};

struct FakeBrowser final : BrowserRole {
    int builds = 0;
    void BuildFileIndex() override { ++builds; }
};

struct FakeTerminal final : TerminalRole {
    int received = 0;
    void Receive() override { ++received; }
};

struct FakeStepped final : SteppedWindowRole {
    int steps = 0;
    std::function<void()> onStep;
    void Step() override
    {
        ++steps;
        if (onStep)
            onStep();
    }
};

// Answers every message of the context with OK and keeps them as "title|text", apart for the
// ones somebody waits for and the ones shown beside the program.
struct MessageLog {
    std::vector<std::string> waited;
    std::vector<std::string> notices;

    explicit MessageLog(Context& ctx)
    {
        ctx.ui.hooks.Message = [this](const MessageRequest& r) {
            (r.waits ? waited : notices).push_back((r.title + QStringLiteral("|") + r.text).toStdString());
            return MsgAnswer::Ok;
        };
    }
};
