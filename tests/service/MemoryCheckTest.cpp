/*
 * Tests the memory check: MemoryTestSteps is driven step by step with Trigger_Change and ALL_MEM
 * is driven by the main loop's timer. Each test scripts a unit's answers and then checks three
 * things: the requests sent, the step after each trigger and the Label2 texts. The link is either
 * a ScriptedLink, which replays a queue of statuses and values, or the shared seam to an emulated
 * or simulated unit. The shared clock is what lets the window tests check the 0.2 s pause between
 * passes, including across the wrap of the time of day.
 */
#include "FakeViews.h"
#include "LinkFixture.h"
#include "ScriptedLink.h"
#include "Shots.h"
#include "service/MemoryTest.h"
#include "service/ui/ALL_MEM.h"
#include "state/Context.h"
#include "supervision/MainLoop.h"

#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Opens communication, selects unit 1 with the main form active, and starts the clock at 43200 s,
// well away from the wrap of the time of day.
class MemoryCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx.link.CommOpen = true;
        ctx.sup.SelectedUnit = 1;
        ctx.sup.ActiveFormCode = CodeMain;
        clock.SetTimeOfDay(43200.0);
    }

    TestClock clock;
    // ctx is built from clock, so clock must stay declared above it.
    Context ctx{clock};
    ScriptedLink link;
};

// Zero shows a green "passed". Any other value shows as uppercase hex without leading zeros, and
// negative values show as their 16-bit pattern, so -32768 gives 8000 and 0x00A0 gives A0.
TEST_F(MemoryCheck, ResultTexts)
{
    struct Case {
        int16_t value;
        const char* text;
        QColor color;
    };
    const Case cases[] = {
        {0, "passed", QColor(0, 128, 0)},
        {0x1A3F, "Failure at 1A3F", QColor(128, 0, 0)},
        {-32768, "Failure at 8000", QColor(128, 0, 0)},
        {-1, "Failure at FFFF", QColor(128, 0, 0)},
        {0x00A0, "Failure at A0", QColor(128, 0, 0)},
    };
    for (const Case& c : cases) {
        const MemoryTestSteps::Shown s = MemoryTestSteps::ResultText(c.value);
        EXPECT_EQ(s.text, QString::fromLatin1(c.text));
        EXPECT_EQ(s.color, c.color);
    }
}

// One pass over statuses and values: the requests, the step after each and the labels at the end.
TEST_F(MemoryCheck, PassWithPollsFailuresAndRepeats)
{
    // step 0: write G0=6 refused, then acknowledged; 1: G0 reads 6, garbled, 0; 2: G8 times out, then 0;
    // 3: write G0=9; 4: G0 0; 5: G8 = 1A3F; 6: G9 0205.
    link.statuses = {7, 1, 1, 5, 1, 3, 1, 1, 1, 1, 1};
    // Only reads answered with status 1 take a value, so these six values line up with the six
    // successful reads; the refused, garbled and timed-out answers take none.
    link.values = {6, 0, 0, 0, 0x1A3F, 0x0205};
    MemoryTestSteps m(ctx, link);
    m.Activate();
    // Trace: a refusal (7) repeats Esc and the write at step 0; G0 reading 6 or garbled keeps step
    // 1; a timeout keeps step 2; G9 ends the pass back at step 0.
    const int steps[] = {0, 1, 1, 1, 2, 2, 3, 4, 5, 6, 0};
    for (size_t i = 0; i < std::size(steps); ++i) {
        m.Trigger_Change();
        EXPECT_EQ(m.Step, steps[i]) << i;
    }
    EXPECT_EQ(link.log, (std::vector<std::string>{"Esc", "wv G0=6", "Esc", "wv G0=6", "rv G0", "rv G0", "rv G0", "rv G8", "rv G8",
                                                  "wv G0=9", "rv G0", "rv G8", "rv G9"}));
    EXPECT_EQ(m.Label2[MemoryTestSteps::Ram].text, QStringLiteral("passed"));
    EXPECT_EQ(m.Label2[MemoryTestSteps::Eprom].text, QStringLiteral("Failure at 1A3F"));
    EXPECT_EQ(m.Label2[MemoryTestSteps::Version].text, QStringLiteral("0205"));
    EXPECT_EQ(m.Label2[MemoryTestSteps::Passes].text, QStringLiteral("1"));
    // The pass ended at 43200.0, so the next pass may start 0.2 s later.
    EXPECT_FLOAT_EQ(ctx.sup.TriggerTime, 43200.2f);
}

TEST_F(MemoryCheck, UnitThatNeverClearsG0KeepsBeingPolled)
{
    // G0 always reads 6, so the RAM command never clears: the machine polls G0 forever at step 1
    // and the RAM label keeps its "?".
    link.values = std::deque<int16_t>(50, 6);
    MemoryTestSteps m(ctx, link);
    m.Activate();
    for (int i = 0; i < 40; ++i)
        m.Trigger_Change();
    EXPECT_EQ(m.Step, 1);
    EXPECT_EQ(link.log.back(), "rv G0");
    EXPECT_EQ(m.Label2[MemoryTestSteps::Ram].text, QStringLiteral("?"));
}

