#include "FakeViews.h"
#include "LinkFixture.h"
#include "Records.h"
#include "core/UnitRequests.h"
#include "operation/PidSettings.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using Requests = std::vector<std::string>;
using Texts = std::array<QString, 5>;

// Test 3 on unit 2, controller 1, against emulated units on the direct line. The question
// "new parameters" is answered with `answer`.
class PidTest : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ctx->ui.hooks.Message = [this](const MessageRequest& r) {
            messages.push_back((r.title + QStringLiteral("|") + r.text).toStdString());
            return r.buttons == MsgButtons::OkCancel ? answer : MsgAnswer::Ok;
        };
        emu->SetPresent(2);
        ctx->core.CurTest = 3;
        ctx->core.TestTable[3] = RecordOf(2, {1, 2}, QStringLiteral("ABC: Oven 3"));
        emu->SetVar(2, 'Z', 1, 2); // isothermal
        SetUnit(300, 400, 20, 0);
        Open(0);
    }

    void SetUnit(int16_t p, int16_t n, int16_t v, int16_t t)
    {
        emu->SetVar(2, 'P', 1, p);
        emu->SetVar(2, 'N', 1, n);
        emu->SetVar(2, 'V', 1, v);
        emu->SetVar(2, 'T', 1, t);
    }

    PidValues& Opened()
    {
        values = std::make_unique<PidValues>(*ctx);
        values->Read();
        emu->ClearRequests();
        messages.clear();
        return *values;
    }

    // OK; the wait notes how many requests had gone out when it began, and lets its ten seconds
    // pass as the wait window does.
    bool Ok(PidValues& v)
    {
        waitedAfter = -1;
        return v.Ok([this] {
            waitedAfter = static_cast<int>(emu->Requests().size());
            clock.Advance(10.0);
        });
    }

    // The unit's next requests are refused, on every try the dialog makes.
    void RefuseEveryTry()
    {
        for (int t = 0; t < kCommandTries; ++t)
            emu->Script(2, "?");
    }

    MsgAnswer answer = MsgAnswer::Ok;
    std::vector<std::string> messages;
    int waitedAfter = -1;
    std::unique_ptr<PidValues> values;
};

TEST(PidPresets, TheListAsTheLabKeepsIt)
{
    const std::vector<std::string> texts = {"   ---", "   WEX - oven", "   Dorvel - oven", "   Pannet - oven",
                                            "   Hot storage - oven", "   Mini-autoclave"};
    const std::vector<int> sums = {0, 3060, 680, 870, 1320, 4330};
    ASSERT_EQ(kPidPresets.size(), texts.size());
    for (size_t k = 0; k < texts.size(); ++k) {
        EXPECT_EQ(kPidPresets[k].text, texts[k]);
        EXPECT_EQ(kPidPresets[k].Sum(), sums[k]) << texts[k];
    }
}

// The four reads in order, then the recognition of a preset by the sum of what was read.
TEST_F(PidTest, ReadsFourParametersAndRecognisesAPresetByTheirSum)
{
    struct Case {
        std::array<int16_t, 4> unit;
        int row;
        Texts boxes;
    };
    const Case cases[] = {
        {{2000, 900, 160, 0}, 1, {"", "100.0", "900", "160", "0"}},
        {{300, 400, 20, 0}, 0, {"", "15.0", "400", "20", "0"}},
        {{1800, 1050, 180, 1300}, 5, {"", "90.0", "1050", "180", "1300"}},
        {{500, 780, 40, 0}, 4, {"", "25.0", "780", "40", "0"}},
        // Another set with a preset's sum is taken for that preset, as the list has always done.
        {{260, 400, 0, 20}, 2, {"", "13.0", "400", "20", "0"}},
        {{1, 2, 3, 4}, 0, {"", "0.05", "2", "3", "4"}}, // to the unit's step, so that OK writes it back unchanged
    };
    for (const Case& c : cases) {
        SetUnit(c.unit[0], c.unit[1], c.unit[2], c.unit[3]);
        emu->ClearRequests();
        PidValues v(*ctx);
        v.Read();
        EXPECT_EQ(emu->Requests(), (Requests{"P11?", "N11?", "V11?", "T11?"}));
        EXPECT_EQ(v.Row, c.row) << c.unit[0];
        EXPECT_EQ(v.TBox, c.boxes) << c.unit[0];
    }
}

TEST_F(PidTest, FailedReadsShowAQuestionMarkAndAddNothingToTheSum)
{
    RefuseEveryTry();         // P
    emu->Script(2, "0384\r"); // N 900
    emu->Script(2, "00A0\r"); // V 160
    RefuseEveryTry();         // T
    PidValues v(*ctx);
    v.Read();
    EXPECT_EQ(v.Row, 0);
    EXPECT_EQ(v.TBox, (Texts{"", "?", "900", "160", "?"}));
}

