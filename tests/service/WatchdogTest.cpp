/*
 * Drives the watchdog test's step machine and its window through scripted links, a test clock and
 * an emulated unit, and checks each result shown. A run writes G0=10 after an Esc, polls G0 until
 * it reads 0, reads G8 and shows ten times it, flagging values outside 1000..2250 ms. Polling ends
 * after three seconds on the monotonic clock by writing G0=0. Status codes from the link decide
 * whether a step is repeated, and timeouts restart the run. The final cases run the same steps
 * over a line in the direct and board forms.
 */
#include "FakeViews.h"
#include "LinkFixture.h"
#include "ScriptedLink.h"
#include "platform/Desktop.h"
#include "service/WatchdogTest.h"
#include "service/ui/All_Wdog.h"
#include "state/Context.h"
#include "supervision/MainLoop.h"
#include "Shots.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Each case builds its own WatchdogSteps on this shared context, so fields a case changes must be
// reset before the next.
class Watchdog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An open link, unit 1 and the main form as active form, at noon, with the normal pointer.
        ctx.link.CommOpen = true;
        ctx.sup.SelectedUnit = 1;
        ctx.sup.ActiveFormCode = CodeMain;
        clock.SetTimeOfDay(43200.0);
        SetBusyPointer(false);
    }

    // Declared before ctx so that it is built first: members are built in declaration order, and
    // ctx takes a reference to clock.
    TestClock clock;
    Context ctx{clock};
    ScriptedLink link;
};

// The period is 10 x G8 in 32 bits, in limits from 1000 to 2250 ms inclusive.
TEST_F(Watchdog, PeriodsAndLimits)
{
    struct Case {
        int16_t g8;
        const char* text;
        bool error;
    };
    // The product is taken in 32 bits: 3277 gives 32770, beyond int16, and -32768 gives -327680.
    // 99 gives 990, below 1000, so it is flagged; 225 gives 2250, the inclusive top. A positive
    // result gets a leading space where a minus would stand.
    const Case cases[] = {
        {160, " 1600", false}, {99, " 990", true},     {100, " 1000", false}, {225, " 2250", false},
        {226, " 2260", true},  {5000, " 50000", true}, {3277, " 32770", true}, {0, " 0", true},
        {-5, "-50", true},     {-32768, "-327680", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.g8);
        ScriptedLink scripted;
        // The first read of G0 returns 0, so the command has ended at the first poll; the second
        // read is G8.
        scripted.values = {0, c.g8};
        ctx.sup.ActiveFormCode = CodeMain;
        WatchdogSteps m(ctx, scripted);
        m.Activate();
        // One trigger a step: the command, one poll, the read of G8.
        for (int i = 0; i < 3; ++i)
            m.Trigger_Change();
        EXPECT_EQ(scripted.log, (std::vector<std::string>{"Esc", "wv G0=10", "rv G0", "rv G8"}));
        EXPECT_EQ(m.Step, 3);
        EXPECT_EQ(m.Delay, QString::fromLatin1(c.text));
        EXPECT_EQ(m.ErrorShown, c.error);
        EXPECT_TRUE(m.AgainEnabled);
        EXPECT_TRUE(m.AgainFocus);
        EXPECT_FALSE(BusyPointerShown());
        m.Trigger_Change(); // idle: no request
        EXPECT_EQ(scripted.log.size(), 4u);
    }
}

// Status sequences -> step, and the pointer and the icon: a failed write or read is repeated; the
// third timeout in a row starts again at step 0 with the normal pointer.
TEST_F(Watchdog, StatusSequences)
{
    struct Case {
        const char* name;
        std::deque<int16_t> statuses;
        std::vector<int> steps;
        bool busy;
        bool icon;
    };
    // Example: {1, 3, 3, 3} gives step 1 after the write, stays on step 1 through two timeouts,
    // and the third returns to 0 with the icon shown.
    const Case cases[] = {
        {"refused command is written again", {7, 1}, {0, 1}, true, false},
        {"garbled polls are repeated", {1, 5, 6, 4}, {1, 1, 1, 1}, true, false},
        {"a garbled result is read again", {1, 1, 5, 1}, {1, 2, 2, 3}, false, false},
        {"third timeout restarts", {1, 3, 3, 3}, {1, 1, 1, 0}, false, true},
        {"an answer after the restart", {1, 3, 3, 3, 1}, {1, 1, 1, 0, 1}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink scripted;
        scripted.statuses = c.statuses;
        ctx.sup.ActiveFormCode = CodeMain;
        // Cleared for each case, or timeouts from the last case would bring the restart early.
        ctx.sup.TimeoutCount = 0;
        WatchdogSteps m(ctx, scripted);
        m.Activate();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            m.Trigger_Change();
            EXPECT_EQ(m.Step, c.steps[i]) << i;
        }
        EXPECT_EQ(BusyPointerShown(), c.busy);
        EXPECT_EQ(m.ComIconShown, c.icon);
        // The busy pointer is process-wide, so it is put back before the next case.
        SetBusyPointer(false);
    }
}

