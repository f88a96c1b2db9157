#include "core/UnitRequests.h"
#include "FakeViews.h"
#include "ScreenPlacement.h"
#include "LinkFixture.h"
#include "platform/Desktop.h"
#include "platform/Grid.h"
#include "viewers/ViewerText.h"
#include "viewers/ui/AllRam.h"
#include "viewers/ui/AllRegs.h"
#include "viewers/ui/ViewerWindows.h"
#include "supervision/MainLoop.h"
#include "Shots.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

void Key(QWidget* w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

void Shot(QWidget& w, const char* name)
{
    w.grab().save(ShotPath(QStringLiteral("%1.png").arg(QString::fromLatin1(name))));
}

class ViewerWindows : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ctx->sup.SelectedUnit = 1;
        ctx->sup.ActiveFormCode = CodeMain;
        messages = std::make_unique<MessageLog>(*ctx);
    }
    void TearDown() override
    {
        SetBusyPointer(false);
        messages.reset();
        LinkFixture::TearDown();
    }

    // Opens a window as its menu entry does, without the modal loop.
    template <class W>
    std::unique_ptr<W> Make()
    {
        auto w = std::make_unique<W>(*ctx, nullptr);
        w->Form_Load();
        w->Form_Activate();
        return w;
    }

    static int Scan(ViewerGridDialog& w, GridScanSteps& steps)
    {
        for (int i = 1; i <= 1000; ++i) {
            w.Trigger_Change();
            if (steps.ScanDone)
                return i;
        }
        return -1;
    }

    // A click on a cell as the grid reports it.
    static void ClickCell(ViewerGridDialog& w, int row, int col)
    {
        w.grid->SetRow(row);
        w.grid->SetCol(col);
        w.Grid_Click();
    }

    std::vector<std::string> Tail(size_t n)
    {
        const auto r = UnitEmulator::WithoutEsc(emu->Requests());
        return std::vector<std::string>(r.end() - static_cast<long>(std::min(n, r.size())), r.end());
    }

    std::unique_ptr<MessageLog> messages;
};

TEST_F(ViewerWindows, VariablesWindowShowsTheDescriptionsUntilAScanIsComplete)
{
    ctx->sup.SelectedUnit = 2;
    ctx->link.CommOpen = false; // no port: nothing is ever sent
    auto w = Make<ALL_RAM>();
    EXPECT_EQ(w->windowTitle(), QStringLiteral(" Tovmar-2   (320)"));
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeVariables);
    EXPECT_EQ(ctx->views.stepped.count(CodeVariables), 1u); // stepped by the main timer
    Grid* g = w->grid;
    EXPECT_EQ(g->objectName(), QStringLiteral("Grid"));
    ASSERT_EQ(g->Rows(), 321);
    ASSERT_EQ(g->Cols(), 5);
    EXPECT_EQ(g->TextAt(0, 0), QStringLiteral("addr"));
    EXPECT_EQ(g->TextAt(0, 3), QStringLiteral("designation"));
    EXPECT_EQ(g->TextAt(1, 0), QStringLiteral("G00"));
    EXPECT_EQ(g->TextAt(1, 3), QStringLiteral(" command"));
    EXPECT_EQ(g->TextAt(6, 3), QStringLiteral(" "));
    EXPECT_EQ(g->TextAt(320, 0), QStringLiteral("Z0F"));
    EXPECT_EQ(g->TextAt(320, 3), QStringLiteral(" Check:   Type       "));
    EXPECT_TRUE(g->TextAt(1, 1).isEmpty());
    EXPECT_TRUE(g->TextAt(320, 2).isEmpty());
    EXPECT_TRUE(g->TextAt(320, 4).isEmpty());
    EXPECT_EQ(g->horizontalHeaderItem(1)->foreground().color(), QColor(0, 0, 128));
    EXPECT_EQ(g->ColAlignment(0), Qt::AlignHCenter);
    EXPECT_EQ(g->ColAlignment(2), Qt::AlignRight);
    EXPECT_EQ(g->ColAlignment(3), Qt::AlignLeft);
    EXPECT_EQ(g->CellBackColor(1, 0), QColor(255, 255, 192));
    EXPECT_EQ(g->CellBackColor(17, 0), QColor(255, 224, 192));
    EXPECT_EQ(g->CellBackColor(33, 0), QColor(255, 255, 192));
    EXPECT_EQ(g->CellBackColor(320, 0), QColor(255, 224, 192));
    EXPECT_EQ(g->CellBackColor(5, 1), QColor(255, 255, 255));
    EXPECT_EQ(g->CellBackColor(5, 3), QColor(224, 224, 224));
    EXPECT_FALSE(g->CellBackColor(5, 4).isValid());
    // The five columns share the grid's inner width, about 9.9, 14, 14, 62 and 0.1 per cent.
    int sum = 0;
    for (int c = 0; c < 5; ++c)
        sum += g->ColWidth(c);
    const int inner = g->viewport()->width();
    EXPECT_NEAR(sum, inner, 3);
    EXPECT_NEAR(g->ColWidth(1) * 100.0 / inner, 14.0, 1.0);
    EXPECT_NEAR(g->ColWidth(3) * 100.0 / inner, 62.0, 1.0);
    EXPECT_FALSE(w->Cnt->isHidden());
    EXPECT_TRUE(w->Cnt->text().isEmpty());
    EXPECT_TRUE(w->txtEdit->isHidden());
    for (int i = 0; i < 5; ++i)
        w->Trigger_Change();
    EXPECT_TRUE(emu->Requests().empty());
    EXPECT_TRUE(g->TextAt(1, 1).isEmpty());
}

