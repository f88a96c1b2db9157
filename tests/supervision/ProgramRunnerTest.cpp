#include "LinkFixture.h"
#include "core/Helpers.h"
#include "core/Scheduler.h"
#include "operation/WorksheetRefresh.h"
#include "supervision/MainLoop.h"
#include "supervision/ProgramRunner.h"

#include <QStringList>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using R = std::vector<std::string>;

// The program's labels as the worksheet shows them: minutes left and step, on every refresh.
struct StepLabels final : WorksheetView {
    std::function<void(const QString& minutes, const QString& step)> shown;
    void SetIndicator(bool) override {}
    void SetUnitName(const QString&) override {}
    void SetRecButtons(ButtonPicture, ButtonPicture) override {}
    void SetRecordedTime(const QString&, const QString&) override {}
    void SetSampling(const QString&) override {}
    void SetCtrlButtons(ButtonPicture, ButtonPicture, ButtonPicture) override {}
    void SetSetpoint(const QString&) override {}
    void ShowValue(int, const QString&) override {}
    void EndProgramPanel() override {}
    void SetProgramLabels(const QString& minutes, const QString& step) override
    {
        if (shown)
            shown(minutes, step);
    }
};

struct Sheet final : WorksheetRole {
    WorksheetRefresh* refresh = nullptr;
    void Refresh() override { refresh->Refresh(); }
};

// Programs run on test 2 (code ABC), unit 3, controller 2, against emulated units on the line,
// stepped by the main timer on the test clock with a dialog in front, so that every tick polls.
class ProgramRunner : public LinkFixture {
protected:
    static constexpr int kTest = 2;
    static constexpr int kUnit = 3;
    static constexpr int kCtrl = 2;

    void SetUp() override
    {
        LinkFixture::SetUp();
        Open(1);
        emu->SetPresent(kUnit);
        auto& rec = ctx->core.TestTable[kTest];
        rec.UnitNo = kUnit;
        rec.CtrlInput = kCtrl;
        rec.Designation = QStringLiteral("ABC: Oven");
        rec.ProgName = QStringLiteral("heat.prg");
        ctx->core.DataFileNo[kTest] = 1;
        // Heard from: the worksheet starts a program on a unit the table has read.
        ctx->link.UnitStatus[kUnit] = StatusOk;
        ctx->sup.UnitMisses[kUnit] = 0;
        ctx->sup.ActiveFormCode = CodeCtrl;
        onTick = nullptr;
        notices.clear();
        ctx->ui.hooks.Message = [this](const MessageRequest& r) {
            notices.push_back(r);
            return MsgAnswer::Ok;
        };
    }

    // What the worksheet's program start does, at the time of day the clock shows.
    void Start(std::vector<ProgStep> steps)
    {
        for (size_t s = 0; s < steps.size(); ++s)
            ctx->op.ProgTable[kTest][s + 1] = steps[s];
        ctx->op.ProgStepCount[kTest] = static_cast<int16_t>(steps.size());
        program = steps;
        Rec().ProgStepNo = 0;
        Rec().ProgTimeLeft = 0;
        ctx->core.ProgActive[kTest] = true;
        ctx->sup.ProgDeadline = clock.Timer();
        start = clock.Monotonic();
        held.assign(steps.size(), -1);
    }

    TestRecord& Rec() { return ctx->core.TestTable[kTest]; }
    double Since() const { return clock.Monotonic() - start; }

    // Whether the unit holds all that step s (1-based) sets.
    bool Holds(size_t s) const
    {
        const ProgStep& p = program[s - 1];
        if (emu->Var(kUnit, 'Z', kCtrl) != p.StepStatus)
            return false;
        if (p.StepStatus >= 3)
            return emu->Var(kUnit, 'M', kCtrl) == p.StepSetpoint && emu->Var(kUnit, 'I', kCtrl) == p.StepIncrement;
        return emu->Var(kUnit, 'W', kCtrl) == p.StepSetpoint;
    }

