/*
 * Tests the channel arithmetic and the ChannelSteps state machine that reads, shows and adjusts a
 * unit's sixteen channels. The arithmetic tests call the free functions directly: the divisor
 * split into an integer J and a 16-bit fraction K, half-even rounding, and the thermocouple
 * correction lookups. The Channels fixture wires ChannelSteps to a Context on a TestClock, a
 * VarLink that logs each request as text ("L3?" for a read, "L2=0" for a write) and answers from
 * values set with Set, and a RecordingView. Each Tick advances the clock 0.1 s before stepping,
 * and tests jump ahead by assigning ChannState and ticking until a target state.
 */
#include "ChannelTestSupport.h"
#include "FakeViews.h"
#include "core/UnitRequests.h"
#include "platform/Clock.h"
#include "service/ChannelAdjust.h"
#include "service/ChannelSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(ChannelArithmetic, DivisorEncoding)
{
    struct Case {
        float gain;
        bool ok;
        int j;
        int k;
    };
    // A gain is refused when it is zero, negative or NaN, or when both J and K come out 0. 32767.0
    // is refused while 32766.5 is accepted.
    const Case cases[] = {
        {1.25f, true, 1, 16384},
        {1.75f, true, 1, -16384},
        {2.0f, true, 2, 0},
        {0.5f, true, 0, -32768},
        {std::nextafter(2.0f, 0.0f), true, 2, 0}, // the fraction rounds to 65536 and carries
        {0.0f, false, 0, 0},
        {1e-6f, false, 0, 0}, // J and K both 0
        {-0.25f, false, 0, 0},
        {-1.0f, false, 0, 0},
        {32767.0f, false, 0, 0},
        {32766.5f, true, 32766, -32768},
        {NAN, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        const auto d = EncodeDivisor(c.gain);
        ASSERT_EQ(d.has_value(), c.ok);
        if (d) {
            EXPECT_EQ(d->J, c.j);
            EXPECT_EQ(d->K, c.k);
        }
    }
    // DivisorValue reads K back as unsigned: -32768 is 32768, and 32768 / 65536 gives 1 + 0.5.
    EXPECT_FLOAT_EQ(DivisorValue(1, -32768), 1.5f);
    EXPECT_FLOAT_EQ(DivisorValue(1, 16384), 1.25f);
    // Ties go to the even neighbour on both signs; other values go to the nearest integer.
    EXPECT_EQ(RoundHalfEven(2.5f), 2);
    EXPECT_EQ(RoundHalfEven(3.5f), 4);
    EXPECT_EQ(RoundHalfEven(-2.5f), -2);
    EXPECT_EQ(RoundHalfEven(-20.4f), -20);
}

TEST(ChannelArithmetic, CorrectionLookups)
{
    // Outside an index of 1 to 625, or for a mode without a table (mode 1 here), the lookup gives
    // 0.
    EXPECT_EQ(CorrectionEntry(3, 145), 77);
    EXPECT_EQ(CorrectionEntry(3, 625), 0);
    EXPECT_EQ(CorrectionEntry(4, 365), 87);
    EXPECT_EQ(CorrectionEntry(4, 625), 1);
    EXPECT_EQ(CorrectionEntry(3, 0), 0);
    EXPECT_EQ(CorrectionEntry(3, 626), 0);
    EXPECT_EQ(CorrectionEntry(1, 145), 0);

    struct Case {
        int mode;
        float r, f;
        // r and f go in and come out scaled; cr and cf are the two corrections the call writes
        // back.
        float rOut, fOut, cr, cf;
    };
    // In mode 3 r is divided by 5 (2350 to 470) and f is multiplied by 20 (100 to 2000), and the
    // corrections are set to 0 when out of range. In mode 1 r stays as it is.
    const Case cases[] = {
        {3, 2350, 100, 470, 2000, 25, 72}, // FeCuNi: 23.5 degC reference, 100 degC
        {3, 50, 0.5f, 10, 10, 0, 0},       // below 0.8 degC: no correction
        {3, -500, -10, -100, -200, 0, 0},  // negative: none
        {3, 0, 500.8f, 0, 10016, 0, 0},    // 500.8 degC and above: none
        {1, 2350, 100, 2350, 2000, 7, 9},  // linear: only f scaled; the corrections stay
    };
    for (const Case& c : cases) {
        // Mode and r are combined into one traced number, e.g. 3 * 10000 + 2350 = 32350, so a
        // failing case can be named.
        SCOPED_TRACE(c.mode * 10000 + c.r);
        // cr and cf start at 7 and 9 so that a case where the call leaves them alone can be told
        // from one where it sets them to 0.
        float r = c.r, f = c.f, cr = 7, cf = 9;
        GetLinCorrection(c.mode, r, f, cr, cf);
        EXPECT_FLOAT_EQ(r, c.rOut);
        EXPECT_NEAR(f, c.fOut, 0.01);
        EXPECT_FLOAT_EQ(cr, c.cr);
        EXPECT_FLOAT_EQ(cf, c.cf);
    }
}

// The members are built in declaration order, so the clock comes before ctx and ctx before the
// objects that take it. Reordering them would hand a constructor a member that has not been built
// yet.
class Channels : public ::testing::Test {
protected:
    // The state before each test: communication open, unit 1 selected and answering, the main form
    // active, and the clock at noon, far from midnight.
    void SetUp() override
    {
        ctx.link.CommOpen = true;
        ctx.sup.SelectedUnit = 1;
        ctx.sup.ActiveFormCode = CodeMain;
        ctx.link.UnitStatus[1] = StatusOk;
        clock.SetTimeOfDay(43200);
    }

    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            clock.Advance(0.1);
            steps.Tick();
        }
    }
    // Ticks until the state is reached; false after too many.
    bool TickUntil(int state, int most = 3000)
    {
        for (int i = 0; i < most; ++i) {
            if (steps.ChannState == state)
                return true;
            Tick();
        }
        return steps.ChannState == state;
    }
    // Form_Activate puts the machine in state 2, and the opening read ends in state 22, the wait
    // between live passes.
    void OpenAndRead()
    {
        steps.Form_Activate();
        ASSERT_EQ(steps.ChannState, 2);
        ASSERT_TRUE(TickUntil(22, 10));
    }
    // A click at c + 0.5 hits the middle of channel c's row. Choose waits for state 31, where rows
    // can be selected, before it clicks.
    void Choose(std::initializer_list<int> channels)
    {
        ASSERT_TRUE(TickUntil(31, 5));
        for (int c : channels)
            steps.Sheet_MouseUp(c + 0.5);
        steps.CmdOK_Click();
    }
    std::vector<std::string> LogFrom(size_t from) const
    {
        // The start index is cast to ptrdiff_t because iterator arithmetic is signed; from must
        // not exceed the log's size.
        return {link.log.begin() + static_cast<std::ptrdiff_t>(from), link.log.end()};
    }

    TestClock clock;
    Context ctx{clock};
    MessageLog messages{ctx};
    VarLink link;
    RecordingView view;
    ChannelSteps steps{ctx, link, view};
};