// G01 edited in its "dec" cell: the value goes to the unit, is read back and shown in both
// forms; the write goes to the edited row whatever cell became current meanwhile.
TEST_F(ViewerWindows, VariableEditWritesTheEditedRowAndShowsTheValueReadBack)
{
    Open(1);
    auto w = Make<ALL_RAM>();
    Grid* g = w->grid;
    emu->SetVar(1, 'G', 2, 7);
    // A click during the scan does nothing.
    w->Trigger_Change();
    ClickCell(*w, 2, 2);
    EXPECT_FALSE(w->Editing);
    EXPECT_TRUE(w->txtEdit->isHidden());
    ASSERT_GT(Scan(*w, w->steps()), 0);
    EXPECT_EQ(g->TextAt(3, 1), QStringLiteral("0007 "));
    EXPECT_EQ(g->TextAt(3, 2), QStringLiteral(" 7 "));
    EXPECT_TRUE(w->Cnt->isHidden());

    ClickCell(*w, 2, 2);
    ASSERT_TRUE(w->Editing);
    EXPECT_FALSE(w->txtEdit->isHidden());
    EXPECT_EQ(w->txtEdit->text(), QStringLiteral(" 0 "));
    EXPECT_EQ(w->txtEdit->selectedText(), QStringLiteral(" 0 "));
    // The box lies inside the cell.
    const QRect cell = g->CellRect().translated(g->pos());
    EXPECT_TRUE(cell.contains(w->txtEdit->geometry())) << cell.x() << "," << cell.y();
    w->txtEdit->setText(QStringLiteral("-100"));
    g->SetRow(9);
    g->SetCol(0);
    emu->ClearRequests();
    Key(w->txtEdit, Qt::Key_Return);
    EXPECT_EQ(UnitEmulator::WithoutEsc(emu->Requests()), (std::vector<std::string>{"nv1=FF9C\r", "nv1?"}));
    EXPECT_EQ(emu->Var(1, 'G', 1), -100);
    EXPECT_EQ(g->TextAt(2, 1), QStringLiteral("FF9C "));
    EXPECT_EQ(g->TextAt(2, 2), QStringLiteral("-100 "));
    EXPECT_EQ(g->TextAt(9, 1), QStringLiteral("0000 "));
    EXPECT_FALSE(w->Editing);
    EXPECT_TRUE(w->txtEdit->isHidden());
    EXPECT_TRUE(messages->waited.empty());
    // Enter without an open box does nothing.
    emu->ClearRequests();
    Key(g, Qt::Key_Return);
    EXPECT_TRUE(emu->Requests().empty());
}

