#include "FakeViews.h"
#include "core/Helpers.h"
#include "state/Context.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "supervision/MainLoop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace {

// Every window the tick reaches, as a recorder of what it was asked.
struct Recorder final : ProgramRole, MainWindowRole, WorksheetRole, WaitRole {
    explicit Recorder(std::vector<std::string>& calls) : calls_(calls) {}
    void SetMainTimer(bool on) override { calls_.push_back(on ? "on" : "off"); }
    void RefreshRow() override { calls_.push_back("row"); }
    void Refresh() override { calls_.push_back("worksheet"); }
    void ShowBar(int16_t) override { calls_.push_back("bar"); }

private:
    std::vector<std::string>& calls_;
};

// A main loop with every window replaced by a recorder.
class MainLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx.settings.CommPort = QStringLiteral("----");
        ctx.views.program = &recorder;
        ctx.views.main = &recorder;
        ctx.views.worksheet = &recorder;
        ctx.views.wait = &recorder;
        service.onStep = [this] { calls.push_back("trigger"); };
        unitNumbers.onStep = [this] { calls.push_back("num"); };
        ctx.views.stepped[CodeMemTest] = &service;
        ctx.views.stepped[CodeUnitNumbers] = &unitNumbers;
        ctx.sup.ActiveFormCode = CodeMain;
        clock.SetTimeOfDay(43200.0);
    }

    void Tick()
    {
        calls.clear();
        Timer_Main_Timer(ctx);
    }

    bool Called(const char* what) const
    {
        for (const auto& c : calls) {
            if (c == what)
                return true;
        }
        return false;
    }

    // The polling part ran when the poll deadline moved.
    bool Polled()
    {
        const float before = ctx.sup.PollDeadline;
        ctx.sup.PollDeadline = 0;
        Tick();
        const bool moved = ctx.sup.PollDeadline != 0;
        if (!moved)
            ctx.sup.PollDeadline = before;
        return moved;
    }

    TestClock clock;
    Context ctx{clock};
    std::vector<std::string> calls;
    Recorder recorder{calls};
    FakeStepped service;
    FakeStepped unitNumbers;
};

TEST_F(MainLoop, TimerIsOffDuringTheTickAndTheTransactionBlockIsKept)
{
    ctx.link.CommUnit = 4;
    ctx.link.CommAddr = QStringLiteral("W");
    ctx.link.CommIndex = 2;
    ctx.link.CommValue = 321;
    ctx.sup.RefreshDeadline = 1e9f;
    Tick();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), "off");
    EXPECT_EQ(calls.back(), "on");
    EXPECT_EQ(ctx.link.CommUnit, 4);
    EXPECT_EQ(ctx.link.CommAddr, QStringLiteral("W"));
    EXPECT_EQ(ctx.link.CommIndex, 2);
    EXPECT_EQ(ctx.link.CommValue, 321);
}