TEST_F(PidTest, ChoosingARowShowsItsValues)
{
    PidValues v(*ctx);
    v.Select(5);
    EXPECT_EQ(v.TBox, (Texts{"", "90.0", "1050", "180", "1300"}));
    v.Select(0);
    EXPECT_EQ(v.TBox, (Texts{"", "0.0", "0", "0", "0"}));
    v.Select(6);
    EXPECT_EQ(v.Row, 0) << "no such row";
}

// Each row: one box typed over what the unit holds (15.0, 400, 20, 0), then the message of the
// refused check or the parameters written between Z := 0 and the old status.
TEST_F(PidTest, ChecksRefuseBeforeTheQuestionAndOkWritesOnlyWhatChanged)
{
    struct Case {
        int box;
        const char* text;
        const char* message;
        Requests written;
    };
    const Case cases[] = {
        {1, "500", "", {"P11=2710\r"}},
        {1, "500.1", "check|proportional:\r1 ... 500", {}},
        {1, "0.9", "check|proportional:\r1 ... 500", {}},
        {1, "1", "", {"P11=14\r"}},
        {1, "?", "check|proportional:\r1 ... 500", {}},
        {1, "", "check|proportional:\r1 ... 500", {}},
        {1, "15,0", "", {}},
        {1, "15.01", "", {"P11=12C\r"}}, // 300.2 differs from 300 and rounds back to it
        {2, "10001", "check|integral:\r0 ... 10000", {}},
        {2, "10000", "", {"N11=2710\r"}},
        {2, "900.4", "", {"N11=384\r"}},
        {2, "400.4", "", {"N11=190\r"}}, // a fraction is a change, written rounded
        {2, "400.5", "", {"N11=190\r"}},
        {2, "abc", "", {"N11=0\r"}},
        {3, "-1", "check|derivative:\r0 ... 10000", {}},
        {3, "1e400", "check|derivative:\r0 ... 10000", {}},
        {4, "10000.5", "check|filter for setpoint:\r0 ... 10000", {}},
        {4, "0", "", {}},
    };
    for (const Case& c : cases) {
        SetUnit(300, 400, 20, 0);
        PidValues& v = Opened();
        v.TBox[static_cast<size_t>(c.box)] = QString::fromLatin1(c.text);
        EXPECT_TRUE(Ok(v) || c.message[0]) << c.text;
        if (c.message[0]) {
            EXPECT_EQ(messages, (std::vector<std::string>{c.message})) << c.text;
            EXPECT_TRUE(emu->Requests().empty()) << c.text;
            continue;
        }
        Requests expected{"Z11?", "Z11=0\r"};
        expected.insert(expected.end(), c.written.begin(), c.written.end());
        expected.push_back("Z11=2\r");
        EXPECT_EQ(messages, (std::vector<std::string>{"controller|new parameters"})) << c.text;
        EXPECT_EQ(emu->Requests(), expected) << c.text;
        EXPECT_EQ(waitedAfter, static_cast<int>(expected.size()) - 1) << "the wait comes right before the old status";
        EXPECT_EQ(emu->Var(2, 'Z', 1), 2) << c.text;
    }
}

TEST_F(PidTest, APresetChosenIsWrittenForEachParameterThatDiffers)
{
    PidValues& v = Opened();
    v.Select(5);
    ASSERT_TRUE(Ok(v));
    EXPECT_EQ(emu->Requests(), (Requests{"Z11?", "Z11=0\r", "P11=708\r", "N11=41A\r", "V11=B4\r", "T11=514\r", "Z11=2\r"}));
    EXPECT_EQ(waitedAfter, 6);

    SetUnit(1800, 900, 180, 0);
    PidValues& again = Opened();
    again.Select(5);
    ASSERT_TRUE(Ok(again));
    EXPECT_EQ(emu->Requests(), (Requests{"Z11?", "Z11=0\r", "N11=41A\r", "T11=514\r", "Z11=2\r"}));

    Opened().Select(0);
    EXPECT_FALSE(Ok(*values));
    EXPECT_EQ(messages, (std::vector<std::string>{"check|proportional:\r1 ... 500"}));
}

TEST_F(PidTest, UnchangedOkStillSwitchesOffWaitsAndRestoresWithNothingBetween)
{
    emu->SetVar(2, 'Z', 1, 3);
    PidValues& v = Opened();
    ASSERT_TRUE(Ok(v));
    EXPECT_EQ(emu->Requests(), (Requests{"Z11?", "Z11=0\r", "Z11=3\r"}));
    EXPECT_EQ(waitedAfter, 2);
    EXPECT_EQ(emu->Var(2, 'Z', 1), 3);
}

