#include "FakeViews.h"
#include "LinkFixture.h"
#include "core/Helpers.h"
#include "core/UnitRequests.h"
#include "Records.h"
#include "operation/WorksheetRefresh.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using Fault = UnitEmulator::Fault;

const char* Name(ButtonPicture p)
{
    switch (p) {
    case ButtonPicture::Pd_on: return "Pd_on";
    case ButtonPicture::Pu_on: return "Pu_on";
    case ButtonPicture::Pd_off: return "Pd_off";
    case ButtonPicture::Pu_off: return "Pu_off";
    case ButtonPicture::Pd_iso: return "Pd_iso";
    case ButtonPicture::Pu_iso: return "Pu_iso";
    case ButtonPicture::Pd_dyn: return "Pd_dyn";
    case ButtonPicture::Pu_dyn: return "Pu_dyn";
    case ButtonPicture::Pd_err: return "Pd_err";
    case ButtonPicture::Pd_prog: return "Pd_prog";
    case ButtonPicture::Pu_prog: return "Pu_prog";
    }
    return "?";
}

// Every write into the worksheet's controls, as "control=value".
struct RecordedSheet final : WorksheetView {
    std::vector<std::string> writes;
    void Add(const std::string& s) { writes.push_back(s); }
    void SetIndicator(bool visible) override { Add(visible ? "Indicator=on" : "Indicator=off"); }
    void SetUnitName(const QString& t) override { Add("TovcNo=" + t.toStdString()); }
    void SetRecButtons(ButtonPicture a, ButtonPicture b) override { Add(std::string("cmd_Rec=") + Name(a) + "," + Name(b)); }
    void SetRecordedTime(const QString& v, const QString& u) override { Add("Lbl_rec=" + v.toStdString() + "|" + u.toStdString()); }
    void SetSampling(const QString& t) override { Add("Lbl_sampl=" + t.toStdString()); }
    void SetCtrlButtons(ButtonPicture a, ButtonPicture b, ButtonPicture c) override
    {
        Add(std::string("cmd_Ctrl=") + Name(a) + "," + Name(b) + "," + Name(c));
    }
    void SetSetpoint(const QString& t) override { Add("Lbl_setpoint=" + t.toStdString()); }
    void ShowValue(int i, const QString& t) override { Add("Y" + std::to_string(i) + "=" + t.toStdString()); }
    void EndProgramPanel() override { Add("program ended"); }
    void SetProgramLabels(const QString& m, const QString& s) override
    {
        Add("Lbl_Time=" + m.toStdString() + " Lbl_Step=" + s.toStdString());
    }
    // What the worksheet says a lossy line cost the test, apart from the other writes.
    std::vector<std::string> losses;
    void SetLosses(const QString& t) override { losses.push_back(t.toStdString()); }
    bool Wrote(const std::string& w) const
    {
        for (const auto& x : writes)
            if (x == w)
                return true;
        return false;
    }
    // The writes other than the busy indicator.
    std::vector<std::string> Content() const
    {
        std::vector<std::string> out;
        for (const auto& x : writes)
            if (x.rfind("Indicator=", 0) != 0)
                out.push_back(x);
        return out;
    }
};

// The worksheet of test 3 on unit 2, inputs 1, 2, 11 and 15 recorded, against emulated units.
class WorksheetRefreshTest : public LinkFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        emu->SetPresent(2);
        ctx->core.CurTest = 3;
        ctx->core.TestTable[3] = RecordOf(2, {1, 11, 15, 2}, QStringLiteral("ABC: Oven 3"), 10);
        ctx->core.SampleCount[3] = 362;
        ctx->core.SampleTime[3] = 10;
        emu->SetVar(2, 'T', 0, 1);
        emu->SetVar(2, 'Z', 1, 2);
        emu->SetVar(2, 'W', 1, 1000);
        emu->SetVar(2, 'Y', 1, 500);
        emu->SetVar(2, 'Y', 2, -3);
        emu->SetVar(2, 'Y', 11, 0);
        emu->SetVar(2, 'Y', 15, 4000);
    }

    void RefreshOnce()
    {
        if (!refresh)
            refresh = std::make_unique<WorksheetRefresh>(*ctx, view);
        view.writes.clear();
        emu->ClearRequests();
        refresh->Refresh();
    }

    RecordedSheet view;
    std::unique_ptr<WorksheetRefresh> refresh;
};