// No end within 3 s: the command is withdrawn, "> 3000" and the error shown, "repeat" enabled;
// an end seen in the step in which the 3 s ran out is too late all the same.
TEST_F(Watchdog, NoEndWithinThreeSeconds)
{
    for (const bool endsLate : {false, true}) {
        SCOPED_TRACE(endsLate ? "ends in the late step" : "never ends");
        ScriptedLink scripted;
        // Six reads of G0: five polls at 0.5 s steps reach 2.5 s, and the sixth poll comes at 3.1
        // s.
        scripted.values = {10, 10, 10, 10, 10, static_cast<int16_t>(endsLate ? 0 : 10)};
        ctx.sup.ActiveFormCode = CodeMain;
        WatchdogSteps m(ctx, scripted);
        m.Activate();
        m.Trigger_Change(); // the command
        for (int i = 0; i < 5; ++i) {
            clock.Advance(0.5);
            m.Trigger_Change();
            EXPECT_EQ(m.Step, 1);
        }
        EXPECT_EQ(m.Delay, QStringLiteral("?"));
        clock.Advance(0.6);
        m.Trigger_Change();
        EXPECT_EQ(scripted.log.back(), "wv G0=0");
        // Esc, the command, six polls and the withdrawal make 9 entries.
        EXPECT_EQ(scripted.log.size(), 9u);
        EXPECT_EQ(m.Step, 3);
        EXPECT_EQ(m.Delay, QStringLiteral("> 3000"));
        EXPECT_TRUE(m.ErrorShown);
        EXPECT_TRUE(m.AgainEnabled);
        EXPECT_FALSE(BusyPointerShown());
    }
}

// The 3 s run on the monotonic reading: a test started just before midnight ends on time, and a
// clock set back does not stretch it.
TEST_F(Watchdog, ThreeSecondsSurviveMidnightAndASetClock)
{
    for (const bool setBack : {false, true}) {
        ScriptedLink scripted;
        scripted.values = std::deque<int16_t>(20, 10);
        // 86399 s is one second before midnight, where the time of day wraps to 0.
        clock.SetTimeOfDay(setBack ? 50000.0 : 86399.0);
        ctx.sup.ActiveFormCode = CodeMain;
        WatchdogSteps m(ctx, scripted);
        m.Activate();
        m.Trigger_Change();
        if (setBack)
            clock.SetTimeOfDay(40000.0);
        // 2.7 s after three steps is within the limit; the next 0.4 s makes 3.1 s.
        for (int i = 0; i < 3; ++i) {
            clock.Advance(0.9);
            m.Trigger_Change();
        }
        EXPECT_EQ(m.Step, 1);
        clock.Advance(0.4);
        m.Trigger_Change();
        EXPECT_EQ(m.Step, 3) << (setBack ? "set back" : "midnight");
        EXPECT_EQ(m.Delay, QStringLiteral("> 3000"));
    }
}