    // One tick of the main timer, then the clock 50 ms on; notes when the unit first held each
    // step, each looked for once the one before was held.
    void Tick()
    {
        Timer_Main_Timer(*ctx);
        for (size_t s = 1; s <= held.size(); ++s) {
            if (held[s - 1] >= 0)
                continue;
            if (Holds(s))
                held[s - 1] = Since();
            break;
        }
        if (onTick)
            onTick();
        clock.Advance(0.05);
    }

    // Ticks until `seconds` after the start.
    void RunUntil(double seconds)
    {
        while (Since() < seconds)
            Tick();
    }

    // The requests of the ticks up to `seconds` after the start.
    R RequestsUntil(double seconds)
    {
        emu->ClearRequests();
        RunUntil(seconds);
        return emu->Requests();
    }

    std::vector<ProgStep> program;
    double start = 0;
    std::vector<double> held; // seconds after the start when the unit first held each step
    std::function<void()> onTick;
    std::vector<MessageRequest> notices;
};

TEST_F(ProgramRunner, TwoStepProgramRunsMinuteByMinuteAndEnds)
{
    Start({{2, -1, 2000, 2}, {0, -1, 400, 1}});
    EXPECT_EQ(RequestsUntil(1), (R{"n2p2=7D0\r", "n2p32=2\r"})) << "step 1 on the first ticks, one request a tick";
    EXPECT_EQ(Rec().ProgStepNo, 1);
    EXPECT_EQ(Rec().ProgTimeLeft, 2);
    EXPECT_EQ(RequestsUntil(61), R{});
    EXPECT_EQ(Rec().ProgTimeLeft, 1);
    EXPECT_EQ(RequestsUntil(121), (R{"n2p2=190\r", "n2p32=0\r"}));
    EXPECT_EQ(RequestsUntil(181), R{});
    EXPECT_FALSE(ctx->core.ProgActive[kTest]);
    EXPECT_EQ(emu->Var(kUnit, 'Z', kCtrl), 0) << "the controller keeps the last step's state";
    EXPECT_TRUE(notices.empty());
}

TEST_F(ProgramRunner, RampStartsWhereTheInputIs)
{
    emu->SetVar(kUnit, 'Y', kCtrl, 1234);
    Start({{3, 50, 4000, 60}});
    EXPECT_EQ(RequestsUntil(1), (R{"n2v62=FA0\r", "n2p22?", "n2p2=4D2\r", "n2v22=32\r", "n2p32=3\r"}));
    EXPECT_EQ(emu->Var(kUnit, 'W', kCtrl), 1234);
    EXPECT_EQ(emu->Var(kUnit, 'M', kCtrl), 4000);
    EXPECT_EQ(emu->Var(kUnit, 'I', kCtrl), 50);
    EXPECT_EQ(Rec().ProgTimeLeft, 60);
}

TEST_F(ProgramRunner, StepOfZeroMinutesLastsOneMinute)
{
    Start({{2, 0, 100, 0}, {2, 0, 200, 5}});
    RequestsUntil(1);
    EXPECT_EQ(RequestsUntil(61).size(), 2u) << "the second step follows one minute later";
    EXPECT_EQ(Rec().ProgStepNo, 2);
}