// What a lossy line cost the test's rows since the program started is written at the first refresh
// and again only when a count changed; a file opened for viewing says nothing of it.
TEST_P(WorksheetRefreshTest, ValuesLostAndSamplesDroppedAreShownWhenTheyChange)
{
    Open(GetParam());
    RefreshOnce();
    ctx->sup.ValuesLost[3] = 3;
    RefreshOnce();
    RefreshOnce();
    ctx->sup.SamplesDropped[3] = 1;
    RefreshOnce();
    ctx->sup.ValuesLost[4] = 9; // another test's
    RefreshOnce();
    ctx->sup.ValuesLost[3] = 5;
    ctx->sup.ValuesSetAside[3] = 2;
    RefreshOnce();
    EXPECT_EQ(view.losses, (std::vector<std::string>{"no value: 0   dropped: 0", "no value: 3   dropped: 0", "no value: 3   dropped: 1",
                                                     "no value: 5 (2 set aside)   dropped: 1"}));

    ctx->core.CurTest = 0;
    ctx->sup.ValuesLost[0] = 5;
    ctx->sup.WorkReady = false;
    RefreshOnce();
    EXPECT_EQ(view.losses.back(), "");
}

// The requests in both wire forms, in the order of the refresh: T0 once, Z, W, and Y of the
// recorded inputs from the lowest up; the controls written at the first refresh of an opening.
TEST_P(WorksheetRefreshTest, FirstRefreshAsksTheUnitInOrderAndWritesEveryControl)
{
    Open(GetParam());
    const float before = clock.Timer();
    RefreshOnce();
    const bool direct = GetParam() == 0;
    // Unit 2: the board form names it "n1" (units counted from 0), the direct form "1" after the letter.
    const std::vector<std::string> expected = direct
        ? std::vector<std::string>{"T10?", "Z11?", "W11?", "Y11?", "Y12?", "Y1B?", "Y1F?"}
        : std::vector<std::string>{"n1vD0?", "n1p31?", "n1p1?", "n1p21?", "n1p22?", "n1p2B?", "n1p2F?"};
    EXPECT_EQ(emu->Requests(), expected);
    EXPECT_EQ(view.writes.front(), "Indicator=on");
    EXPECT_EQ(view.writes.back(), "Indicator=off");
    EXPECT_EQ(view.Content(), (std::vector<std::string>{
                                  "TovcNo=Tovmar-2F", "cmd_Rec=Pu_on,Pd_off", "Lbl_rec=1.00|h     recorded", "Lbl_sampl=10",
                                  "cmd_Ctrl=Pd_iso,Pu_dyn,Pu_off", "Lbl_setpoint=50.0", "Y1=25.0", "Y2=-0.2", "Y11=0.0",
                                  "Y15=200.0"}));
    EXPECT_EQ(ctx->core.TestTable[3].FastUnit, 1);
    EXPECT_FALSE(ctx->core.HeaderChanged[3]) << "what the unit says of itself is no change of the header";
    EXPECT_TRUE(ctx->sup.WorkReady);
    EXPECT_NEAR(ctx->sup.RefreshDeadline, before + 5, 0.01);

    // Nothing changed: only the indicator, and no T0 any more.
    RefreshOnce();
    EXPECT_EQ(emu->Requests().size(), expected.size() - 1);
    EXPECT_TRUE(view.Content().empty());
}

INSTANTIATE_TEST_SUITE_P(Forms, WorksheetRefreshTest, ::testing::Values(0, 1), [](const auto& info) {
    return info.param == 0 ? std::string("Direct") : std::string("Board");
});