TEST_F(Channels, ASilentUnitAtOpeningLeavesEverythingUnsent)
{
    // A timed-out unit sends the machine to state -2. The form still becomes the active one, but
    // nothing is sent or drawn, and only the icon shows.
    ctx.link.UnitStatus[1] = StatusTimeout;
    steps.Form_Activate();
    EXPECT_EQ(steps.ChannState, -2);
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeChannels);
    Tick(20);
    EXPECT_TRUE(link.log.empty());
    EXPECT_EQ(view.sheets, 0);
    EXPECT_TRUE(view.icon);
}

TEST_F(Channels, NothingWithoutCommunication)
{
    steps.Form_Activate();
    // Closing the link after activation holds the machine in state 2 with an empty log.
    ctx.link.CommOpen = false;
    Tick(20);
    EXPECT_TRUE(link.log.empty());
    EXPECT_EQ(steps.ChannState, 2);
}

TEST_F(Channels, ReadOrderOfTheOpening)
{
    OpenAndRead();
    // The opening read asks, in order: sensor L of every channel, T0, sampling S of channels 1 to
    // 15, offset O, J and K in pairs, actual value Y, and buffer R of channels 1 to 15. That is
    // 111 requests, followed by one sheet draw.
    std::vector<std::string> want;
    for (int c = 0; c < 16; ++c)
        want.push_back("L" + std::to_string(c) + "?");
    want.push_back("T0?");
    for (int c = 1; c < 16; ++c)
        want.push_back("S" + std::to_string(c) + "?");
    for (int c = 0; c < 16; ++c)
        want.push_back("O" + std::to_string(c) + "?");
    for (int c = 0; c < 16; ++c) {
        want.push_back("J" + std::to_string(c) + "?");
        want.push_back("K" + std::to_string(c) + "?");
    }
    for (int c = 0; c < 16; ++c)
        want.push_back("Y" + std::to_string(c) + "?");
    for (int c = 1; c < 16; ++c)
        want.push_back("R" + std::to_string(c) + "?");
    EXPECT_EQ(link.log, want);
    EXPECT_EQ(view.sheets, 1);
}

