#include "FakeViews.h"
#include "LinkFixture.h"
#include "ScriptedLink.h"
#include "core/UnitRequests.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "service/OutputSteps.h"
#include "service/ui/SP_TovHS.h"
#include "service/ui/ServiceWindows.h"
#include "link/Link.h"
#include "state/Context.h"
#include "supervision/MainLoop.h"
#include "Shots.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// The requests of opening: the four statuses read, then Q, U := 0 and Z := 1 on every channel.
Log OpeningLog()
{
    Log l{"Esc", "rv Z1", "rv Z2", "rv Z3", "rv Z4"};
    for (int c = 1; c <= 4; ++c)
        l.push_back("wv Q" + std::to_string(c) + "=0");
    for (int c = 1; c <= 4; ++c)
        l.push_back("wv U" + std::to_string(c) + "=0");
    for (int c = 1; c <= 4; ++c)
        l.push_back("wv Z" + std::to_string(c) + "=1");
    return l;
}

class Outputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx.link.CommOpen = true;
        ctx.sup.SelectedUnit = 2;
        ctx.sup.ActiveFormCode = CodeMain;
        clock.SetTimeOfDay(43200);
        SetBusyPointer(false);
    }
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i)
            m.Trigger_Change();
    }
    // Opens and runs the opening's 17 steps with the statuses 2, 0, 3, 5 read.
    void Open()
    {
        link.values = {2, 0, 3, 5};
        ASSERT_TRUE(m.Activate());
        Steps(17);
        ASSERT_EQ(m.Step, 20);
        ASSERT_EQ(link.log, OpeningLog());
        link.log.clear();
    }
    // Steps until the loop is at the start of channel c's block.
    void ToBlock(int c)
    {
        for (int i = 0; i < 20 && m.Step != 10 + 10 * c; ++i)
            m.Trigger_Change();
        ASSERT_EQ(m.Step, 10 + 10 * c);
    }

    TestClock clock;
    Context ctx{clock};
    ScriptedLink link;
    OutputSteps m{ctx, link};
};

TEST_F(Outputs, OpeningAndClosingWithoutAnOptionRestoresTheStatuses)
{
    Open();
    for (int c = 1; c <= 4; ++c) {
        EXPECT_EQ(m.AppliedMode[c], 0);
        EXPECT_FALSE(m.Lamp1[c] || m.Lamp2[c]);
    }
    EXPECT_EQ(ctx.link.CommUnit, 2);
    // The loop makes no request while no option changes.
    Steps(32);
    EXPECT_TRUE(link.log.empty());

    ctx.sup.ActiveFormCode = CodeOutputs;
    m.BeginClose();
    m.Trigger_Change(); // 100: no request
    EXPECT_TRUE(m.WaitShown);
    EXPECT_TRUE(BusyPointerShown());
    Steps(12);
    EXPECT_EQ(link.log, (Log{"wv U1=0", "wv U2=0", "wv U3=0", "wv U4=0", "wv Q1=0", "wv Q2=0", "wv Q3=0", "wv Q4=0",
                             "wv Z1=2", "wv Z2=0", "wv Z3=3", "wv Z4=5"}));
    EXPECT_FALSE(m.Finished());
    m.Trigger_Change(); // 113
    EXPECT_TRUE(m.Finished());
    EXPECT_FALSE(m.WaitShown);
    EXPECT_FALSE(BusyPointerShown());
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain);
    EXPECT_EQ(link.log.size(), 12u);
}