// A unit holds values outside the dialog's ranges (a band of 0, times above 10000 or below 0): a
// box left as it was read is neither refused nor written, and does not stand in the way of one
// the operator changed, which is checked as before.
TEST_F(PidTest, BoxesLeftAsReadAreNeverRefused)
{
    SetUnit(0, 20000, -5, 12000);
    PidValues& v = Opened();
    ASSERT_EQ(v.TBox, (Texts{"", "0.0", "20000", "-5", "12000"}));
    ASSERT_TRUE(Ok(v));
    EXPECT_EQ(messages, (std::vector<std::string>{"controller|new parameters"}));
    EXPECT_EQ(emu->Requests(), (Requests{"Z11?", "Z11=0\r", "Z11=2\r"})) << "nothing but the status";

    PidValues& typed = Opened();
    typed.TBox[2] = QStringLiteral("10001");
    EXPECT_FALSE(Ok(typed));
    EXPECT_EQ(messages, (std::vector<std::string>{"check|integral:\r0 ... 10000"}));
    EXPECT_TRUE(emu->Requests().empty());
    typed.TBox[2] = QStringLiteral("600");
    ASSERT_TRUE(Ok(typed));
    EXPECT_EQ(emu->Requests(), (Requests{"Z11?", "Z11=0\r", "N11=258\r", "Z11=2\r"}));
    EXPECT_EQ(emu->Var(2, 'P', 1), 0) << "the band left as read is not written";
}

// An emulated unit as it was shipped holds a tuning the dialog takes as it stands: OK with
// nothing typed goes through on every controller and writes no parameter.
TEST_F(PidTest, AUnitAsShippedTakesOkWithNothingTyped)
{
    emu->SetPresent(3);
    for (int c = 1; c <= 4; ++c) {
        ctx->core.TestTable[3] = RecordOf(3, {c}, QStringLiteral("ABC: Oven 3"));
        emu->SetVar(3, 'Z', c, 2);
        PidValues& v = Opened();
        EXPECT_EQ(v.Row, 0) << "no recommended set";
        EXPECT_EQ(v.TBox, (Texts{"", "10.0", "300", "50", "0"}));
        ASSERT_TRUE(Ok(v)) << c;
        EXPECT_EQ(messages, (std::vector<std::string>{"controller|new parameters"})) << c;
        const Requests sent = emu->Requests();
        ASSERT_EQ(sent.size(), 3u) << c;
        for (const std::string& r : sent)
            EXPECT_EQ(r[0], 'Z') << "only the status is read and written: " << r;
        EXPECT_EQ(emu->Var(3, 'Z', c), 2);
        EXPECT_EQ(emu->Var(3, 'P', c), UnitEmulator::kPropBand);
    }
}

TEST_F(PidTest, CancelWritesNothingAndCloses)
{
    answer = MsgAnswer::Cancel;
    PidValues& v = Opened();
    v.TBox[1] = QStringLiteral("20");
    EXPECT_TRUE(Ok(v));
    EXPECT_EQ(messages, (std::vector<std::string>{"controller|new parameters"}));
    EXPECT_TRUE(emu->Requests().empty());
    EXPECT_EQ(waitedAfter, -1);
}

TEST_F(PidTest, CorrectedEntryAfterARefusalWritesBoth)
{
    PidValues& v = Opened();
    v.TBox[1] = QStringLiteral("20");
    v.TBox[2] = QStringLiteral("20000");
    EXPECT_FALSE(Ok(v));
    EXPECT_EQ(messages, (std::vector<std::string>{"check|integral:\r0 ... 10000"}));
    EXPECT_TRUE(emu->Requests().empty());
    v.TBox[2] = QStringLiteral("600");
    ASSERT_TRUE(Ok(v));
    EXPECT_EQ(emu->Requests(), (Requests{"Z11?", "Z11=0\r", "P11=190\r", "N11=258\r", "Z11=2\r"}));
}

TEST_F(PidTest, SilentUnitRefusesOkBeforeTheQuestion)
{
    PidValues& v = Opened();
    ctx->link.UnitStatus[2] = StatusTimeout;
    ctx->sup.UnitMisses[2] = kSilentMisses;
    ctx->link.UnansweredInRow[2] = static_cast<uint8_t>(kSilentMisses);
    ctx->link.AnswersHeard[2] = 0; // nor answered anything since the start
    EXPECT_FALSE(Ok(v));
    EXPECT_EQ(messages, (std::vector<std::string>{"check|Tovmar connected ?"}));
    EXPECT_TRUE(emu->Requests().empty());
}

