#include "FakeViews.h"
#include "LinkFixture.h"
#include "Records.h"
#include "core/Helpers.h"
#include "core/UnitRequests.h"
#include "operation/ControllerSettings.h"

#include <QLocale>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Fault = UnitEmulator::Fault;
using Box = ControllerValues::Box;
using Requests = std::vector<std::string>;

// Test 3 on unit 2, regulating on input 1, against emulated units on the direct line.
class ControllerTest : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        messages = std::make_unique<MessageLog>(*ctx);
        emu->SetPresent(2);
        ctx->core.CurTest = 3;
        ctx->core.TestTable[3] = RecordOf(2, {1, 2}, QStringLiteral("ABC: Oven 3"));
        // 100 °C, limits 20 and 1100 °C, ramp to 500 °C at 0.5 °C/s.
        SetUnit(2000, 22000, 10000, 50, 400);
        Open(0);
    }

    void SetUnit(int16_t w, int16_t h, int16_t m, int16_t i, int16_t g)
    {
        emu->SetVar(2, 'W', 1, w);
        emu->SetVar(2, 'H', 1, h);
        emu->SetVar(2, 'M', 1, m);
        emu->SetVar(2, 'I', 1, i);
        emu->SetVar(2, 'G', 1, g);
    }

    // A dialog's values as its first activation reads them; the requests start afresh.
    ControllerValues& Opened()
    {
        values = std::make_unique<ControllerValues>(*ctx);
        values->Read();
        emu->ClearRequests();
        return *values;
    }

    // The main timer read the unit meanwhile, and it answered: OK's connection check passes even
    // though the dialog's own last read failed.
    void AnsweredMeanwhile()
    {
        Read(2, "Y", 1);
        ASSERT_EQ(ctx->link.UnitStatus[2], StatusOk);
        emu->ClearRequests();
    }

    const TestRecord& Rec() const { return ctx->core.TestTable[3]; }
    // The unit's next requests are refused, on every try the dialog makes.
    void RefuseEveryTry()
    {
        for (int t = 0; t < kCommandTries; ++t)
            emu->Script(2, "?");
    }

    std::unique_ptr<MessageLog> messages;
    std::unique_ptr<ControllerValues> values;
};

TEST_F(ControllerTest, ReadsTheFiveValuesInOrderAndKeepsTheirCopies)
{
    emu->ClearRequests();
    ControllerValues v(*ctx);
    v.Read();
    EXPECT_EQ(emu->Requests(), (Requests{"W11?", "H11?", "M11?", "I11?", "G11?"}));
    EXPECT_EQ(v.TBox, (ControllerValues::Texts{"1100.0", "500.0", "30.00", "0.50", "100.0", "20.0"}));
    EXPECT_EQ(Rec().CtrlSetpoint, 2000);
    EXPECT_EQ(Rec().CtrlUpperLimit, 22000);
    EXPECT_EQ(Rec().CtrlFinalValue, 10000);
    EXPECT_EQ(Rec().CtrlIncrement, 50);
    EXPECT_EQ(Rec().CtrlLowerLimit, 400);
    EXPECT_FALSE(ctx->core.HeaderChanged[3]) << "reading is no change of the header";
}

// The increment as the unit holds it, in both modes; negative temperatures keep their sign.
TEST_F(ControllerTest, IncrementAndTemperaturesAreShownInTheirModesFormats)
{
    struct Case {
        const char* verType;
        int16_t i;
        const char* perMinute;
        const char* perSecond;
    };
    const Case cases[] = {
        {"Standard", 50, "30.00", "0.50"},
        {"Standard", 1, "0.60", "0.01"},
        {"H", 600, "60.0", "1.000"},
        {"Hour", 1, "0.1", "0.002"},
        {"hour", 600, "360.00", "6.00"}, // only an upper-case H means hour mode
    };
    for (const Case& c : cases) {
        ctx->settings.VerType = QString::fromLatin1(c.verType);
        SetUnit(-203, 22000, 10000, c.i, -10000);
        ControllerValues& v = Opened();
        EXPECT_EQ(v.TBox[Box::PerMinute], QString::fromLatin1(c.perMinute)) << c.verType << " " << c.i;
        EXPECT_EQ(v.TBox[Box::PerSecond], QString::fromLatin1(c.perSecond)) << c.verType << " " << c.i;
        // -203 counts of 0.05 degC: two decimals, so that OK gives the same count back.
        EXPECT_EQ(v.TBox[Box::Setpoint], QStringLiteral("-10.15"));
        EXPECT_EQ(v.TBox[Box::Lower], QStringLiteral("-500.0"));
    }
}