// Options and what each block writes; the lamps follow only an acknowledged Z.
TEST_F(Outputs, OptionChangesWriteTheirBlockOnly)
{
    Open();
    struct Case {
        const char* name;
        int channel;
        int16_t option;
        Log writes;
        bool lamp1, lamp2;
    };
    const Case cases[] = {
        {"heater on 2", 2, 1, {"wv U2=100", "wv Q2=100", "wv Z2=1"}, true, false},
        {"2 off again", 2, 0, {"wv U2=0", "wv Q2=0", "wv Z2=1"}, false, false},
        {"heater on 3", 3, 1, {"wv U3=100", "wv Q3=100", "wv Z3=1"}, true, false},
        {"3 heater to safety", 3, 2, {"wv U3=0", "wv Q3=0", "wv Z3=5"}, false, true},
        {"safety on 4", 4, 2, {"wv U4=0", "wv Q4=0", "wv Z4=5"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToBlock(c.channel);
        link.log.clear();
        m.Chosen[c.channel] = c.option;
        Steps(3); // read the options, U, Q
        const bool lamp1 = m.Lamp1[c.channel], lamp2 = m.Lamp2[c.channel];
        m.Trigger_Change(); // Z
        EXPECT_EQ(link.log, c.writes);
        EXPECT_EQ(m.Lamp1[c.channel], c.lamp1);
        EXPECT_EQ(m.Lamp2[c.channel], c.lamp2);
        // Before the acknowledgement of Z the lamps still showed the old option.
        EXPECT_TRUE(lamp1 != c.lamp1 || lamp2 != c.lamp2);
        EXPECT_EQ(m.AppliedMode[c.channel], c.option);
        EXPECT_EQ(m.Step, c.channel == 4 ? 20 : 10 + 10 * (c.channel + 1));
    }
}

TEST_F(Outputs, AFailedWriteIsRepeatedAndTheLampWaitsForZ)
{
    Open();
    ToBlock(2);
    m.Chosen[2] = 1;
    link.statuses = {1, 7, 1, 3, 3, 1};
    Steps(2); // options; U2 acknowledged
    Steps(2); // Q2 refused, then acknowledged
    Steps(3); // Z2: timeout, timeout, acknowledged
    EXPECT_EQ(link.log, (Log{"wv U2=100", "wv Q2=100", "wv Q2=100", "wv Z2=1", "wv Z2=1", "wv Z2=1"}));
    EXPECT_TRUE(m.Lamp1[2]);
    EXPECT_EQ(m.Step, 40);
}

TEST_F(Outputs, AnOptionChangedBackBeforeItsBlockWritesNothing)
{
    Open();
    ToBlock(3);
    m.Chosen[2] = 1;
    Steps(4); // block of 3, nothing changed there
    m.Chosen[2] = 0;
    Steps(12);
    EXPECT_TRUE(link.log.empty());
    EXPECT_EQ(m.AppliedMode[2], 0);
}

// Closing before a status was read puts back only the statuses that were read; the outputs are
// switched off all the same.
TEST_F(Outputs, ClosingBeforeAStatusWasReadLeavesItsControllerAlone)
{
    link.values = {4, 2};
    m.Activate();
    Steps(3); // ESC, Z1, Z2
    m.BeginClose();
    Steps(1 + 12 + 1);
    EXPECT_EQ(link.log, (Log{"Esc", "rv Z1", "rv Z2", "wv U1=0", "wv U2=0", "wv U3=0", "wv U4=0", "wv Q1=0", "wv Q2=0",
                             "wv Q3=0", "wv Q4=0", "wv Z1=4", "wv Z2=2"}));
    EXPECT_TRUE(m.Finished());

    // Closed before anything was read: no Z at all.
    ScriptedLink early;
    OutputSteps n(ctx, early);
    ctx.sup.ActiveFormCode = CodeMain;
    n.Activate();
    n.BeginClose();
    for (int i = 0; i < 14; ++i)
        n.Trigger_Change();
    EXPECT_TRUE(n.Finished());
    EXPECT_EQ(early.Requests(), 8u);
    for (const auto& r : early.log)
        EXPECT_NE(r.substr(0, 4), "wv Z") << r;
}

// A silent unit while closing: the window gives up 3 s (monotonic) after the last success, and a
// wrap of the time of day meanwhile does not prolong it.
TEST_F(Outputs, ClosingGivesUpThreeSecondsAfterTheLastSuccess)
{
    MessageLog messages(ctx);
    Open();
    clock.SetTimeOfDay(86399.5);
    m.BeginClose();
    m.Trigger_Change(); // 100
    link.rest = StatusTimeout;
    link.statuses = {1}; // U1 acknowledged, then silence
    m.Trigger_Change();
    int ticks = 0;
    while (!m.Finished() && ticks < 100) {
        clock.Advance(0.25);
        clock.SetTimeOfDay(ticks % 2 ? 10.0 : 86399.0); // the time of day jumps about
        m.Trigger_Change();
        ++ticks;
    }
    EXPECT_TRUE(m.Finished());
    // 0.25 s per tick: past 3 s on the 13th tick after the last success.
    EXPECT_EQ(ticks, 13);
    EXPECT_EQ(m.Step, -1);
    EXPECT_EQ(link.log.front(), "wv U1=0");
    EXPECT_EQ(link.log.back(), "wv U2=0");
    EXPECT_TRUE(m.ComIconShown);
    EXPECT_FALSE(BusyPointerShown());
}

// On a line that loses answers each try again of a request comes only after the quiet kept for the
// lost answer, about 1.1 s: several lost in a row take longer than the 3 s, and the closing still
// goes on to its end. A silent unit is given up after kRestoreTries tries on the line, and the
// operator is told what was left, naming the unit and the controllers.
TEST_F(Outputs, ClosingOnALossyLineGoesOnUntilTheUnitHasMissedEveryTry)
{
    MessageLog messages(ctx);
    for (const int lost : {kRestoreTries - 1, kRestoreTries}) {
        SCOPED_TRACE(lost);
        messages.notices.clear();
        OutputSteps out{ctx, link};
        link.values = {2, 0, 3, 5};
        link.statuses.clear();
        link.rest = StatusOk;
        ctx.sup.ActiveFormCode = CodeMain;
        ASSERT_TRUE(out.Activate());
        for (int i = 0; i < 17; ++i)
            out.Trigger_Change();
        ASSERT_EQ(out.Step, 20);
        link.log.clear();
        out.BeginClose();
        out.Trigger_Change(); // 100
        out.Trigger_Change(); // U1
        link.statuses.assign(static_cast<size_t>(lost), StatusTimeout);
        int ticks = 0;
        while (!out.Finished() && ticks < 100) {
            // Each try after a lost answer waits out its quiet.
            clock.Advance(ctx.link.CommStatus == StatusOk ? 0.05 : 1.15);
            out.Trigger_Change();
            ++ticks;
        }
        ASSERT_TRUE(out.Finished());
        const Log u2(static_cast<size_t>(lost), "wv U2=0");
        EXPECT_TRUE(std::equal(u2.begin(), u2.end(), link.log.begin() + 1)) << "U2 asked on every try";
        if (lost < kRestoreTries) {
            EXPECT_EQ(link.log.back(), "wv Z4=5") << "the closing went on to its end";
            EXPECT_TRUE(messages.notices.empty());
        } else {
            EXPECT_EQ(link.log.back(), "wv U2=0") << "given up on the unit that missed every try";
            EXPECT_EQ(messages.notices, Log{" Test of Outputs|Tovmar-2 does not answer:  not restored\r\n"
                                            "outputs of controller 1, 2, 3, 4:  may still be switched on\r\n"
                                            "status of controller 1 (was 2), 2 (was 0), 3 (was 3), 4 (was 5)"});
        }
    }
}

TEST_F(Outputs, EscDuringTheClosingStartsItAgainWithAFreshWait)
{
    Open();
    m.BeginClose();
    Steps(5); // 100, U1..U4
    EXPECT_EQ(m.Step, 105);
    clock.Advance(2.5);
    m.BeginClose();
    EXPECT_EQ(m.Step, 100);
    link.rest = StatusTimeout;
    m.Trigger_Change();
    const double deadline = m.Deadline;
    EXPECT_DOUBLE_EQ(deadline, clock.Monotonic() + 3.0);
    EXPECT_EQ(link.log.back(), "wv U4=0");
    // After the end a close asked again does nothing.
    link.rest = StatusOk;
    link.statuses.clear();
    Steps(13);
    ASSERT_TRUE(m.Finished());
    m.BeginClose();
    EXPECT_EQ(m.Step, -1);
}

// The third timeout in a row shows the icon and keeps the step, during the start and the loop.
TEST_F(Outputs, SilentUnitKeepsTheStep)
{
    m.Activate();
    m.Trigger_Change();
    link.rest = StatusTimeout;
    Steps(3);
    EXPECT_EQ(m.Step, 1);
    EXPECT_TRUE(m.ComIconShown);
    EXPECT_EQ(ctx.sup.TimeoutCount, 2);
    EXPECT_EQ(link.log, (Log{"Esc", "rv Z1", "rv Z1", "rv Z1"}));
    link.rest = StatusOk;
    m.Trigger_Change();
    EXPECT_FALSE(m.ComIconShown);
    EXPECT_EQ(m.Step, 2);
    EXPECT_FALSE(m.ZRead[2]);
}

TEST_F(Outputs, NothingWithoutCommunication)
{
    ctx.link.CommOpen = false;
    m.Activate();
    Steps(5);
    EXPECT_TRUE(link.log.empty());
    EXPECT_EQ(m.Step, 0);
}

// The window: Esc and the close box only start the restore; "Please wait ..." meanwhile; the
// window goes when the statuses are back, stepped by the main loop.
TEST_F(Outputs, WindowClosesOnlyThroughItsRestore)
{
    FakeProgram program;
    ctx.views.program = &program;
    link.values = {2, 0, 3, 5};
    SP_TovHS w(ctx, link, nullptr);
    EXPECT_EQ(w.windowTitle(), QStringLiteral(" Test of Outputs"));
    w.Form_Load();
    w.show();
    w.Form_Activate();
    ASSERT_EQ(ctx.sup.ActiveFormCode, CodeOutputs);
    EXPECT_TRUE(w.lbWait->isHidden());
    EXPECT_TRUE(w.Opt[2][0]->isChecked());
    EXPECT_EQ(w.findChild<QRadioButton*>(QStringLiteral("Opt2_1")), w.Opt[2][1]);
    EXPECT_EQ(w.Frame[3]->title(), QStringLiteral(" 3 "));
    EXPECT_EQ(w.Opt[1][1]->text(), QStringLiteral("Heater"));
    EXPECT_FALSE(w.LedOnW->isHidden());
    auto tick = [&] {
        clock.Advance(0.05);
        Timer_Main_Timer(ctx);
    };
    for (int i = 0; i < 17; ++i)
        tick();
    ASSERT_EQ(w.steps().Step, 20);

    w.Opt[2][1]->click();
    for (int i = 0; i < 8 && !w.steps().Lamp1[2]; ++i)
        tick();
    EXPECT_FALSE(w.LedOn[2][1]->isHidden());
    EXPECT_TRUE(w.LedOff[2][1]->isHidden());
    EXPECT_TRUE(w.LedOn[2][2]->isHidden());
    EXPECT_EQ(link.log.back(), "wv Z2=1");
    w.grab().save(ShotPath(QStringLiteral("sp_tovhs.png")));

    // Enter does nothing; Esc starts the restore and the window stays.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&w, &esc);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.steps().Step, 100);
    tick();
    EXPECT_FALSE(w.lbWait->isHidden());
    w.grab().save(ShotPath(QStringLiteral("sp_tovhs-closing.png")));
    // The close box during the restore starts it again and is refused.
    QCloseEvent close;
    QApplication::sendEvent(&w, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.steps().Step, 100);
    for (int i = 0; i < 14 && w.isVisible(); ++i)
        tick();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain);
    EXPECT_EQ(link.log.back(), "wv Z4=5");
    EXPECT_FALSE(BusyPointerShown());
}

// Opened by its code from the menu with simulated units: the main timer steps it inside its modal
// loop, Esc starts the restore, and the window returns when the restore is done.
TEST_F(Outputs, OpensByItsCodeAndReturnsAfterTheRestore)
{
    ctx.settings.CommPort = QStringLiteral("----");
    OpenPort(ctx);
    ASSERT_TRUE(ctx.link.CommSimulated);
    FakeProgram program;
    ctx.views.program = &program;
    std::unique_ptr<QObject> forms = RegisterServiceWindows(ctx, nullptr);
    ASSERT_EQ(ctx.ui.FormsByCode.count(CodeOutputs), 1u);
    int ticks = 0;
    int escAt = -1;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        clock.Advance(0.05);
        Timer_Main_Timer(ctx);
        QWidget* w = QApplication::activeModalWidget();
        if (ticks == 25 && w) {
            escAt = ticks;
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(w, &esc);
        }
        if (ticks > 400 && w) // never expected: keeps a broken window from holding the test
            static_cast<QDialog*>(w)->done(0);
    });
    timer.start();
    ctx.ui.FormsByCode.at(CodeOutputs)();
    timer.stop();
    EXPECT_EQ(escAt, 25);
    // The restore: step 100, twelve writes and the end.
    EXPECT_EQ(ticks, 25 + 14);
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain);
    EXPECT_EQ(ctx.views.stepped.count(CodeOutputs), 0u);
    EXPECT_FALSE(BusyPointerShown());
    forms.reset();
    EXPECT_EQ(ctx.ui.FormsByCode.count(CodeOutputs), 0u);
}

