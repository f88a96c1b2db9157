#include "FakeViews.h"
#include "LinkFixture.h"
#include "ScriptedLink.h"
#include "core/UnitRequests.h"
#include "platform/Desktop.h"
#include "viewers/ViewerSteps.h"
#include "viewers/ViewerText.h"

#include <QStringList>

#include <algorithm>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Records what a scan shows besides the grid.
struct FakeGridView final : ViewerGridView {
    std::vector<std::string> cnt; // caption, "-" appended when hidden
    std::vector<QString> pasted;
    void ShowCnt(const QString& text, bool visible) override { cnt.push_back(text.toStdString() + (visible ? "" : "-")); }
    void PasteValues(const QString& clip) override { pasted.push_back(clip); }
};

std::string Hex(const char* fmt, int v)
{
    char b[16];
    std::snprintf(b, sizeof b, fmt, v);
    return b;
}

// Steps until the scan is complete; the number of steps, or -1 when it did not complete.
int ScanToEnd(GridScanSteps& m, int limit = 1000)
{
    for (int i = 1; i <= limit; ++i) {
        m.Trigger_Change();
        if (m.ScanDone)
            return i;
    }
    return -1;
}

class ScanScripted : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx.link.CommOpen = true;
        ctx.sup.SelectedUnit = 1;
        ctx.sup.ActiveFormCode = CodeMain;
        SetBusyPointer(false);
    }
    void TearDown() override { SetBusyPointer(false); }

    TestClock clock;
    Context ctx{clock};
    ScriptedLink link;
    FakeGridView view;
};

// A failed read (any status) asks for the same variable again, with ESC and the hourglass before
// every attempt at G00; the values appear all at once at the end.
TEST_F(ScanScripted, VariablesScanRetriesAndShowsTheValuesAtTheEnd)
{
    RamSteps m(ctx, link);
    m.SetView(&view);
    ASSERT_TRUE(m.Activate());
    EXPECT_EQ(ctx.ui.GridRows, 320);
    EXPECT_EQ(ctx.ui.GridClip, UnitTableText());
    EXPECT_EQ(ctx.MsgText, QStringLiteral("Tovmar-1"));
    link.statuses = {7, 1, 5, 1};
    link.values = {500, -1};

    m.Trigger_Change();
    EXPECT_TRUE(BusyPointerShown());
    EXPECT_EQ(m.ScanIndex, 0);
    EXPECT_EQ(ctx.ui.GridClip, UnitTableText()); // nothing read yet
    m.Trigger_Change();
    EXPECT_EQ(m.ScanIndex, 1);
    m.Trigger_Change();
    EXPECT_EQ(m.ScanIndex, 1);
    EXPECT_EQ(ScanToEnd(m), 319);
    EXPECT_FALSE(BusyPointerShown());
    ASSERT_GE(link.log.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(link.log.begin(), link.log.begin() + 7),
              (std::vector<std::string>{"Esc", "rv G0", "Esc", "rv G0", "rv G1", "rv G1", "rv G2"}));
    EXPECT_EQ(link.log.back(), "rv Z15");
    EXPECT_EQ(link.Requests(), 322u);

    ASSERT_EQ(view.pasted.size(), 1u);
    const QStringList lines = view.pasted[0].split(QChar(13));
    ASSERT_EQ(lines.size(), 321); // the last CR ends line 320
    EXPECT_EQ(lines[0], QStringLiteral("01F4 \t 500 "));
    EXPECT_EQ(lines[1], QStringLiteral("FFFF \t-1 "));
    EXPECT_EQ(lines[319], QStringLiteral("0000 \t 0 "));
    EXPECT_EQ(view.cnt.front(), "");    // on activation
    EXPECT_EQ(view.cnt[1], " 0");       // after G00
    EXPECT_EQ(view.cnt[view.cnt.size() - 2], " 319");
    EXPECT_EQ(view.cnt.back(), "-");    // hidden at the end

    // Complete: steps send nothing until a refresh.
    const size_t before = link.log.size();
    m.Trigger_Change();
    EXPECT_EQ(link.log.size(), before);

    // A refresh keeps the old values until the new scan is complete.
    m.CmdRefresh_Click();
    EXPECT_FALSE(m.ScanDone);
    link.values = {7};
    for (int i = 0; i < 100; ++i)
        m.Trigger_Change();
    EXPECT_EQ(view.pasted.size(), 1u);
    EXPECT_EQ(link.log[before], "Esc");
    EXPECT_EQ(link.log[before + 1], "rv G0");
    EXPECT_EQ(ScanToEnd(m), 220);
    ASSERT_EQ(view.pasted.size(), 2u);
    EXPECT_TRUE(view.pasted[1].startsWith(QStringLiteral("0007 \t 7 \r")));

    m.Close();
    EXPECT_EQ(m.ScanIndex, -1);
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain);
}