// A unit that answers some reads and not others on any try: "?" where it did not, the copy stays,
// and the sequence goes on.
TEST_F(ControllerTest, FailedReadsShowAQuestionMarkAndKeepTheRecordsCopy)
{
    ctx->core.TestTable[3].CtrlUpperLimit = 999;
    ctx->core.TestTable[3].CtrlIncrement = 77;
    emu->Script(2, "01F4\r"); // W
    RefuseEveryTry();         // H
    emu->Script(2, "2710\r"); // M
    RefuseEveryTry();         // I
    emu->Script(2, "0190\r"); // G
    emu->ClearRequests();
    ControllerValues v(*ctx);
    v.Read();
    const Requests h(kCommandTries, "H11?"), i(kCommandTries, "I11?");
    Requests expected{"W11?"};
    expected.insert(expected.end(), h.begin(), h.end());
    expected.push_back("M11?");
    expected.insert(expected.end(), i.begin(), i.end());
    expected.push_back("G11?");
    EXPECT_EQ(emu->Requests(), expected);
    EXPECT_EQ(v.TBox, (ControllerValues::Texts{"?", "500.0", "?", "?", "25.0", "20.0"}));
    EXPECT_EQ(Rec().CtrlUpperLimit, 999);
    EXPECT_EQ(Rec().CtrlIncrement, 77);
    EXPECT_EQ(Rec().CtrlSetpoint, 500);
}

// An emulated unit as it starts holds working limits and an increment (0 ... 400 degC, ramp to
// 100 degC at 0.1 degC/s): the dialog shows them, and a setpoint typed between them is taken and
// written alone, while one outside them is refused by the limits the unit holds.
TEST_F(ControllerTest, AnEmulatedUnitAsItStartsTakesASetpointWithinItsLimits)
{
    ctx->core.TestTable[3] = RecordOf(2, {2, 1}, QStringLiteral("ABC: Oven 3")); // controller 2, as the unit started
    struct Case {
        const char* setpoint;
        const char* message; // "" when OK takes it
        int16_t written;     // W afterwards
    };
    const Case cases[] = {
        {"50", "", 1000},
        {"10", "", 200},
        {"390", "", 7800},
        {"9.9", "check|setpoint:\r10 ... 390", 0},
        {"390.1", "check|setpoint:\r10 ... 390", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setpoint);
        emu->SetVar(2, 'W', 2, 0);
        messages->waited.clear();
        ControllerValues& v = Opened();
        EXPECT_EQ(v.TBox, (ControllerValues::Texts{"400.0", "100.0", "6.00", "0.10", "0.0", "0.0"}));
        v.TBox[Box::Setpoint] = QString::fromLatin1(c.setpoint);
        const std::string message = c.message;
        EXPECT_EQ(v.Ok(), message.empty());
        EXPECT_EQ(messages->waited, message.empty() ? std::vector<std::string>{} : std::vector<std::string>{message});
        EXPECT_EQ(emu->Requests().size(), message.empty() ? 1u : 0u) << "the setpoint alone is written";
        EXPECT_EQ(emu->Var(2, 'W', 2), c.written);
    }
    EXPECT_EQ(emu->Var(2, 'H', 2), UnitEmulator::kUpperLimit);
    EXPECT_EQ(emu->Var(2, 'M', 2), UnitEmulator::kFinalValue);
    EXPECT_EQ(emu->Var(2, 'I', 2), UnitEmulator::kIncrement);
    EXPECT_EQ(emu->Var(2, 'G', 2), UnitEmulator::kLowerLimit);
}