// Over the line: the streams of both wire forms for opening, heater on channel 2 and closing,
// and a window closed before its start.
class OutputsWire : public LinkFixture {
protected:
    void Prepare(int mode)
    {
        Open(mode);
        emu->SetPresent(1);
        const int16_t saved[] = {0, 2, 0, 3, 5};
        for (int c = 1; c <= 4; ++c) {
            emu->SetVar(1, 'Z', c, saved[c]);
            emu->SetVar(1, 'U', c, 100);
            emu->SetVar(1, 'Q', c, 100);
        }
        ctx->sup.SelectedUnit = 1;
        ctx->sup.ActiveFormCode = CodeMain;
    }
    std::vector<std::string> Sent() const { return UnitEmulator::WithoutEsc(emu->Requests()); }
};

TEST_F(OutputsWire, OpenHeaterOnTwoAndCloseInBothForms)
{
    struct Form {
        int mode;
        std::vector<std::string> expected;
        int escs;
    };
    const Form forms[] = {
        {1,
         {"np31?", "np32?", "np33?", "np34?", "nvA1=0\r", "nvA2=0\r", "nvA3=0\r", "nvA4=0\r", "nvE1=0\r", "nvE2=0\r",
          "nvE3=0\r", "nvE4=0\r", "np31=1\r", "np32=1\r", "np33=1\r", "np34=1\r", "nvE2=64\r", "nvA2=64\r", "np32=1\r",
          "nvE1=0\r", "nvE2=0\r", "nvE3=0\r", "nvE4=0\r", "nvA1=0\r", "nvA2=0\r", "nvA3=0\r", "nvA4=0\r", "np31=2\r",
          "np32=0\r", "np33=3\r", "np34=5\r"},
         1},
        {0,
         {"Z01?", "Z02?", "Z03?", "Z04?", "Q01=0\r", "Q02=0\r", "Q03=0\r", "Q04=0\r", "U01=0\r", "U02=0\r", "U03=0\r",
          "U04=0\r", "Z01=1\r", "Z02=1\r", "Z03=1\r", "Z04=1\r", "U02=64\r", "Q02=64\r", "Z02=1\r", "U01=0\r", "U02=0\r",
          "U03=0\r", "U04=0\r", "Q01=0\r", "Q02=0\r", "Q03=0\r", "Q04=0\r", "Z01=2\r", "Z02=0\r", "Z03=3\r", "Z04=5\r"},
         0},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.mode);
        TearDown();
        SetUp();
        Prepare(f.mode);
        OutputSteps m(*ctx, UnitLinkSeam());
        m.Activate();
        for (int i = 0; i < 17; ++i)
            m.Trigger_Change();
        EXPECT_EQ(emu->Var(1, 'Z', 1), 1);
        EXPECT_EQ(emu->Var(1, 'U', 3), 0);
        m.Chosen[2] = 1;
        for (int i = 0; i < 40 && !m.Lamp1[2]; ++i)
            m.Trigger_Change();
        EXPECT_EQ(emu->Var(1, 'U', 2), 100);
        m.BeginClose();
        for (int i = 0; i < 20 && !m.Finished(); ++i)
            m.Trigger_Change();
        EXPECT_TRUE(m.Finished());
        EXPECT_EQ(Sent(), f.expected);
        EXPECT_EQ(emu->EscCount(), f.escs);
        for (int c = 1; c <= 4; ++c) {
            EXPECT_EQ(emu->Var(1, 'U', c), 0);
            EXPECT_EQ(emu->Var(1, 'Q', c), 0);
        }
        EXPECT_EQ(emu->Var(1, 'Z', 3), 3);
        EXPECT_EQ(emu->Var(1, 'Z', 4), 5);
    }
}