// A variable that gets no answer: the third timeout in a row shows the icon, the variable is asked
// again up to the tries of a command, then it is shown as failed ("?") and the scan goes on; an
// answer of any kind hides the icon.
TEST_F(ScanScripted, SilentVariableShowsTheIconAfterTheThirdTimeoutAndEndsAfterItsTries)
{
    RamSteps m(ctx, link);
    m.SetView(&view);
    m.Activate();
    link.statuses = {1, 1};
    m.Trigger_Change();
    m.Trigger_Change();
    link.statuses = std::deque<int16_t>(kCommandTries, StatusTimeout);
    m.Trigger_Change();
    m.Trigger_Change();
    EXPECT_FALSE(m.ComIconShown);
    SetBusyPointer(true);
    m.Trigger_Change();
    EXPECT_TRUE(m.ComIconShown);
    EXPECT_EQ(ctx.sup.TimeoutCount, 2);
    EXPECT_FALSE(BusyPointerShown());
    EXPECT_EQ(m.ScanIndex, 2);
    for (int t = 4; t < kCommandTries; ++t)
        m.Trigger_Change();
    EXPECT_EQ(m.ScanIndex, 2);
    m.Trigger_Change();
    EXPECT_EQ(m.ScanIndex, 3) << "ended after its tries";
    EXPECT_EQ(std::count(link.log.begin(), link.log.end(), "rv G2"), kCommandTries);
    link.statuses = {StatusRejected};
    m.Trigger_Change();
    EXPECT_FALSE(m.ComIconShown);
    EXPECT_EQ(ctx.sup.TimeoutCount, 0);
    EXPECT_EQ(m.ScanIndex, 3);
    ASSERT_GT(ScanToEnd(m), 0);
    ASSERT_EQ(view.pasted.size(), 1u);
    const QStringList lines = view.pasted[0].split(QChar(13));
    EXPECT_EQ(lines[1], QStringLiteral("0000 \t 0 "));
    EXPECT_EQ(lines[2], QStringLiteral("?\t?"));
    EXPECT_EQ(lines[3], QStringLiteral("0000 \t 0 "));
}

// The registers: the hourglass, ESC and V0 := 0 before every attempt at register 00 (the write's
// status does not count); one-digit addresses up to F.
TEST_F(ScanScripted, RegistersScanWritesV0BeforeEveryAttemptAtTheFirstRegister)
{
    RegsSteps m(ctx, link);
    m.SetView(&view);
    m.Activate();
    EXPECT_EQ(ctx.ui.GridRows, 128);
    EXPECT_EQ(ctx.ui.GridClip, RegTableText());
    link.statuses = {7, 3, 7, 1, 1};
    link.values = {0xA5};
    m.Trigger_Change(); // V0 refused, register 00 silent
    m.Trigger_Change(); // V0 refused, register 00 answers
    EXPECT_EQ(m.ScanIndex, 1);
    EXPECT_EQ(ScanToEnd(m), 127);
    EXPECT_EQ(std::vector<std::string>(link.log.begin(), link.log.begin() + 8),
              (std::vector<std::string>{"Esc", "wv V0=0", "rr 0", "Esc", "wv V0=0", "rr 0", "rr 1", "rr 2"}));
    EXPECT_EQ(link.log[6 + 9], "rr A");
    EXPECT_EQ(link.log[6 + 15], "rr 10");
    EXPECT_EQ(link.log.back(), "rr 7F");
    ASSERT_EQ(view.pasted.size(), 1u);
    EXPECT_TRUE(view.pasted[0].startsWith(QStringLiteral("00A5\t 1  0  1  0     0  1  0  1 \r0000\t 0  0  0  0     0  0  0  0 \r")));
    EXPECT_EQ(view.cnt[view.cnt.size() - 2], " 127");
}