TEST_F(Channels, CellTexts)
{
    // Sensor codes 0 to 4 have names; 5 and -1 both show "?".
    const int sensors[] = {0, 1, 2, 3, 4, 5, -1};
    const char* names[] = {"------", "Linear", "RTD", "FeCuNi", "NiCrNi", "?", "?"};
    for (int c = 0; c < 7; ++c)
        link.Set('L', c, sensors[c]);
    link.Set('T', 0, 1);
    link.Set('S', 3, 3);
    link.Set('O', 4, -20);
    link.Set('J', 1, 1);
    link.Set('K', 1, -32768);
    link.Set('J', 2, 1);
    link.Set('K', 2, 16384);
    link.Set('J', 3, 0);
    // -23112 read as unsigned is 42424, and 42424 / 65536 gives 0.6473.
    link.Set('K', 3, -23112);
    link.Set('Y', 5, 500);
    link.Set('Y', 0, 500);
    link.Set('Y', 6, -3);
    link.Set('R', 7, 12);
    OpenAndRead();
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(steps.Cells[c][ColSensor].toStdString(), names[c]) << c;
    EXPECT_EQ(steps.Cells[3][ColSampling], QStringLiteral("3"));
    EXPECT_EQ(steps.Cells[4][ColOffset], QStringLiteral("-20"));
    EXPECT_EQ(steps.Cells[1][ColGain], QStringLiteral("1.5000"));
    EXPECT_EQ(steps.Cells[2][ColGain], QStringLiteral("1.2500"));
    EXPECT_EQ(steps.Cells[3][ColGain], QStringLiteral("0.6473"));
    // A channel's Y is shown divided by 20 (500 gives 25.00, -3 gives -0.15), but the reference
    // channel 0 is divided by 100 (500 gives 5.00).
    EXPECT_EQ(steps.Cells[5][ColActual], QStringLiteral("25.00"));
    EXPECT_EQ(steps.Cells[0][ColActual], QStringLiteral("5.00"));
    EXPECT_EQ(steps.Cells[6][ColActual], QStringLiteral("-0.15"));
    EXPECT_EQ(steps.Cells[7][ColBuffer], QStringLiteral("12"));
    EXPECT_EQ(steps.Cells[0][ColBuffer], QString()); // the reference has no buffer cell
    // Reference cells in button face, others white; buffer and sampling always white.
    EXPECT_EQ(view.fills[std::make_pair(0, int(ColOffset))], SheetFace);
    EXPECT_EQ(view.fills[std::make_pair(4, int(ColOffset))], QColor(Qt::white));
    EXPECT_EQ(view.fills[std::make_pair(3, int(ColSampling))], QColor(Qt::white));
    EXPECT_TRUE(view.menus);

    // With T 0 anything but 1 the interval is shown in seconds of 10.
    link.Set('T', 0, 0);
    // Going back to state 2 repeats the whole read, so the changed T0 is picked up: S 3 is then
    // shown times 10, as 30.
    steps.ChannState = 2;
    ASSERT_TRUE(TickUntil(22, 10));
    EXPECT_EQ(steps.Cells[3][ColSampling], QStringLiteral("30"));
}