// Without the controller's status there is nothing to switch back to: the dialog switches
// nothing off, writes nothing, says so and closes.
TEST_F(PidTest, FailedStatusReadWritesNothingAndCloses)
{
    PidValues& v = Opened();
    v.TBox[1] = QStringLiteral("20");
    RefuseEveryTry();
    EXPECT_TRUE(Ok(v));
    EXPECT_EQ(messages, (std::vector<std::string>{"controller|new parameters",
                                                  "controller|failed\r\nTovmar-2 refuses:  Z01\r\nnothing changed in Tovmar-2"}));
    EXPECT_EQ(emu->Requests(), Requests(kCommandTries, "Z11?"));
    EXPECT_EQ(waitedAfter, -1) << "no wait either";
    EXPECT_EQ(emu->Var(2, 'Z', 1), 2);
    EXPECT_EQ(emu->Var(2, 'P', 1), 300);
}

// A status write whose acknowledgement is lost is asked again and the sequence goes on; a unit
// that stops answering for good after the status read gets no parameter and no wait, but its old
// status is still written back, and the message names the unit and what it was left with.
TEST_F(PidTest, UnitStoppingAfterTheStatusReadStillGetsTheOldStatusBack)
{
    PidValues& v = Opened();
    v.TBox[1] = QStringLiteral("20");
    emu->Script(2, "0002\r");
    emu->Script(2, ""); // Z := 0 unanswered once
    EXPECT_TRUE(Ok(v));
    EXPECT_EQ(emu->Requests(), (Requests{"Z11?", "Z11=0\r", "Z11=0\r", "P11=190\r", "Z11=2\r"}));
    EXPECT_EQ(waitedAfter, 4);
    EXPECT_EQ(messages, (std::vector<std::string>{"controller|new parameters"}));
    EXPECT_EQ(emu->Var(2, 'P', 1), 400);

    WaitOutQuiet(*ctx);
    PidValues& again = Opened();
    again.TBox[1] = QStringLiteral("30");
    emu->Script(2, "0002\r");
    // Having lost an answer and answered again above, the unit gets a try more than a unit that
    // never lost one.
    ASSERT_EQ(CommandTries(*ctx, 2), kLossyUnitTries);
    for (int t = 0; t < kLossyUnitTries; ++t)
        emu->Script(2, ""); // Z := 0 unanswered on every try
    EXPECT_TRUE(Ok(again));
    Requests expected{"Z11?"};
    for (int t = 0; t < kLossyUnitTries; ++t)
        expected.push_back("Z11=0\r");
    expected.push_back("Z11=2\r");
    EXPECT_EQ(emu->Requests(), expected);
    EXPECT_EQ(waitedAfter, -1);
    EXPECT_EQ(emu->Var(2, 'P', 1), 400);
    EXPECT_EQ(messages, (std::vector<std::string>{"controller|new parameters",
                                                  "controller|failed\r\nTovmar-2 does not answer:  Z01 := 0\r\n"
                                                  "Z01 = 0 may have been taken, nothing else changed in Tovmar-2\r\n"
                                                  "the controller's status is back: Z01 = 2"}));
}

// A parameter whose read failed is unknown: a box left at "?" is never written as 0, a value typed
// there is written, whatever an earlier opening read.
TEST_F(PidTest, UnknownParametersAreWrittenOnlyWhenTheOperatorTypedOne)
{
    Opened(); // an earlier opening read N 400 and V 20
    // The last read answers: OK's connection check looks at the last request only.
    auto failNAndV = [this] {
        emu->Script(2, "012C\r"); // P 300
        RefuseEveryTry();         // N
        RefuseEveryTry();         // V
        emu->Script(2, "0000\r"); // T 0
    };
    failNAndV();
    PidValues& v = Opened();
    ASSERT_EQ(v.TBox, (Texts{"", "15.0", "?", "?", "0"}));
    ASSERT_TRUE(Ok(v));
    EXPECT_EQ(emu->Requests(), (Requests{"Z11?", "Z11=0\r", "Z11=2\r"})) << "no N = 0 and no V = 0";

    failNAndV();
    PidValues& typed = Opened();
    typed.TBox[2] = QStringLiteral("400");
    typed.TBox[3] = QStringLiteral("0");
    ASSERT_TRUE(Ok(typed));
    EXPECT_EQ(emu->Requests(), (Requests{"Z11?", "Z11=0\r", "N11=190\r", "V11=0\r", "Z11=2\r"}));

    failNAndV();
    PidValues& cleared = Opened();
    cleared.TBox[2] = QString();
    cleared.TBox[3] = QStringLiteral("x");
    ASSERT_TRUE(Ok(cleared));
    EXPECT_EQ(emu->Requests(), (Requests{"Z11?", "Z11=0\r", "Z11=2\r"})) << "no number typed, nothing written";
}

} // namespace