// A line that loses three answers in ten while the window closes: a restoring write whose
// acknowledgement was lost is tried until it is taken (a try held back for the quiet kept for the
// lost answer is no try), and every output and status is back as it was, with nothing to tell.
TEST_F(OutputsWire, OnALossyLineTheClosingRestoresEveryStatus)
{
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        TearDown();
        SetUp();
        Prepare(1);
        MessageLog messages(*ctx);
        OutputSteps m(*ctx, UnitLinkSeam());
        m.Activate();
        for (int i = 0; i < 17; ++i)
            m.Trigger_Change();
        ASSERT_EQ(m.Step, 20);
        emu->LoseAnswers(1, 30, seed);
        m.BeginClose();
        // The main timer's ticks, 50 ms apart.
        for (int i = 0; i < 2000 && !m.Finished(); ++i) {
            clock.Advance(0.05);
            m.Trigger_Change();
        }
        ASSERT_TRUE(m.Finished());
        const int16_t saved[] = {0, 2, 0, 3, 5};
        for (int c = 1; c <= 4; ++c) {
            EXPECT_EQ(emu->Var(1, 'U', c), 0);
            EXPECT_EQ(emu->Var(1, 'Q', c), 0);
            EXPECT_EQ(emu->Var(1, 'Z', c), saved[c]) << "Z" << c;
        }
        EXPECT_TRUE(messages.notices.empty());
        EXPECT_GT(emu->LostAnswers(1), 0u);
    }
}