// Edits before the scan is complete do nothing; rows outside the grid beep; texts that are no
// 16-bit value show "Input data ?" and write nothing.
TEST_F(ScanScripted, EditsRefuseBadInputAndWaitForTheScan)
{
    MessageLog messages(ctx);
    RamSteps ram(ctx, link);
    ram.Activate();
    EditOutcome o = ram.CommitEdit(2, 1, QStringLiteral("5"), QStringLiteral("G01"));
    EXPECT_FALSE(o.beep);
    EXPECT_FALSE(o.closeEditor);
    EXPECT_TRUE(link.log.empty());
    ASSERT_EQ(ScanToEnd(ram), 320);
    link.log.clear();
    EXPECT_TRUE(ram.CommitEdit(0, 1, QStringLiteral("5"), QStringLiteral("addr")).beep);
    EXPECT_TRUE(ram.CommitEdit(321, 1, QStringLiteral("5"), QString()).beep);
    struct Bad {
        int col;
        const char* text;
    };
    for (const Bad& b : {Bad{1, "10000"}, Bad{2, "40000"}, Bad{1, "0123456789"}, Bad{2, "1e9"}, Bad{1, "0FFFF"}}) {
        SCOPED_TRACE(b.text);
        o = ram.CommitEdit(2, b.col, QString::fromLatin1(b.text), QStringLiteral("G01"));
        EXPECT_FALSE(o.closeEditor);
        EXPECT_TRUE(o.cells.empty());
    }
    EXPECT_TRUE(link.log.empty());
    EXPECT_EQ(messages.waited, std::vector<std::string>(5, "Check|Input data ?"));

    // An empty hex text and a decimal text without digits write 0; FFFF writes -1.
    link.values = {0, 0, -1};
    ram.CommitEdit(16, 1, QString(), QStringLiteral(" G0F "));
    ram.CommitEdit(17, 2, QStringLiteral("xyz"), QStringLiteral("H00"));
    o = ram.CommitEdit(17, 1, QStringLiteral("FFFF"), QStringLiteral("H00"));
    EXPECT_EQ(link.log, (std::vector<std::string>{"wv G15=0", "rv G15", "wv H0=0", "rv H0", "wv H0=-1", "rv H0"}));
    EXPECT_TRUE(o.closeEditor);
    ASSERT_EQ(o.cells.size(), 2u);
    EXPECT_EQ(o.cells[0].second, QStringLiteral("FFFF "));
    EXPECT_EQ(o.cells[1].second, QStringLiteral("-1 "));

    // A write refused once is asked again, and so is its read-back.
    link.log.clear();
    link.statuses = {7, 1, 3};
    link.values = {3};
    o = ram.CommitEdit(17, 2, QStringLiteral("3"), QStringLiteral("H00"));
    EXPECT_EQ(link.log, (std::vector<std::string>{"wv H0=3", "wv H0=3", "rv H0", "rv H0"}));
    EXPECT_TRUE(o.closeEditor);
    ASSERT_EQ(o.cells.size(), 2u);
    EXPECT_EQ(o.cells[1].second, QStringLiteral(" 3 "));

    // A write that fails on every try closes the box without a message and without new cells.
    link.log.clear();
    link.statuses = std::deque<int16_t>(kCommandTries, StatusRejected);
    o = ram.CommitEdit(17, 2, QStringLiteral("3"), QStringLiteral("H00"));
    EXPECT_EQ(link.log, std::vector<std::string>(kCommandTries, "wv H0=3"));
    EXPECT_TRUE(o.closeEditor);
    EXPECT_TRUE(o.cells.empty());
    EXPECT_EQ(messages.waited.size(), 5u);
}

TEST_F(ScanScripted, SimulatedUnitsScanXEvenWhileATestRecordsOnThem)
{
    ctx.link.CommSimulated = true;
    ctx.core.RecState[2] = RecRecording;
    ctx.core.TestTable[2].UnitNo = 1;
    RamSteps m(ctx, link);
    m.Activate();
    ASSERT_EQ(ScanToEnd(m), 320);
    EXPECT_EQ(link.log[1 + RamSteps::kX0], "rv X0");
}

// ---- over the emulated units