TEST_F(WorksheetRefreshTest, SilentUnitBlanksWhatItWouldShowAndIsAskedForItsTypeAgain)
{
    Open(0);
    emu->SetFault(2, Fault::Silent);
    RefreshOnce();
    EXPECT_EQ(emu->Requests().size(), 1u) << "T0 only: a unit without an answer is not asked again";
    // The opening showed the mode buttons released and the setpoint empty; a silent unit leaves
    // them so.
    EXPECT_EQ(view.Content(), (std::vector<std::string>{"TovcNo=", "cmd_Rec=Pu_on,Pd_off", "Lbl_rec=1.00|h     recorded",
                                                        "Lbl_sampl=10"}));
    for (const auto& w : view.writes)
        EXPECT_NE(w[0], 'Y') << w;
    RefreshOnce();
    EXPECT_EQ(emu->Requests().size(), 0u) << "not asked again before the next 10-s mark";
    // The next mark, once the quiet kept for a late answer is over.
    WaitOutQuiet(*ctx);
    ctx->sup.UnitRests.fill(false);
    RefreshOnce();
    EXPECT_EQ(emu->Requests().size(), 1u) << "T0 is asked again while it has no answer";
    WaitOutQuiet(*ctx);
    ctx->sup.UnitRests.fill(false);
    emu->SetFault(2, Fault::None);
    RefreshOnce();
    EXPECT_TRUE(view.Wrote("TovcNo=Tovmar-2F"));
    EXPECT_TRUE(view.Wrote("Y15=200.0"));
}

// A unit that loses answers does not look unplugged: an answer lost on the way, or a refresh that
// does not ask the unit while it is over its share of the line and another unit's samples wait,
// leaves the mode buttons, the setpoint and the values as they were; the next refresh that asks it
// shows what it says.
TEST_F(WorksheetRefreshTest, ALossyUnitKeepsWhatTheSheetShows)
{
    Open(0);
    RefreshOnce();
    ASSERT_TRUE(view.Wrote("cmd_Ctrl=Pd_iso,Pu_dyn,Pu_off"));
    ctx->sup.PollDeadline = clock.Timer() + 5;

    emu->SetFault(2, Fault::Silent, 1); // Z's answer lost
    RefreshOnce();
    EXPECT_EQ(emu->Requests().size(), 1u);
    EXPECT_FALSE(UnitSilent(*ctx, 2));
    EXPECT_TRUE(view.Content().empty()) << view.Content().front();

    WaitOutQuiet(*ctx);
    ctx->link.QuietFor[2] = 1.5; // over its share this round
    ctx->core.TestTable[5].UnitNo = 1;
    ctx->core.RecState[5] = RecDue; // unit 1's samples wait
    RefreshOnce();
    EXPECT_TRUE(emu->Requests().empty());
    EXPECT_TRUE(view.Content().empty()) << view.Content().front();

    ctx->core.RecState[5] = RecRecording;
    emu->SetVar(2, 'Z', 1, 3);
    RefreshOnce();
    EXPECT_TRUE(view.Wrote("cmd_Ctrl=Pu_iso,Pd_dyn,Pu_off"));
}