TEST_F(Channels, LivePassRedrawsOnlyChangedCellsEveryFiveSeconds)
{
    link.Set('Y', 3, 100);
    OpenAndRead();
    EXPECT_EQ(steps.Cells[3][ColActual], QStringLiteral("5.00"));
    // Waits its 5 s, on ticks that change nothing.
    view.paints = 0;
    // 40 ticks are only 4 s, so the machine is still waiting in 22.
    Tick(40);
    EXPECT_EQ(steps.ChannState, 22);
    const size_t before = link.log.size();
    EXPECT_TRUE(TickUntil(20, 15));
    ASSERT_TRUE(TickUntil(22, 5));
    // A live pass reads only Y of all 16 channels and R of channels 1 to 15: 16 + 15 = 31
    // requests.
    EXPECT_EQ(link.log.size(), before + 31);
    // Unchanged values repaint nothing.
    EXPECT_EQ(view.paints, 0);

    // 120 / 20 = 6.00. Exactly one cell changed, so there is exactly one repaint.
    link.Set('Y', 3, 120);
    Tick(51);
    ASSERT_TRUE(TickUntil(22, 5));
    EXPECT_EQ(view.paints, 1);
    EXPECT_EQ(steps.Cells[3][ColActual], QStringLiteral("6.00"));

    // A silent unit: a real value becomes the silent text, once, after every try of its read.
    link.silentReads.insert({'Y', 3});
    link.silentReads.insert({'Y', 0});
    link.silentReads.insert({'R', 3});
    view.paints = 0;
    Tick(51);
    ASSERT_TRUE(TickUntil(22, 20));
    // The silent value is -32768 in each case: divided by 20 for a channel, by 100 for the
    // reference, and shown as it is in the buffer column. Three cells change, so there are three
    // repaints.
    EXPECT_EQ(steps.Cells[3][ColActual], QStringLiteral("-1638.40"));
    EXPECT_EQ(steps.Cells[0][ColActual], QStringLiteral("-327.68"));
    EXPECT_EQ(steps.Cells[3][ColBuffer], QStringLiteral("-32768"));
    EXPECT_EQ(view.paints, 3);
    view.paints = 0;
    // A second silent pass finds the same texts, so nothing is repainted.
    Tick(51);
    ASSERT_TRUE(TickUntil(22, 20));
    EXPECT_EQ(view.paints, 0);
}

// A read-once value the unit never answers while it answers the others: after its tries the cell
// says "?" and the pass goes on. Of a unit that answers nothing at all, the cells stay as they are.
TEST_F(Channels, ReadOnceCellOfAValueNeverAnsweredShowsFailedOfASilentUnitKeepsItsText)
{
    link.Set('O', 4, 7);
    link.Set('O', 6, 8);
    OpenAndRead();
    EXPECT_EQ(steps.Cells[4][ColOffset], QStringLiteral("7"));
    link.silentReads.insert({'O', 4});
    link.Set('O', 5, 9);
    const size_t before = link.log.size();
    // State 12 reads the offset column again and is followed by 13.
    steps.ChannState = 12;
    ASSERT_TRUE(TickUntil(13, 10));
    EXPECT_EQ(steps.Cells[4][ColOffset], QStringLiteral("?"));
    EXPECT_EQ(steps.Cells[5][ColOffset], QStringLiteral("9"));
    const std::vector<std::string> sent = LogFrom(before);
    // kCommandTries comes from the support header. The unanswered read is sent exactly that many
    // times, and the column then goes on to channel 5.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "O4?"), kCommandTries);

    // The unit gone (a request got nothing on every try, nor anything since): the column ends at
    // its first read, and the cells keep what they showed.
    ASSERT_TRUE(TickUntil(21, 40));
    link.silent = true;
    // RequestGivenUp together with AnswersAtGiveUp equal to AnswersHeard marks the unit as heard
    // from by nothing since its last failed request.
    ctx.sup.RequestGivenUp[1] = true;
    ctx.sup.AnswersAtGiveUp[1] = ctx.link.AnswersHeard[1];
    const size_t silentFrom = link.log.size();
    steps.ChannState = 12;
    ASSERT_TRUE(TickUntil(13, 40));
    EXPECT_EQ(steps.Cells[5][ColOffset], QStringLiteral("9"));
    EXPECT_EQ(steps.Cells[6][ColOffset], QStringLiteral("8"));
    // After the first unanswered read of the column, no further channel is asked.
    EXPECT_EQ(LogFrom(silentFrom), std::vector<std::string>{"O0?"});
}

// A unit that answers the integer part J of channel 3's divisor but never its fraction K: each
// answer of J, read again with K, does not start K's tries again. K ends after its tries, the
// cell says "?", the other channels' divisors are read and the live pass follows; a later full
// read tries the value once.
TEST_F(Channels, ADivisorNeverAnsweredEndsAfterItsTriesAndTheWindowGoesOn)
{
    for (int c = 0; c < 16; ++c) {
        link.Set('J', c, 1);
        link.Set('K', c, 16384);
    }
    link.silentReads.insert({'K', 3});
    steps.Form_Activate();
    ASSERT_TRUE(TickUntil(22, 100));
    EXPECT_EQ(steps.Cells[3][ColGain], QStringLiteral("?"));
    EXPECT_EQ(steps.Cells[2][ColGain], QStringLiteral("1.2500"));
    EXPECT_EQ(steps.Cells[4][ColGain], QStringLiteral("1.2500"));
    // Each try of K3 is sent together with a new read of J3, so both appear kCommandTries times,
    // while channel 4's K is read once.
    EXPECT_EQ(std::count(link.log.begin(), link.log.end(), "K3?"), kCommandTries);
    EXPECT_EQ(std::count(link.log.begin(), link.log.end(), "J3?"), kCommandTries);
    EXPECT_EQ(std::count(link.log.begin(), link.log.end(), "K4?"), 1);

    const size_t before = link.log.size();
    // State 13 reads the divisors again; a value that failed before now gets a single try.
    steps.ChannState = 13;
    ASSERT_TRUE(TickUntil(21, 20));
    const std::vector<std::string> again = LogFrom(before);
    EXPECT_EQ(std::count(again.begin(), again.end(), "K3?"), 1);
    EXPECT_EQ(steps.Cells[3][ColGain], QStringLiteral("?"));
    // Answered again: shown again, with every try from then on.
    link.silentReads.clear();
    steps.ChannState = 13;
    ASSERT_TRUE(TickUntil(21, 20));
    EXPECT_EQ(steps.Cells[3][ColGain], QStringLiteral("1.2500"));
}

