/*
 * Drives the graph window by calling its timer tick by hand: each test opens it with Show, calls
 * Timer_Graph_Timer where the window would wait for its timer, and checks the state that tick
 * leaves. Before each test the fixture writes a two-input data file and its record. Keys go
 * straight to a widget, so their effect can be checked before the next tick. Requests to change
 * the view or to close only set g.ViewWanted, and the window acts on them at the following tick,
 * so each Enter, Esc or close is followed by a tick. The file's bytes are compared before and
 * after to tell whether the record was written.
 */
#include "GraphFixture.h"
#include "core/Helpers.h"
#include "graph/ui/GraphWindows.h"
#include "graph/ui/TovGraph.h"
#include "platform/Desktop.h"
#include "Shots.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

namespace {

// The graph window of a file of two inputs, 60 minutes at 10 s, opened from the worksheet.
class GraphWindow : public GraphWindowFixture {
protected:
    void SetUp() override
    {
        GraphFixture::SetUp();
        QByteArray rows;
        // The loop runs 361 times, i from 0 to 360 inclusive, giving 360 steps of 10 s for the 60
        // minutes of the file; each row holds two int16 values, one for each input.
        for (int i = 0; i <= 360; ++i)
            rows += RowBytes({int16_t(400 + i * 3), int16_t(1200 - i)}); // 20 °C rising, 60 °C falling
        TestRecord r = GraphRecord(2);
        r.PartX1 = 11276; // 10 .. 40 min
        r.PartX2 = 22037;
        r.PartY1 = 9370; // 20 .. 80 °C
        r.PartY2 = 23405;
        Prepare(r, rows);
    }
    static void Key(QWidget* w, int key)
    {
        // sendEvent delivers both the press and the release synchronously, so the widget's key
        // handling has finished by the time Key returns.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }
    QByteArray FileBytes() const
    {
        QFile f(Path());
        // A file that cannot be opened gives an empty array instead of a failure.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void Shot(QWidget& w, const QString& name)
    {
        w.grab().save(ShotPath(name));
    }
};

TEST_F(GraphWindow, OpensInTheOverviewDrawsAndClosesWithEnterAndEsc)
{
    const QByteArray before = FileBytes();
    Show([&](TovGraph& w) {
        EXPECT_EQ(ctx->sup.ActiveFormCode, CodeGraph);
        EXPECT_FALSE(ctx->sup.GraphIdle) << "no unit is read before the first pass";
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Oven 3"));
        EXPECT_EQ(w.width(), w.width());
        EXPECT_LE(w.frameGeometry().width(), 1280);
        EXPECT_LE(w.frameGeometry().height(), 800);
        // The top-right corner on the main window's, moved inside the screen where it must be.
        const QRect area = w.screen()->availableGeometry();
        EXPECT_EQ(w.pos(), KeepInside(QRect(QPoint(1200 - w.width(), 10), w.size()), area));
        EXPECT_TRUE(area.contains(w.geometry().topLeft()));
        ASSERT_EQ(w.CboXY->count(), 3);
        EXPECT_EQ(w.CboXY->itemText(2), QStringLiteral(" Y=relative    /  X=reference"));
        EXPECT_EQ(w.MnuOutput->title(), QStringLiteral("Output  "));
        EXPECT_EQ(w.MnuGraph->text(), QStringLiteral("Clipboard:  Graphics "));
        EXPECT_FALSE(w.MnuOutput->isEnabled());
        EXPECT_EQ(w.cmdExit->toolTip(), QStringLiteral(" exit  (esc-key) "));

        // The first tick reads the units and draws the overview; until then GraphIdle stays false.
        w.Timer_Graph_Timer();
        EXPECT_TRUE(ctx->sup.GraphIdle);
        EXPECT_TRUE(w.g.OverviewReady);
        EXPECT_EQ(w.lblRes->text(), QStringLiteral("high"));
        EXPECT_EQ(w.LblAxis[0]->text(), QStringLiteral("min"));
        EXPECT_EQ(w.PicC[0]->Picture(), w.ImgC[0]->Picture());
        Shot(w, QStringLiteral("graph_overview.png"));

        // Enter only requests the part view (ViewWanted 1) and swaps the Over and Part buttons;
        // the view itself changes at the next tick.
        Key(w.PicC[0], Qt::Key_Return);
        EXPECT_EQ(w.g.ViewWanted, 1);
        EXPECT_TRUE(w.cmdOver->isVisibleTo(&w));
        EXPECT_FALSE(w.cmdPart->isVisibleTo(&w));
        w.Timer_Graph_Timer();
        EXPECT_EQ(w.g.ViewNo, 1);
        EXPECT_EQ(w.g.XMin[1], w.g.PartXMin);
        EXPECT_TRUE(w.PbCopy->isEnabled());
        EXPECT_TRUE(w.MnuOutput->isEnabled());
        Shot(w, QStringLiteral("graph_part.png"));

        Key(w.CboXY, Qt::Key_Return);
        EXPECT_EQ(w.g.ViewWanted, 0) << "the combo does not take Enter";
        w.Timer_Graph_Timer();
        // With no tool running, Esc asks for a close (ViewWanted 2); the window stays up until the
        // next tick acts on it.
        Key(w.PicC[0], Qt::Key_Escape);
        EXPECT_EQ(w.g.ViewWanted, 2);
        EXPECT_TRUE(w.isVisible()) << "the next tick closes";
        w.Timer_Graph_Timer();
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeWorksheet);
    EXPECT_TRUE(ctx->sup.GraphIdle);
    EXPECT_EQ(FileBytes(), before) << "an unchanged record is not written";
}

TEST_F(GraphWindow, CloseBoxWritesAChangedRecordIntoTheHeader)
{
    const QByteArray before = FileBytes();
    Show([&](TovGraph& w) {
        w.Timer_Graph_Timer();
        // Changing the record and flagging header 0 as changed is what makes the closing tick
        // write the record back.
        Rec().MarkCount = 2;
        Rec().ViewType = 1;
        ctx->core.HeaderChanged[0] = true;
        // The close box is handled like Esc: the window stays visible and only requests ViewWanted
        // 2.
        w.close();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.g.ViewWanted, 2);
        w.Timer_Graph_Timer();
        EXPECT_FALSE(w.isVisible());
    });
    const QByteArray after = FileBytes();
    ASSERT_EQ(after.size(), before.size());
    // The record fills the first 1000 bytes of the file, so only that span may differ from before.
    EXPECT_EQ(after.left(1000), RecordToBytes(Rec()));
    EXPECT_EQ(after.mid(1000), before.mid(1000)) << "rows untouched";
    EXPECT_FALSE(ctx->core.HeaderChanged[0]);
}

TEST_F(GraphWindow, ReopeningContinuesTheValidOverview)
{
    int32_t next = 0;
    Rec().XMax = 120;
    Show([&](TovGraph& w) {
        w.Timer_Graph_Timer();
        next = w.g.PosNext[0];
        w.cmdExit_Click();
        w.Timer_Graph_Timer();
    });
    // Four more rows of two inputs are appended while the window is closed.
    Append(FlatRows(2, 4, 800), 4);
    Show([&](TovGraph& w) {
        // On reopening, the window keeps the read position from the earlier overview instead of
        // starting over.
        EXPECT_EQ(w.g.PosNext[0], next);
        // One tick reads only the appended rows: 2 inputs × 4 rows moves PosNext[0] by 8.
        w.Timer_Graph_Timer();
        EXPECT_EQ(w.g.PosNext[0], next + 2 * 4) << "only the new rows";
    });
}

TEST_F(GraphWindow, NewFileClosesThroughTheRoleAfterEndingATool)
{
    Show([&](TovGraph& w) {
        w.Timer_Graph_Timer();
        w.cmdPart_Click();
        w.Timer_Graph_Timer();
        w.g.ToolMode = 5;
        w.Lbl_Instr->show();
        // Closing through the graph role must first end tool 5 and hide its instruction, then
        // leave the actual close to the next tick.
        ctx->views.Graph().Close();
        EXPECT_EQ(w.g.ToolMode, 0);
        EXPECT_TRUE(w.Lbl_Instr->isHidden());
        EXPECT_EQ(w.g.ViewWanted, 2);
        w.Timer_Graph_Timer();
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeWorksheet);
}

TEST_F(GraphWindow, EnterHandsACommentToTheMarksOrEndsTheTool)
{
    Show([&](TovGraph& w) {
        w.Timer_Graph_Timer();
        w.cmdPart_Click();
        w.Timer_Graph_Timer();
        w.g.ToolMode = 12;
        w.Txt_for_Mark->show();
        w.Txt_for_Mark->setText(QStringLiteral("  peak  "));
        // Enter in the comment box trims "  peak  " to "peak", hands it over in MsgText and moves
        // the tool from 12 to 13, which asks for the text location.
        Key(w.Txt_for_Mark, Qt::Key_Return);
        EXPECT_EQ(w.g.ToolMode, 13);
        EXPECT_EQ(ctx->MsgText, QStringLiteral("peak"));
        EXPECT_EQ(w.lbXY->text(), QStringLiteral(" peak "));
        EXPECT_EQ(w.Lbl_Instr->text(), QStringLiteral("text location"));
        EXPECT_EQ(w.g.ViewWanted, 1) << "the view stays";

        w.g.ToolMode = 12;
        // Three spaces trim to an empty comment.
        w.Txt_for_Mark->setText(QStringLiteral("   "));
        Key(w.Txt_for_Mark, Qt::Key_Return);
        EXPECT_EQ(w.g.ToolMode, 0) << "a blank comment ends the tool";
        Key(w.PicC[1], Qt::Key_Escape);
        EXPECT_EQ(w.g.ViewWanted, 2) << "no tool: Esc exits";
    });
}

TEST_F(GraphWindow, GermanToolTips)
{
    // The help language is set before Show so that the tooltips are built in German.
    ctx->settings.HelpLang = QStringLiteral("german");
    Show([&](TovGraph& w) {
        EXPECT_EQ(w.cmdPart->toolTip(), QStringLiteral(" Ausschnitt anzeigen  (Eingabe-Taste) "));
        EXPECT_EQ(w.PbMark[0]->toolTip(), QStringLiteral(" letzte Eingabe löschen "));
        EXPECT_EQ(w.CboXY->toolTip(), QStringLiteral(" Darstellung ändern ... "));
    });
}

} // namespace