// A withdrawal that times out leaves the idle steps counting on until the test starts again.
TEST_F(Watchdog, TimedOutWithdrawalCountsOnWhileIdle)
{
    link.values = std::deque<int16_t>(20, 10);
    // The command and the poll succeed; status 3 makes the withdrawal time out.
    link.statuses = {1, 1, 3};
    WatchdogSteps m(ctx, link);
    m.Activate();
    m.Trigger_Change();
    clock.Advance(3.5);
    m.Trigger_Change(); // poll, then the withdrawal times out
    EXPECT_EQ(m.Step, 3);
    EXPECT_EQ(ctx.sup.TimeoutCount, 1);
    // While idle, each trigger adds one to the timeout count; the third in a row returns to step
    // 0.
    m.Trigger_Change();
    EXPECT_EQ(ctx.sup.TimeoutCount, 2);
    m.Trigger_Change();
    EXPECT_EQ(m.Step, 0);
    EXPECT_TRUE(m.ComIconShown);
    EXPECT_EQ(link.log.back(), "wv G0=0");
}

// "repeat" (and Enter) while a test runs starts it again: the command written anew, 3 s anew.
TEST_F(Watchdog, RepeatWhileRunningRestartsWithNewDeadline)
{
    link.values = std::deque<int16_t>(20, 10);
    WatchdogSteps m(ctx, link);
    m.Activate();
    m.Trigger_Change();
    clock.Advance(2.5);
    m.Trigger_Change();
    // The click comes 2.5 s into the run; the next 2.5 s ends at 5 s from the first command, and
    // passes only because the limit counts from the new command.
    m.Cmd_again_Click();
    EXPECT_EQ(m.Step, 0);
    EXPECT_FALSE(m.AgainEnabled);
    m.Trigger_Change();
    EXPECT_EQ(std::vector<std::string>(link.log.end() - 2, link.log.end()), (std::vector<std::string>{"Esc", "wv G0=10"}));
    clock.Advance(2.5);
    m.Trigger_Change();
    EXPECT_EQ(m.Step, 1) << "the 3 s started with the new command";
}

TEST_F(Watchdog, SimulatedUnitEndsAtOnceWithTenTimesG8)
{
    // Selects the simulated unit, which answers without a line; 155 gives 1550.
    ctx.settings.CommPort = QStringLiteral("----");
    OpenPort(ctx);
    ctx.link.SimVar[1][8][0] = 155;
    WatchdogSteps m(ctx, UnitLinkSeam());
    m.Activate();
    for (int i = 0; i < 3; ++i)
        m.Trigger_Change();
    EXPECT_EQ(m.Step, 3);
    EXPECT_EQ(m.Delay, QStringLiteral(" 1550"));
    EXPECT_FALSE(m.ErrorShown);
}

TEST_F(Watchdog, WindowShowsResultEnterRepeatsAndClosingResets)
{
    FakeProgram program;
    ctx.views.program = &program;
    ctx.sup.ActiveFormCode = CodeWorksheet;
    // Three runs: 226 gives 2260, flagged; the repeat and the Enter both give 1600.
    link.values = {0, 226, 0, 160, 0, 160};
    All_Wdog w(ctx, link, nullptr);
    w.Form_Load();
    w.Form_Activate();
    EXPECT_EQ(w.windowTitle(), QStringLiteral(" Test  of  Watchdog"));
    EXPECT_EQ(w.Lbl_delay->text(), QStringLiteral("?"));
    EXPECT_FALSE(w.Cmd_again->isEnabled());
    EXPECT_FALSE(w.Cmd_again->autoDefault());
    // The main timer steps the window that is active; each tick is one step.
    for (int tick = 0; tick < 3; ++tick) {
        clock.Advance(0.05);
        Timer_Main_Timer(ctx);
    }
    EXPECT_EQ(w.Lbl_delay->text(), QStringLiteral(" 2260"));
    EXPECT_FALSE(w.Lbl_error->isHidden());
    EXPECT_TRUE(w.Cmd_again->isEnabled());
    w.grab().save(ShotPath(QStringLiteral("All_Wdog.png")));

    w.Cmd_again->click();
    EXPECT_EQ(w.Lbl_delay->text(), QStringLiteral("?"));
    EXPECT_TRUE(w.Lbl_error->isHidden());
    EXPECT_FALSE(w.Cmd_again->isEnabled());
    Timer_Main_Timer(ctx); // the command
    // Enter repeats even though the button is disabled.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent to the client area, which handles Return itself, so the run restarts with the button
    // still disabled.
    QApplication::sendEvent(w.client(), &enter);
    EXPECT_EQ(w.steps().Step, 0);
    for (int tick = 0; tick < 3; ++tick)
        Timer_Main_Timer(ctx);
    EXPECT_EQ(w.Lbl_delay->text(), QStringLiteral(" 1600"));
    EXPECT_TRUE(w.Lbl_error->isHidden());
    // The first run, the click and the Enter each write the command once.
    EXPECT_EQ(std::count(link.log.begin(), link.log.end(), "wv G0=10"), 3);

    // Closing during a test puts the pointer back and resets the labels.
    w.Cmd_again_Click();
    Timer_Main_Timer(ctx);
    EXPECT_TRUE(BusyPointerShown());
    // Open blocks in its own event loop until the window closes, so the close is queued to run
    // from inside it.
    QTimer::singleShot(0, &w, [&w] { w.close(); });
    w.Open();
    EXPECT_FALSE(BusyPointerShown());
    EXPECT_EQ(w.Lbl_delay->text(), QStringLiteral("?"));
    EXPECT_FALSE(w.Cmd_again->isEnabled());
    // -1 is the state after closing, and the form code returns to what it was before the window
    // opened.
    EXPECT_EQ(w.steps().Step, -1);
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeWorksheet);
}