// A request whose answer is lost (the unit carried it out) goes again once the line is free, a
// second or so later, not a minute; a ramp whose input read or whose start went astray reads the
// input again before it starts there. The step is in force, and its minutes set, once all its
// requests were answered.
TEST_F(ProgramRunner, ARequestWithoutAnswerGoesAgainWithinSeconds)
{
    const struct {
        const char* what;
        ProgStep step;
        size_t lost; // the request whose answer is lost, from 0
        R expect;
    } cases[] = {
        {"setpoint", {2, -1, 2000, 3}, 0, {"n2p2=7D0\r", "n2p2=7D0\r", "n2p32=2\r"}},
        {"state", {2, -1, 2000, 3}, 1, {"n2p2=7D0\r", "n2p32=2\r", "n2p32=2\r"}},
        {"ramp's final value", {3, 50, 4000, 3}, 0,
         {"n2v62=FA0\r", "n2v62=FA0\r", "n2p22?", "n2p2=4D2\r", "n2v22=32\r", "n2p32=3\r"}},
        {"ramp's input read", {3, 50, 4000, 3}, 1,
         {"n2v62=FA0\r", "n2p22?", "n2p22?", "n2p2=4D2\r", "n2v22=32\r", "n2p32=3\r"}},
        {"ramp's start", {3, 50, 4000, 3}, 2,
         {"n2v62=FA0\r", "n2p22?", "n2p2=4D2\r", "n2p22?", "n2p2=4D2\r", "n2v22=32\r", "n2p32=3\r"}},
        {"ramp's state", {3, 50, 4000, 3}, 4,
         {"n2v62=FA0\r", "n2p22?", "n2p2=4D2\r", "n2v22=32\r", "n2p32=3\r", "n2p32=3\r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        emu->SetVar(kUnit, 'Y', kCtrl, 1234);
        Start({c.step});
        onTick = [&] {
            // The unit answers every request but the one, which it carries out all the same.
            emu->LoseEveryNthAnswer(kUnit, emu->RequestCount() == c.lost ? 1 : 0);
        };
        onTick();
        EXPECT_EQ(RequestsUntil(5), c.expect);
        EXPECT_EQ(emu->LostAnswers(kUnit), 1u);
        EXPECT_EQ(Rec().ProgStepNo, 1);
        EXPECT_EQ(Rec().ProgTimeLeft, 3);
        ASSERT_GE(held[0], 0);
        EXPECT_LE(held[0], 3.0) << "the step is in the unit seconds after it was due";
    }
}

// Four one-minute steps (isothermal, isothermal, a ramp, the controller off) on a unit that loses
// a share of its answers at random: every step is in the unit within 10 s of when it was due, the
// last one included, and the program ends with the controller off, a minute after that step was
// due. Nothing is reported: no step took a minute.
TEST_F(ProgramRunner, EveryStepReachesALossyUnitWithinSecondsOfWhenItIsDue)
{
    const std::vector<ProgStep> steps{{2, -1, 1000, 1}, {2, -1, 1200, 1}, {3, 50, 1600, 1}, {0, -1, 400, 1}};
    for (const double percent : {10.0, 30.0}) {
        for (const unsigned seed : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(std::to_string(int(percent)) + " % lost, seed " + std::to_string(seed));
            TearDown();
            SetUp();
            emu->SetVar(kUnit, 'Y', kCtrl, 700);
            emu->LoseAnswers(kUnit, percent, seed);
            Start(steps);
            RunUntil(4 * 60 + 5);
            for (size_t s = 1; s <= steps.size(); ++s) {
                ASSERT_GE(held[s - 1], 0) << "step " << s << " never reached the unit";
                const double due = 60.0 * double(s - 1);
                EXPECT_GE(held[s - 1], due) << "step " << s;
                EXPECT_LE(held[s - 1], due + 10) << "step " << s;
            }
            EXPECT_FALSE(ctx->core.ProgActive[kTest]) << "the program has ended";
            EXPECT_EQ(Rec().ProgStepNo, 4);
            EXPECT_EQ(emu->Var(kUnit, 'Z', kCtrl), 0);
            EXPECT_EQ(emu->Var(kUnit, 'W', kCtrl), 400);
            EXPECT_TRUE(notices.empty());
        }
    }
}

// A step late by a few seconds, or by more than a minute, does not move the program's time: its
// minutes count from when it was due, and the next step goes out at its own time. A step that has
// not reached the unit a minute after it was due is reported once, naming the test, the step and
// the unit, and the report waits for nobody; the worksheet shows the step in force meanwhile.
TEST_F(ProgramRunner, MinutesCountFromWhenAStepWasDue)
{
    StepLabels labels;
    WorksheetRefresh refresh(*ctx, labels);
    Sheet sheet;
    sheet.refresh = &refresh;
    ctx->views.worksheet = &sheet;
    ctx->core.CurTest = kTest;
    ctx->sup.ActiveFormCode = CodeWorksheet;
    // Its first refresh once step 1 is through.
    ctx->sup.RefreshDeadline = clock.Timer() + 3;
    std::vector<std::pair<std::string, std::string>> shown; // step, minutes
    labels.shown = [&](const QString& minutes, const QString& step) {
        if (shown.empty() || shown.back() != std::pair{step.toStdString(), minutes.toStdString()})
            shown.emplace_back(step.toStdString(), minutes.toStdString());
    };

    Start({{2, -1, 1000, 2}, {2, -1, 1200, 3}, {0, -1, 400, 1}});
    // Step 1's setpoint goes unanswered twice: the step is in the unit seconds late.
    emu->Script(kUnit, "");
    emu->Script(kUnit, "");
    RunUntil(10);
    ASSERT_GE(held[0], 2.0);
    EXPECT_LE(held[0], 10.0);
    EXPECT_EQ(Rec().ProgTimeLeft, 2);

    // Step 2 is due two minutes after step 1 was due, not after it went out. Its setpoint is
    // refused for 70 s; the unit answers everything else (a window reads it now and then), so it
    // is not silent, and the program's minutes go on.
    emu->RefuseWrites(kUnit, 'W', kCtrl);
    int reads = 0;
    onTick = [&] {
        if (++reads % 10 == 0)
            Read(kUnit, "G", 9);
    };
    RunUntil(120);
    EXPECT_FALSE(Holds(2));
    RunUntil(150);
    EXPECT_EQ(Rec().ProgStepNo, 1) << "the step in force";
    EXPECT_EQ(Rec().ProgTimeLeft, 0);
    RunUntil(190);
    ASSERT_EQ(notices.size(), 1u) << "said once, not at every try";
    const QString text = notices[0].text;
    EXPECT_FALSE(notices[0].waits);
    EXPECT_TRUE(text.contains(QStringLiteral("test 2 (ABC)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("step 2"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("unit 3"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("keeps step 1"))) << text.toStdString();

    emu->RefuseWrites(kUnit, 0, 0);
    RunUntil(192);
    ASSERT_GE(held[1], 190.0);
    EXPECT_EQ(Rec().ProgStepNo, 2);
    EXPECT_EQ(Rec().ProgTimeLeft, 2) << "one of its three minutes has passed";
    // Step 3 at its own time: five minutes after the start.
    RunUntil(299);
    EXPECT_FALSE(Holds(3));
    RunUntil(302);
    EXPECT_TRUE(Holds(3));
    EXPECT_EQ(notices.size(), 1u);

    // What the worksheet showed, in order: the step in force and its minutes left.
    const std::vector<std::pair<std::string, std::string>> expect{
        {"1", "2"}, {"1", "1"}, {"1", "0"}, {"2", "2"}, {"2", "1"}, {"3", "1"}};
    EXPECT_EQ(shown, expect);
}

// A step that its unit refuses for all its minutes, the unit answering everything else, is passed
// over: it is reported once, and the next step goes out at its own time and gets through once the
// unit takes it. The program keeps its time.
TEST_F(ProgramRunner, AStepRefusedForAllItsMinutesIsReportedAndTheNextTakesItsPlace)
{
    emu->RefuseWrites(kUnit, 'W', kCtrl);
    int reads = 0;
    onTick = [&] {
        if (++reads % 10 == 0)
            Read(kUnit, "G", 9);
    };
    Start({{2, -1, 1000, 1}, {2, -1, 1200, 1}, {0, -1, 400, 1}});
    RunUntil(90);
    EXPECT_EQ(Rec().ProgStepNo, 0);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].text.contains(QStringLiteral("step 1 "))) << notices[0].text.toStdString();
    EXPECT_EQ(ctx->sup.ProgSend[kTest].Step, 2);
    emu->RefuseWrites(kUnit, 0, 0);
    RunUntil(95);
    EXPECT_TRUE(Holds(2));
    EXPECT_EQ(Rec().ProgStepNo, 2);
    EXPECT_EQ(Rec().ProgTimeLeft, 1) << "due at the first minute, its one minute not over yet";
    RunUntil(122);
    EXPECT_TRUE(Holds(3)) << "step 3 at its own time";
    EXPECT_LT(held[0], 0) << "step 1 never reached the unit";
    RunUntil(185);
    EXPECT_FALSE(ctx->core.ProgActive[kTest]);
    EXPECT_EQ(notices.size(), 1u);
}

// A silent unit (its answers all missing) holds the program: its countdown stops, as long as the
// unit is silent, and the step waiting for it is reported once. Alone on the line it is asked
// whenever the quiet for its late answer is over (nobody else needs the line; with other units'
// samples waiting it would be asked at each 10-s mark), and the step goes out as soon as it answers
// again; the program goes on from there.
TEST_F(ProgramRunner, ASilentUnitHoldsTheProgramUntilItAnswersAgain)
{
    Start({{2, -1, 1000, 1}, {0, -1, 400, 2}});
    RunUntil(30);
    EXPECT_TRUE(Holds(1));
    emu->SetFault(kUnit, UnitEmulator::Fault::Silent);
    emu->ClearRequests();
    RunUntil(240);
    const size_t asked = emu->Requests().size();
    EXPECT_GE(asked, 10u);
    EXPECT_LE(asked, static_cast<size_t>((240 - 30) / 1.1) + 1) << "one try a late answer's quiet at most";
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].text.contains(QStringLiteral("step 2"))) << notices[0].text.toStdString();
    EXPECT_TRUE(ctx->core.ProgActive[kTest]);
    EXPECT_EQ(Rec().ProgStepNo, 1);

    emu->SetFault(kUnit, UnitEmulator::Fault::None);
    RunUntil(242);
    ASSERT_TRUE(Holds(2)) << "out at once";
    EXPECT_EQ(Rec().ProgStepNo, 2);
    EXPECT_EQ(Rec().ProgTimeLeft, 2) << "its minutes did not run while the unit was silent";
    // Its two minutes: the program ends at the second minute after it went out.
    RunUntil(355);
    EXPECT_TRUE(ctx->core.ProgActive[kTest]);
    RunUntil(365);
    EXPECT_FALSE(ctx->core.ProgActive[kTest]);
    EXPECT_EQ(notices.size(), 1u);
}

// A unit that loses a share of its answers counts as silent now and then (three routine reads in
// a row unanswered) and rests until the next 10-s mark. Silent at the minute a step is due, it
// answered seconds before: the minute counts, and the step goes out at once, its first request
// asked of the resting unit all the same.
TEST_F(ProgramRunner, AUnitSilentForAMomentAtTheMinuteHoldsNothing)
{
    Start({{2, -1, 1000, 1}, {0, -1, 400, 2}});
    RunUntil(57);
    ASSERT_TRUE(Holds(1));
    emu->SetFault(kUnit, UnitEmulator::Fault::Silent, 3);
    for (int read = 0; read < 3; ++read) {
        WaitOutQuiet(*ctx);
        ASSERT_TRUE(RoutineMayAsk(*ctx, kUnit));
        Read(kUnit, "X", 1);
        NoteRoutineRead(*ctx, kUnit);
    }
    ASSERT_TRUE(UnitSilent(*ctx, kUnit));
    ASSERT_TRUE(ctx->sup.UnitRests[kUnit]) << "resting until the next mark";
    RunUntil(62);
    EXPECT_TRUE(Holds(2));
    ASSERT_GE(held[1], 60.0);
    EXPECT_LE(held[1], 62.0);
    EXPECT_EQ(Rec().ProgStepNo, 2);
    EXPECT_EQ(Rec().ProgTimeLeft, 2);
    RunUntil(185);
    EXPECT_FALSE(ctx->core.ProgActive[kTest]) << "ended two minutes after step 2 was due";
    EXPECT_TRUE(notices.empty());
}

// A program started on a unit that is silent already: its first step waits for the unit, is
// reported once a minute after the start, and goes out at the first round after the unit answers
// again, with all its minutes.
TEST_F(ProgramRunner, AProgramStartedOnASilentUnitSendsItsFirstStepOnceTheUnitAnswers)
{
    emu->SetFault(kUnit, UnitEmulator::Fault::Silent);
    ctx->link.UnitStatus[kUnit] = StatusTimeout;
    ctx->sup.UnitMisses[kUnit] = kSilentMisses;
    Start({{2, -1, 1000, 3}});
    RunUntil(59);
    EXPECT_TRUE(notices.empty());
    RunUntil(150);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].text.contains(QStringLiteral("step 1"))) << notices[0].text.toStdString();
    EXPECT_TRUE(notices[0].text.contains(QStringLiteral("before the program"))) << notices[0].text.toStdString();
    EXPECT_EQ(Rec().ProgStepNo, 0);
    emu->SetFault(kUnit, UnitEmulator::Fault::None);
    RunUntil(162);
    EXPECT_TRUE(Holds(1));
    EXPECT_EQ(Rec().ProgStepNo, 1);
    EXPECT_EQ(Rec().ProgTimeLeft, 3);
    EXPECT_EQ(notices.size(), 1u);
}

