/*
 * Checks who the scheduler hands the line to on a polling tick, and the rule that the table and
 * worksheet use to ask a unit. The first test walks a table of named situations. For each one it
 * builds a fresh Context on a TestClock and sets unit assignments, recording states, quiet times,
 * resting flags, deadlines and any program step from the situation's fields. It then compares
 * NextTurn's turn and test with the expected ones. The second test steps one Context through a
 * unit's standings, over its share, then resting, then answering again, and checks RoutineMayAsk,
 * Standing and UnitSilent after each change.
 */
#include "state/Context.h"
#include "core/Scheduler.h"
#include "core/Helpers.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Who gets the line on a tick, situation by situation. Units 1 and 2 are punctual, unit 3 loses
// answers; tests 1 and 2 are on unit 1, test 3 on unit 2, tests 5 and 6 on unit 3, test 7 on
// unit 4. Nothing is on the line: it is free unless a late answer is awaited, which the protocol
// tests cover.
struct Situation {
    // Shown by SCOPED_TRACE, so a failure names the situation.
    const char* what;
    int16_t code = CodeCtrl;             // the window in front
    std::vector<int> due;                // tests with a sample due
    std::vector<int> recording;          // tests recording, nothing due
    int cursor = 12;                     // the acquisition's cursor
    std::vector<int> overShare;          // units whose lost answers cost the line 1 s this round
    std::vector<int> lossy;              // units whose lost answers cost the line 0.3 s this round
    std::vector<int> resting;            // units gone silent, resting
    double markIn = 5;                   // seconds to the next 10-s mark
    int stepDue = 0;                     // the test whose program step is due
    double stepAge = 0.5;                // seconds since it came due
    double failedAgo = -1;               // seconds since its last request got no answer, -1 none
    double probedAgo = -1;               // seconds since its unit was last asked while resting
    bool refreshDue = false;             // the window in front has its display work due
    bool graphDrawing = false;
    bool serviceStepped = false;
    // The expected turn; None means nobody gets the line on this tick.
    Turn turn = Turn::None;
    // The expected test, left at 0 for turns that serve no single test (Display, Service, None).
    int test = 0;
};

// Only the name is set, so `c = Named(...)` wipes every field the previous case set and each case
// states its own differences from the defaults.
Situation Named(const char* what)
{
    Situation c;
    c.what = what;
    return c;
}