// At the opening, a value whose answer was lost has nothing to keep: it is asked again at the next
// tick with the line free, in a pass that asks only what the sheet has not shown yet, rather than
// left blank for 5 s (an empty setpoint reads as a controller switched off). A value not asked
// because the scheduler holds the unit back waits for the next refresh.
TEST_F(WorksheetRefreshTest, AValueNotShownYetWhoseAnswerWasLostIsAskedAgainAtOnce)
{
    Open(0);
    emu->SilentOnRead(2, 'W', 1);
    RefreshOnce();
    EXPECT_EQ(emu->Requests(), (std::vector<std::string>{"T10?", "Z11?", "W11?"}));
    EXPECT_TRUE(view.Wrote("cmd_Ctrl=Pd_iso,Pu_dyn,Pu_off"));
    for (const auto& w : view.Content())
        EXPECT_TRUE(w.rfind("Lbl_setpoint", 0) != 0 && w[0] != 'Y') << w;
    EXPECT_FALSE(UnitSilent(*ctx, 2));
    EXPECT_LE(ctx->sup.RefreshDeadline, clock.Timer()) << "due again at once";

    // Once the quiet kept for the lost answer is over: only W and the values, not T0 nor Z again.
    emu->SilentOnRead(2, 0, 0);
    WaitOutQuiet(*ctx);
    RefreshOnce();
    EXPECT_EQ(emu->Requests(), (std::vector<std::string>{"W11?", "Y11?", "Y12?", "Y1B?", "Y1F?"}));
    EXPECT_EQ(view.Content(), (std::vector<std::string>{"Lbl_setpoint=50.0", "Y1=25.0", "Y2=-0.2", "Y11=0.0", "Y15=200.0"}));
    EXPECT_GT(ctx->sup.RefreshDeadline, clock.Timer() + 4);
    RefreshOnce();
    EXPECT_EQ(emu->Requests(), (std::vector<std::string>{"Z11?", "W11?", "Y11?", "Y12?", "Y1B?", "Y1F?"})) << "a whole refresh";

    // The unit's name too: T0's answer lost at an opening makes the refresh due at once.
    ctx->sup.WorkReady = false;
    ctx->core.TestTable[3].FastUnit = 7;
    emu->SilentOnRead(2, 'T', 0);
    RefreshOnce();
    EXPECT_EQ(emu->Requests(), (std::vector<std::string>{"T10?"})) << "the line kept quiet after it";
    EXPECT_LE(ctx->sup.RefreshDeadline, clock.Timer());
    // A refresh that may not ask the unit (over its share of the line while unit 1's samples
    // wait) tries again a second later.
    emu->SilentOnRead(2, 0, 0);
    WaitOutQuiet(*ctx);
    ctx->link.QuietFor[2] = 1.5;
    ctx->core.TestTable[5].UnitNo = 1;
    ctx->core.RecState[5] = RecDue;
    RefreshOnce();
    EXPECT_TRUE(emu->Requests().empty());
    EXPECT_NEAR(ctx->sup.RefreshDeadline, clock.Timer() + 1, 0.01);
    ctx->core.RecState[5] = RecRecording;
    RefreshOnce();
    EXPECT_EQ(emu->Requests(), (std::vector<std::string>{"T10?", "Z11?", "W11?", "Y11?", "Y12?", "Y1B?", "Y1F?"}));
    EXPECT_TRUE(view.Wrote("TovcNo=Tovmar-2F"));
    EXPECT_TRUE(view.Wrote("Lbl_setpoint=50.0"));
}