class ScanOverPty : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ctx->sup.SelectedUnit = 1;
        ctx->sup.ActiveFormCode = CodeMain;
    }
    void TearDown() override
    {
        SetBusyPointer(false);
        LinkFixture::TearDown();
    }

    static std::vector<std::string> VarRequests(bool board)
    {
        std::vector<std::string> r;
        for (int n = 0; n < 320; ++n) {
            if (board)
                r.push_back(n < 256 ? Hex("nv%X?", n) : Hex("np%X?", n - 256));
            else
                r.push_back(std::string(1, "GHIJKLMNOPQRSTUVWXYZ"[n / 16]) + "0" + Hex("%X?", n % 16));
        }
        return r;
    }

    void VariablesScan(bool board)
    {
        emu->SetVar(1, 'G', 0, 500);
        emu->SetVar(1, 'G', 1, -1);
        emu->SetVar(1, 'Z', 15, 0x1234);
        RamSteps m(*ctx, UnitLinkSeam());
        m.SetView(&view);
        m.Activate();
        ASSERT_EQ(ScanToEnd(m), 320);
        EXPECT_EQ(UnitEmulator::WithoutEsc(emu->Requests()), VarRequests(board));
        EXPECT_EQ(emu->EscCount(), board ? 1 : 0); // ESC goes only through a board
        ASSERT_EQ(view.pasted.size(), 1u);
        EXPECT_TRUE(view.pasted[0].startsWith(QStringLiteral("01F4 \t 500 \rFFFF \t-1 \r0000 \t 0 \r")));
        EXPECT_TRUE(view.pasted[0].endsWith(QStringLiteral("\r1234 \t 4660 \r")));
    }

    void RegistersScan(bool board)
    {
        emu->SetReg(1, 0x0A, 0xA5);
        emu->SetVar(1, 'V', 0, 9);
        RegsSteps m(*ctx, UnitLinkSeam());
        m.SetView(&view);
        m.Activate();
        ASSERT_EQ(ScanToEnd(m), 128);
        std::vector<std::string> expected{board ? "nvF0=0\r" : "V00=0\r"};
        for (int a = 0; a < 128; ++a)
            expected.push_back(board ? Hex("no%X?", a) : Hex("%X@", a));
        EXPECT_EQ(UnitEmulator::WithoutEsc(emu->Requests()), expected);
        EXPECT_EQ(emu->Var(1, 'V', 0), 0);
        ASSERT_EQ(view.pasted.size(), 1u);
        const QStringList lines = view.pasted[0].split(QChar(13));
        EXPECT_EQ(lines[10], QStringLiteral("A5\t 1  0  1  0     0  1  0  1 "));
    }

    FakeGridView view;
};

TEST_F(ScanOverPty, VariablesThroughABoard)
{
    Open(1);
    VariablesScan(true);
}

TEST_F(ScanOverPty, VariablesOnADirectLine)
{
    Open(0);
    VariablesScan(false);
}

TEST_F(ScanOverPty, RegistersThroughABoard)
{
    Open(1);
    RegistersScan(true);
}

TEST_F(ScanOverPty, RegistersOnADirectLine)
{
    Open(0);
    RegistersScan(false);
}

// A variable that the unit keeps rejecting holds the scan there up to the tries of a command: Cnt
// stays on the one before; then the variable is shown as failed and the scan goes on to the end.
TEST_F(ScanOverPty, RejectedVariableEndsAfterItsTries)
{
    Open(1);
    RamSteps m(*ctx, UnitLinkSeam());
    m.SetView(&view);
    m.Activate();
    const int h3 = 16 + 3;
    while (m.ScanIndex < h3)
        m.Trigger_Change();
    for (int i = 0; i < kCommandTries; ++i)
        emu->Script(1, "?");
    for (int i = 0; i < kCommandTries - 1; ++i) {
        m.Trigger_Change();
        EXPECT_EQ(ctx->link.CommStatus, StatusRejected);
        EXPECT_EQ(m.ScanIndex, h3);
        EXPECT_EQ(view.cnt.back(), " 18");
        EXPECT_FALSE(m.ComIconShown);
    }
    m.Trigger_Change();
    EXPECT_EQ(m.ScanIndex, h3 + 1);
    EXPECT_TRUE(view.pasted.empty());
    EXPECT_EQ(ScanToEnd(m), 320 - h3 - 1);
    const auto requests = UnitEmulator::WithoutEsc(emu->Requests());
    EXPECT_EQ(std::count(requests.begin(), requests.end(), std::string("nv13?")), kCommandTries);
    ASSERT_EQ(view.pasted.size(), 1u);
    EXPECT_EQ(view.pasted[0].split(QChar(13))[h3], QStringLiteral("?\t?"));
}