const std::vector<Situation>& Situations()
{
    // Built once, on the first call, by an immediately invoked lambda; the function-local static
    // keeps the returned reference valid for every later call.
    static const std::vector<Situation> all = [] {
        std::vector<Situation> s;
        // Pushes a copy, so reassigning c for the next case leaves the stored ones as they were.
        auto add = [&s](Situation c) { s.push_back(c); };
        Situation c = Named("nothing to do"); add(c);
        c = Named("a punctual unit's test is due"); c.due = {3}; c.turn = Turn::Acquisition; c.test = 3; add(c);
        // With the cursor at 2 and tests 1 and 3 due, test 1 is expected; the next case, with only
        // test 3 due, expects the search to wrap past test 1 to test 12 and come down to test 3.
        c = Named("the cursor's test first, downwards"); c.due = {1, 3}; c.cursor = 2; c.turn = Turn::Acquisition; c.test = 1; add(c);
        c = Named("below test 1 on from test 12"); c.due = {3}; c.cursor = 2; c.turn = Turn::Acquisition; c.test = 3; add(c);
        c = Named("a lossy unit over its share waits while a punctual unit's samples wait");
        c.due = {1, 5}; c.cursor = 6; c.overShare = {3}; c.turn = Turn::Acquisition; c.test = 1; add(c);
        c = Named("a lossy unit over its share gets the line nobody else needs");
        c.due = {5}; c.recording = {1, 3}; c.overShare = {3}; c.turn = Turn::Acquisition; c.test = 5; add(c);
        c = Named("also right before the mark: the punctual units catch up after it");
        c.due = {5}; c.recording = {1, 3}; c.overShare = {3}; c.markIn = 0.5; c.turn = Turn::Acquisition; c.test = 5; add(c);
        c = Named("two units over their share share the line");
        c.due = {3, 5}; c.cursor = 5; c.overShare = {2, 3}; c.turn = Turn::Acquisition; c.test = 5; add(c);
        c = Named("a unit within its share goes before one over it");
        c.due = {5, 7}; c.cursor = 6; c.overShare = {3}; c.turn = Turn::Acquisition; c.test = 7; add(c);
        c = Named("a unit that lost an answer this round, within its share, waits for the units that lost none");
        c.due = {1, 5}; c.cursor = 6; c.lossy = {3}; c.turn = Turn::Acquisition; c.test = 1; add(c);
        c = Named("and gets the line once they have nothing due");
        c.due = {5}; c.recording = {1, 3}; c.lossy = {3}; c.turn = Turn::Acquisition; c.test = 5; add(c);
        c = Named("and goes before a unit over its share");
        c.due = {5, 7}; c.cursor = 7; c.lossy = {3}; c.overShare = {4}; c.turn = Turn::Acquisition; c.test = 5; add(c);
        c = Named("a resting unit is asked when the line would be idle");
        c.due = {5}; c.recording = {1}; c.resting = {3}; c.turn = Turn::Acquisition; c.test = 5; add(c);
        c = Named("a resting unit waits while others' samples wait, also over their share");
        c.due = {5, 7}; c.cursor = 6; c.resting = {3}; c.overShare = {4}; c.turn = Turn::Acquisition; c.test = 7; add(c);
        c = Named("a resting unit waits for the mark when it is near");
        c.due = {5}; c.recording = {1}; c.resting = {3}; c.markIn = 1; add(c);
        c = Named("a program step goes before every sample, over the share or not");
        c.due = {1, 5}; c.overShare = {3}; c.stepDue = 5; c.turn = Turn::ProgramStep; c.test = 5; add(c);
        c = Named("a program step goes before the table's refresh");
        c.code = CodeMain; c.refreshDue = true; c.due = {1}; c.stepDue = 6; c.turn = Turn::ProgramStep; c.test = 6; add(c);
        c = Named("a step whose request just went unanswered waits a moment");
        c.due = {1}; c.stepDue = 5; c.failedAgo = 0.5; c.turn = Turn::Acquisition; c.test = 1; add(c);
        c = Named("and then goes again");
        c.due = {1}; c.stepDue = 5; c.failedAgo = 1.5; c.turn = Turn::ProgramStep; c.test = 5; add(c);
        c = Named("a resting unit is asked for a step that has just come due");
        c.due = {1}; c.stepDue = 5; c.resting = {3}; c.turn = Turn::ProgramStep; c.test = 5; add(c);
        c = Named("though not on every tick");
        c.due = {1}; c.stepDue = 5; c.resting = {3}; c.probedAgo = 1; c.stepAge = 4; c.turn = Turn::Acquisition; c.test = 1; add(c);
        c = Named("every few seconds");
        c.due = {1}; c.stepDue = 5; c.resting = {3}; c.probedAgo = 3.5; c.stepAge = 4; c.turn = Turn::ProgramStep; c.test = 5; add(c);
        c = Named("and later only at the marks");
        c.due = {1}; c.stepDue = 5; c.resting = {3}; c.probedAgo = 5; c.stepAge = 20; c.turn = Turn::Acquisition; c.test = 1; add(c);
        c = Named("but on a line nobody else needs at once");
        c.recording = {1}; c.stepDue = 5; c.resting = {3}; c.probedAgo = 0.5; c.stepAge = 20; c.turn = Turn::ProgramStep; c.test = 5; add(c);
        c = Named("the table's refresh before the samples");
        c.code = CodeMain; c.refreshDue = true; c.due = {1}; c.turn = Turn::Display; add(c);
        c = Named("between two passes of the table the samples");
        c.code = CodeMain; c.due = {1}; c.turn = Turn::Acquisition; c.test = 1; add(c);
        c = Named("the worksheet's refresh before the samples");
        c.code = CodeWorksheet; c.refreshDue = true; c.due = {1}; c.turn = Turn::Display; add(c);
        c = Named("the wait window's bar step leaves the line to a program step only");
        c.code = CodeWait; c.refreshDue = true; c.due = {1}; add(c);
        c = Named("nobody while the graph draws");
        c.code = CodeGraph; c.graphDrawing = true; c.due = {1}; c.stepDue = 5; add(c);
        c = Named("the graph between two passes lets the samples in");
        c.code = CodeGraph; c.due = {1}; c.turn = Turn::Acquisition; c.test = 1; add(c);
        c = Named("a service window's step");
        c.code = CodeLinkTest; c.due = {1}; c.turn = Turn::Service; add(c);
        c = Named("and after it, in the same tick, a sample");
        c.code = CodeLinkTest; c.due = {1}; c.serviceStepped = true; c.turn = Turn::Acquisition; c.test = 1; add(c);
        return s;
    }();
    return all;
}