// Typing into one increment box rewrites the other from the counts of the unit's increment; a box
// that holds no number leaves the other as it stood ("?" stays "?", a number stays that number).
TEST_F(ControllerTest, IncrementBoxesAreCoupledThroughTheUnitsCounts)
{
    struct Case {
        const char* verType;
        int typed;
        const char* text;
        const char* other;
        const char* otherBefore = "7.77";
    };
    const Case cases[] = {
        {"Standard", Box::PerMinute, "6", "0.10"},
        {"Standard", Box::PerSecond, "0.5", "30.00"},
        {"Standard", Box::PerSecond, "0,5", "30.00"},
        {"Standard", Box::PerMinute, "1", "0.02"},
        {"Standard", Box::PerMinute, "0", "0.00"},
        {"Standard", Box::PerMinute, "", "7.77"},
        {"Standard", Box::PerMinute, "?", "7.77"},
        {"Standard", Box::PerMinute, "?", "?", "?"},
        {"Standard", Box::PerSecond, "?", "?", "?"},
        {"Standard", Box::PerSecond, "-", "7.77"},
        {"Standard", Box::PerMinute, "abc", "7.77"},
        {"Standard", Box::PerSecond, "1,5,3", "90.00"},
        {"Standard", Box::PerSecond, "-0.5", "-30.00"},
        {"H", Box::PerMinute, "60", "1.000"},
        {"H", Box::PerSecond, "0.1", "6.0"},
        {"H", Box::PerSecond, "54.6", "3276.0"},
        {"H", Box::PerMinute, "?", "?", "?"},
        {"H", Box::PerSecond, "", "7.77"},
    };
    for (const Case& c : cases) {
        ctx->settings.VerType = QString::fromLatin1(c.verType);
        ControllerValues v(*ctx);
        const int other = c.typed == Box::PerMinute ? Box::PerSecond : Box::PerMinute;
        v.TBox[static_cast<size_t>(other)] = QString::fromLatin1(c.otherBefore);
        v.TBox[static_cast<size_t>(c.typed)] = QString::fromLatin1(c.text);
        v.Couple(c.typed);
        EXPECT_EQ(v.TBox[static_cast<size_t>(other)], QString::fromLatin1(c.other)) << c.verType << " typed " << c.text;
        EXPECT_EQ(v.TBox[static_cast<size_t>(c.typed)], QString::fromLatin1(c.text)) << "the typed box stays as typed";
    }
    ControllerValues v(*ctx);
    v.TBox[Box::Setpoint] = QStringLiteral("5");
    v.Couple(Box::Setpoint);
    EXPECT_EQ(v.TBox[Box::PerMinute], QString()) << "other boxes are not coupled";
}

// Each row: entries changed from what the unit holds (upper 1100, final 500, 0.5 °C/s,
// setpoint 100, lower 20), then the message of the first refused check, or the writes.
struct OkCase {
    const char* what;
    std::vector<std::pair<int, const char*>> entries;
    const char* message; // "" when every check passes
    Requests writes;
    const char* verType = "Standard";
};

