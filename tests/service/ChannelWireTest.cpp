#include "ChannelTestSupport.h"
#include "FakeViews.h"
#include "LinkFixture.h"
#include "ScriptedLink.h"
#include "core/Helpers.h"
#include "core/UnitRequests.h"
#include "service/ChannelSteps.h"
#include "service/ServiceFrame.h"
#include "service/ServiceLink.h"
#include "service/VarFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string Hex(int v)
{
    return QString::number(v, 16).toUpper().toStdString();
}

// The channel window's requests over a pseudo-terminal to emulated units, in both wire forms.
class ChannelWire : public LinkFixture {
protected:
    void Start(int mode)
    {
        Open(mode);
        emu->SetPresent(1);
        ctx->sup.SelectedUnit = 1;
        ctx->sup.ActiveFormCode = CodeMain;
        ctx->link.UnitStatus[1] = StatusOk;
        log = std::make_unique<MessageLog>(*ctx);
        steps = std::make_unique<ChannelSteps>(*ctx, UnitLinkSeam(), view);
        steps->Form_Activate();
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            clock.Advance(0.1);
            steps->Tick();
        }
    }
    bool TickUntil(int state, int most = 3000)
    {
        for (int i = 0; i < most && steps->ChannState != state; ++i)
            Tick();
        return steps->ChannState == state;
    }
    std::vector<std::string> Requests() { return UnitEmulator::WithoutEsc(emu->Requests()); }

    RecordingView view;
    std::unique_ptr<MessageLog> log;
    std::unique_ptr<ChannelSteps> steps;
};

TEST_F(ChannelWire, ReadOrderOfTheOpeningInBothForms)
{
    for (const int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        if (mode == 0) {
            ClosePort(*ctx);
            steps.reset();
        }
        Start(mode);
        emu->ClearRequests();
        ASSERT_TRUE(TickUntil(22, 10));
        // Board: "nv" + slot and index in hexadecimal ("p" for W..Z); direct: letter, unit - 1, index.
        auto req = [mode](char letter, int index) {
            if (mode == 0)
                return std::string(1, letter) + "0" + Hex(index) + "?";
            const int slot = letter - 'G';
            return slot >= ('W' - 'G') ? "np" + Hex((slot - ('W' - 'G')) * 16 + index) + "?"
                                       : "nv" + Hex(slot * 16 + index) + "?";
        };
        std::vector<std::string> want;
        for (int c = 0; c < 16; ++c)
            want.push_back(req('L', c));
        want.push_back(req('T', 0));
        for (int c = 1; c < 16; ++c)
            want.push_back(req('S', c));
        for (int c = 0; c < 16; ++c)
            want.push_back(req('O', c));
        for (int c = 0; c < 16; ++c) {
            want.push_back(req('J', c));
            want.push_back(req('K', c));
        }
        for (int c = 0; c < 16; ++c)
            want.push_back(req('Y', c));
        for (int c = 1; c < 16; ++c)
            want.push_back(req('R', c));
        EXPECT_EQ(emu->Requests(), want);
        if (mode == 1) {
            EXPECT_EQ(want.front(), "nv50?");
            EXPECT_EQ(want[16], "nvD0?");
            EXPECT_EQ(want[17], "nvC1?");
            EXPECT_EQ(want[48], "nv30?");
            EXPECT_EQ(want[49], "nv40?");
            EXPECT_EQ(want[80], "np20?");
            EXPECT_EQ(want.back(), "nvBF?");
        } else {
            EXPECT_EQ(want.front(), "L00?");
        }
    }
}