TEST_F(ViewerWindows, VariableEditBadInputFailuresAndKeys)
{
    Open(1);
    auto w = Make<ALL_RAM>();
    Grid* g = w->grid;
    ASSERT_GT(Scan(*w, w->steps()), 0);

    // Bad input: "Input data ?" and the box stays open with the text.
    ClickCell(*w, 2, 1);
    w->txtEdit->setText(QStringLiteral("10000"));
    emu->ClearRequests();
    Key(w->txtEdit, Qt::Key_Return);
    EXPECT_EQ(messages->waited, (std::vector<std::string>{"Check|Input data ?"}));
    EXPECT_TRUE(w->Editing);
    EXPECT_FALSE(w->txtEdit->isHidden());
    EXPECT_EQ(w->txtEdit->text(), QStringLiteral("10000"));
    EXPECT_TRUE(emu->Requests().empty());

    // A click on another value cell moves the box there, with that cell's text.
    ClickCell(*w, 10, 2);
    EXPECT_TRUE(w->Editing);
    EXPECT_EQ(w->EditRow, 10);
    EXPECT_EQ(w->txtEdit->text(), QStringLiteral(" 0 "));
    EXPECT_EQ(g->TextAt(2, 1), QStringLiteral("0000 "));

    // A refused write closes the box silently; the cells keep the scan's values.
    emu->RefuseWrites(1, 'G', 9);
    w->txtEdit->setText(QStringLiteral("5"));
    Key(w->txtEdit, Qt::Key_Return);
    EXPECT_FALSE(w->Editing);
    EXPECT_TRUE(w->txtEdit->isHidden());
    EXPECT_EQ(g->TextAt(10, 2), QStringLiteral(" 0 "));
    EXPECT_EQ(messages->waited.size(), 1u);

    // A click outside the value cells closes an open box with the cell's old text.
    ClickCell(*w, 4, 2);
    ClickCell(*w, 4, 3);
    EXPECT_FALSE(w->Editing);
    EXPECT_TRUE(w->txtEdit->isHidden());
    ClickCell(*w, 4, 2);
    ClickCell(*w, 0, 2); // the header
    EXPECT_FALSE(w->Editing);

    // Scrolling closes the box without writing.
    ClickCell(*w, 4, 2);
    w->txtEdit->setText(QStringLiteral("9"));
    emu->ClearRequests();
    g->verticalScrollBar()->setValue(g->verticalScrollBar()->value() + 3);
    EXPECT_FALSE(w->Editing);
    EXPECT_TRUE(w->txtEdit->isHidden());
    EXPECT_TRUE(emu->Requests().empty());

    // Esc with an open box cancels only the edit; a second Esc closes the window.
    ClickCell(*w, 4, 2);
    Key(w->txtEdit, Qt::Key_Escape);
    EXPECT_FALSE(w->Editing);
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeVariables);
    Key(g, Qt::Key_Escape);
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeMain);
    EXPECT_EQ(w->steps().ScanIndex, -1);
    EXPECT_EQ(g->Row(), 0);
    EXPECT_FALSE(BusyPointerShown());
}

// Focus that moves inside the window closes the box; a message box over it does not.
TEST_F(ViewerWindows, EditBoxClosesWhenTheFocusMovesInsideTheWindow)
{
    Open(1);
    auto w = Make<ALL_RAM>();
    ASSERT_GT(Scan(*w, w->steps()), 0);
    w->show();
    QApplication::setActiveWindow(w.get());
    ClickCell(*w, 3, 1);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), w->txtEdit);
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QApplication::processEvents();
    EXPECT_TRUE(w->Editing);
    QApplication::setActiveWindow(w.get());
    QApplication::processEvents();
    w->CmdRefresh->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(w->Editing);
    EXPECT_TRUE(w->txtEdit->isHidden());
    w->hide();
}

// The application's focus signal outlives both windows; once a window's own part is gone it reaches
// nothing of it: not while the base classes take the children (the edit box with the focus among
// them) down, and not when the focus moves later.
TEST_F(ViewerWindows, TheFocusSignalNeverReachesAWindowThatIsGone)
{
    Open(1);
    auto check = [this]<class W>(const char* name, int col) {
        SCOPED_TRACE(name);
        std::unique_ptr<W> w = Make<W>();
        ASSERT_GT(Scan(*w, w->steps()), 0);
        w->show();
        QApplication::setActiveWindow(w.get());
        ClickCell(*w, 3, col);
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), w->txtEdit);

        // Emitted after the window's own destructor, before the last of its connections go.
        bool reachable = true;
        QObject::connect(w.get(), &QObject::destroyed, [&](QObject* gone) {
            reachable = QObject::disconnect(qApp, &QApplication::focusChanged, gone, nullptr);
        });
        w.reset();
        EXPECT_FALSE(reachable);

        QWidget other;
        QLineEdit a(&other), b(&other);
        other.show();
        QApplication::setActiveWindow(&other);
        a.setFocus();
        QApplication::processEvents();
        b.setFocus();
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), &b);
    };
    check.operator()<ALL_RAM>("variables", 1);
    check.operator()<ALL_REGS>("registers", 2);
}