TEST_F(Channels, LiveWaitSurvivesMidnight)
{
    // At 86398 s the day ends 2 s later, and the 6 s of ticks below run past it.
    clock.SetTimeOfDay(86398);
    OpenAndRead();
    Tick(60); // across midnight
    // Timer has wrapped past midnight, yet the 5 s wait still ends in state 20.
    EXPECT_LT(clock.Timer(), 10.0f);
    EXPECT_TRUE(TickUntil(20, 60));
}

// The linear example: channels 2 and 5, zero at Y 100 and -20, span at 2600 and 3980, final 100.
TEST_F(Channels, LinearAdjustmentWritesOffsetsAndDivisors)
{
    OpenAndRead();
    steps.StartAdjust(1);
    Tick();
    // During an adjustment the menus are hidden.
    EXPECT_FALSE(view.menus);
    EXPECT_EQ(view.instr, QStringLiteral("Select channel(s):   click on row"));
    Choose({2, 5});
    EXPECT_EQ(steps.Cells[2][ColSensor], QStringLiteral("Linear"));
    // Chosen rows show the adjustment's sensor name on a yellow fill.
    EXPECT_EQ(view.fills[std::make_pair(2, int(ColSensor))], SheetYellow);
    size_t from = link.log.size();
    Tick();
    // The tick after OK writes sensor code 0 to each chosen channel before any sample is taken.
    EXPECT_EQ(LogFrom(from), (std::vector<std::string>{"L2=0", "L5=0"}));
    EXPECT_EQ(view.instr, QStringLiteral("set input voltage equivalent to zero-position"));
    link.Set('Y', 2, 100);
    link.Set('Y', 5, -20);
    from = link.log.size();
    steps.CmdOK_Click();
    ASSERT_TRUE(TickUntil(36, 1200));
    std::vector<std::string> want;
    // Ten sampling rounds each read every chosen channel in turn; each round beeps once. The means
    // are then written as offsets: O2=100 and O5=-20.
    for (int i = 0; i < 10; ++i) {
        want.push_back("Y2?");
        want.push_back("Y5?");
    }
    want.push_back("O2=100");
    want.push_back("O5=-20");
    EXPECT_EQ(LogFrom(from), want);
    EXPECT_EQ(view.beeps, 10);
    EXPECT_EQ(view.instr, QStringLiteral("set input voltage equivalent to final-position"));

    link.Set('Y', 2, 2600);
    link.Set('Y', 5, 3980);
    link.Set('Y', 0, 2350);
    from = link.log.size();
    steps.CmdOK_Click();
    ASSERT_TRUE(TickUntil(38, 1200));
    want.clear();
    // The span rounds also read the reference, channel 0.
    for (int i = 0; i < 10; ++i) {
        want.push_back("Y2?");
        want.push_back("Y5?");
        want.push_back("Y0?");
    }
    EXPECT_EQ(LogFrom(from), want);
    EXPECT_TRUE(view.final);
    EXPECT_EQ(view.instr, QStringLiteral("enter the final value"));
    view.finalText = QStringLiteral("100");
    from = link.log.size();
    steps.CmdOK_Click();
    Tick();
    // The divisor is the span over 20 times the final value. Channel 2: (2600 - 100) / 2000 =
    // 1.25, so J=1 and K=16384. Channel 5: (3980 + 20) / 2000 = 2, so J=2 and K=0. Sensor code 1
    // is written after each divisor.
    EXPECT_EQ(LogFrom(from), (std::vector<std::string>{"J2=1", "K2=16384", "L2=1", "J5=2", "K5=0", "L5=1"}));
    EXPECT_EQ(steps.ChannState, 2);
    EXPECT_EQ(steps.ChannMode, 0);
    EXPECT_TRUE(messages.waited.empty());
}