TEST_F(ControllerTest, RangeChecksInTheirOrderRefuseBeforeAnythingIsWritten)
{
    using B = Box;
    const char* const upperMsg = "check|upper limit:\r510 ... 1100";
    const std::vector<OkCase> cases = {
        {"unchanged", {}, "", {}},
        {"upper below final + 10", {{B::Upper, "505"}}, upperMsg, {}},
        {"upper at final + 10", {{B::Upper, "510"}}, "", {"H11=27D8\r"}},
        {"upper above 1100", {{B::Upper, "1100.1"}}, upperMsg, {}},
        {"upper empty", {{B::Upper, ""}}, upperMsg, {}},
        {"upper ?", {{B::Upper, "?"}}, upperMsg, {}},
        {"upper negative", {{B::Upper, "-5"}}, upperMsg, {}},
        {"upper huge", {{B::Upper, "1e400"}}, upperMsg, {}},
        {"final up to 1000 under 1100", {{B::Final, "1000"}}, "", {"M11=4E20\r"}},
        {"final above 1000", {{B::Final, "1000.5"}}, "check|final value:\r30 ... 1000", {}},
        {"final up to 290 under 300", {{B::Upper, "300"}, {B::Final, "290"}}, "", {"H11=1770\r", "M11=16A8\r"}},
        {"final above upper - 10", {{B::Upper, "300"}, {B::Final, "291"}}, "check|upper limit:\r301 ... 1100", {}},
        {"final below lower + 10", {{B::Final, "29.9"}}, "check|final value:\r30 ... 1000", {}},
        {"increment 1 °C/s", {{B::PerSecond, "1"}}, "", {"I11=64\r"}},
        {"increment above 1", {{B::PerSecond, "1.01"}}, "check|increment (°C/sec):\r0 ... 1", {}},
        {"increment negative", {{B::PerSecond, "-0.01"}}, "check|increment (°C/sec):\r0 ... 1", {}},
        {"setpoint up to 1000", {{B::Setpoint, "1000"}}, "", {"W11=4E20\r"}},
        {"setpoint above 1000", {{B::Setpoint, "1000.1"}}, "check|setpoint:\r30 ... 1000", {}},
        {"setpoint up to 290 under 300",
         {{B::Upper, "300"}, {B::Final, "250"}, {B::Setpoint, "290"}},
         "",
         {"H11=1770\r", "M11=1388\r", "W11=16A8\r"}},
        {"setpoint above upper - 10",
         {{B::Upper, "300"}, {B::Final, "250"}, {B::Setpoint, "291"}},
         "check|setpoint:\r30 ... 290",
         {}},
        {"setpoint empty", {{B::Setpoint, ""}}, "check|setpoint:\r30 ... 1000", {}},
        {"setpoint letters", {{B::Setpoint, "abc"}}, "check|setpoint:\r30 ... 1000", {}},
        {"setpoint huge", {{B::Setpoint, "99999999"}}, "check|setpoint:\r30 ... 1000", {}},
        {"setpoint with two separators", {{B::Setpoint, "50,5,3"}}, "", {"W11=3F2\r"}},
        {"lower at -500", {{B::Lower, "-500"}}, "", {"G11=D8F0\r"}},
        {"lower below -500", {{B::Lower, "-500.5"}}, "check|lower limit:\r-500 ... 90", {}},
        {"lower up to 500 under setpoint 600",
         {{B::Final, "700"}, {B::Setpoint, "600"}, {B::Lower, "500"}},
         "",
         {"M11=36B0\r", "W11=2EE0\r", "G11=2710\r"}},
        {"lower above 500", {{B::Final, "700"}, {B::Setpoint, "600"}, {B::Lower, "500.1"}}, "check|lower limit:\r-500 ... 500", {}},
        {"lower up to 90 under setpoint 100", {{B::Lower, "90"}}, "", {"G11=708\r"}},
        {"lower above setpoint - 10", {{B::Lower, "91"}}, "check|setpoint:\r101 ... 1000", {}},
        {"lower empty is checked as 0 and never written", {{B::Lower, ""}}, "", {}},
        {"increment empty is never written", {{B::PerSecond, ""}}, "", {}},
        {"increment emptied and the other box coupled from nothing", {{B::PerMinute, ""}, {B::PerSecond, ""}}, "", {}},
        {"increment 0 typed is written", {{B::PerSecond, "0"}}, "", {"I11=0\r"}},
        {"hour mode: 54.6 °C/min fits", {{B::PerSecond, "54.6"}}, "", {"I11=7FF8\r"}, "H"},
        {"hour mode: 0.1 °C/min", {{B::PerSecond, "0.1"}}, "", {"I11=3C\r"}, "H"},
        {"hour mode: above 54.6", {{B::PerSecond, "54.61"}}, "check|increment (°C/min):\r0 ... 54.6", {}, "H"},
        {"hour mode: negative", {{B::PerSecond, "-1"}}, "check|increment (°C/min):\r0 ... 54.6", {}, "H"},
    };
    for (const OkCase& c : cases) {
        ctx->settings.VerType = QString::fromLatin1(c.verType);
        ctx->core.HeaderChanged[3] = false;
        messages->waited.clear();
        SetUnit(2000, 22000, 10000, c.verType[0] == 'H' ? 300 : 50, 400);
        ControllerValues& v = Opened();
        for (const auto& [box, text] : c.entries)
            v.TBox[static_cast<size_t>(box)] = QString::fromUtf8(text);
        const bool closes = v.Ok();
        const std::string message = c.message;
        EXPECT_EQ(closes, message.empty()) << c.what;
        EXPECT_EQ(messages->waited, message.empty() ? std::vector<std::string>{} : std::vector<std::string>{message}) << c.what;
        EXPECT_EQ(emu->Requests(), c.writes) << c.what;
        EXPECT_EQ(ctx->core.HeaderChanged[3], message.empty()) << c.what;
    }
}