// The worksheet shows the step in force on a lossy line: never one whose requests have not all
// been taken, never one behind the unit but while its last answer is awaited.
TEST_F(ProgramRunner, TheWorksheetShowsTheStepInForce)
{
    StepLabels labels;
    WorksheetRefresh refresh(*ctx, labels);
    Sheet sheet;
    sheet.refresh = &refresh;
    ctx->views.worksheet = &sheet;
    ctx->core.CurTest = kTest;
    ctx->sup.ActiveFormCode = CodeWorksheet;
    int checked = 0;
    labels.shown = [&](const QString&, const QString& step) {
        const size_t s = static_cast<size_t>(step.toInt());
        ++checked;
        if (s >= 1) {
            EXPECT_GE(held[s - 1], 0) << "step " << s << " shown before the unit held it";
        }
        if (s < program.size() && Holds(s + 1)) {
            EXPECT_EQ(ctx->sup.ProgSend[kTest].Step, s + 1) << "the unit holds step " << s + 1 << " but " << s << " is shown";
        }
    };
    emu->LoseAnswers(kUnit, 30, 5);
    Start({{2, -1, 1000, 1}, {2, -1, 1200, 1}, {3, 50, 1600, 1}, {0, -1, 400, 1}});
    RunUntil(4 * 60 + 5);
    EXPECT_GE(checked, 30);
    EXPECT_FALSE(ctx->core.ProgActive[kTest]);
}