// FeCuNi channel 3: zero 40, span 1000 with the reference at 23.5 degC, final 100 degC.
TEST_F(Channels, ThermocoupleAdjustmentCorrectsByTheTables)
{
    OpenAndRead();
    steps.StartAdjust(3);
    Choose({3});
    Tick();
    EXPECT_EQ(view.instr, QStringLiteral("short the input(s) using shorting jumpers"));
    link.Set('Y', 3, 40);
    steps.CmdOK_Click();
    ASSERT_TRUE(TickUntil(36, 1200));
    EXPECT_EQ(view.instr, QStringLiteral("raise thermocouples to a known temperature"));
    link.Set('Y', 3, 1000);
    link.Set('Y', 0, 2350);
    steps.CmdOK_Click();
    ASSERT_TRUE(TickUntil(38, 1200));
    EXPECT_EQ(view.instr, QStringLiteral("enter the final value:  the known temperature"));
    view.finalText = QStringLiteral("100");
    const size_t from = link.log.size();
    steps.CmdOK_Click();
    Tick();
    // The offset of 40 was written after the zero stage, so the final OK writes only J, K and the
    // sensor code 3.
    EXPECT_EQ(LogFrom(from), (std::vector<std::string>{"J3=0", "K3=-23112", "L3=3"}));
    EXPECT_EQ(link.Get('O', 3), 40);
    // These match the 25 and 72 of the FeCuNi lookup case for the same reference of 2350 and final
    // value of 100.
    EXPECT_FLOAT_EQ(steps.CorrRef, 25);
    EXPECT_FLOAT_EQ(steps.CorrFinal, 72);
}