// What the sheet shows once it has read the unit, when the unit stops answering: a lost answer
// keeps it, and so does a unit that loses answers on the way and is silent (three routine reads
// in a row lost, most of them the acquisition's) for less than a minute; a unit silent for a
// minute, or silent without having lost answers before, shows no mode and no setpoint. The values
// drawn stay (they are erased only by the unit's "no value").
TEST_F(WorksheetRefreshTest, ModesAndSetpointAreReleasedOnlyForAUnitShownSilent)
{
    const std::vector<std::string> kBlank{"cmd_Ctrl=Pu_iso,Pu_dyn,Pu_off", "Lbl_setpoint="};
    struct Case {
        const char* what;
        bool lossy;       // the unit has lost an answer and answered again before
        int misses;       // routine reads in a row it left unanswered before this refresh
        double lastHeard; // seconds since it last answered a routine read
        bool blank;
    };
    const Case cases[] = {
        {"Z lost once", true, 0, 1, false},
        {"Z lost once, no loss before", false, 0, 1, false},
        {"silent after two lost reads", true, 2, 5, false},
        {"silent 59 s", true, 2, 59, false},
        {"silent a minute", true, 2, 61, true},
        {"silent, no loss before", false, 2, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctx->sup.WorkReady = false;
        WaitOutQuiet(*ctx);
        if (!ctx->link.CommOpen)
            Open(0);
        RefreshOnce();
        ASSERT_TRUE(view.Wrote("Lbl_setpoint=50.0"));
        if (c.lossy) {
            // A lost answer, then an answer: the unit loses answers on the way.
            emu->SetFault(2, Fault::Silent, 1);
            Read(2, "G", 9);
            WaitOutQuiet(*ctx);
            Read(2, "G", 9);
            ASSERT_TRUE(UnitLosesAnswers(*ctx, 2));
        } else {
            ctx->link.AnsweredAfterLoss[2] = 0;
        }
        ctx->sup.UnitMisses[2] = static_cast<int8_t>(c.misses);
        ctx->sup.UnitAnsweredAt[2] = clock.Monotonic() - c.lastHeard;
        WaitOutQuiet(*ctx);
        emu->SetFault(2, Fault::Silent, 1); // Z's answer lost
        RefreshOnce();
        EXPECT_EQ(emu->Requests(), (std::vector<std::string>{"Z11?"}));
        EXPECT_EQ(view.Content(), c.blank ? kBlank : std::vector<std::string>{});
        EXPECT_GT(ctx->sup.RefreshDeadline, clock.Timer() + 4) << "nothing to fill in";
        // Not asked while it rests: the same.
        if (c.misses >= 2) {
            ASSERT_TRUE(ctx->sup.UnitRests[2]);
            RefreshOnce();
            EXPECT_TRUE(emu->Requests().empty());
            EXPECT_TRUE(view.Content().empty());
        }
        ctx->sup.UnitRests.fill(false);
        ctx->sup.UnitMisses[2] = 0;
    }
}

// A file made before the unit was known to be fast counts Sampling in 10 s. Once the refresh learns
// that the unit counts in seconds, the sampling time, the recorded time and the stop follow the unit:
// Sampling 10 is 10 s, and a stop after 0.1 h is 36 rows, not 4.
TEST_F(WorksheetRefreshTest, SamplingTimeAndStopFollowAFastUnitLearntAtTheRefresh)
{
    Open(0);
    TestRecord& rec = ctx->core.TestTable[3];
    rec.FastUnit = 0;
    rec.StopAfter = 6;
    ctx->core.SampleTime[3] = 100;
    ctx->core.MaxSamples[3] = 4;
    ctx->core.SampleCount[3] = 6;
    RefreshOnce();
    ASSERT_EQ(rec.FastUnit, 1);
    EXPECT_EQ(ctx->core.SampleTime[3], 10);
    EXPECT_EQ(ctx->core.MaxSamples[3], 36);
    EXPECT_TRUE(view.Wrote("Lbl_sampl=10"));
    EXPECT_FALSE(ctx->core.HeaderChanged[3]);
    // A unit that turns out slow again (another unit under the same number) counts in 10 s again.
    emu->SetVar(2, 'T', 0, 0);
    ctx->sup.WorkReady = false;
    RefreshOnce();
    EXPECT_EQ(ctx->core.SampleTime[3], 100);
    EXPECT_EQ(ctx->core.MaxSamples[3], 4);
}

TEST_F(WorksheetRefreshTest, UnitTypeControllerStatesAndValuesAsShown)
{
    Open(0);
    struct TypeCase {
        int16_t t0;
        const char* name;
        int16_t fast;
    } types[] = {{1, "TovcNo=Tovmar-2F", 1}, {0, "TovcNo=Tovmar-2", 0}, {2, "TovcNo=Tovmar-2", 0}, {-1, "TovcNo=Tovmar-2", 0}};
    for (const auto& c : types) {
        SCOPED_TRACE(c.t0);
        ctx->sup.WorkReady = false;
        ctx->core.TestTable[3].FastUnit = 7; // unknown before the first answer
        emu->SetVar(2, 'T', 0, c.t0);
        RefreshOnce();
        EXPECT_TRUE(view.Wrote(c.name));
        EXPECT_EQ(ctx->core.TestTable[3].FastUnit, c.fast);
    }
    struct ZCase {
        int16_t z;
        const char* buttons;
    } zs[] = {{0, "cmd_Ctrl=Pu_iso,Pu_dyn,Pd_off"}, {2, "cmd_Ctrl=Pd_iso,Pu_dyn,Pu_off"}, {3, "cmd_Ctrl=Pu_iso,Pd_dyn,Pu_off"},
              {1, "cmd_Ctrl=Pu_iso,Pu_dyn,Pd_err"}, {4, "cmd_Ctrl=Pu_iso,Pu_dyn,Pd_err"}, {5, "cmd_Ctrl=Pu_iso,Pu_dyn,Pd_err"}};
    for (const auto& c : zs) {
        SCOPED_TRACE(c.z);
        emu->SetVar(2, 'Z', 1, c.z);
        RefreshOnce();
        EXPECT_TRUE(view.Wrote(c.buttons));
    }
    emu->SetVar(2, 'W', 1, -200);
    emu->SetVar(2, 'Y', 2, -32768); // no value: the cell is erased
    RefreshOnce();
    EXPECT_TRUE(view.Wrote("Lbl_setpoint=-10.0"));
    EXPECT_TRUE(view.Wrote("Y2="));
    // Inputs that are not recorded are never asked and their cells never touched.
    for (const auto& r : emu->Requests())
        EXPECT_EQ(r.find("Y13"), std::string::npos);
}

TEST_F(WorksheetRefreshTest, RecordedTimeInMinutesUpToAnHour)
{
    struct Case {
        int32_t count;
        int32_t time;
        const char* shown;
    } cases[] = {{0, 10, "0.00|min   recorded"}, {1, 10, "0.00|min   recorded"}, {2, 10, "0.00|min   recorded"},
                 {361, 10, "59.83|min   recorded"}, {362, 10, "1.00|h     recorded"}, {722, 10, "2.00|h     recorded"}};
    for (const auto& c : cases) {
        const auto [value, unit] = RecordedTimeText(float(c.count), c.time);
        EXPECT_EQ((value + u'|' + unit).toStdString(), c.shown) << c.count;
    }
}

// The viewed file: no request, the deadline untouched, the indicator hidden, only the file's own
// values.
TEST_F(WorksheetRefreshTest, ViewedFileAsksNobody)
{
    Open(0);
    ctx->core.CurTest = 0;
    ctx->core.TestTable[0] = RecordOf(4, {1, 2}, QStringLiteral("XYZ: file"));
    ctx->core.TestTable[0].FastUnit = 0;
    ctx->core.SampleCount[0] = 2;
    ctx->core.SampleTime[0] = 100;
    ctx->sup.RefreshDeadline = 123;
    RefreshOnce();
    EXPECT_TRUE(emu->Requests().empty());
    EXPECT_EQ(ctx->sup.RefreshDeadline, 123.0f);
    EXPECT_EQ(view.writes, (std::vector<std::string>{"Indicator=off", "TovcNo=Tovmar-4", "Lbl_rec=0.00|min   recorded",
                                                     "Lbl_sampl=100"}));
    RefreshOnce();
    EXPECT_EQ(view.writes, std::vector<std::string>{"Indicator=off"});
}

TEST_F(WorksheetRefreshTest, ProgramLabelsWhileItRunsAndThePanelGivenBackWhenItEnds)
{
    Open(0);
    RefreshOnce();
    EXPECT_FALSE(view.Wrote("program ended")) << "no program ran since the worksheet opened";
    ctx->core.ProgActive[3] = true;
    ctx->core.TestTable[3].ProgTimeLeft = 12;
    ctx->core.TestTable[3].ProgStepNo = 3;
    RefreshOnce();
    RefreshOnce();
    EXPECT_TRUE(view.Wrote("Lbl_Time=12 Lbl_Step=3")) << "written on every refresh";
    ctx->core.ProgActive[3] = false;
    RefreshOnce();
    EXPECT_TRUE(view.Wrote("program ended"));
    RefreshOnce();
    EXPECT_FALSE(view.Wrote("program ended"));
}

} // namespace
