#include "FakeViews.h"
#include "LinkFixture.h"
#include "ScriptedLink.h"
#include "platform/Desktop.h"
#include "service/UnitNumbers.h"
#include "service/ui/TovNum.h"
#include "state/Context.h"
#include "supervision/MainLoop.h"
#include "Shots.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Statuses of a scan of units 1..6 where the numbers in `answering` answer and the rest time out.
std::deque<int16_t> ScanStatuses(const std::set<int>& answering, int16_t silent = StatusTimeout)
{
    std::deque<int16_t> s;
    for (int n = 1; n <= 6; ++n)
        s.push_back(answering.count(n) ? int16_t{StatusOk} : silent);
    return s;
}

std::vector<std::string> Items(const UnitNumberSteps& m)
{
    std::vector<std::string> out;
    for (int16_t n : m.Listed)
        out.push_back(UnitNumberSteps::ItemText(n).toStdString());
    return out;
}

std::vector<int> EnabledButtons(const UnitNumberSteps& m)
{
    std::vector<int> out;
    for (int n = 1; n <= 6; ++n) {
        if (m.Enabled[static_cast<size_t>(n)])
            out.push_back(n);
    }
    return out;
}

class UnitNumbers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx.link.CommOpen = true;
        ctx.sup.SelectedUnit = 3;
        ctx.sup.ActiveFormCode = CodeMain;
        clock.SetTimeOfDay(43200.0);
    }

    TestClock clock;
    Context ctx{clock};
    ScriptedLink link;
};