TEST_F(ChannelWire, LinearExampleOnTheLine)
{
    Start(1);
    ASSERT_TRUE(TickUntil(22, 10));
    steps->StartAdjust(1);
    ASSERT_TRUE(TickUntil(31, 3));
    steps->Sheet_MouseUp(2.5);
    steps->Sheet_MouseUp(5.5);
    steps->CmdOK_Click();
    emu->SetVar(1, 'Y', 2, 100);
    emu->SetVar(1, 'Y', 5, -20);
    emu->SetVar(1, 'Y', 0, 2350);
    emu->ClearRequests();
    Tick();
    steps->CmdOK_Click();
    ASSERT_TRUE(TickUntil(36, 1200));
    emu->SetVar(1, 'Y', 2, 2600);
    emu->SetVar(1, 'Y', 5, 3980);
    steps->CmdOK_Click();
    ASSERT_TRUE(TickUntil(38, 1200));
    view.finalText = QStringLiteral("100");
    steps->CmdOK_Click();
    ASSERT_TRUE(TickUntil(10, 3));
    std::vector<std::string> want = {"nv52=0\r", "nv55=0\r"};
    for (int i = 0; i < 10; ++i) {
        want.push_back("np22?");
        want.push_back("np25?");
    }
    want.push_back("nv82=64\r");
    want.push_back("nv85=FFEC\r");
    for (int i = 0; i < 10; ++i) {
        want.push_back("np22?");
        want.push_back("np25?");
        want.push_back("np20?");
    }
    for (const char* w : {"nv32=1\r", "nv42=4000\r", "nv52=1\r", "nv35=2\r", "nv45=0\r", "nv55=1\r"})
        want.push_back(w);
    EXPECT_EQ(Requests(), want);
    EXPECT_EQ(emu->Var(1, 'K', 2), 16384);
    EXPECT_EQ(emu->Var(1, 'L', 5), 1);
    // Then the read-once pass again.
    Tick();
    EXPECT_EQ(Requests().back(), "nvD0?");
}

TEST_F(ChannelWire, FeCuNiChannelThree)
{
    Start(1);
    ASSERT_TRUE(TickUntil(22, 10));
    steps->StartAdjust(3);
    ASSERT_TRUE(TickUntil(31, 3));
    steps->Sheet_MouseUp(3.5);
    steps->CmdOK_Click();
    emu->SetVar(1, 'Y', 3, 40);
    emu->SetVar(1, 'Y', 0, 2350);
    Tick();
    steps->CmdOK_Click();
    ASSERT_TRUE(TickUntil(36, 1200));
    emu->SetVar(1, 'Y', 3, 1000);
    steps->CmdOK_Click();
    ASSERT_TRUE(TickUntil(38, 1200));
    view.finalText = QStringLiteral("100");
    emu->ClearRequests();
    steps->CmdOK_Click();
    Tick();
    EXPECT_EQ(Requests(), (std::vector<std::string>{"nv33=0\r", "nv43=A5B8\r", "nv53=3\r"}));
    EXPECT_EQ(emu->Var(1, 'O', 3), 40);
}

// Esc in a collection: the adjustment is abandoned, what was written stays, the sheet is read again.
TEST_F(ChannelWire, EscInACollection)
{
    Start(1);
    emu->SetVar(1, 'O', 4, 77);
    emu->SetVar(1, 'L', 4, 3);
    ASSERT_TRUE(TickUntil(22, 10));
    steps->StartAdjust(1);
    ASSERT_TRUE(TickUntil(31, 3));
    steps->Sheet_MouseUp(4.5);
    steps->CmdOK_Click();
    Tick();
    steps->CmdOK_Click();
    Tick(250); // about two samples in
    ASSERT_EQ(steps->ChannState, 34);
    EXPECT_TRUE(steps->CancelOrClose());
    emu->ClearRequests();
    ASSERT_TRUE(TickUntil(22, 10));
    EXPECT_EQ(Requests().front(), "nv50?");
    EXPECT_EQ(emu->Var(1, 'L', 4), 0);
    EXPECT_EQ(emu->Var(1, 'O', 4), 77);
    EXPECT_EQ(steps->Cells[4][ColSensor], QStringLiteral("------"));
}

