#include "FakeViews.h"
#include "ScreenPlacement.h"
#include "ScriptedLink.h"
#include "core/ui/TriggerLabel.h"
#include "platform/Clock.h"
#include "service/ServiceFrame.h"
#include "service/ui/ServiceDialog.h"
#include "service/ui/ServiceWindows.h"
#include "state/Context.h"
#include "supervision/MainLoop.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A stand-in step machine: step 0 sends ESC and goes on, every later step reads G<Step> and
// moves to the next variable when the read succeeded.
class StandInSteps final : public ServiceMachine {
public:
    StandInSteps(Context& ctx, int16_t code, ServiceLink& link) : ServiceMachine(ctx, code, link) {}
    // Counted by Closing, so tests can check that a close ran the machine's closing exactly once.
    int closings = 0;
    // Returned by Idle; the NothingIsSent test shows that while it is true a step sends no
    // request.
    bool idle = false;

protected:
    void DoStep() override
    {
        if (Step == 0) {
            Esc();
            Step = 1;
        } else if (ReadVar(QStringLiteral("G"), Step)) {
            // Steps cycle through 1 to 5: step 5 gives 5 % 5 + 1 = 1. A failed read leaves Step
            // unchanged, so the frame's recovery decides what happens next.
            Step = static_cast<int16_t>(Step % 5 + 1);
        }
    }
    bool Idle() const override { return idle; }
    void Closing() override { ++closings; }
};

class StandInWindow final : public ServiceDialog {
public:
    // The window is stepped by the main timer, and while it exists it is listed under its code in
    // ctx.views.stepped, as the stepping and destruction tests check.
    StandInWindow(Context& ctx, ServiceLink& link, int16_t code = CodeLinkTest, QWidget* parent = nullptr)
        : ServiceDialog(ctx, steps_, QSize(260, 120), Stepping::ByMainTimer, GermanTips::Yes, parent),
          steps_(ctx, code, link)
    {
        setObjectName(QStringLiteral("StandIn"));
        FinishControls();
    }
    StandInSteps& steps() { return steps_; }
    int shown = 0;

protected:
    // Counts how often the frame asks the window to show its state; the stepping test expects one
    // call per tick.
    void ShowState() override { ++shown; }

private:
    StandInSteps steps_;
};

class Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx.link.CommOpen = true;
        ctx.sup.SelectedUnit = 3;
        ctx.sup.ActiveFormCode = CodeMain;
        ctx.settings.CommPort = QStringLiteral("----");
        // Sets the time of day to noon, 43200 seconds.
        clock.SetTimeOfDay(43200.0);
    }

    TestClock clock;
    Context ctx{clock};
    ScriptedLink link;
};