// "a5" written to register 0A: the unit gets A5, the row shows the reply and the bits. A refused
// write leaves the box open; a failed read-back closes it and the row keeps its text.
TEST_F(ViewerWindows, RegisterEditWritesAndShowsTheBits)
{
    Open(1);
    auto w = Make<ALL_REGS>();
    Grid* g = w->grid;
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tovmar-1  /  Registers of HD647180"));
    EXPECT_EQ(g->TextAt(0, 3), QStringLiteral("7  6  5  4     3  2  1  0"));
    EXPECT_EQ(g->TextAt(11, 0), QStringLiteral("0A"));
    EXPECT_EQ(g->TextAt(11, 1), QStringLiteral(" CNTR   "));
    EXPECT_EQ(g->CellBackColor(11, 3), QColor(255, 255, 192));
    EXPECT_EQ(w->txtEdit->palette().color(QPalette::Base), QColor(192, 255, 255));
    ASSERT_EQ(Scan(*w, w->steps()), 128);
    EXPECT_EQ(g->TextAt(11, 2), QStringLiteral("00"));
    EXPECT_EQ(g->TextAt(11, 3), QStringLiteral(" 0  0  0  0     0  0  0  0 "));

    ClickCell(*w, 11, 3); // the bit view takes no edit
    EXPECT_FALSE(w->Editing);
    ClickCell(*w, 11, 2);
    ASSERT_TRUE(w->Editing);
    w->txtEdit->setText(QStringLiteral("a5"));
    emu->ClearRequests();
    Key(w->txtEdit, Qt::Key_Return);
    EXPECT_EQ(UnitEmulator::WithoutEsc(emu->Requests()), (std::vector<std::string>{"no0A=A5\r", "no0A?"}));
    EXPECT_EQ(emu->Reg(1, 0x0A), 0xA5);
    EXPECT_EQ(g->TextAt(11, 2), QStringLiteral("A5"));
    EXPECT_EQ(g->TextAt(11, 3), QStringLiteral(" 1  0  1  0     0  1  0  1 "));
    EXPECT_FALSE(w->Editing);

    // Refused on every try: the box stays open for another Enter.
    ClickCell(*w, 12, 2);
    w->txtEdit->setText(QStringLiteral("3C"));
    for (int t = 0; t < kCommandTries; ++t)
        emu->Script(1, "?");
    Key(w->txtEdit, Qt::Key_Return);
    EXPECT_TRUE(w->Editing);
    EXPECT_FALSE(w->txtEdit->isHidden());
    EXPECT_EQ(g->TextAt(12, 2), QStringLiteral("00"));
    // Written, but the read-back fails on every try: the box closes and the row keeps its text.
    emu->Script(1, ".");
    for (int t = 0; t < kCommandTries; ++t)
        emu->Script(1, "?");
    Key(w->txtEdit, Qt::Key_Return);
    EXPECT_FALSE(w->Editing);
    EXPECT_EQ(emu->Reg(1, 0x0B), 0x3C);
    EXPECT_EQ(g->TextAt(12, 2), QStringLiteral("00"));
    EXPECT_TRUE(messages->waited.empty());

    // Bad input keeps the box open.
    ClickCell(*w, 12, 2);
    w->txtEdit->setText(QStringLiteral("10000"));
    Key(w->txtEdit, Qt::Key_Return);
    EXPECT_TRUE(w->Editing);
    EXPECT_EQ(messages->waited, (std::vector<std::string>{"Check|Input data ?"}));
}

// While a test records on the unit the X rows stay empty and take no edit; once none records,
// the next scan reads them and they can be edited.
TEST_F(ViewerWindows, XRowsTakeNoEditWhileATestRecordsOnTheUnit)
{
    Open(1);
    emu->PushSamples(1, 3, {333});
    ctx->core.RecState[4] = RecRecording;
    ctx->core.TestTable[4].UnitNo = 1;
    auto w = Make<ALL_RAM>();
    Grid* g = w->grid;
    ASSERT_EQ(Scan(*w, w->steps()), 304);
    const int x3 = RamSteps::kX0 + 1 + 3;
    EXPECT_EQ(g->TextAt(x3, 0), QStringLiteral("X03"));
    EXPECT_TRUE(g->TextAt(x3, 1).isEmpty());
    EXPECT_TRUE(g->TextAt(x3, 2).isEmpty());
    EXPECT_EQ(g->TextAt(x3 + 13, 1), QStringLiteral("0000 ")); // Y00
    ClickCell(*w, x3, 2);
    EXPECT_FALSE(w->Editing);
    EXPECT_TRUE(w->txtEdit->isHidden());
    ClickCell(*w, x3 + 13, 2);
    EXPECT_TRUE(w->Editing);
    EXPECT_EQ(emu->Stored(1, 3), 1u);

    ctx->core.RecState[4] = RecIdle;
    w->CancelEdit();
    w->CmdRefresh_Click();
    ASSERT_EQ(Scan(*w, w->steps()), 320);
    EXPECT_EQ(g->TextAt(x3, 1), QStringLiteral("014D "));
    EXPECT_EQ(g->TextAt(x3, 2), QStringLiteral(" 333 "));
    EXPECT_EQ(emu->Stored(1, 3), 0u);
    ClickCell(*w, x3, 2);
    EXPECT_TRUE(w->Editing);
}

