#include "FakeViews.h"
#include "LinkFixture.h"
#include "ScriptedLink.h"
#include "link/Link.h"
#include "service/LinkTest.h"
#include "service/ui/ALL_COM.h"
#include "state/Context.h"
#include "supervision/MainLoop.h"
#include "Shots.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// A unit that reads back what was written last, unless told to answer something else once.
struct EchoLink final : ServiceLink {
    int16_t stored = 0;
    std::optional<int16_t> nextRead;
    std::vector<std::string> log;
    void Ok(Context& ctx) { ctx.link.CommStatus = StatusOk; }
    void ReadUnitVar(Context& ctx) override
    {
        log.push_back("r");
        ctx.link.CommValue = nextRead.value_or(stored);
        nextRead.reset();
        Ok(ctx);
    }
    void WriteUnitVar(Context& ctx) override
    {
        log.push_back("w");
        stored = ctx.link.CommValue;
        Ok(ctx);
    }
    void ReadUnitReg(Context& ctx) override { Ok(ctx); }
    void WriteUnitReg(Context& ctx) override { Ok(ctx); }
    void ReadUnitMem(Context& ctx) override { Ok(ctx); }
    void WriteUnitMem(Context& ctx) override { Ok(ctx); }
    void SendEsc(Context&) override { log.push_back("Esc"); }
};

class LinkCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx.link.CommOpen = true;
        ctx.sup.SelectedUnit = 2;
        ctx.sup.ActiveFormCode = CodeMain;
        ctx.settings.CommMode = 1;
        clock.SetTimeOfDay(43200.0);
    }

    // Puts a generator into the context whose next value is `value`.
    void NextValueWillBe(int16_t value)
    {
        std::mt19937 g;
        for (;;) {
            const std::mt19937 before = g;
            if (LinkTestSteps::TestValueOf(static_cast<uint32_t>(g())) == value) {
                ctx.sup.TestValueRandom = before;
                return;
            }
        }
    }

    TestClock clock;
    Context ctx{clock};
};

// The values come from one generator that is never reseeded: every run writes the same sequence.
TEST_F(LinkCheck, TestValuesAreTheSameSequenceInEveryRun)
{
    std::mt19937 reference;
    EXPECT_EQ(reference(), 3499211612u) << "the generator's default seed";
    const int16_t expected[] = {20624, -23890, 26593};
    Context other(clock);
    for (int16_t e : expected) {
        EXPECT_EQ(LinkTestSteps::NextTestValue(ctx), e);
        EXPECT_EQ(LinkTestSteps::NextTestValue(other), e);
    }
    EXPECT_EQ(LinkTestSteps::TestValueOf(0), -32768);
    EXPECT_EQ(LinkTestSteps::TestValueOf(0xFFFFFFFFu), 32766);
    EXPECT_EQ(LinkTestSteps::TestValueOf(2147385343u), -2);
    EXPECT_EQ(LinkTestSteps::TestValueOf(2147385342u), -3);
}