TEST(Scheduler, WhoGetsTheLineNext)
{
    for (const Situation& c : Situations()) {
        SCOPED_TRACE(c.what);
        TestClock clock;
        auto ctx = std::make_unique<Context>(clock);
        // Indexed by test number: tests 1 and 2 on unit 1, test 3 on unit 2, tests 5 and 6 on unit
        // 3, test 7 on unit 4; 0 means no unit, and index 0 is unused.
        const int unitOf[13] = {0, 1, 1, 2, 0, 3, 3, 4, 0, 0, 0, 0, 0};
        for (int t = 1; t <= 12; ++t) {
            ctx->core.TestTable[t].UnitNo = static_cast<int16_t>(unitOf[t]);
            ctx->core.DataFileNo[t] = unitOf[t] != 0 ? 1 : 0;
        }
        // Every unit starts answering with no misses, so only the situation's own lists change a
        // unit's standing.
        for (int u = 1; u <= 4; ++u) {
            ctx->link.UnitStatus[u] = StatusOk;
            ctx->sup.UnitMisses[u] = 0;
        }
        for (int t : c.due)
            ctx->core.RecState[t] = RecDue;
        for (int t : c.recording)
            ctx->core.RecState[t] = RecRecording;
        ctx->sup.AcqTest = static_cast<int16_t>(c.cursor);
        // 1.1 s of lost answers is over the 1-s share, and 0.3 s is under it; lossy is applied
        // second, so a unit in both lists would end at 0.3.
        for (int u : c.overShare)
            ctx->link.QuietFor[u] = 1.1;
        for (int u : c.lossy)
            ctx->link.QuietFor[u] = 0.3;
        // A resting unit gets all three marks together: the rest flag, kSilentMisses misses and a
        // timed-out status.
        for (int u : c.resting) {
            ctx->sup.UnitRests[u] = true;
            ctx->sup.UnitMisses[u] = kSilentMisses;
            ctx->link.UnitStatus[u] = StatusTimeout;
        }
        clock.Advance(100);
        const float now = clock.Timer();
        // The next 10-s mark falls markIn seconds from now; for example, markIn 0.5 puts it half a
        // second away.
        ctx->sup.PollDeadline = now + static_cast<float>(c.markIn);
        // Thirty seconds ahead, so this deadline is not due in any situation.
        ctx->sup.ProgDeadline = now + 30;
        ctx->sup.ActiveFormCode = c.code;
        // A due refresh puts both display deadlines 1 s in the past; otherwise they lie 3 s and
        // 0.5 s ahead.
        ctx->sup.RefreshDeadline = c.refreshDue ? now - 1 : now + 3;
        ctx->sup.WaitDeadline = c.refreshDue ? now - 1 : now + 0.5f;
        ctx->sup.GraphIdle = !c.graphDrawing;
        ctx->core.CurTest = 2;
        // A step is set up only when a test is named; it came due stepAge seconds ago on the
        // monotonic clock.
        if (c.stepDue != 0) {
            ProgSending& p = ctx->sup.ProgSend[c.stepDue];
            ctx->core.ProgActive[c.stepDue] = true;
            p.Step = 1;
            p.Values = {2, -1, 1000, 1};
            p.DueAt = clock.Monotonic() - c.stepAge;
            // -1 stands for never; otherwise the time lies that many seconds back. For example,
            // with the step 4 s old, a probe 1 s ago expects test 1's sample, while a probe 3.5 s
            // ago expects the step for test 5.
            p.FailedAt = c.failedAgo < 0 ? -1 : clock.Monotonic() - c.failedAgo;
            p.ProbedAt = c.probedAgo < 0 ? -1 : clock.Monotonic() - c.probedAgo;
        }
        // The tick comes from PollingTick on the same context, and the flag tells NextTurn whether
        // a service window already stepped in this tick.
        const LineTurn got = NextTurn(*ctx, PollingTick(*ctx), c.serviceStepped);
        // The enums are compared as ints so a failure prints their numbers.
        EXPECT_EQ(static_cast<int>(got.turn), static_cast<int>(c.turn));
        EXPECT_EQ(got.test, c.test);
    }
}