// A variable the unit never answers while it answers the others: it ends after its tries, and the
// scan, done, leaves the line alone; the requests are the scan's and those tries. A unit that
// answers nothing at all ends its scan after its first variable's tries and one try of the next:
// every value is shown as failed.
TEST_F(ScanOverPty, AVariableNeverAnsweredEndsTheScanInBoundedRequests)
{
    Open(1);
    emu->SilentOnRead(1, 'K', 3);
    RamSteps m(*ctx, UnitLinkSeam());
    m.SetView(&view);
    m.Activate();
    int steps = 0;
    while (!m.ScanDone && steps < 1000) {
        WaitOutQuiet(*ctx); // a step comes on a tick with the line free
        m.Trigger_Change();
        ++steps;
    }
    ASSERT_TRUE(m.ScanDone);
    const auto requests = UnitEmulator::WithoutEsc(emu->Requests());
    const long k3 = std::count(requests.begin(), requests.end(), std::string("nv43?"));
    EXPECT_EQ(k3, kCommandTries);
    EXPECT_EQ(requests.size(), 320u + static_cast<size_t>(k3) - 1u);
    ASSERT_EQ(view.pasted.size(), 1u);
    EXPECT_EQ(view.pasted[0].split(QChar(13))[4 * 16 + 3], QStringLiteral("?\t?"));
    const size_t before = emu->Requests().size();
    m.Trigger_Change();
    EXPECT_EQ(emu->Requests().size(), before);

    emu->SetPresent(1, false);
    WaitOutQuiet(*ctx);
    m.CmdRefresh_Click();
    emu->ClearRequests();
    steps = 0;
    while (!m.ScanDone && steps < 1000) {
        WaitOutQuiet(*ctx);
        m.Trigger_Change();
        ++steps;
    }
    ASSERT_TRUE(m.ScanDone);
    // G00's tries (one more: the unit has lately answered after a lost answer, K03's), then one of G01.
    EXPECT_EQ(UnitEmulator::WithoutEsc(emu->Requests()).size(), static_cast<size_t>(kLossyUnitTries + 1));
    ASSERT_EQ(view.pasted.size(), 2u);
    EXPECT_EQ(view.pasted[1].count(QStringLiteral("?\t?\r")), 320);
}

// Each read of X takes a stored sample out of the unit: while a test records on the unit the scan
// leaves X out (its rows empty) and goes on with Y0 in the same step; otherwise X is read.
TEST_F(ScanOverPty, XIsLeftOutWhileATestRecordsOnTheUnit)
{
    struct Case {
        const char* name;
        int16_t recState;
        int16_t unitOfTest;
        bool readsX;
    };
    const Case cases[] = {
        {"recording on the unit", RecRecording, 1, false},
        {"a sample due on the unit", RecDue, 1, false},
        {"recording on another unit", RecRecording, 2, true},
        {"an idle test on the unit", RecIdle, 1, true},
    };
    Open(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu->ClearRequests();
        for (int ch = 0; ch < 16; ++ch)
            emu->PushSamples(1, ch, {static_cast<int16_t>(100 + ch)});
        ctx->core.RecState[5] = c.recState;
        ctx->core.TestTable[5].UnitNo = c.unitOfTest;
        ctx->sup.ActiveFormCode = CodeMain;
        FakeGridView v;
        RamSteps m(*ctx, UnitLinkSeam());
        m.SetView(&v);
        m.Activate();
        ASSERT_EQ(ScanToEnd(m), c.readsX ? 320 : 304);
        const auto requests = UnitEmulator::WithoutEsc(emu->Requests());
        EXPECT_EQ(requests.size(), c.readsX ? 320u : 304u);
        EXPECT_EQ(std::count(requests.begin(), requests.end(), std::string("np10?")), c.readsX ? 1 : 0);
        EXPECT_EQ(emu->Stored(1, 7), c.readsX ? 0u : 1u);
        ASSERT_EQ(v.pasted.size(), 1u);
        const QStringList lines = v.pasted[0].split(QChar(13));
        ASSERT_EQ(lines.size(), 321);
        EXPECT_EQ(lines[RamSteps::kX0 + 7], c.readsX ? QStringLiteral("006B \t 107 ") : QStringLiteral("\t"));
        EXPECT_EQ(lines[RamSteps::kY0], QStringLiteral("0000 \t 0 "));
        // Empty the stores for the next case.
        for (int ch = 0; ch < 16; ++ch) {
            while (emu->Stored(1, ch) > 0) {
                ctx->link.CommUnit = 1;
                ctx->link.CommAddr = QStringLiteral("X");
                ctx->link.CommIndex = static_cast<int16_t>(ch);
                ReadUnitVar(*ctx);
            }
        }
    }
}

} // namespace