// Three timeouts in a row restart the pass with ESC and the RAM command.
TEST_F(MemoryCheck, ThirdTimeoutRestartsThePass)
{
    // Write and two reads succeed to reach step 3, then the write of G0=9 times out three times,
    // then one success.
    link.statuses = {1, 1, 1, 3, 3, 3, 1};
    link.values = {0, 0};
    MemoryTestSteps m(ctx, link);
    m.Activate();
    for (int i = 0; i < 3; ++i)
        m.Trigger_Change();
    EXPECT_EQ(m.Step, 3);
    m.Trigger_Change();
    m.Trigger_Change();
    EXPECT_FALSE(m.ComIconShown);
    m.Trigger_Change();
    // Only the third timeout resets to step 0 and shows the icon; the next successful request
    // hides it again.
    EXPECT_EQ(m.Step, 0);
    EXPECT_TRUE(m.ComIconShown);
    EXPECT_EQ(ctx.sup.TimeoutCount, 2);
    m.Trigger_Change();
    EXPECT_EQ(std::vector<std::string>(link.log.end() - 2, link.log.end()), (std::vector<std::string>{"Esc", "wv G0=6"}));
    EXPECT_FALSE(m.ComIconShown);
    // A restart keeps the RAM result because labels are only refreshed by a new pass.
    EXPECT_EQ(m.Label2[MemoryTestSteps::Ram].text, QStringLiteral("passed")) << "kept until the next pass";
}

TEST_F(MemoryCheck, SimulatedPassesAlwaysPassWithVersion0115)
{
    // The "----" port makes OpenPort simulate the units, so every pass reports "passed" and
    // version 0115 whatever SimVar holds.
    ctx.settings.CommPort = QStringLiteral("----");
    OpenPort(ctx);
    ctx.link.SimVar[1][0][0] = 6; // G0 of unit 1 never cleared by a simulated unit
    ctx.link.SimVar[1][8][0] = 0x1A3F;
    MemoryTestSteps m(ctx, UnitLinkSeam());
    m.Activate();
    for (int pass = 1; pass <= 2; ++pass) {
        // Seven triggers make one pass: write, poll G0, read G8, write, poll G0, read G8, read G9.
        for (int i = 0; i < 7; ++i)
            m.Trigger_Change();
        EXPECT_EQ(m.Step, 0);
        EXPECT_EQ(m.Label2[MemoryTestSteps::Ram].text, QStringLiteral("passed"));
        EXPECT_EQ(m.Label2[MemoryTestSteps::Eprom].text, QStringLiteral("passed"));
        EXPECT_EQ(m.Label2[MemoryTestSteps::Version].text, QStringLiteral("0115"));
        EXPECT_EQ(m.Label2[MemoryTestSteps::Passes].text, QString::number(pass));
    }
}

// The window over the main loop: after a pass the next one waits at least 0.2 s, also when the
// pass ended just before the main loop's midnight wait.
TEST_F(MemoryCheck, WindowPausesAfterEachPass)
{
    FakeProgram program;
    ctx.views.program = &program;
    ctx.sup.SelectedUnit = 4;
    // Five reads per pass (G0, G8, G0, G8, G9), so each pass ends with version 01A0 and a passing
    // EPROM.
    link.values = {0, 0, 0, 0, 0x01A0, 0, 0, 0, 0, 0x01A0};
    ALL_MEM w(ctx, link, nullptr);
    w.Form_Load();
    EXPECT_EQ(w.windowTitle(), QStringLiteral(" Tovmar-4  /  Test  of  Memory"));
    w.Form_Activate();
    for (QLabel* l : w.Label2)
        EXPECT_EQ(l->text(), QStringLiteral("?"));
    for (int tick = 0; tick < 7; ++tick) {
        clock.Advance(0.05);
        Timer_Main_Timer(ctx);
    }
    // Seven ticks of 0.05 s send the seven requests of one pass.
    EXPECT_EQ(link.Requests(), 7u);
    EXPECT_EQ(w.Label2[0]->text(), QStringLiteral("passed"));
    EXPECT_EQ(w.Label2[0]->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    EXPECT_EQ(w.Label2[2]->text(), QStringLiteral("01A0"));
    EXPECT_EQ(w.Label2[3]->text(), QStringLiteral("1"));
    EXPECT_TRUE(w.grab().save(ShotPath(QStringLiteral("ALL_MEM.png"))));
    const size_t atEnd = link.log.size();
    // Only 0.15 s has passed since the pass ended, which is less than the 0.2 s pause.
    for (int tick = 0; tick < 3; ++tick) { // 0.15 s
        clock.Advance(0.05);
        Timer_Main_Timer(ctx);
    }
    EXPECT_EQ(link.log.size(), atEnd) << "no step within 0.2 s";
    // Now 0.21 s has passed, so the next pass starts.
    clock.Advance(0.06);
    Timer_Main_Timer(ctx);
    EXPECT_EQ(link.log.size(), atEnd + 2) << "ESC and the RAM command";

    // The next pass ends at 86299.93; its pause is over once the midnight wait has passed.
    for (int tick = 0; tick < 5; ++tick)
        Timer_Main_Timer(ctx);
    clock.SetTimeOfDay(86299.93);
    Timer_Main_Timer(ctx);
    EXPECT_EQ(w.steps().Step, 0);
    EXPECT_EQ(w.Label2[3]->text(), QStringLiteral("2"));
    const size_t beforeMidnight = link.log.size();
    clock.Advance(0.2);
    Timer_Main_Timer(ctx); // holds until the wrap, then steps
    // Timer reads below 1.0, so the tick waited past the wrap, and the 0.2 s pause still counted
    // as over.
    EXPECT_LT(clock.Timer(), 1.0f);
    EXPECT_EQ(link.log.size(), beforeMidnight + 2);

    // Closing resets every label to "?" and hands the active form back to the main form.
    w.CloseForm();
    for (QLabel* l : w.Label2)
        EXPECT_EQ(l->text(), QStringLiteral("?"));
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain);
}