// The table and the worksheet ask a unit over its share only while nobody else's samples wait, a
// resting one not at all, until it has answered something (an operator's command) since.
TEST(Scheduler, TheDisplaysAskAUnitBySameRules)
{
    // One Context carries through every step, so each check depends on the changes made before it.
    TestClock clock;
    Context ctx(clock);
    ctx.core.TestTable[1].UnitNo = 1;
    ctx.core.TestTable[5].UnitNo = 3;
    ctx.sup.PollDeadline = clock.Timer() + 5;
    for (int u : {1, 3}) {
        ctx.link.UnitStatus[u] = StatusOk;
        ctx.sup.UnitMisses[u] = 0;
    }
    EXPECT_TRUE(RoutineMayAsk(ctx, 3));
    // With 1.5 s of lost answers, unit 3 is over its 1-s share.
    ctx.link.QuietFor[3] = 1.5;
    EXPECT_EQ(Standing(ctx, 3), UnitStanding::OverShare);
    EXPECT_TRUE(RoutineMayAsk(ctx, 3)) << "nobody else waits";
    ctx.core.RecState[1] = RecDue;
    EXPECT_FALSE(RoutineMayAsk(ctx, 3)) << "unit 1's samples wait";
    // With its quiet time at the mark equal to its current one, unit 3 is expected to be askable
    // again, even though unit 1's samples still wait.
    ctx.sup.QuietAtMark[3] = 1.5; // the next mark
    EXPECT_TRUE(RoutineMayAsk(ctx, 3));

    // Unit 1 goes back to idle, so nobody else waits, yet a resting unit is still expected to be
    // refused.
    ctx.sup.UnitRests[3] = true;
    ctx.sup.UnitMisses[3] = kSilentMisses;
    ctx.link.UnitStatus[3] = StatusTimeout;
    ctx.core.RecState[1] = RecIdle;
    EXPECT_EQ(Standing(ctx, 3), UnitStanding::Resting);
    EXPECT_FALSE(RoutineMayAsk(ctx, 3));
    EXPECT_TRUE(UnitSilent(ctx, 3));
    // Once the status is OK, the RoutineMayAsk call itself is expected to clear the rest flag and
    // the misses, so the checks below depend on that call having run first.
    ctx.link.UnitStatus[3] = StatusOk; // it answered a command
    EXPECT_TRUE(RoutineMayAsk(ctx, 3));
    EXPECT_FALSE(ctx.sup.UnitRests[3]);
    EXPECT_EQ(ctx.sup.UnitMisses[3], 0);
}

} // namespace