namespace {

// Replies that are no value (garbage, lower case, wrong length, "?", ESC, late or none at all)
// ask for the same variable again and change no value; the third timeout in a row shows the icon.
TEST_F(ScanOverPty, BadRepliesRepeatTheVariable)
{
    Open(1);
    RamSteps m(*ctx, UnitLinkSeam());
    m.SetView(&view);
    m.Activate();
    WaitOutQuiet(*ctx); // a step comes on a tick with the line free
    m.Trigger_Change();
    WaitOutQuiet(*ctx);
    m.Trigger_Change();
    ASSERT_EQ(m.ScanIndex, 2);
    struct Case {
        const char* name;
        UnitEmulator::Fault fault;
        const char* script;
        int16_t status;
    };
    const Case cases[] = {
        {"garbage", UnitEmulator::Fault::None, "x\x01\xff#\r", StatusNotHex},
        {"long garbage", UnitEmulator::Fault::None, "\x80zz\x01\x02\x03\r", StatusBadLength},
        {"lower case", UnitEmulator::Fault::None, "002a\r", StatusNotHex},
        {"not hex", UnitEmulator::Fault::NotHex, nullptr, StatusNotHex},
        {"wrong length", UnitEmulator::Fault::WrongLength, nullptr, StatusBadLength},
        {"rejected", UnitEmulator::Fault::Reject, nullptr, StatusRejected},
        {"escape", UnitEmulator::Fault::Escape, nullptr, StatusRejected},
        {"late", UnitEmulator::Fault::Late, nullptr, StatusTimeout},
    };
    // Each at a variable of its own, which the unit answers on the next step.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int at = m.ScanIndex;
        emu->SetVar(1, 'G', at, static_cast<int16_t>(0x20 + at));
        if (c.script)
            emu->Script(1, c.script);
        else
            emu->SetFault(1, c.fault, 1);
        WaitOutQuiet(*ctx);
        m.Trigger_Change();
        EXPECT_EQ(ctx->link.CommStatus, c.status);
        EXPECT_EQ(m.ScanIndex, at);
        emu->ReleaseLate();
        WaitOutQuiet(*ctx);
        m.Trigger_Change();
        EXPECT_EQ(m.ScanIndex, at + 1);
    }
    EXPECT_FALSE(m.ComIconShown);
    const int at = m.ScanIndex;
    emu->SetFault(1, UnitEmulator::Fault::Silent, 3);
    for (int i = 0; i < 3; ++i) {
        WaitOutQuiet(*ctx);
        m.Trigger_Change();
    }
    EXPECT_TRUE(m.ComIconShown);
    EXPECT_EQ(m.ScanIndex, at);
    EXPECT_TRUE(view.pasted.empty());
    WaitOutQuiet(*ctx);
    m.Trigger_Change();
    EXPECT_FALSE(m.ComIconShown);
    EXPECT_EQ(m.ScanIndex, at + 1);
    ASSERT_GT(ScanToEnd(m), 0);
    const QStringList lines = view.pasted.at(0).split(QChar(13));
    for (int i = 2; i < at; ++i)
        EXPECT_EQ(lines[i], QStringLiteral("00%1 \t %2 ").arg(0x20 + i, 0, 16).toUpper().arg(0x20 + i)) << i;
    EXPECT_EQ(lines[at], QStringLiteral("0000 \t 0 "));
}

// The port lost in the middle of a scan: the steps fail without a crash; the register then asked
// ends after its tries, the next after one, and the scan shows the registers read before and "?"
// for the others.
TEST_F(ScanOverPty, LostPortEndsTheScanWithTheValuesReadBefore)
{
    Open(1);
    emu->SetReg(1, 2, 0x5A);
    RegsSteps m(*ctx, UnitLinkSeam());
    m.SetView(&view);
    m.Activate();
    for (int i = 0; i < 5; ++i)
        m.Trigger_Change();
    ASSERT_EQ(m.ScanIndex, 5);
    emu->HangUp();
    for (int i = 0; i < kLossyUnitTries + 1 && !m.ScanDone; ++i)
        m.Trigger_Change();
    EXPECT_NE(ctx->link.CommStatus, StatusOk);
    ASSERT_TRUE(m.ScanDone);
    ASSERT_EQ(view.pasted.size(), 1u);
    const QStringList lines = view.pasted[0].split(QChar(13));
    EXPECT_EQ(lines[2], QStringLiteral("5A\t 0  1  0  1     1  0  1  0 "));
    EXPECT_EQ(lines[5], QStringLiteral("?\t?"));
    EXPECT_EQ(lines[127], QStringLiteral("?\t?"));
}

} // namespace