TEST_F(ProgramRunner, SkippedTestsKeepTheirCountdown)
{
    Start({{2, 0, 100, 3}});
    RunUntil(1);
    ctx->core.DataFileNo[kTest] = 0; // file closed
    EXPECT_EQ(RequestsUntil(61), R{});
    EXPECT_EQ(Rec().ProgTimeLeft, 3);
    ctx->core.DataFileNo[kTest] = 1;
    ctx->core.ProgActive[kTest] = false; // stopped on the worksheet
    EXPECT_EQ(RequestsUntil(121), R{});
    EXPECT_EQ(Rec().ProgTimeLeft, 3);
}

// A program stopped while its step was on its way sends nothing more of it, and one started
// afresh begins with its own first step.
TEST_F(ProgramRunner, AStoppedProgramSendsNothingMoreOfItsStep)
{
    emu->SetFault(kUnit, UnitEmulator::Fault::Silent);
    Start({{2, -1, 1000, 1}});
    RunUntil(5);
    ctx->core.ProgActive[kTest] = false;
    emu->SetFault(kUnit, UnitEmulator::Fault::None);
    EXPECT_EQ(RequestsUntil(30), R{});
    EXPECT_EQ(ctx->sup.ProgSend[kTest].Step, 0);
}

} // namespace