// Replies that are no acknowledgement or no value: the same request again on the next step, and
// no request the step machine does not make.
TEST_F(OutputsWire, BadRepliesRepeatTheRequest)
{
    Prepare(1);
    OutputSteps m(*ctx, UnitLinkSeam());
    m.Activate();
    m.Trigger_Change(); // ESC
    const UnitEmulator::Fault faults[] = {UnitEmulator::Fault::NotHex, UnitEmulator::Fault::WrongLength,
                                          UnitEmulator::Fault::Reject, UnitEmulator::Fault::Escape};
    for (UnitEmulator::Fault f : faults) {
        emu->SetFault(1, f, 1);
        m.Trigger_Change();
        EXPECT_NE(ctx->link.CommStatus, StatusOk);
    }
    emu->Script(1, "01f4\r"); // lower case: not hexadecimal for the link
    m.Trigger_Change();
    EXPECT_EQ(ctx->link.CommStatus, StatusNotHex);
    m.Trigger_Change();
    EXPECT_EQ(m.SavedZ[1], 2);
    EXPECT_EQ(Sent(), (std::vector<std::string>(6, "np31?")));
    for (int i = 0; i < 3; ++i)
        m.Trigger_Change();
    EXPECT_EQ(m.Step, 5);
    emu->RefuseWrites(1, 'Q', 1);
    m.Trigger_Change();
    m.Trigger_Change();
    EXPECT_EQ(ctx->link.CommStatus, StatusRejected);
    EXPECT_EQ(m.Step, 5);
    emu->RefuseWrites(1, 0, 0);
    m.Trigger_Change();
    EXPECT_EQ(m.Step, 6);
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(std::vector<std::string>(sent.end() - 3, sent.end()), (std::vector<std::string>(3, "nvA1=0\r")));
}

TEST_F(OutputsWire, ClosedBeforeItsStartWritesNoStatus)
{
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        TearDown();
        SetUp();
        Prepare(mode);
        OutputSteps m(*ctx, UnitLinkSeam());
        m.Activate();
        m.BeginClose();
        for (int i = 0; i < 20 && !m.Finished(); ++i)
            m.Trigger_Change();
        EXPECT_TRUE(m.Finished());
        const std::vector<std::string> board = {"nvE1=0\r", "nvE2=0\r", "nvE3=0\r", "nvE4=0\r",
                                                "nvA1=0\r", "nvA2=0\r", "nvA3=0\r", "nvA4=0\r"};
        const std::vector<std::string> direct = {"U01=0\r", "U02=0\r", "U03=0\r", "U04=0\r",
                                                 "Q01=0\r", "Q02=0\r", "Q03=0\r", "Q04=0\r"};
        EXPECT_EQ(Sent(), mode ? board : direct);
        EXPECT_EQ(emu->Var(1, 'Z', 1), 2);
        EXPECT_EQ(emu->Var(1, 'Z', 4), 5);
    }
}

} // namespace