// The timeout rule over status sequences: after each step the count, the icon and the step.
TEST_F(Frame, StatusSequencesGiveCountIconAndStep)
{
    // In these scripts status 3 is the timeout, and 1, 4 and 7 are answers, with 7 a rejected one.
    struct After {
        int count;
        bool icon;
        int step;
    };
    struct Case {
        const char* name;
        int16_t code;
        std::vector<int16_t> statuses; // of the steps after the ESC step
        std::vector<After> after;
    };
    // Two timeouts only count. The third triggers the recovery: the count holds at 2 and the icon
    // shows. The step is kept for CodeQuality and CodeOutputs and reset to 0 for CodeMemTest. Any
    // answer, even a rejected one, resets the count to 0 and hides the icon.
    const Case cases[] = {
        {"two timeouts leave the icon hidden", CodeQuality, {3, 3}, {{1, false, 1}, {2, false, 1}}},
        {"the third shows it; the step is kept", CodeQuality, {3, 3, 3}, {{1, false, 1}, {2, false, 1}, {2, true, 1}}},
        {"each further timeout repeats the recovery", CodeQuality, {3, 3, 3, 3}, {{1, false, 1}, {2, false, 1}, {2, true, 1}, {2, true, 1}}},
        {"any answer hides it again", CodeQuality, {3, 3, 3, 4}, {{1, false, 1}, {2, false, 1}, {2, true, 1}, {0, false, 1}}},
        {"a rejected answer counts as an answer", CodeQuality, {3, 7, 3}, {{1, false, 1}, {0, false, 1}, {1, false, 1}}},
        {"memory test restarts its cycle", CodeMemTest, {3, 3, 3}, {{1, false, 1}, {2, false, 1}, {2, true, 0}}},
        {"outputs keep their step", CodeOutputs, {1, 3, 3, 3}, {{0, false, 2}, {1, false, 2}, {2, false, 2}, {2, true, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink scripted;
        scripted.statuses.assign(c.statuses.begin(), c.statuses.end());
        ctx.sup.ActiveFormCode = CodeMain;
        ctx.sup.TimeoutCount = 0;
        StandInSteps m(ctx, c.code, scripted);
        ASSERT_TRUE(m.Activate());
        m.Trigger_Change(); // ESC
        ASSERT_EQ(m.Step, 1);
        for (size_t i = 0; i < c.after.size(); ++i) {
            SCOPED_TRACE(i);
            m.Trigger_Change();
            EXPECT_EQ(ctx.sup.TimeoutCount, c.after[i].count);
            EXPECT_EQ(m.ComIconShown, c.after[i].icon);
            EXPECT_EQ(m.Step, c.after[i].step);
        }
        // CommUnit is set to the selected unit for the steps.
        EXPECT_EQ(ctx.link.CommUnit, 3);
    }
}

// The link test holds the count at 1: with a silent unit an ESC step (no request, the timeout
// still in CommStatus) and one read attempt alternate.
TEST_F(Frame, LinkTestWithASilentUnitAlternatesEscAndOneAttempt)
{
    link.rest = StatusTimeout;
    StandInSteps m(ctx, CodeLinkTest, link);
    m.Activate();
    m.Trigger_Change(); // ESC, status 1 from the activation
    EXPECT_EQ(ctx.sup.TimeoutCount, 0);
    m.Trigger_Change(); // 1
    m.Trigger_Change(); // 2
    m.Trigger_Change(); // 3: recovery
    EXPECT_TRUE(m.ComIconShown);
    EXPECT_EQ(ctx.sup.TimeoutCount, 1);
    // After the recovery the link test goes back to step 0, and the count drops to 1 rather than
    // staying at 2.
    EXPECT_EQ(m.Step, 0);
    m.Trigger_Change(); // ESC step finds the timeout still: 2
    EXPECT_EQ(ctx.sup.TimeoutCount, 2);
    EXPECT_EQ(m.Step, 1);
    m.Trigger_Change(); // the attempt: 3, restart
    EXPECT_EQ(ctx.sup.TimeoutCount, 1);
    EXPECT_EQ(m.Step, 0);
    EXPECT_EQ(link.log, (std::vector<std::string>{"Esc", "rv G1", "rv G1", "rv G1", "Esc", "rv G1"}));
}

// With the port closed, no step sends a request, changes the count or moves the step, even with a
// timeout pending. Once the port is open, an idle machine still sends nothing.
TEST_F(Frame, NothingIsSentWithoutCommunicationOrWhileIdle)
{
    StandInSteps m(ctx, CodeQuality, link);
    m.Activate();
    ctx.link.CommOpen = false;
    ctx.link.CommStatus = StatusTimeout;
    ctx.sup.TimeoutCount = 2;
    for (int i = 0; i < 5; ++i)
        m.Trigger_Change();
    EXPECT_TRUE(link.log.empty());
    EXPECT_FALSE(m.ComIconShown);
    EXPECT_EQ(ctx.sup.TimeoutCount, 2);
    EXPECT_EQ(m.Step, 0);

    ctx.link.CommOpen = true;
    m.idle = true;
    m.Trigger_Change();
    EXPECT_TRUE(link.log.empty());
}

// A second Activate while active returns false and leaves the step, the status and the saved
// previous code alone. Close runs Closing once and restores the code saved at the first
// activation.
TEST_F(Frame, RepeatedActivationChangesNothingAndCloseGivesTheCodeBack)
{
    ctx.sup.ActiveFormCode = CodeWorksheet;
    StandInSteps m(ctx, CodeQuality, link);
    EXPECT_TRUE(m.Activate());
    EXPECT_EQ(m.PrevFormCode, CodeWorksheet);
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeQuality);
    m.Trigger_Change();
    m.Trigger_Change();
    EXPECT_EQ(m.Step, 2);
    ctx.link.CommStatus = StatusTimeout;
    EXPECT_FALSE(m.Activate());
    EXPECT_EQ(m.Step, 2);
    EXPECT_EQ(ctx.link.CommStatus, StatusTimeout);
    EXPECT_EQ(m.PrevFormCode, CodeWorksheet);
    m.Close();
    EXPECT_EQ(m.closings, 1);
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeWorksheet);
}

// The first step after the activation does not count a timeout left over from earlier work.
TEST_F(Frame, ActivationForgetsAnEarlierTimeout)
{
    ctx.link.CommStatus = StatusTimeout;
    ctx.sup.TimeoutCount = 2;
    StandInSteps m(ctx, CodeQuality, link);
    m.Activate();
    m.Trigger_Change();
    EXPECT_EQ(ctx.sup.TimeoutCount, 0);
    EXPECT_FALSE(m.ComIconShown);
}

// A stand-in window registered for its code gets one step, one request, per tick of the main
// loop while acquisition goes on.
TEST_F(Frame, RegisteredWindowGetsOneStepPerTick)
{
    FakeProgram program;
    ctx.views.program = &program;
    StandInWindow w(ctx, link, CodeQuality);
    ASSERT_EQ(ctx.views.stepped.count(CodeQuality), 1u);
    w.Form_Load();
    w.Form_Activate();
    ASSERT_EQ(ctx.sup.ActiveFormCode, CodeQuality);
    for (int tick = 1; tick <= 6; ++tick) {
        const float pollBefore = ctx.sup.PollDeadline;
        clock.Advance(0.05);
        Timer_Main_Timer(ctx);
        EXPECT_EQ(link.log.size(), static_cast<size_t>(tick)) << tick;
        EXPECT_EQ(w.shown, tick);
        // The acquisition part of the tick ran too.
        EXPECT_NE(ctx.sup.PollDeadline, pollBefore) << tick;
        // Clearing the deadline makes acquisition due again, so the next tick's check that
        // PollDeadline changed proves the acquisition ran.
        ctx.sup.PollDeadline = 0;
    }
    EXPECT_EQ(link.log.front(), "Esc");
    EXPECT_EQ(link.Requests(), 5u);
    // The tick restores the transaction block around the step.
    EXPECT_NE(ctx.link.CommUnit, 3);

    // A timeout shows on the window's icon after the third.
    link.rest = StatusTimeout;
    // Three timeouts in a row show the icon, and one good answer afterwards hides it.
    for (int tick = 0; tick < 3; ++tick) {
        clock.Advance(0.05);
        Timer_Main_Timer(ctx);
    }
    EXPECT_FALSE(w.ComIcon->isHidden());
    link.rest = StatusOk;
    Timer_Main_Timer(ctx);
    EXPECT_TRUE(w.ComIcon->isHidden());

    // After the close, ticks no longer step the window.
    w.CloseForm();
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain);
    const size_t before = link.log.size();
    Timer_Main_Timer(ctx);
    EXPECT_EQ(link.log.size(), before);
}