// Status sequences of the steps after the ESC step -> counters and step.
TEST_F(LinkCheck, EveryOutcomeIsCountedWhereItBelongs)
{
    struct Case {
        const char* name;
        std::deque<int16_t> statuses;
        std::array<int32_t, 4> writes;
        std::array<int32_t, 6> reads;
        int step;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"write timeout stays at the write", {3}, {1, 1, 0, 0}, {}, 1, {"wv V7"}},
        {"write comm error", {4}, {1, 0, 1, 0}, {}, 1, {"wv V7"}},
        {"a rejected write never reaches a read", {7, 7, 7}, {3, 0, 0, 3}, {}, 1, {"wv V7", "wv V7", "wv V7"}},
        {"every read status", {1, 3, 4, 5, 6, 7}, {1, 0, 0, 0}, {5, 1, 1, 1, 1, 1}, 2,
         {"wv V7", "rv V7", "rv V7", "rv V7", "rv V7", "rv V7"}},
        {"write, read, write", {1, 1, 1}, {2, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, 2, {"wv V7", "rv V7", "wv V7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink link;
        link.statuses = c.statuses;
        ctx.sup.ActiveFormCode = CodeMain;
        ctx.sup.TimeoutCount = 0;
        LinkTestSteps m(ctx, link);
        m.Activate();
        m.Trigger_Change(); // ESC
        for (size_t i = 0; i < c.statuses.size(); ++i)
            m.Trigger_Change();
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(m.Writes[i], c.writes[i]) << "write counter " << i;
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(m.Reads[i], c.reads[i]) << "read counter " << i;
        EXPECT_EQ(m.Step, c.step);
        std::vector<std::string> asked;
        for (const auto& l : link.log) {
            if (l != "Esc")
                asked.push_back(l.substr(0, 5));
        }
        EXPECT_EQ(asked, c.requests);
        EXPECT_EQ(link.log.front(), "Esc");
    }
}

// A failed write is tried with a new value; a failed read reads the same value again.
TEST_F(LinkCheck, FailedWriteTakesANewValueFailedReadComparesTheSame)
{
    ScriptedLink link;
    link.statuses = {StatusTimeout, StatusOk, StatusTimeout};
    LinkTestSteps m(ctx, link);
    m.Activate();
    m.Trigger_Change();
    m.Trigger_Change();
    const std::string first = link.log.back();
    m.Trigger_Change();
    EXPECT_NE(link.log.back(), first) << "a new value after a failed write";
    const int16_t written = m.TestValue;
    link.values = {written};
    m.Trigger_Change(); // read times out
    EXPECT_EQ(m.Step, 2);
    m.Trigger_Change(); // read again, same value expected
    EXPECT_EQ(m.TestValue, written);
    EXPECT_EQ(m.Failures, 0);
    EXPECT_EQ(m.Step, 1);
}

// A read-back of 4660 after a write of -2: the pair 1234 / FFFE, one failure, one beep.
TEST_F(LinkCheck, DifferingReadBackShowsThePairAndBeeps)
{
    EchoLink link;
    LinkTestSteps m(ctx, link);
    m.Activate();
    m.Trigger_Change(); // ESC
    m.Trigger_Change(); // write
    m.Trigger_Change(); // equal read-back
    EXPECT_EQ(m.Failures, 0);
    EXPECT_FALSE(m.PairShown);
    EXPECT_EQ(m.Beeps, 0);

    NextValueWillBe(-2);
    m.Trigger_Change();
    ASSERT_EQ(m.TestValue, -2);
    link.nextRead = 4660;
    m.Trigger_Change();
    EXPECT_EQ(m.Failures, 1);
    EXPECT_TRUE(m.PairShown);
    EXPECT_EQ(m.IsText, QStringLiteral("1234"));
    EXPECT_EQ(m.ShouldText, QStringLiteral("FFFE"));
    EXPECT_EQ(m.Beeps, 1);
    EXPECT_EQ(LinkTestSteps::HexPattern(-1), QStringLiteral("FFFF"));
    EXPECT_EQ(LinkTestSteps::HexPattern(10), QStringLiteral("A"));

    // The pair stays through equal read-backs until a reset.
    m.Trigger_Change();
    m.Trigger_Change();
    EXPECT_TRUE(m.PairShown);
    EXPECT_EQ(m.Beeps, 1);
    m.CmdReset_Click();
    EXPECT_FALSE(m.PairShown);
    EXPECT_EQ(m.Failures, 0);
    EXPECT_EQ(m.Reads[0], 0);
    EXPECT_EQ(m.Step, 0);
    const size_t before = link.log.size();
    m.Trigger_Change();
    EXPECT_EQ(link.log.at(before), "Esc") << "the cycle starts again with ESC";
}

// With a silent unit an ESC step and a write attempt alternate: writes and their timeouts grow by
// one every second step, the read counters stay.
TEST_F(LinkCheck, SilentUnitAlternatesEscAndAWriteAttempt)
{
    ScriptedLink link;
    link.rest = StatusTimeout;
    LinkTestSteps m(ctx, link);
    m.Activate();
    for (int i = 0; i < 4; ++i)
        m.Trigger_Change(); // ESC, 3 writes: the third restarts
    EXPECT_EQ(m.Writes[LinkTestSteps::WriteCount], 3);
    EXPECT_TRUE(m.ComIconShown);
    EXPECT_EQ(ctx.sup.TimeoutCount, 1);
    for (int pair = 1; pair <= 3; ++pair) {
        m.Trigger_Change(); // ESC
        EXPECT_EQ(m.Step, 1);
        m.Trigger_Change(); // write
        EXPECT_EQ(m.Step, 0);
        EXPECT_EQ(m.Writes[LinkTestSteps::WriteCount], 3 + pair);
        EXPECT_EQ(m.Writes[LinkTestSteps::WriteTimeouts], 3 + pair);
    }
    EXPECT_EQ(m.Reads[LinkTestSteps::ReadCount], 0);
    ASSERT_EQ(link.log.size(), 10u);
    for (size_t i = 0; i < link.log.size(); ++i)
        EXPECT_EQ(link.log[i].substr(0, 3), i == 0 || i == 4 || i == 6 || i == 8 ? "Esc" : "wv ") << i;
}

// Simulated units: every write and read succeeds and reads back what was written.
TEST_F(LinkCheck, SimulatedUnitsOnlyCountWritesAndReads)
{
    ctx.settings.CommPort = QStringLiteral("----");
    OpenPort(ctx);
    LinkTestSteps m(ctx, UnitLinkSeam());
    m.Activate();
    for (int i = 0; i < 21; ++i)
        m.Trigger_Change();
    EXPECT_EQ(m.Writes, (std::array<int32_t, 4>{10, 0, 0, 0}));
    EXPECT_EQ(m.Reads, (std::array<int32_t, 6>{10, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m.Failures, 0);
}

TEST_F(LinkCheck, WindowShowsCountersResetsOnEnterAndClosesOnEsc)
{
    FakeProgram program;
    ctx.views.program = &program;
    ctx.link.CommText = QStringLiteral("COM2: 9600,e,8,1");
    ctx.sup.ActiveFormCode = CodeWorksheet;
    EchoLink link;
    ALL_COM w(ctx, link, nullptr);
    EXPECT_EQ(w.windowTitle(), QStringLiteral(" Test  of  Com-port"));
    w.Form_Load();
    w.Form_Activate();
    EXPECT_EQ(w.windowTitle(), QStringLiteral(" Tovmar-2  /  COM2: 9600,e,8,1"));
    for (QLabel* l : w.Lbl_W)
        EXPECT_EQ(l->text(), QStringLiteral("0"));
    EXPECT_EQ(w.Lbl_F->text(), QStringLiteral("0"));
    EXPECT_TRUE(w.Lbl_is->isHidden());

    for (int tick = 0; tick < 5; ++tick) {
        clock.Advance(0.05);
        Timer_Main_Timer(ctx);
    }
    EXPECT_EQ(link.log, (std::vector<std::string>{"Esc", "w", "r", "w", "r"}));
    EXPECT_EQ(w.Lbl_W[0]->text(), QStringLiteral(" 2"));
    EXPECT_EQ(w.Lbl_R[0]->text(), QStringLiteral(" 2"));
    EXPECT_EQ(w.Lbl_R[5]->text(), QStringLiteral(" 0"));
    EXPECT_EQ(w.Lbl_F->text(), QStringLiteral(" 0"));

    NextValueWillBe(-2);
    Timer_Main_Timer(ctx);
    link.nextRead = 4660;
    Timer_Main_Timer(ctx);
    EXPECT_EQ(w.Lbl_F->text(), QStringLiteral(" 1"));
    EXPECT_FALSE(w.Lbl_is->isHidden());
    EXPECT_EQ(w.Lbl_is->text(), QStringLiteral("1234"));
    EXPECT_EQ(w.Lbl_should->text(), QStringLiteral("FFFE"));
    EXPECT_EQ(w.Lbl_is->palette().color(QPalette::WindowText), QColor(192, 0, 0));
    w.grab().save(ShotPath(QStringLiteral("ALL_COM.png")));

    // Enter resets: the pair goes at once, the counters show " 0" after the next step, which is ESC.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w.CmdReset, &enter);
    EXPECT_TRUE(w.Lbl_is->isHidden());
    EXPECT_EQ(w.Lbl_F->text(), QStringLiteral(" 1"));
    Timer_Main_Timer(ctx);
    EXPECT_EQ(link.log.back(), "Esc");
    EXPECT_EQ(w.Lbl_F->text(), QStringLiteral(" 0"));
    EXPECT_EQ(w.Lbl_W[0]->text(), QStringLiteral(" 0"));
    EXPECT_EQ(w.CmdReset->toolTip(), QStringLiteral(" reset counters "));
    ctx.settings.HelpLang = QStringLiteral("german");
    w.Form_Load();
    EXPECT_EQ(w.CmdReset->toolTip(), QStringLiteral(" Zähler zurückstellen "));
    EXPECT_EQ(w.ComIcon->toolTip(), QStringLiteral(" keine Verbindung "));

    QTimer::singleShot(0, &w, [&w] {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(w.client(), &esc);
    });
    w.Open();
    EXPECT_EQ(w.steps().Step, -1);
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeWorksheet);
}

// Over the line: ESC, then write and read back the test variable, V7 through a board and V6 on a
// direct line.
class LinkCheckOverTheLine : public LinkFixture, public ::testing::WithParamInterface<int> {
protected:
    // A step as the main timer gives it: on a tick with the line free of a late answer.
    void Tick(LinkTestSteps& m)
    {
        WaitOutQuiet(*ctx);
        m.Trigger_Change();
    }
};

TEST_P(LinkCheckOverTheLine, WritesAndReadsBackTheTestVariable)
{
    const int mode = GetParam();
    Open(mode);
    ctx->sup.SelectedUnit = 1;
    std::mt19937 copy = ctx->sup.TestValueRandom;
    LinkTestSteps m(*ctx, UnitLinkSeam());
    m.Activate();
    for (int i = 0; i < 5; ++i)
        Tick(m);
    std::vector<std::string> expected;
    for (int i = 0; i < 2; ++i) {
        const std::string h = HexWord(LinkTestSteps::TestValueOf(static_cast<uint32_t>(copy()))).toStdString();
        expected.push_back((mode == 0 ? "V06=" : "nvF7=") + h + "\r");
        expected.push_back(mode == 0 ? "V06?" : "nvF7?");
    }
    EXPECT_EQ(UnitEmulator::WithoutEsc(emu->Requests()), expected);
    EXPECT_EQ(emu->EscCount(), mode == 0 ? 0 : 1);
    EXPECT_EQ(m.Writes, (std::array<int32_t, 4>{2, 0, 0, 0}));
    EXPECT_EQ(m.Reads, (std::array<int32_t, 6>{2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m.Failures, 0);

    // Garbled answers of the read are counted by kind; a refused write by its own.
    const std::pair<UnitEmulator::Fault, int> faults[] = {{UnitEmulator::Fault::NotHex, LinkTestSteps::ReadNonHex},
                                                          {UnitEmulator::Fault::WrongLength, LinkTestSteps::ReadLengthErrors},
                                                          {UnitEmulator::Fault::Reject, LinkTestSteps::ReadEscChars},
                                                          {UnitEmulator::Fault::Escape, LinkTestSteps::ReadEscChars},
                                                          {UnitEmulator::Fault::Silent, LinkTestSteps::ReadTimeouts}};
    for (const auto& [fault, counter] : faults) {
        Tick(m); // write
        ASSERT_EQ(m.Step, 2);
        const int32_t before = m.Reads[static_cast<size_t>(counter)];
        emu->SetFault(1, fault, 1);
        Tick(m);
        EXPECT_EQ(m.Reads[static_cast<size_t>(counter)], before + 1) << static_cast<int>(fault);
        EXPECT_EQ(m.Step, 2);
        Tick(m); // the same value read again
        EXPECT_EQ(m.Step, 1);
    }
    EXPECT_EQ(m.Failures, 0);

    // A lower-case answer is not hexadecimal; a late one is a timeout, and not taken for the next.
    Tick(m);
    emu->Script(1, "01f4\r");
    Tick(m);
    EXPECT_EQ(m.Reads[LinkTestSteps::ReadNonHex], 2);
    Tick(m);
    Tick(m);
    emu->SetFault(1, UnitEmulator::Fault::Late, 1);
    Tick(m);
    EXPECT_EQ(m.Reads[LinkTestSteps::ReadTimeouts], 2);
    emu->ReleaseLate();
    Tick(m);
    EXPECT_EQ(m.Step, 1);
    EXPECT_EQ(m.Failures, 0);

    emu->RefuseWrites(1, 'V', mode == 0 ? 6 : 7);
    Tick(m);
    Tick(m);
    EXPECT_EQ(m.Writes[LinkTestSteps::WriteEscChars], 2);
    EXPECT_EQ(m.Step, 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, LinkCheckOverTheLine, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? std::string("Direct") : std::string("Board"); });

} // namespace