// Over the line: the watchdog ends after two polls with 160; then a unit that never ends.
class WatchdogOverTheLine : public LinkFixture, public ::testing::WithParamInterface<int> {};

TEST_P(WatchdogOverTheLine, ResultAndNoEnd)
{
    const int mode = GetParam();
    // Mode 0 speaks G addresses directly; mode 1 goes through the board with nv addresses after
    // one Esc.
    Open(mode);
    ctx->sup.SelectedUnit = 1;
    emu->SetCommandOutcome(1, 10, 160, 2);
    WatchdogSteps m(*ctx, UnitLinkSeam());
    m.Activate();
    for (int i = 0; i < 5; ++i)
        m.Trigger_Change();
    EXPECT_EQ(m.Step, 3);
    EXPECT_EQ(m.Delay, QStringLiteral(" 1600"));
    EXPECT_FALSE(m.ErrorShown);
    // Three polls because the end is seen at the third, after two polls that still report the
    // command running.
    const std::vector<std::string> board = {"nv0=A\r", "nv0?", "nv0?", "nv0?", "nv8?"};
    const std::vector<std::string> direct = {"G00=A\r", "G00?", "G00?", "G00?", "G08?"};
    EXPECT_EQ(UnitEmulator::WithoutEsc(emu->Requests()), mode == 0 ? direct : board);
    EXPECT_EQ(emu->EscCount(), mode == 0 ? 0 : 1);

    emu->ClearRequests();
    // -1 makes the emulated unit never end the command.
    emu->SetCommandOutcome(1, 10, 160, -1);
    m.Cmd_again_Click();
    m.Trigger_Change();
    const double started = clock.Monotonic();
    // Bounded at ten half-second steps so that a run which never stops polling still ends the
    // test.
    for (int i = 0; i < 10 && m.Step == 1; ++i) {
        clock.Advance(0.5);
        m.Trigger_Change();
    }
    // The withdrawal must come after 3 s, and within about one poll interval of it.
    EXPECT_GT(clock.Monotonic() - started, 3.0);
    EXPECT_LT(clock.Monotonic() - started, 3.6);
    EXPECT_EQ(m.Step, 3);
    EXPECT_EQ(m.Delay, QStringLiteral("> 3000"));
    EXPECT_TRUE(m.ErrorShown);
    const auto asked = UnitEmulator::WithoutEsc(emu->Requests());
    ASSERT_GE(asked.size(), 7u);
    EXPECT_EQ(asked.front(), mode == 0 ? "G00=A\r" : "nv0=A\r");
    for (size_t i = 1; i + 1 < asked.size(); ++i)
        EXPECT_EQ(asked[i], mode == 0 ? "G00?" : "nv0?") << i;
    EXPECT_EQ(asked.back(), mode == 0 ? "G00=0\r" : "nv0=0\r");
    EXPECT_EQ(emu->Var(1, 'G', 0), 0) << "the command withdrawn";
}

// Names the two instances Direct and Board after the form they use.
INSTANTIATE_TEST_SUITE_P(Forms, WatchdogOverTheLine, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? std::string("Direct") : std::string("Board"); });

} // namespace