TEST_F(Channels, FinalValueRanges)
{
    struct Case {
        int mode;
        const char* text;
        bool ok;
    };
    // Mode 1 accepts 1 to 1000 and mode 3 accepts 24.5 to 500. "12abc" is accepted, so a leading
    // number is enough.
    const Case cases[] = {
        {1, "0.9", false}, {1, "1", true},     {1, "1000", true},   {1, "1000.1", false}, {1, "abc", false},
        {1, "12abc", true}, {3, "24.4", false}, {3, "24.5", true},   {3, "500", true},     {3, "500.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts from a fresh read with no adjustment running.
        steps.ChannState = 2;
        steps.ChannMode = 0;
        ASSERT_TRUE(TickUntil(22, 10));
        link.Set('Y', 4, 10);
        link.Set('Y', 0, 2350);
        steps.StartAdjust(c.mode);
        Choose({4});
        Tick();
        steps.CmdOK_Click();
        ASSERT_TRUE(TickUntil(36, 1200));
        link.Set('Y', 4, 3000);
        steps.CmdOK_Click();
        ASSERT_TRUE(TickUntil(38, 1200));
        view.finalText = QString::fromLatin1(c.text);
        messages.waited.clear();
        const size_t reads = link.log.size();
        steps.CmdOK_Click();
        Tick();
        if (c.ok) {
            EXPECT_EQ(steps.ChannState, 2);
            EXPECT_TRUE(messages.waited.empty());
            continue;
        }
        EXPECT_EQ(steps.ChannState, 36);
        ASSERT_EQ(messages.waited.size(), 1u);
        EXPECT_EQ(messages.waited[0], c.mode == 1 ? "final value|range: 1 ...1000" : "final value|range: 24.5 ...500");
        // The first 12 characters of the logged message are its title "final value" and the
        // separator; what follows is the text.
        EXPECT_EQ(ctx.MsgText.toStdString(), messages.waited[0].substr(12));
        EXPECT_TRUE(view.final);
        // Confirming shows the request again without new samples.
        steps.CmdOK_Click();
        Tick(3);
        EXPECT_EQ(steps.ChannState, 38);
        EXPECT_EQ(link.log.size(), reads);
        // Leaves the adjustment so that the next case can start one.
        steps.CancelOrClose();
    }
}

TEST_F(Channels, FailedSamplesEnterNoMeanAndAChannelWithoutAnyStops)
{
    OpenAndRead();
    steps.StartAdjust(1);
    Choose({2, 5});
    Tick();
    link.Set('Y', 2, 100);
    link.Set('Y', 5, 50);
    // Channel 2's third sample fails; channel 5 never answers.
    int reads2 = 0;
    // Counts the reads of Y2: the third is made unanswered, and any other clears that again.
    link.beforeRead = [&](char l, int i) {
        if (l == 'Y' && i == 2 && ++reads2 == 3)
            link.silentReads.insert({'Y', 2});
        else if (l == 'Y' && i == 2)
            link.silentReads.erase({'Y', 2});
    };
    link.Set('Y', 2, 100);
    link.silentReads.insert({'Y', 5});
    steps.CmdOK_Click();
    link.Set('Y', 2, 100);
    // Nine samples of 100 and one lost: a mean over nine is 100, over ten it would be 90.
    ASSERT_TRUE(TickUntil(2, 1200));
    EXPECT_EQ(steps.OffsetCount[2], 9);
    EXPECT_EQ(steps.OffsetCount[5], 0);
    // Channel 5 has no samples, so it gets no offset. The adjustment stops with the error message,
    // back in state 2.
    EXPECT_EQ(link.Writes(), (std::vector<std::string>{"L2=0", "L5=0", "O2=100"}));
    ASSERT_EQ(messages.waited.size(), 1u);
    EXPECT_EQ(messages.waited[0], "adjustment|error, check settings");
    EXPECT_EQ(steps.ChannMode, 0);
}

TEST_F(Channels, AZeroOrNegativeSpanIsRefused)
{
    OpenAndRead();
    steps.StartAdjust(1);
    Choose({1, 2});
    Tick();
    link.Set('Y', 1, 100);
    link.Set('Y', 2, 100);
    steps.CmdOK_Click();
    ASSERT_TRUE(TickUntil(36, 1200));
    link.Set('Y', 1, 2100);
    // 50 is below the zero of 100, so channel 2's span is negative.
    link.Set('Y', 2, 50); // below its zero
    steps.CmdOK_Click();
    ASSERT_TRUE(TickUntil(38, 1200));
    view.finalText = QStringLiteral("100");
    steps.CmdOK_Click();
    Tick();
    // Channel 1 is written, channel 2 and later are not.
    EXPECT_EQ(link.Get('J', 1), 1);
    EXPECT_EQ(link.Get('L', 1), 1);
    EXPECT_EQ(link.Get('L', 2), 0);
    EXPECT_EQ(std::count(link.log.begin(), link.log.end(), "J2=0"), 0);
    EXPECT_EQ(messages.waited, (std::vector<std::string>{"adjustment|error, check settings"}));
}

TEST_F(Channels, SamplesOnlyOnTicksThatAdvanceTheCountAndCollectionsSurviveMidnight)
{
    OpenAndRead();
    steps.StartAdjust(1);
    Choose({2});
    Tick();
    steps.CmdOK_Click();
    clock.SetTimeOfDay(86390);
    // Many ticks without time passing take no sample.
    steps.Tick();
    for (int i = 0; i < 50; ++i)
        steps.Tick();
    EXPECT_EQ(steps.TickCount, 0);
    EXPECT_TRUE(TickUntil(35, 1200));
    // All ten samples are taken although the collection runs past midnight.
    EXPECT_EQ(steps.OffsetCount[2], 10);
    EXPECT_LT(clock.Timer(), 200.0f);
}

TEST_F(Channels, EscAbandonsAnAdjustmentThenCloses)
{
    ctx.sup.ActiveFormCode = CodeWorksheet;
    link.Set('O', 2, 33);
    OpenAndRead();
    steps.StartAdjust(1);
    Choose({2});
    Tick();
    steps.CmdOK_Click();
    // 300 ticks are 30 s, and the machine is still in state 34.
    Tick(300);
    ASSERT_EQ(steps.ChannState, 34);
    // While adjusting, CancelOrClose abandons the adjustment and returns true. No offset is
    // written, so O2 keeps its 33.
    EXPECT_TRUE(steps.CancelOrClose());
    EXPECT_EQ(steps.ChannState, 2);
    EXPECT_EQ(steps.ChannMode, 0);
    Tick();
    EXPECT_FALSE(view.bar);
    EXPECT_FALSE(view.instrShown);
    EXPECT_EQ(link.Get('L', 2), 0);
    EXPECT_EQ(link.Get('O', 2), 33);
    // With no adjustment left, the same call closes the window: it returns false and the form that
    // was active before opening is active again.
    EXPECT_FALSE(steps.CancelOrClose());
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeWorksheet);
}