TEST_F(ChannelWire, SaveAndLoadByTheRequestLog)
{
    QTemporaryDir dir;
    ctx->core.AppPath = dir.path() + QLatin1Char('/');
    const QString path = dir.path() + QStringLiteral("/u1.var");
    ctx->ui.hooks.FileDialog = [&](const FileDialogRequest&) { return path; };
    Start(1);
    emu->SetVar(1, 'G', 0, 5);
    emu->SetVar(1, 'G', 1, -3);
    emu->SetVar(1, 'Z', 15, 1234);
    emu->ClearRequests();
    Mnu_Save_Click(*steps);
    const auto reads = emu->Requests();
    ASSERT_EQ(reads.size(), 272u);
    EXPECT_EQ(reads[0], "nv0?");
    EXPECT_EQ(reads[223], "nvDF?");
    EXPECT_EQ(reads[224], "nvF0?");
    EXPECT_EQ(reads[239], "nvFF?");
    EXPECT_EQ(reads[240], "np0?");
    EXPECT_EQ(reads[255], "npF?");
    EXPECT_EQ(reads[256], "np30?");
    EXPECT_EQ(reads[271], "np3F?");
    EXPECT_EQ(log->waited.back(), "u1.var|File written !");

    // Into another unit: every value but R, S and I 0.
    emu->SetVar(1, 'G', 0, 0);
    emu->SetVar(1, 'R', 3, 99);
    emu->ClearRequests();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // "1234" in place of a "0", and in place of the "0" of each controller its upper limit
        // "8000", final value "2000" and increment "10", and its tuning as shipped: proportional
        // band "200", integral time "300" and derivative time "50".
        EXPECT_EQ(f.size(), 613 + 3 + 4 * (3 + 3 + 1) + 4 * (2 + 2 + 1));
    }
    Mnu_Load_Click(*steps);
    const auto writes = emu->Requests();
    EXPECT_EQ(writes.size(), 272u - 33);
    EXPECT_EQ(writes.front(), "nv0=5\r");
    EXPECT_EQ(writes[1], "nv1=FFFD\r");
    EXPECT_EQ(writes.back(), "np3F=4D2\r");
    EXPECT_EQ(emu->Var(1, 'G', 0), 5);
    EXPECT_EQ(emu->Var(1, 'R', 3), 99);
    EXPECT_EQ(log->waited.back(), "u1.var|File loaded !");

    // A unit that refuses one variable: four tries, then the load ends after that group.
    emu->RefuseWrites(1, 'H', 2);
    emu->ClearRequests();
    Mnu_Load_Click(*steps);
    const auto refused = emu->Requests();
    EXPECT_EQ(refused.size(), 16u + 19u);
    EXPECT_EQ(std::count(refused.begin(), refused.end(), "nv12=1F40\r"), 4); // 8000
    EXPECT_EQ(log->waited.back(), "u1.var|Error\r\nTovmar-1 did not acknowledge H02:  4 writes in a row refused\r\nnot written:  H02, I01 to Z15");
}

// A variable that gets no answer in a live pass is asked again, as a command asks it, each try
// after the quiet kept for the lost answer, and gives the silent text after its last try; the
// channels after it are asked as ever and show their values. The next pass asks every cell again.
TEST_F(ChannelWire, SilentVariableInTheLivePass)
{
    Start(1);
    emu->SetVar(1, 'Y', 3, 100);
    emu->SetVar(1, 'Y', 4, 200);
    ASSERT_TRUE(TickUntil(22, 10));
    EXPECT_EQ(steps->Cells[3][ColActual], QStringLiteral("5.00"));
    emu->SilentOnRead(1, 'Y', 3);
    emu->SetVar(1, 'Y', 4, 220);
    ASSERT_TRUE(TickUntil(20, 80));
    emu->ClearRequests();
    ASSERT_TRUE(TickUntil(22, 200)); // the ticks wait while the line is kept quiet
    EXPECT_EQ(steps->Cells[3][ColActual], QStringLiteral("-1638.40"));
    EXPECT_EQ(steps->Cells[4][ColActual], QStringLiteral("11.00"));
    const std::vector<std::string> sent = Requests();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "np23?"), kCommandTries) << "asked on every try";
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "np24?"), 1);
    emu->SilentOnRead(1, 0, 0);
    ASSERT_TRUE(TickUntil(20, 80));
    ASSERT_TRUE(TickUntil(22, 200));
    EXPECT_EQ(steps->Cells[3][ColActual], QStringLiteral("5.00"));
    EXPECT_EQ(steps->Cells[4][ColActual], QStringLiteral("11.00"));
}