// Only what differs from the record's copy after scaling is written, rounded with halves to even,
// in the order H, M, I, W, G; the copies follow.
TEST_F(ControllerTest, WritesOnlyChangedValuesRoundedHalfToEvenInTheirOrder)
{
    struct Case {
        int16_t unitW;
        const char* setpoint;
        const char* request;
        int16_t copy;
    };
    const Case cases[] = {
        {500, "30.0", "W11=258\r", 600},
        {500, "25.03", "W11=1F5\r", 501},
        {500, "25.125", "W11=1F6\r", 502},
        {500, "25.375", "W11=1FC\r", 508},
        {500, "25,375", "W11=1FC\r", 508},
        {2000, "100.02", "W11=7D0\r", 2000}, // 2000.4 differs from the copy: sent, rounded back to it
    };
    for (const Case& c : cases) {
        SetUnit(c.unitW, 22000, 10000, 50, 100);
        ControllerValues& v = Opened();
        v.TBox[Box::Setpoint] = QString::fromLatin1(c.setpoint);
        ASSERT_TRUE(v.Ok()) << c.setpoint;
        EXPECT_EQ(emu->Requests(), Requests{c.request}) << c.setpoint;
        EXPECT_EQ(Rec().CtrlSetpoint, c.copy) << c.setpoint;
    }

    SetUnit(2000, 22000, 10000, 50, 400);
    ControllerValues& v = Opened();
    v.TBox = {"1000", "400", "6", "0.1", "50", "-20"};
    ASSERT_TRUE(v.Ok());
    EXPECT_EQ(emu->Requests(), (Requests{"H11=4E20\r", "M11=1F40\r", "I11=A\r", "W11=3E8\r", "G11=FE70\r"}));
    EXPECT_EQ(emu->Var(2, 'I', 1), 10) << "the °C/sec box is what is written";
    EXPECT_EQ(Rec().CtrlLowerLimit, -400);
}

TEST_F(ControllerTest, ChangedSetpointAloneIsOneWriteOnTheBoardLineToo)
{
    ClosePort(*ctx);
    Open(1);
    SetUnit(500, 22000, 10000, 50, 100);
    ControllerValues& v = Opened();
    EXPECT_EQ(v.TBox[Box::Setpoint], QStringLiteral("25.0"));
    v.TBox[Box::Setpoint] = QStringLiteral("30.0");
    ASSERT_TRUE(v.Ok());
    EXPECT_EQ(emu->Requests(), (Requests{"n1p1=258\r"}));
    EXPECT_EQ(emu->Var(2, 'W', 1), 600);
    EXPECT_TRUE(ctx->core.HeaderChanged[3]);
}

TEST_F(ControllerTest, SilentUnitRefusesOkBeforeAnyCheck)
{
    ControllerValues& v = Opened();
    v.TBox[Box::Setpoint] = QStringLiteral("30");
    ctx->link.UnitStatus[2] = StatusTimeout;
    ctx->sup.UnitMisses[2] = kSilentMisses;
    ctx->link.UnansweredInRow[2] = static_cast<uint8_t>(kSilentMisses);
    ctx->link.AnswersHeard[2] = 0; // nor answered anything since the start
    EXPECT_FALSE(v.Ok());
    EXPECT_EQ(messages->waited, (std::vector<std::string>{"check|Tovmar connected ?"}));
    EXPECT_TRUE(emu->Requests().empty());
    EXPECT_FALSE(ctx->core.HeaderChanged[3]);
    EXPECT_EQ(Rec().CtrlSetpoint, 2000);
}