// One scan: the list, its selection and the buttons for the numbers that answered.
TEST_F(UnitNumbers, ScanListsAnsweringNumbersAndEnablesOnlySilentOnes)
{
    struct Case {
        const char* name;
        std::deque<int16_t> statuses;
        int16_t selectedUnit;
        std::vector<std::string> items;
        int selected;
        std::vector<int> enabled;
        int step;
    };
    const Case cases[] = {
        {"nobody answers: the scan runs again", ScanStatuses({}), 3, {}, -1, {1, 2, 3, 4, 5, 6}, 0},
        {"units 2 and 3, 3 chosen", ScanStatuses({2, 3}), 3, {"   2", "   3"}, 1, {1, 4, 5, 6}, 1},
        {"the chosen unit is silent: the first item", ScanStatuses({2, 3}), 5, {"   2", "   3"}, 0, {1, 4, 5, 6}, 1},
        {"all six answer", ScanStatuses({1, 2, 3, 4, 5, 6}), 6, {"   1", "   2", "   3", "   4", "   5", "   6"}, 5, {}, 1},
        {"garbled or refused answers count as silent", {StatusOk, StatusNotHex, StatusRejected, StatusOk, StatusCommError, StatusBadLength},
         4, {"   1", "   4"}, 1, {2, 3, 5, 6}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink scripted;
        scripted.statuses = c.statuses;
        ctx.sup.ActiveFormCode = CodeMain;
        ctx.sup.SelectedUnit = c.selectedUnit;
        UnitNumberSteps m(ctx, scripted);
        ASSERT_TRUE(m.Activate());
        m.Trigger_Change();
        EXPECT_EQ(scripted.log, std::vector<std::string>(6, "rm 8000")) << "six reads, no ESC";
        EXPECT_EQ(Items(m), c.items);
        EXPECT_EQ(m.Selected, c.selected);
        EXPECT_EQ(EnabledButtons(m), c.enabled);
        EXPECT_EQ(m.Step, c.step);
        EXPECT_EQ(ctx.link.CommStatus, StatusOk) << "a scan always ends with status 1";
        EXPECT_FALSE(m.ComIconShown);
        EXPECT_FALSE(BusyPointerShown());
    }
}

// The icon follows the last status alone; the shared timeout count is not touched.
TEST_F(UnitNumbers, IconShowsAfterEveryTimeoutAndHidesAfterAnyOtherStatus)
{
    struct Case {
        std::vector<int16_t> watch;
        std::vector<bool> icon;
    };
    const Case cases[] = {
        {{3}, {true}},
        {{3, 3, 3, 3}, {true, true, true, true}},
        {{3, 1, 3}, {true, false, true}},
        {{3, 4}, {true, false}},
        {{3, 7, 5, 6}, {true, false, false, false}},
    };
    for (const Case& c : cases) {
        ScriptedLink scripted;
        scripted.statuses = ScanStatuses({2});
        scripted.statuses.insert(scripted.statuses.end(), c.watch.begin(), c.watch.end());
        ctx.sup.ActiveFormCode = CodeMain;
        ctx.sup.TimeoutCount = 5;
        UnitNumberSteps m(ctx, scripted);
        m.Activate();
        m.Trigger_Change();
        for (size_t i = 0; i < c.watch.size(); ++i) {
            m.Trigger_Change();
            EXPECT_EQ(m.ComIconShown, c.icon[i]) << i;
            EXPECT_EQ(m.Step, 1);
        }
        EXPECT_EQ(ctx.sup.TimeoutCount, 5);
        EXPECT_EQ(scripted.log.back(), "rm 8000");
    }
}

// A number button acts only while a unit is watched; a refused or lost write is repeated.
TEST_F(UnitNumbers, NumberButtonOnlyWhileWatchingAndWriteRepeatedUntilAcknowledged)
{
    link.statuses = ScanStatuses({});
    UnitNumberSteps m(ctx, link);
    m.Activate();
    m.cmd_TovNo_Click(5); // before the first scan
    EXPECT_EQ(m.Step, 0);
    m.Trigger_Change(); // nobody answers
    m.cmd_TovNo_Click(5);
    EXPECT_EQ(m.Step, 0);
    EXPECT_EQ(m.UnitNo, 3);

    link.statuses = ScanStatuses({3});
    m.Trigger_Change();
    ASSERT_EQ(m.Step, 1);
    m.cmd_TovNo_Click(5);
    EXPECT_EQ(m.Step, 10);
    EXPECT_EQ(m.UnitNo, 5);
    m.cmd_TovNo_Click(6); // while the write is pending
    EXPECT_EQ(m.UnitNo, 5);

    link.statuses = {StatusRejected, StatusTimeout, StatusOk};
    m.Trigger_Change();
    EXPECT_EQ(m.Step, 10);
    EXPECT_FALSE(m.ComIconShown);
    m.Trigger_Change();
    EXPECT_EQ(m.Step, 10);
    EXPECT_TRUE(m.ComIconShown);
    m.Trigger_Change();
    EXPECT_EQ(m.Step, 0);
    EXPECT_FALSE(m.ComIconShown);
    EXPECT_EQ(std::vector<std::string>(link.log.end() - 3, link.log.end()), std::vector<std::string>(3, "wm 8000=4"));
    EXPECT_EQ(ctx.link.CommUnit, 3) << "written to the unit's old number";
}

TEST_F(UnitNumbers, NothingWithoutCommunication)
{
    ctx.link.CommOpen = false;
    UnitNumberSteps m(ctx, link);
    m.Activate();
    for (int i = 0; i < 3; ++i)
        m.Trigger_Change();
    EXPECT_TRUE(link.log.empty());
    EXPECT_TRUE(m.Listed.empty());
    EXPECT_EQ(EnabledButtons(m), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// Every memory read of the simulated units succeeds: all six are listed.
TEST_F(UnitNumbers, SimulatedUnitsAllAnswer)
{
    ctx.settings.CommPort = QStringLiteral("----");
    OpenPort(ctx);
    UnitNumberSteps m(ctx, UnitLinkSeam());
    m.Activate();
    m.Trigger_Change();
    EXPECT_EQ(m.Listed.size(), 6u);
    EXPECT_EQ(m.SelectedNumber(), 3);
    EXPECT_TRUE(EnabledButtons(m).empty());
}

// The window, stepped by the main loop: every tick one step and nothing else.
TEST_F(UnitNumbers, WindowSteppedByEveryTickThatDoesNothingElse)
{
    FakeProgram program;
    ctx.views.program = &program;
    ctx.core.RecState[1] = RecRecording;
    ctx.sup.PollDeadline = 0;
    TovNum w(ctx, link, nullptr);
    w.Form_Load();
    w.Form_Activate();
    ASSERT_EQ(ctx.sup.ActiveFormCode, CodeUnitNumbers);
    EXPECT_EQ(w.windowTitle(), QStringLiteral(" assign Tovmar-number"));

    link.statuses = ScanStatuses({2, 3});
    clock.Advance(0.05);
    Timer_Main_Timer(ctx);
    EXPECT_EQ(link.Requests(), 6u);
    EXPECT_EQ(ctx.sup.PollDeadline, 0.0f) << "no acquisition while the window is open";
    EXPECT_EQ(ctx.core.RecState[1], RecRecording);
    ASSERT_EQ(w.cboTovNo->count(), 2);
    EXPECT_EQ(w.cboTovNo->itemText(0), QStringLiteral("   2"));
    EXPECT_EQ(w.cboTovNo->currentText(), QStringLiteral("   3"));
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(w.cmd_TovNo[static_cast<size_t>(n)]->isEnabled(), n != 2 && n != 3) << n;
    EXPECT_LT(w.cmd_TovNo[6]->x(), w.cmd_TovNo[1]->x()) << "6 at the left";

    // The operator picks unit 2 and number 5.
    w.cboTovNo->setCurrentIndex(0);
    emit w.cboTovNo->activated(0);
    Timer_Main_Timer(ctx);
    EXPECT_EQ(ctx.link.CommUnit, 2);
    w.cmd_TovNo[5]->click();
    Timer_Main_Timer(ctx);
    EXPECT_EQ(link.log.back(), "wm 8000=4");
    EXPECT_EQ(ctx.link.CommUnit, 2);
    link.statuses = ScanStatuses({3, 5});
    Timer_Main_Timer(ctx);
    EXPECT_EQ(w.cboTovNo->currentText(), QStringLiteral("   5"));
    EXPECT_FALSE(w.cmd_TovNo[5]->isEnabled());
    EXPECT_TRUE(w.cmd_TovNo[2]->isEnabled());
    EXPECT_EQ(ctx.sup.PollDeadline, 0.0f);

    link.rest = StatusTimeout;
    Timer_Main_Timer(ctx);
    EXPECT_FALSE(w.ComIcon->isHidden());
    w.grab().save(ShotPath(QStringLiteral("TovNum.png")));
    link.rest = StatusOk;
    Timer_Main_Timer(ctx);
    EXPECT_TRUE(w.ComIcon->isHidden());

    ctx.settings.HelpLang = QStringLiteral("G");
    w.Form_Load();
    EXPECT_EQ(w.cboTovNo->toolTip(), QStringLiteral(" aktuelle Tovmar-Nummer "));
    EXPECT_EQ(w.cmd_TovNo[4]->toolTip(), QStringLiteral(" neue Tovmar-Nummer = 4 "));
    w.CloseForm();
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain);
}

// Over the line: units 2 and 3 present, 3 chosen; button 5 renumbers unit 3 to 5.
class UnitNumbersOverTheLine : public LinkFixture, public ::testing::WithParamInterface<int> {};

TEST_P(UnitNumbersOverTheLine, RenumberThreeToFive)
{
    const int mode = GetParam();
    Open(mode);
    emu->SetPresent(1, false);
    emu->SetPresent(2);
    emu->SetPresent(3);
    emu->SetDirectUnit(3);
    ctx->sup.SelectedUnit = 3;
    UnitNumberSteps m(*ctx, UnitLinkSeam());
    m.Activate();
    m.Trigger_Change();
    m.Trigger_Change(); // watch
    if (mode == 0) {
        // A direct request carries no number: the one unit on the line answers all six.
        EXPECT_EQ(UnitEmulator::WithoutEsc(emu->Requests()), (std::vector<std::string>(7, "8000<")));
        EXPECT_EQ(m.Listed.size(), 6u);
        EXPECT_EQ(m.SelectedNumber(), 3);
    } else {
        EXPECT_EQ(emu->Requests(), (std::vector<std::string>{"nm8000?", "n1m8000?", "n2m8000?", "n3m8000?", "n4m8000?",
                                                             "n5m8000?", "n2m8000?"}));
        EXPECT_EQ(Items(m), (std::vector<std::string>{"   2", "   3"}));
        EXPECT_EQ(m.SelectedNumber(), 3);
        EXPECT_EQ(EnabledButtons(m), (std::vector<int>{1, 4, 5, 6}));
    }
    EXPECT_FALSE(m.ComIconShown);

    // The operator takes longer to choose than the line keeps quiet for the units that did not
    // answer the scan: the next scan asks them all again.
    WaitOutQuiet(*ctx);
    emu->ClearRequests();
    m.cmd_TovNo_Click(5); // the window's button is disabled on a direct line; the machine's rule holds
    m.Trigger_Change();
    if (mode == 0) {
        ASSERT_TRUE(emu->WaitForRequests(1));
    }
    EXPECT_EQ(emu->Requests(), (std::vector<std::string>{mode == 0 ? "8000>4\r" : "n2m8000=4\r"}));
    EXPECT_EQ(ctx->link.CommStatus, StatusOk);
    EXPECT_EQ(m.Step, 0);
    EXPECT_EQ(emu->NumberOf(3), 5);

    emu->ClearRequests();
    m.Trigger_Change(); // rescan
    m.Trigger_Change(); // watch
    if (mode != 0) {
        EXPECT_EQ(Items(m), (std::vector<std::string>{"   2", "   5"}));
        EXPECT_EQ(EnabledButtons(m), (std::vector<int>{1, 3, 4, 6}));
        EXPECT_EQ(emu->Requests().back(), "n4m8000?");
    }
    EXPECT_EQ(m.SelectedNumber(), 5);
    EXPECT_EQ(ctx->link.CommStatus, StatusOk);
    EXPECT_EQ(emu->EscCount(), 0);
}

// A write whose acknowledgement is lost has renumbered the unit all the same; the write is repeated
// to the old number, which nobody answers any more, until the window is closed.
class UnitNumbersLine : public LinkFixture {};

TEST_F(UnitNumbersLine, LostAcknowledgementIsRepeatedToTheOldNumber)
{
    Open(1);
    emu->SetPresent(3);
    ctx->sup.SelectedUnit = 3;
    UnitNumberSteps m(*ctx, UnitLinkSeam());
    m.Activate();
    m.Trigger_Change();
    m.Trigger_Change();
    m.cmd_TovNo_Click(5);
    emu->SetFault(3, UnitEmulator::Fault::Late, 1);
    emu->ClearRequests();
    for (int i = 0; i < 3; ++i) {
        WaitOutQuiet(*ctx); // the ticks of a second or so
        m.Trigger_Change();
        EXPECT_EQ(m.Step, 10);
        EXPECT_TRUE(m.ComIconShown);
    }
    EXPECT_EQ(emu->Requests(), std::vector<std::string>(3, "n2m8000=4\r"));
    EXPECT_EQ(emu->NumberOf(3), 5);
    emu->ReleaseLate();
}

// Stepped by the main timer on every tick after a scan in which units 2-6 gave no answer: the
// watch of unit 1 waits until the line is free, as every service window's step does, and then goes
// out on a free line each time; it never joins the answers still missing, which would keep the
// line from being free again while the window is open.
TEST_F(UnitNumbersLine, WatchAfterAScanWithUnitsAbsentTakesTheLineOnlyWhenItIsFree)
{
    struct Stepper final : SteppedWindowRole {
        explicit Stepper(UnitNumberSteps& m) : m_(m) {}
        void Step() override { m_.Trigger_Change(); }
        UnitNumberSteps& m_;
    };
    Open(1);
    ctx->sup.SelectedUnit = 1;
    UnitNumberSteps m(*ctx, UnitLinkSeam());
    Stepper stepper(m);
    ctx->views.stepped[CodeUnitNumbers] = &stepper;
    m.Activate();
    ASSERT_EQ(ctx->sup.ActiveFormCode, CodeUnitNumbers);
    Timer_Main_Timer(*ctx); // the scan
    ASSERT_EQ(m.Step, 1);
    EXPECT_EQ(Items(m), std::vector<std::string>{"   1"});
    emu->ClearRequests();
    int watches = 0;
    int owing = 0;
    for (int tick = 0; tick < 100; ++tick) {
        clock.Advance(0.05);
        const uint32_t before = ctx->link.RequestsSent;
        Timer_Main_Timer(*ctx);
        if (ctx->link.RequestsSent != before) {
            ++watches;
            if (ctx->link.SentOwing)
                ++owing;
            EXPECT_EQ(ctx->link.CommStatus, StatusOk);
        }
    }
    EXPECT_EQ(owing, 0) << "a watch went out while answers were missing";
    EXPECT_GT(watches, 50) << "the line became free while the window was open";
    EXPECT_TRUE(LineReady(*ctx));
    EXPECT_FALSE(m.ComIconShown);
}

INSTANTIATE_TEST_SUITE_P(Forms, UnitNumbersOverTheLine, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? std::string("Direct") : std::string("Board"); });

} // namespace