TEST_F(Channels, ClicksAndOkOnlyWhereTheyBelong)
{
    OpenAndRead();
    // Outside an adjustment, row clicks select nothing and OK leaves the live wait alone.
    steps.Sheet_MouseUp(3.5);
    EXPECT_FALSE(steps.Selected[2]);
    steps.CmdOK_Click();
    EXPECT_EQ(steps.ChannState, 22);
    steps.StartAdjust(4);
    Tick();
    // The reference row and a row past the last channel cannot be chosen, and OK stays hidden.
    steps.Sheet_MouseUp(0.5); // the reference row
    steps.Sheet_MouseUp(16.2);
    EXPECT_FALSE(view.cmdOK);
    steps.CmdOK_Click(); // OK not shown yet
    EXPECT_EQ(steps.ChannState, 31);
    steps.Sheet_MouseUp(15.9);
    // Selected is indexed from channel 1, so channel 15 is Selected[14].
    EXPECT_TRUE(steps.Selected[14]);
    EXPECT_EQ(steps.Cells[15][ColSensor], QStringLiteral("NiCrNi"));
    EXPECT_TRUE(view.cmdOK);
}

TEST_F(Channels, ReferenceAdjustmentAsksTwiceThenWritesChannelZero)
{
    OpenAndRead();
    // The answers are taken in order. The first menu click stops at Cancel on the first warning.
    // The second stops at No on the second question. The third, answering Ok then Yes, starts the
    // adjustment.
    std::vector<MsgAnswer> answers = {MsgAnswer::Cancel, MsgAnswer::Ok, MsgAnswer::No, MsgAnswer::Ok, MsgAnswer::Yes};
    std::vector<std::string> asked;
    ctx.ui.hooks.Message = [&](const MessageRequest& r) {
        asked.push_back((r.title + QLatin1Char('|') + r.text).toStdString());
        EXPECT_TRUE(r.defaultSecond) << "Cancel and No are the defaults: a hasty Enter does not adjust";
        const MsgAnswer a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    steps.Mnu_RTD_Click();
    steps.Mnu_RTD_Click();
    EXPECT_EQ(steps.ChannState, 22);
    steps.Mnu_RTD_Click();
    ASSERT_EQ(steps.ChannState, 40);
    EXPECT_EQ(asked[0], "RTD|Warning:  this should be performed by the factory");
    EXPECT_EQ(asked[2], "RTD|Warning:  are you sure ?");
    EXPECT_EQ(steps.ChannMode, 2);
    Tick();
    EXPECT_EQ(link.Get('L', 0), 0);
    link.Set('Y', 0, 100);
    steps.CmdOK_Click();
    Tick(50); // the 11 s lead-in: no sample yet
    EXPECT_EQ(steps.OffsetCount[0], 0);
    // State 44 follows the reference zero stage and its offset write.
    ASSERT_TRUE(TickUntil(44, 1300));
    EXPECT_EQ(link.Get('O', 0), 100);
    link.Set('Y', 0, 15100);
    steps.CmdOK_Click();
    const size_t from = link.log.size();
    ASSERT_TRUE(TickUntil(2, 1300));
    const auto tail = LogFrom(from);
    ASSERT_GE(tail.size(), 3u);
    // 1.5 is written as J=1 and K=-32768, followed by sensor code 2.
    EXPECT_EQ(std::vector<std::string>(tail.end() - 3, tail.end()), (std::vector<std::string>{"J0=1", "K0=-32768", "L0=2"}));
}

// A message box inside a tick lets the timer tick again: that tick returns at once.
TEST_F(Channels, ATickInsideATickReturnsAtOnce)
{
    OpenAndRead();
    steps.StartAdjust(1);
    Choose({2});
    Tick();
    steps.CmdOK_Click();
    ASSERT_TRUE(TickUntil(36, 1200));
    steps.CmdOK_Click();
    ASSERT_TRUE(TickUntil(38, 1200));
    // 0 is out of range for mode 1, so a message box is opened.
    view.finalText = QStringLiteral("0");
    int nested = 0;
    // The box's hook advances the clock and ticks again. That nested tick must send nothing and
    // leave the state as it was.
    ctx.ui.hooks.Message = [&](const MessageRequest&) {
        const size_t before = link.log.size();
        const int16_t state = steps.ChannState;
        clock.Advance(2);
        steps.Tick();
        nested += link.log.size() == before && steps.ChannState == state;
        return MsgAnswer::Ok;
    };
    steps.CmdOK_Click();
    Tick();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(steps.ChannState, 36);
}

} // namespace