// A write whose acknowledgement is lost is asked again, and OK goes on; a unit that stops answering
// for good ends the writes where it stopped: the later ones are not sent, the copy keeps the value
// the unit last acknowledged, "failed" names the unit and what it was left with, and the dialog
// stays open with the entries, so that another OK writes what is still to be written.
TEST_F(ControllerTest, UnitStoppingInTheMiddleOfOkIsAskedAgainAndNamedWhenItStays)
{
    ControllerValues& v = Opened();
    v.TBox[Box::Upper] = QStringLiteral("1000");
    v.TBox[Box::Setpoint] = QStringLiteral("30");
    emu->SetFault(2, Fault::Silent, 1);
    EXPECT_TRUE(v.Ok());
    EXPECT_EQ(emu->Requests(), (Requests{"H11=4E20\r", "H11=4E20\r", "W11=258\r"}));
    EXPECT_EQ(emu->Var(2, 'H', 1), 20000);
    EXPECT_EQ(emu->Var(2, 'W', 1), 600);
    EXPECT_EQ(Rec().CtrlUpperLimit, 20000);
    EXPECT_EQ(Rec().CtrlSetpoint, 600);
    EXPECT_TRUE(messages->waited.empty());

    WaitOutQuiet(*ctx);
    ControllerValues& gone = Opened();
    gone.TBox[Box::Upper] = QStringLiteral("900");
    gone.TBox[Box::Setpoint] = QStringLiteral("40");
    emu->SetFault(2, Fault::Silent);
    EXPECT_FALSE(gone.Ok());
    // Every try of a unit that lost an answer and answered again just before.
    EXPECT_EQ(emu->Requests(), Requests(kLossyUnitTries, "H11=4650\r")) << "W is not sent to the unit that stopped";
    EXPECT_EQ(messages->waited, (std::vector<std::string>{"controller|failed\r\nTovmar-2 does not answer:  H01 := 18000\r\n"
                                                           "H01 = 18000 may have been taken, nothing else changed in Tovmar-2"}));
    EXPECT_EQ(Rec().CtrlUpperLimit, 20000) << "the copy keeps what the unit acknowledged";
    EXPECT_EQ(Rec().CtrlSetpoint, 600);

    // The unit is back, but has answered nothing since that OK: the next is refused. Once it has
    // answered (the main timer's reads), the next OK writes the upper limit again, though it may
    // have been taken, and the setpoint.
    WaitOutQuiet(*ctx);
    emu->SetFault(2, Fault::None);
    emu->ClearRequests();
    messages->waited.clear();
    EXPECT_FALSE(gone.Ok());
    EXPECT_EQ(messages->waited, (std::vector<std::string>{"check|Tovmar connected ?"}));
    EXPECT_TRUE(emu->Requests().empty());
    Read(2, "Y", 1);
    ASSERT_EQ(ctx->link.UnitStatus[2], StatusOk);
    emu->ClearRequests();
    messages->waited.clear();
    EXPECT_TRUE(gone.Ok());
    EXPECT_EQ(emu->Requests(), (Requests{"H11=4650\r", "W11=320\r"}));
    EXPECT_EQ(emu->Var(2, 'W', 1), 800);
    EXPECT_TRUE(messages->waited.empty());
}

// A value whose read failed is unknown: a box left at "?" is never written as 0, and a number
// typed there is written even when it equals the record's old copy.
TEST_F(ControllerTest, UnknownValuesAreWrittenOnlyWhenTheOperatorTypedOne)
{
    ctx->core.TestTable[3].CtrlIncrement = 10;
    ctx->core.TestTable[3].CtrlLowerLimit = 400;
    emu->Script(2, "07D0\r");
    emu->Script(2, "55F0\r");
    emu->Script(2, "2710\r");
    RefuseEveryTry(); // I
    RefuseEveryTry(); // G
    ControllerValues& v = Opened();
    AnsweredMeanwhile();
    ASSERT_EQ(v.TBox[Box::PerSecond], QStringLiteral("?"));
    ASSERT_EQ(v.TBox[Box::Lower], QStringLiteral("?"));
    // Keys released in either increment box (select all, an arrow, a copy) couple nothing.
    v.Couple(Box::PerMinute);
    v.Couple(Box::PerSecond);
    EXPECT_EQ(v.TBox[Box::PerMinute], QStringLiteral("?"));
    EXPECT_EQ(v.TBox[Box::PerSecond], QStringLiteral("?"));
    v.TBox[Box::Setpoint] = QStringLiteral("120");
    ASSERT_TRUE(v.Ok());
    EXPECT_EQ(emu->Requests(), (Requests{"W11=960\r"})) << "no I = 0 and no G = 0 from the question marks";
    EXPECT_EQ(Rec().CtrlIncrement, 10);
    EXPECT_EQ(Rec().CtrlLowerLimit, 400);

    emu->Script(2, "07D0\r");
    emu->Script(2, "55F0\r");
    emu->Script(2, "2710\r");
    RefuseEveryTry();
    RefuseEveryTry();
    ControllerValues& again = Opened();
    AnsweredMeanwhile();
    again.TBox[Box::PerMinute] = QStringLiteral("6");
    again.Couple(Box::PerMinute);
    again.TBox[Box::Lower] = QStringLiteral("20");
    ASSERT_TRUE(again.Ok());
    EXPECT_EQ(emu->Requests(), (Requests{"I11=A\r", "G11=190\r"})) << "typed values equal to the old copies still go out";

    // A "?" in the upper limit left as it is is neither checked nor written; typed over, it meets
    // its check.
    emu->Script(2, "07D0\r");
    RefuseEveryTry();
    ControllerValues& upper = Opened();
    AnsweredMeanwhile();
    ASSERT_EQ(upper.TBox[Box::Upper], QStringLiteral("?"));
    messages->waited.clear();
    EXPECT_TRUE(upper.Ok());
    EXPECT_TRUE(messages->waited.empty());
    EXPECT_TRUE(emu->Requests().empty());
    upper.TBox[Box::Upper] = QStringLiteral("200");
    EXPECT_FALSE(upper.Ok());
    EXPECT_EQ(messages->waited, (std::vector<std::string>{"check|upper limit:\r510 ... 1100"}));
    EXPECT_TRUE(emu->Requests().empty());
}