TEST_F(Frame, WindowGoesOutOfTheSteppedWindowsWhenDestroyed)
{
    {
        // Building the window lists it under its code, and destroying it removes it.
        StandInWindow w(ctx, link, CodeMemTest);
        EXPECT_EQ(ctx.views.stepped.at(CodeMemTest), &w);
    }
    EXPECT_EQ(ctx.views.stepped.count(CodeMemTest), 0u);
}

TEST_F(Frame, PlacedAtTheMainWindowsTopRightWithItsTips)
{
    // The window's right edge is placed where PlacedRight puts it for the main window's right edge
    // of 900, and its top matches the main window's top.
    ctx.ui.MainTop = 120;
    ctx.ui.MainRight = 900;
    StandInWindow w(ctx, link);
    w.Form_Load();
    EXPECT_EQ(w.x() + w.width(), PlacedRight(900, w));
    EXPECT_EQ(w.y(), 120);
    EXPECT_TRUE(w.ComIcon->isHidden());
    EXPECT_EQ(w.ComIcon->toolTip(), QStringLiteral(" no connection ... "));
    EXPECT_TRUE(w.Trigger->isHidden());
    ctx.settings.HelpLang = QStringLiteral("german");
    StandInWindow g(ctx, link, CodeMemTest);
    g.Form_Load();
    EXPECT_EQ(g.ComIcon->toolTip(), QStringLiteral(" keine Verbindung "));
}

// Esc and the close box give the same close: the machine's resets and the code given back.
TEST_F(Frame, EscAndCloseBoxCloseAlike)
{
    for (const bool esc : {true, false}) {
        SCOPED_TRACE(esc ? "Esc" : "close box");
        ctx.sup.ActiveFormCode = CodeWorksheet;
        StandInWindow w(ctx, link);
        // singleShot(0) queues the key press or the close, so it runs inside the modal loop that
        // Open starts; Open returns once the window has closed.
        QTimer::singleShot(0, &w, [&w, esc] {
            if (esc) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(w.client(), &press);
            } else {
                w.close();
            }
        });
        w.Open();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.steps().closings, 1);
        EXPECT_EQ(ctx.sup.ActiveFormCode, CodeWorksheet);
    }
}

TEST_F(Frame, FormsRegisteredByCodeGoWithTheirRegistration)
{
    int opened = 0;
    {
        // The FormSet's registrations are removed when it goes out of scope.
        FormSet forms(ctx);
        forms.Add(CodeChannels, [&opened] { ++opened; });
        ASSERT_EQ(ctx.ui.FormsByCode.count(CodeChannels), 1u);
        ctx.ui.FormsByCode.at(CodeChannels)();
    }
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(ctx.ui.FormsByCode.count(CodeChannels), 0u);
}

// TestClock's Monotonic moves only with Advance and Pause, not with SetTimeOfDay. Timer, the time
// of day, wraps at midnight: 86399.5 + 1 gives 0.5.
TEST(MonotonicClock, MovesOnlyByAdvanceOnTheTestClock)
{
    TestClock clock;
    const double t0 = clock.Monotonic();
    clock.SetTimeOfDay(86399.5);
    EXPECT_EQ(clock.Monotonic(), t0);
    clock.Advance(1.0); // across midnight
    EXPECT_LT(clock.Timer(), 1.0f);
    EXPECT_DOUBLE_EQ(clock.Monotonic() - t0, 1.0);
    clock.Pause(0.25);
    EXPECT_DOUBLE_EQ(clock.Monotonic() - t0, 1.25);

    // The real clock is only checked not to go backwards between two reads.
    RealClock real;
    const double r0 = real.Monotonic();
    EXPECT_GE(real.Monotonic(), r0);
}

} // namespace