TEST_F(MemoryCheck, NothingWithoutCommunication)
{
    // With communication closed, triggers send nothing and the labels stay at "?".
    ctx.link.CommOpen = false;
    ALL_MEM w(ctx, link, nullptr);
    w.Form_Load();
    w.Form_Activate();
    for (int i = 0; i < 3; ++i)
        w.Trigger_Change();
    EXPECT_TRUE(link.log.empty());
    EXPECT_EQ(w.Label2[0]->text(), QStringLiteral("?"));
}

// Over the line: a RAM test that takes two polls and passes, an EPROM test that fails at 1A3F,
// version 0205.
class MemoryCheckOverTheLine : public LinkFixture, public ::testing::WithParamInterface<int> {};

TEST_P(MemoryCheckOverTheLine, OnePass)
{
    const int mode = GetParam();
    Open(mode);
    ctx->sup.SelectedUnit = 1;
    // The G0 polls in each expected list show the RAM command still busy for two polls and the
    // EPROM command busy for one.
    emu->SetCommandOutcome(1, 6, 0, 2);
    emu->SetCommandOutcome(1, 9, 0x1A3F, 1);
    emu->SetVersion(1, 0x0205);
    MemoryTestSteps m(*ctx, UnitLinkSeam());
    m.Activate();
    for (int i = 0; i < 10; ++i)
        m.Trigger_Change();
    EXPECT_EQ(m.Step, 0);
    const std::vector<std::string> board = {"nv0=6\r", "nv0?", "nv0?", "nv0?", "nv8?", "nv0=9\r", "nv0?", "nv0?", "nv8?", "nv9?"};
    const std::vector<std::string> direct = {"G00=6\r", "G00?", "G00?", "G00?", "G08?", "G00=9\r", "G00?", "G00?", "G08?", "G09?"};
    // Mode 0 sends the direct form without Esc, and mode 1 sends the board form after a single
    // Esc.
    EXPECT_EQ(UnitEmulator::WithoutEsc(emu->Requests()), mode == 0 ? direct : board);
    EXPECT_EQ(emu->EscCount(), mode == 0 ? 0 : 1);
    EXPECT_EQ(m.Label2[MemoryTestSteps::Ram].text, QStringLiteral("passed"));
    EXPECT_EQ(m.Label2[MemoryTestSteps::Eprom].text, QStringLiteral("Failure at 1A3F"));
    EXPECT_EQ(m.Label2[MemoryTestSteps::Eprom].color, QColor(128, 0, 0));
    EXPECT_EQ(m.Label2[MemoryTestSteps::Version].text, QStringLiteral("0205"));
    EXPECT_EQ(m.Label2[MemoryTestSteps::Passes].text, QStringLiteral("1"));

    // Garbled answers are asked again; nothing moves on them.
    emu->ClearRequests();
    // A NotHex fault for one answer falls on the write's acknowledgement, which it cannot garble,
    // so the step still advances.
    emu->SetFault(1, UnitEmulator::Fault::NotHex, 1);
    m.Trigger_Change(); // the write's acknowledgement is not garbled by this fault
    ASSERT_EQ(m.Step, 1);
    // The WrongLength answer to the first poll is only asked again; the step does not move on it.
    emu->SetFault(1, UnitEmulator::Fault::WrongLength, 1);
    m.Trigger_Change();
    EXPECT_EQ(ctx->link.CommStatus, StatusBadLength);
    EXPECT_EQ(m.Step, 1);
    m.Trigger_Change(); // the second poll still sees the command
    EXPECT_EQ(m.Step, 1);
    m.Trigger_Change();
    EXPECT_EQ(m.Step, 2);
}

// Names the two instances Direct and Board after their parameter.
INSTANTIATE_TEST_SUITE_P(Forms, MemoryCheckOverTheLine, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? std::string("Direct") : std::string("Board"); });

} // namespace