// A unit may hold values outside the dialog's ranges (an upper limit above 1100 degC, a setpoint
// below its lower limit): OK with nothing typed goes through and writes nothing; a box the
// operator changed is checked against the others as they stand, and a box left as read is checked
// only where a changed box gives its range.
TEST_F(ControllerTest, BoxesLeftAsReadAreNeverRefusedOnTheirOwn)
{
    SetUnit(100, 24000, 10000, 50, 400); // setpoint 5 degC under a lower limit of 20, upper 1200
    ControllerValues& v = Opened();
    ASSERT_EQ(v.TBox[Box::Upper], QStringLiteral("1200.0"));
    EXPECT_TRUE(v.Ok());
    EXPECT_TRUE(messages->waited.empty());
    EXPECT_TRUE(emu->Requests().empty());

    v.TBox[Box::Setpoint] = QStringLiteral("150");
    EXPECT_TRUE(v.Ok()) << "the upper limit left as read is not refused";
    EXPECT_TRUE(messages->waited.empty());
    EXPECT_EQ(emu->Requests(), (Requests{"W11=BB8\r"}));

    SetUnit(100, 24000, 10000, 50, 400);
    ControllerValues& lower = Opened();
    lower.TBox[Box::Lower] = QStringLiteral("0");
    EXPECT_FALSE(lower.Ok()) << "the lower limit gives the setpoint its range";
    EXPECT_EQ(messages->waited, (std::vector<std::string>{"check|setpoint:\r10 ... 1000"}));
    EXPECT_TRUE(emu->Requests().empty());

    messages->waited.clear();
    ControllerValues& fresh = Opened();
    fresh.TBox[Box::Setpoint] = QStringLiteral("1100");
    EXPECT_FALSE(fresh.Ok());
    EXPECT_EQ(messages->waited, (std::vector<std::string>{"check|setpoint:\r30 ... 1000"}));
}

// The system's separator for a while; the tests' own comes back however the test ends.
struct GermanLocale {
    GermanLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~GermanLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_F(ControllerTest, NumbersFollowTheLocalesDecimalSeparator)
{
    GermanLocale german;
    ControllerValues& v = Opened();
    EXPECT_EQ(v.TBox[Box::Setpoint], QStringLiteral("100,0"));
    EXPECT_EQ(v.TBox[Box::PerMinute], QStringLiteral("30,00"));
    v.TBox[Box::Setpoint] = QStringLiteral("30,5");
    messages->waited.clear();
    v.TBox[Box::Final] = QStringLiteral("1000,5");
    EXPECT_FALSE(v.Ok());
    EXPECT_EQ(messages->waited, (std::vector<std::string>{"check|final value:\r30 ... 1000"}));
    v.TBox[Box::Final] = QStringLiteral("500");
    ASSERT_TRUE(v.Ok());
    EXPECT_EQ(emu->Requests(), (Requests{"W11=262\r"}));
}

TEST(RoundToEven, HalvesGoToTheEvenNeighbour)
{
    const std::pair<double, int> cases[] = {{502.5, 502}, {507.5, 508}, {500.6, 501}, {-0.5, 0}, {-1.5, -2},
                                            {-2.5, -2}, {0.4999, 0}, {32759.5, 32760}, {1.5, 2}};
    for (const auto& [v, r] : cases)
        EXPECT_EQ(RoundToEven(v), r) << v;
}

} // namespace