// A unit that never answers channel 3's divisor fraction K while it answers everything else, its
// integer part J included, which goes again with each try of K: K ends after its tries (a unit that
// answers after a lost answer gets a try more), the cell says "?", and the window reads the other
// divisors and goes on to the live pass. The requests are the opening's and K's tries with J's.
TEST_F(ChannelWire, ADivisorNeverAnsweredEndsAfterItsTries)
{
    Start(1);
    for (int c = 0; c < 16; ++c) {
        emu->SetVar(1, 'J', c, 1);
        emu->SetVar(1, 'K', c, -32768);
    }
    emu->SilentOnRead(1, 'K', 3);
    emu->ClearRequests();
    ASSERT_TRUE(TickUntil(22, 400)); // the ticks wait while the line is kept quiet
    EXPECT_EQ(steps->Cells[3][ColGain], QStringLiteral("?"));
    EXPECT_EQ(steps->Cells[4][ColGain], QStringLiteral("1.5000"));
    const std::vector<std::string> sent = Requests();
    const long k3 = std::count(sent.begin(), sent.end(), "nv43?");
    EXPECT_EQ(k3, kLossyUnitTries);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "nv33?"), k3);
    EXPECT_EQ(sent.size(), 111u + 2u * static_cast<size_t>(k3 - 1));
    // The live passes that follow do not ask it.
    emu->ClearRequests();
    ASSERT_TRUE(TickUntil(20, 80));
    ASSERT_TRUE(TickUntil(22, 80));
    EXPECT_EQ(Requests().size(), 31u);
}

// A unit that loses one answer in ten: the window asks every lost read again and fills every cell
// of every channel; no cell shows the silent text of a unit that does not answer.
TEST_F(ChannelWire, ALossyUnitFillsEveryChannel)
{
    for (const unsigned seed : {7u, 8u}) {
        SCOPED_TRACE(seed);
        TearDown();
        SetUp();
        Start(1);
        for (int c = 0; c < 16; ++c) {
            emu->SetVar(1, 'L', c, 3);
            emu->SetVar(1, 'O', c, static_cast<int16_t>(c));
            emu->SetVar(1, 'J', c, 1);
            emu->SetVar(1, 'Y', c, static_cast<int16_t>(100 + c));
        }
        emu->LoseAnswers(1, 10, seed);
        ASSERT_TRUE(TickUntil(22, 3000));
        for (int c = 0; c < 16; ++c) {
            SCOPED_TRACE(c);
            EXPECT_EQ(steps->Cells[c][ColSensor], QStringLiteral("FeCuNi"));
            EXPECT_EQ(steps->Cells[c][ColOffset], QString::number(c));
            EXPECT_EQ(steps->Cells[c][ColGain], QStringLiteral("1.0000"));
            EXPECT_EQ(steps->Cells[c][ColActual], FormatFixed((100 + c) * (c == 0 ? 0.01 : 0.05), 2));
            if (c > 0) {
                EXPECT_EQ(steps->Cells[c][ColBuffer], QStringLiteral("0"));
            }
        }
        EXPECT_GT(emu->LostAnswers(1), 5u);
    }
}

// The frame's ESC goes to the line only through a board.
class EscStep final : public ServiceMachine {
public:
    using ServiceMachine::ServiceMachine;

protected:
    void DoStep() override
    {
        if (Step == 0) {
            Esc();
            Step = 1;
        } else {
            ReadVar(QStringLiteral("G"), 0);
        }
    }
};

TEST_F(ChannelWire, FrameEscOnlyOnABoardLine)
{
    for (const int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        if (mode == 0)
            ClosePort(*ctx);
        Open(mode);
        emu->SetPresent(1);
        emu->ClearRequests();
        ctx->sup.SelectedUnit = 1;
        ctx->sup.ActiveFormCode = CodeMain;
        EscStep m(*ctx, CodeLinkTest, UnitLinkSeam());
        m.Activate();
        m.Trigger_Change();
        m.Trigger_Change();
        const std::vector<std::string> want = mode == 1 ? std::vector<std::string>{"\x1b", "nv0?"} : std::vector<std::string>{"G00?"};
        EXPECT_EQ(emu->Requests(), want);
        m.Close();
    }
}

} // namespace