// In front, a viewer takes one step, one request, per tick of the main timer.
TEST_F(ViewerWindows, MainTimerStepsTheWindowInFront)
{
    Open(0);
    auto w = Make<ALL_REGS>();
    for (int tick = 1; tick <= 5; ++tick) {
        clock.Advance(0.05);
        Timer_Main_Timer(*ctx);
    }
    // The first tick writes V0 and reads register 00; every later one reads one register.
    EXPECT_EQ(UnitEmulator::WithoutEsc(emu->Requests()),
              (std::vector<std::string>{"V00=0\r", "0@", "1@", "2@", "3@", "4@"}));
    EXPECT_EQ(w->Cnt->text(), QStringLiteral(" 4"));
    w->CloseForm();
    emu->ClearRequests();
    clock.Advance(0.05);
    Timer_Main_Timer(*ctx);
    EXPECT_TRUE(emu->Requests().empty());
}

TEST_F(ViewerWindows, BothWindowsOpenByTheirCodes)
{
    auto reg = RegisterViewerWindows(*ctx, nullptr);
    ctx->ui.MainTop = 50;
    ctx->ui.MainRight = 900;
    for (const int code : {int(CodeVariables), int(CodeRegisters)}) {
        SCOPED_TRACE(code);
        QString title;
        int right = 0;
        int want = -1;
        QTimer::singleShot(0, [&] {
            QWidget* w = QApplication::activeModalWidget();
            ASSERT_NE(w, nullptr);
            title = w->windowTitle();
            right = w->x() + w->width();
            want = PlacedRight(900, *w);
            EXPECT_EQ(ctx->sup.ActiveFormCode, code);
            Key(w->findChild<QWidget*>(QStringLiteral("Grid")), Qt::Key_Escape);
        });
        ctx->ui.FormsByCode.at(code)();
        EXPECT_EQ(title, code == CodeVariables ? QStringLiteral(" Tovmar-1   (320)")
                                               : QStringLiteral("Tovmar-1  /  Registers of HD647180"));
        EXPECT_EQ(right, want);
        EXPECT_EQ(ctx->sup.ActiveFormCode, CodeMain);
    }
    EXPECT_EQ(ctx->ui.FormsByCode.count(CodeVariables), 1u);
    EXPECT_EQ(ctx->ui.FormsByCode.count(CodeRegisters), 1u);
    reg.reset();
    EXPECT_EQ(ctx->ui.FormsByCode.count(CodeVariables), 0u);
    EXPECT_EQ(ctx->ui.FormsByCode.count(CodeRegisters), 0u);
}

// Pictures of both windows: scanning (a refresh over shown values), complete, and editing.
TEST_F(ViewerWindows, Screenshots)
{
    Open(1);
    emu->SetVar(1, 'G', 0, 500);
    emu->SetVar(1, 'G', 1, -1);
    emu->SetVar(1, 'H', 0, 0x0123);
    emu->SetReg(1, 0x0A, 0xA5);
    emu->SetReg(1, 0x04, 0x81);
    {
        auto w = Make<ALL_RAM>();
        w->show();
        for (int i = 0; i < 40; ++i)
            w->Trigger_Change();
        Shot(*w, "ALL_RAM_scanning");
        ASSERT_GT(Scan(*w, w->steps()), 0);
        Shot(*w, "ALL_RAM_complete");
        ClickCell(*w, 2, 2);
        w->txtEdit->setText(QStringLiteral("-100"));
        Shot(*w, "ALL_RAM_editing");
        w->CmdRefresh_Click();
        for (int i = 0; i < 90; ++i)
            w->Trigger_Change();
        Shot(*w, "ALL_RAM_refreshing");
        w->CloseForm();
    }
    {
        auto w = Make<ALL_REGS>();
        w->show();
        for (int i = 0; i < 40; ++i)
            w->Trigger_Change();
        Shot(*w, "ALL_REGS_scanning");
        ASSERT_GT(Scan(*w, w->steps()), 0);
        Shot(*w, "ALL_REGS_complete");
        ClickCell(*w, 11, 2);
        w->txtEdit->setText(QStringLiteral("a5"));
        Shot(*w, "ALL_REGS_editing");
        w->CloseForm();
    }
}

} // namespace