TEST_F(MainLoop, DisplayStepOfTheWindowInFrontDecidesWhetherUnitsAreRead)
{
    struct Row {
        int16_t code;
        int curTest;
        bool graphIdle;
        const char* display; // the display call expected, or nullptr
        bool polls;
    };
    const Row rows[] = {
        {CodeMain, 0, true, "row", false},
        {CodeWorksheet, 3, true, "worksheet", false},
        {CodeWorksheet, 0, true, "worksheet", true}, // a file opened for viewing refreshes on every tick
        {CodeGraph, 0, false, nullptr, false},
        {CodeGraph, 0, true, nullptr, true},
        {CodeWait, 0, true, "bar", false},
        {CodeCtrl, 0, true, nullptr, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        ctx.sup.ActiveFormCode = r.code;
        ctx.core.CurTest = static_cast<int16_t>(r.curTest);
        ctx.sup.GraphIdle = r.graphIdle;
        ctx.sup.RefreshDeadline = 0;
        ctx.sup.WaitDeadline = 0;
        EXPECT_EQ(Polled(), r.polls);
        if (r.display) {
            EXPECT_TRUE(Called(r.display));
        } else {
            for (const char* shown : {"row", "worksheet", "bar"})
                EXPECT_FALSE(Called(shown)) << shown;
        }
    }
    // Between two passes of the table the units are read.
    ctx.sup.ActiveFormCode = CodeMain;
    ctx.sup.RefreshDeadline = clock.Timer() + 5;
    EXPECT_TRUE(Polled());
    EXPECT_FALSE(Called("row"));
}

TEST_F(MainLoop, ServiceWindowTriggerOnlyAwayFromTheMainWindowAndAfterTriggerTime)
{
    ctx.sup.RefreshDeadline = 1e9f;
    ctx.sup.ActiveFormCode = CodeMain;
    Tick();
    EXPECT_FALSE(Called("trigger"));
    ctx.sup.ActiveFormCode = CodeMemTest;
    ctx.sup.TriggerTime = clock.Timer() + 0.2f;
    Tick();
    EXPECT_FALSE(Called("trigger"));
    clock.Advance(0.3);
    Tick();
    EXPECT_TRUE(Called("trigger"));
}

TEST_F(MainLoop, UnitNumberWindowGetsNothingButItsTrigger)
{
    ctx.sup.ActiveFormCode = CodeUnitNumbers;
    ctx.core.RecState[1] = 1;
    clock.SetTimeOfDay(86350.0); // not even the midnight wait
    Tick();
    EXPECT_EQ(calls, std::vector<std::string>{"num"});
    EXPECT_EQ(clock.Timer(), 86350.0f);
    EXPECT_EQ(ctx.core.RecState[1], 1);
    EXPECT_EQ(ctx.sup.PollDeadline, 0.0f);
}

TEST_F(MainLoop, RecordingTestsBecomeDueEveryTenSeconds)
{
    ctx.sup.ActiveFormCode = CodeCtrl;
    // The acquisition looks at the due tests at once and finds no open file; that notice is not
    // what this test is about.
    ctx.ui.hooks.Message = [](const MessageRequest&) { return MsgAnswer::Ok; };
    ctx.core.RecState[2] = 1;
    ctx.core.RecState[5] = 0;
    ctx.core.RecState[7] = 2;
    ctx.sup.PollDeadline = clock.Timer() + 10;
    Tick();
    EXPECT_EQ(ctx.core.RecState[2], 1);
    clock.Advance(10.5);
    ctx.core.RecState[2] = 1;
    const float before = ctx.sup.PollDeadline;
    Tick();
    EXPECT_NEAR(ctx.sup.PollDeadline, clock.Timer() + 10, 0.01);
    EXPECT_GT(ctx.sup.PollDeadline, before);
    EXPECT_EQ(ctx.core.RecState[5], 0);
}

TEST_F(MainLoop, LaggingProgramDeadlineIsCaughtUpOneRunPerTick)
{
    ctx.sup.ActiveFormCode = CodeCtrl;
    const float start = clock.Timer();
    ctx.sup.ProgDeadline = start - 300; // the timer was off for five minutes
    std::vector<float> deadlines;
    for (int i = 0; i < 7; ++i) {
        Tick();
        deadlines.push_back(ctx.sup.ProgDeadline);
        clock.Advance(0.05);
    }
    EXPECT_FLOAT_EQ(deadlines[0], start - 240);
    EXPECT_FLOAT_EQ(deadlines[4], start);
    EXPECT_FLOAT_EQ(deadlines[5], start + 60);
    EXPECT_FLOAT_EQ(deadlines[6], start + 60);
}

TEST_F(MainLoop, MidnightHoldsUntilTheClockWrapsThenRebases)
{
    ctx.sup.ActiveFormCode = CodeCtrl;
    ctx.sup.TriggerTime = 86000;
    const QDate day = clock.Now().date();
    clock.SetTimeOfDay(86301.0); // 23:58:21
    Tick();
    EXPECT_EQ(clock.Now().date(), day.addDays(1));
    const float now = clock.Timer();
    EXPECT_LT(now, 1.0f);
    EXPECT_NEAR(ctx.sup.FlushDeadline, now + 100, 0.01);
    EXPECT_NEAR(ctx.sup.PollDeadline, now + 10, 0.01);
    EXPECT_NEAR(ctx.sup.ProgDeadline, now + 60, 0.01);
    EXPECT_NEAR(ctx.sup.RefreshDeadline, now + 5, 0.01);
    EXPECT_NEAR(ctx.sup.WaitDeadline, now + 1, 0.01);
    EXPECT_EQ(ctx.sup.TriggerTime, 0.0f);
}

// A clock that jumps from shortly before midnight to the middle of the next morning, as after a
// resume from suspend.
class JumpingClock : public Clock {
public:
    float Timer() const override { return static_cast<float>(t); }
    QDateTime Now() const override { return {}; }
    void Pause(double) override
    {
        ++pauses;
        t = t > 86000 ? 3600.0 : t;
    }
    bool BlockOnInput(double, const std::function<bool(int)>&) override { return false; }
    double t = 86390.0;
    int pauses = 0;
};

TEST_F(MainLoop, MidnightWaitEndsWhenTheClockJumpsPastTheNewDay)
{
    JumpingClock jump;
    Context c(jump);
    c.sup.ActiveFormCode = CodeCtrl;
    Timer_Main_Timer(c);
    EXPECT_EQ(jump.pauses, 1);
    EXPECT_FLOAT_EQ(c.sup.PollDeadline, 3610.0f);
    EXPECT_FLOAT_EQ(c.sup.FlushDeadline, 3700.0f);
}

TEST_F(MainLoop, MidnightWaitNeverOutlastsItsBound)
{
    // A clock that never wraps: the wait gives up after its bound.
    clock.SetTimeOfDay(86301.0);
    struct Stuck : Clock {
        float Timer() const override { return static_cast<float>(t); }
        QDateTime Now() const override { return {}; }
        void Pause(double s) override { t = std::min(t + s, 86399.9); waited += s; }
        bool BlockOnInput(double, const std::function<bool(int)>&) override { return false; }
        double t = 86301.0;
        double waited = 0;
    } stuck;
    Context c(stuck);
    c.sup.ActiveFormCode = CodeCtrl;
    Timer_Main_Timer(c);
    EXPECT_LE(stuck.waited, 102.0);
}

TEST_F(MainLoop, WrapWithoutAMidnightTickStillRebases)
{
    ctx.sup.ActiveFormCode = CodeCtrl;
    clock.SetTimeOfDay(86000.0);
    Tick();
    // The timer was off across midnight (installation, terminal); the next tick comes at 00:05.
    clock.Set(QDateTime(clock.Now().date().addDays(1), QTime(0, 5), Qt::UTC));
    Tick();
    const float now = clock.Timer();
    EXPECT_NEAR(ctx.sup.PollDeadline, now + 10, 0.01);
    EXPECT_NEAR(ctx.sup.FlushDeadline, now + 100, 0.01);
    EXPECT_LT(ctx.sup.ProgDeadline, now + 61);
}

// The tick looks for notices gone stale among the notices up alone: with none up it looks at
// nothing, however many windows are open; one up is asked once a tick whether it still holds, and
// goes by the tick after it no longer does, after which the ticks look at nothing again.
TEST_F(MainLoop, TheTickLooksOnlyAtTheNoticesUp)
{
    std::vector<std::unique_ptr<QWidget>> windows;
    for (int i = 0; i < 20; ++i) {
        windows.push_back(std::make_unique<QWidget>());
        windows.back()->show();
    }
    for (int i = 0; i < 100; ++i)
        Tick();
    EXPECT_EQ(ctx.ui.Notices.Looked(), 0);

    const MessageHook guard = SetUnansweredBoxHandler({});
    bool holds = true;
    int asked = 0;
    ShowNotice(ctx, QStringLiteral("M241205A.ABC: The file is not there."), QStringLiteral("Write  file"), MsgExclamation,
               {}, [&] {
                   ++asked;
                   return holds;
               });
    QPointer<QWidget> box;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (IsNoticeBox(w) && w->isVisible())
            box = w;
    ASSERT_FALSE(box.isNull());
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_EQ(asked, 10);
    EXPECT_EQ(ctx.ui.Notices.Looked(), 10);
    EXPECT_TRUE(box->isVisible());

    holds = false;
    Tick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull()) << "the notice outlived what it said";
    for (int i = 0; i < 100; ++i)
        Tick();
    EXPECT_EQ(asked, 11);
    EXPECT_EQ(ctx.ui.Notices.Looked(), 11);
    SetUnansweredBoxHandler(guard);
}

} // namespace
