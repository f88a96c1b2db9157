/*
 * Drives the graph window with synthetic mouse and key events and checks what it draws and stores.
 * The zoom band, the distance-and-slope measure, marks, the baseline integral and the view-type
 * combo are each tested. Each test writes a small data file, opens the window through Show and
 * works inside its callback. Chart points are turned into widget pixels with ToPixel and sent as
 * events with QApplication::sendEvent, which delivers them at once. The on-screen surface PicC is
 * then compared with the off-screen image ImgC, the record in the test table, or the file read
 * back after the window has closed.
 */
#include "GraphFixture.h"
#include "core/Helpers.h"
#include "graph/GraphTools.h"
#include "graph/ui/GraphWindows.h"
#include "graph/ui/TovGraph.h"
#include "Shots.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>

namespace {

// Reads a little-endian signed 16-bit word at byte offset `at`; bytes 0x34, 0x12 give 0x1234 =
// 4660, and 0xFF, 0xFF give -1.
int16_t Word(const QByteArray& b, int at)
{
    return static_cast<int16_t>(uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8)));
}

// A pixel of colour c within two pixels of a point of the surface.
bool Near(DrawSurface* s, double x, double y, const QColor& c)
{
    const QPointF p = s->ToPixel(x, y);
    const QImage& img = s->Picture();
    // Searches a 5 by 5 pixel square around the point; valid() skips pixels outside the image, so
    // a point at the edge is still safe to test.
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy) {
            const QPoint q(int(p.x()) + dx, int(p.y()) + dy);
            if (img.valid(q) && img.pixelColor(q) == c)
                return true;
        }
    return false;
}

// Reads `img` at the pixel that surface `s` maps the chart point to, truncating the coordinates;
// `img` may be a copy taken earlier, so the same point can be read before and after a change.
QColor Pixel(const QImage& img, DrawSurface* s, double x, double y)
{
    const QPointF p = s->ToPixel(x, y);
    return img.pixelColor(int(p.x()), int(p.y()));
}

// The graph window opened from the worksheet on a file made by the test.
class GraphMouse : public GraphWindowFixture {
protected:
    // A file of two inputs, 60 minutes at 10 s; overview 0..60 min / 0..100 °C, part window
    // 10..40 min / 20..80 °C.
    void OpenRising()
    {
        QByteArray rows;
        // 361 rows at 10 s span 60 minutes; input 1 rises 3 counts a row from 400 (20 °C) to 1480
        // (74 °C), and input 2 falls from 1200 (60 °C) to 840 (42 °C).
        for (int i = 0; i <= 360; ++i)
            rows += RowBytes({int16_t(400 + i * 3), int16_t(1200 - i)});
        TestRecord r = GraphRecord(2);
        r.PartX1 = 11276;
        r.PartX2 = 22037;
        r.PartY1 = 9370;
        r.PartY2 = 23405;
        Prepare(r, rows);
    }
    // Two inputs at 60 s, 41 rows of 30 °C and a reference of 20 °C; part 0..40 min / 0..100 °C.
    void OpenFlat()
    {
        TestRecord r = GraphRecord(2);
        // Six times the 10 s step of GraphRecord gives the 60 s sampling, so 41 rows span 40
        // minutes.
        r.Sampling = 6;
        r.PartX1 = 7689;
        r.PartX2 = 22037;
        r.PartY1 = 4692;
        r.PartY2 = 28083;
        QByteArray rows;
        for (int i = 0; i <= 40; ++i)
            rows += RowBytes({600, 400});
        Prepare(r, rows);
    }
    // The part view shown and drawn.
    static void ShowPart(TovGraph& w)
    {
        // The first tick draws the overview; the button only asks for the part view, which the
        // second tick sets up and draws.
        w.Timer_Graph_Timer();
        w.cmdPart_Click();
        w.Timer_Graph_Timer();
        ASSERT_EQ(w.g.ViewNo, 1);
    }
    QByteArray FileBytes() const
    {
        QFile f(Path());
        // An empty array when the file cannot be opened, so later comparisons fail instead of
        // crashing.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void Shot(QWidget& w, const QString& name)
    {
        w.grab().save(ShotPath(name));
    }
    static void Key(QWidget* w, int key)
    {
        // Press and release are both sent, so handlers on either event run.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }
    // Mouse events at a point given in the surface's chart units.
    static void Pixels(QEvent::Type type, QWidget* s, const QPointF& p, Qt::MouseButton button, Qt::MouseButtons held)
    {
        // The position is in widget pixels and the global position is derived from it, so callers
        // already holding pixels, such as points outside the chart, use this directly.
        QMouseEvent e(type, p, s->mapToGlobal(p), button, held, Qt::NoModifier);
        QApplication::sendEvent(s, &e);
    }
    static void Mouse(QEvent::Type type, DrawSurface* s, double x, double y, Qt::MouseButton button,
                      Qt::MouseButtons held)
    {
        // Converts chart units (minutes, °C) to the surface's pixels before sending.
        Pixels(type, s, s->ToPixel(x, y), button, held);
    }
    // A click on the legend's colour column at a pixel row.
    static void LegendClick(DrawSurface* s, double y)
    {
        // Pixel column 10 of the colour column; y is a pixel row, not a chart value.
        Pixels(QEvent::MouseButtonPress, s, QPointF(10, y), Qt::LeftButton, Qt::LeftButton);
        Pixels(QEvent::MouseButtonRelease, s, QPointF(10, y), Qt::LeftButton, Qt::NoButton);
    }
    // Some pixel within two of a point differs between two pictures.
    static bool Differs(const QImage& a, const QImage& b, DrawSurface* s, double x, double y)
    {
        const QPointF p = s->ToPixel(x, y);
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -2; dy <= 2; ++dy) {
                const QPoint q(int(p.x()) + dx, int(p.y()) + dy);
                // Compares raw pixel values, so any change of colour near the point counts.
                if (a.valid(q) && a.pixel(q) != b.pixel(q))
                    return true;
            }
        return false;
    }
    static void Press(DrawSurface* s, double x, double y)
    {
        Mouse(QEvent::MouseButtonPress, s, x, y, Qt::LeftButton, Qt::LeftButton);
    }
    static void MoveTo(DrawSurface* s, double x, double y, bool held = true)
    {
        Mouse(QEvent::MouseMove, s, x, y, Qt::NoButton, held ? Qt::LeftButton : Qt::NoButton);
    }
    static void Release(DrawSurface* s, double x, double y)
    {
        Mouse(QEvent::MouseButtonRelease, s, x, y, Qt::LeftButton, Qt::NoButton);
    }
    static void Drag(DrawSurface* s, double x1, double y1, double x2, double y2)
    {
        // The move to the midpoint draws an intermediate band or line that the move to the end
        // must erase first.
        Press(s, x1, y1);
        MoveTo(s, (x1 + x2) / 2, (y1 + y2) / 2);
        MoveTo(s, x2, y2);
        Release(s, x2, y2);
    }
    static void Click(DrawSurface* s, double x, double y)
    {
        // No move between press and release, so the two corners coincide.
        Press(s, x, y);
        Release(s, x, y);
    }
};

TEST_F(GraphMouse, ZoomWindowDraggedInTheOverview)
{
    OpenRising();
    // Two marks set before the window opens, to show that a new zoom window clears them.
    Rec().MarkCount = 2;
    Show([&](TovGraph& w) {
        w.Timer_Graph_Timer();
        DrawSurface* c = w.PicC[0];
        // Strong focus lets key presses such as Esc reach the chart.
        EXPECT_EQ(c->focusPolicy(), Qt::StrongFocus);
        EXPECT_EQ(w.g.ToolMode, 2);

        // The band: drawn, moved, and the pixels it left are as they were.
        const QImage before = c->Picture();
        Press(c, 10, 20);
        EXPECT_TRUE(w.g.MouseDrag);
        // (25, 80) lies on the top edge of the part frame, so screen and image must agree there.
        EXPECT_EQ(Pixel(c->Picture(), c, 25, 80), Pixel(w.ImgC[0]->Picture(), c, 25, 80))
            << "the part frame is off screen and image alike";
        MoveTo(c, 30, 50);
        // The band from (10, 20) to (30, 50) has its right edge through (30, 35).
        EXPECT_NE(Pixel(c->Picture(), c, 30, 35), Pixel(before, c, 30, 35)) << "the band shows";
        MoveTo(c, 20, 30);
        Shot(w, QStringLiteral("graph_zoom_band.png"));
        // These points lie on the edges of the earlier band, so they must be back to the picture
        // from before the drag.
        for (const auto& [x, y] : {std::pair{30.0, 35.0}, {25.0, 50.0}, {30.0, 49.0}})
            EXPECT_EQ(Pixel(c->Picture(), c, x, y), Pixel(before, c, x, y)) << x << " " << y;
        MoveTo(c, 40, 80);
        // The dragged window, 10..40 min by 20..80 °C, matches the record's part window, so the
        // four stored values stay as they were while the marks and the part view are still reset.
        Release(c, 40, 80);
        EXPECT_FALSE(w.g.MouseDrag);
        EXPECT_EQ(w.g.ToolMode, 2);
        EXPECT_EQ(c->Picture(), w.ImgC[0]->Picture()) << "the band is gone, the frame back";
        EXPECT_EQ(Rec().PartX1, 11276);
        EXPECT_EQ(Rec().PartY1, 9370);
        EXPECT_EQ(Rec().PartX2, 22037);
        EXPECT_EQ(Rec().PartY2, 23405);
        EXPECT_EQ(Rec().MarkCount, 0);
        EXPECT_FALSE(ctx->sup.PartValid);
        EXPECT_TRUE(log->waited.empty());

        // Too small: one point, exactly one minute; 1.01 minutes by 2 °C is taken.
        Click(c, 10, 20);
        // Exactly one minute wide, so it is refused just like the single point; two messages are
        // waited.
        Drag(c, 10, 20, 11, 80);
        ASSERT_EQ(log->waited.size(), 2u);
        EXPECT_EQ(log->waited[0], "window|too small");
        EXPECT_EQ(Rec().PartX1, 11276) << "the part window stays";
        EXPECT_EQ(c->Picture(), w.ImgC[0]->Picture());
        // 1.01 minutes by 2 °C is just over the limit and becomes the new part window.
        Drag(c, 10, 20, 11.01, 22);
        EXPECT_EQ(log->waited.size(), 2u);
        EXPECT_FLOAT_EQ(w.g.PartXMax, 11.01f);

        // Released outside the chart (the grab hands it to the chart): the corner lies on its edge.
        Press(c, 10, 20);
        // Above and left of the chart: the corner is held at x = 0 and at the top, 100 °C, while
        // the press point gives PartXMax = 10.
        Pixels(QEvent::MouseMove, c, QPointF(-30, -40), Qt::NoButton, Qt::LeftButton);
        Pixels(QEvent::MouseButtonRelease, c, QPointF(-30, -40), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(w.g.PartXMin, 0);
        EXPECT_EQ(w.g.PartYMax, 100);
        EXPECT_EQ(w.g.PartXMax, 10);

        // Nothing while a pass runs.
        w.g.GraphBusy = true;
        Drag(c, 5, 5, 50, 50);
        EXPECT_FALSE(w.g.MouseDrag);
        EXPECT_EQ(w.g.PartXMax, 10);
        w.g.GraphBusy = false;

        // From bottom right to top left.
        Drag(c, 40, 80, 10, 20);
        w.cmdExit_Click();
        w.Timer_Graph_Timer();
    });
    // The header words read back carry the same values the record held for the part window, and
    // zero in the word checked for the mark count.
    const QByteArray b = FileBytes();
    EXPECT_EQ(Word(b, 102), 11276);
    EXPECT_EQ(Word(b, 104), 9370);
    EXPECT_EQ(Word(b, 106), 22037);
    EXPECT_EQ(Word(b, 108), 23405);
    EXPECT_EQ(Word(b, 150), 0);
}

TEST_F(GraphMouse, MeasurementOfDistanceAndSlope)
{
    OpenRising();
    Show([&](TovGraph& w) {
        ShowPart(w);
        DrawSurface* c = w.PicC[1];
        const QImage image = w.ImgC[1]->Picture();
        // A move without a button only updates the coordinate labels, with two decimals.
        MoveTo(c, 25, 50, false);
        EXPECT_EQ(w.lbX->text(), QStringLiteral("x = 25.00"));
        EXPECT_EQ(w.lbY->text(), QStringLiteral("y = 50.00"));

        Click(c, 20, 30);
        EXPECT_EQ(w.g.ToolMode, 0) << "no tool: a click does nothing";
        w.PbEval[0]->click();
        EXPECT_EQ(w.g.ToolMode, 3);
        EXPECT_FALSE(w.PbEval[0]->isEnabled());
        EXPECT_TRUE(w.Lbl_Instr->isVisible());
        EXPECT_EQ(w.Lbl_Instr->text(), QStringLiteral("set 1st point"));
        Release(c, 20, 30);
        EXPECT_EQ(w.g.ToolMode, 3) << "a release without a press changes nothing";
        // The first point moves the tool to mode 4, awaiting the second point.
        Click(c, 10, 30);
        EXPECT_EQ(w.g.ToolMode, 4);
        EXPECT_EQ(w.Lbl_Instr->text(), QStringLiteral("set 2nd point"));
        // From (10, 30) to (40, 42.5): dy = 12.5, dx = 30 min and dy/dx = 12.5 / 30 = 0.4167,
        // shown as 416.7 E-3.
        Click(c, 40, 42.5);
        EXPECT_EQ(w.g.ToolMode, -1);
        EXPECT_EQ(w.Lbl_Instr->text(), QStringLiteral("dy = 12.50       dx = 30.00 min       dy/dx = 416.7 E-3"));
        EXPECT_TRUE(w.PbEval[0]->isEnabled());
        EXPECT_TRUE(Near(c, 40, 42.5, QColor(0, 0, 255))) << "a blue cross on the screen";
        EXPECT_EQ(w.ImgC[1]->Picture(), image) << "and not on the image";
        Shot(w, QStringLiteral("graph_measure.png"));

        // Starting the tool again restores the screen from the image, removing the cross.
        w.PbEval[0]->click();
        EXPECT_EQ(c->Picture(), image) << "the next tool starts on a clean chart";
        Click(c, 25, 50);
        // The same point twice gives zero differences; here dx is shown in seconds.
        Click(c, 25, 50);
        EXPECT_EQ(w.Lbl_Instr->text(), QStringLiteral("dy = 0.00       dx = 0.00 sec"));

        // Tool buttons do nothing while a pass runs.
        w.g.GraphBusy = true;
        w.PbEval[0]->click();
        EXPECT_EQ(w.g.ToolMode, -1);
        w.g.GraphBusy = false;

        // Esc on a shown result asks for view 2.
        Key(c, Qt::Key_Escape);
        EXPECT_EQ(w.g.ViewWanted, 2) << "Esc on a result closes";
    });
}

TEST_F(GraphMouse, MarksSetDrawnKeptAndDeleted)
{
    OpenRising();
    Show([&](TovGraph& w) {
        ShowPart(w);
        DrawSurface* c = w.PicC[1];
        // Cleared so that storing the mark can be seen to set it again.
        ctx->core.HeaderChanged[0] = false;

        // An x,y mark: its point, then its text's place.
        w.PbMark[1]->click();
        EXPECT_EQ(w.g.ToolMode, 10);
        EXPECT_EQ(w.Lbl_Instr->text(), QStringLiteral("set point"));
        Click(c, 25, 50);
        EXPECT_EQ(w.g.ToolMode, 11);
        EXPECT_EQ(w.Lbl_Instr->text(), QStringLiteral("text location"));
        // The label shows y / x for the point just set.
        EXPECT_EQ(w.lbXY->text(), QStringLiteral(" 50.00 / 25.00 min "));
        EXPECT_FALSE(w.picXY->isVisible());
        EXPECT_TRUE(Near(w.ImgC[1], 25, 50, Qt::black)) << "the cross is on the image";
        EXPECT_TRUE(Near(c, 25, 50, Qt::black));
        MoveTo(c, 30, 45, false);
        EXPECT_TRUE(w.lbXY->isVisible());
        // 1 % right of and below the pointer.
        const QPoint at = c->mapTo(w.lbXY->parentWidget(), c->ToPixel(30.3, 44.4).toPoint());
        EXPECT_LE((w.lbXY->pos() - at).manhattanLength(), 1);
        Shot(w, QStringLiteral("graph_mark_place.png"));
        const QRect label = w.lbXY->geometry();
        Click(c, 30, 45);
        EXPECT_EQ(w.g.ToolMode, 0);
        EXPECT_FALSE(w.lbXY->isVisible());
        EXPECT_TRUE(w.picXY->isVisible());
        // Clicking the text's place stores the mark: MarkPos[1..2] hold the point and
        // MarkPos[3..4] the label's anchor.
        ASSERT_EQ(Rec().MarkCount, 1);
        EXPECT_TRUE(ctx->core.HeaderChanged[0]);
        float x = 0, y = 0;
        ASSERT_TRUE(DecodeX(w.g, Rec().MarkPos[1], x));
        ASSERT_TRUE(DecodeY(w.g, Rec().MarkPos[2], y));
        EXPECT_NEAR(x, 25, 0.01);
        EXPECT_NEAR(y, 50, 0.01);
        // The anchor: the left end of the label's vertical middle.
        ASSERT_TRUE(DecodeX(w.g, Rec().MarkPos[3], x));
        ASSERT_TRUE(DecodeY(w.g, Rec().MarkPos[4], y));
        const QPointF anchor = c->ToUser(QPointF(c->mapFrom(w.lbXY->parentWidget(),
                                                             QPoint(label.x(), label.y() + label.height() / 2))));
        EXPECT_NEAR(x, anchor.x(), 0.01);
        EXPECT_NEAR(y, anchor.y(), 0.01);
        // The anchor lies at the label's vertical middle, below its top edge at 44.4 °C.
        EXPECT_LT(y, 44.4f);
        // 17 characters of text padded with spaces to 20.
        EXPECT_EQ(Rec().MarkText[1].Text(), QStringLiteral("50.00 / 25.00 min   "));

        // A comment of 25 characters.
        w.PbMark[2]->click();
        EXPECT_EQ(w.g.ToolMode, 12);
        EXPECT_EQ(w.Lbl_Instr->text(), QStringLiteral("enter text ..."));
        EXPECT_TRUE(w.Txt_for_Mark->isVisible());
        EXPECT_FALSE(w.picXY->isVisible());
        // While text is typed the chart ignores clicks.
        Click(c, 20, 30);
        EXPECT_EQ(w.g.ToolMode, 12) << "a click while the text is typed changes nothing";
        EXPECT_EQ(Rec().MarkCount, 1);
        EXPECT_EQ(c->DrawMode, DrawSurface::PenMode::Copy) << "and leaves no inverting pen for the curves";
        // Leading spaces are dropped and the text is cut to 20 characters: "peak of the second r".
        w.Txt_for_Mark->setText(QStringLiteral("  peak of the second run  x"));
        Shot(w, QStringLiteral("graph_comment_entry.png"));
        Key(w.Txt_for_Mark, Qt::Key_Return);
        EXPECT_EQ(w.g.ToolMode, 13);
        // The floating label fits the comment, not the x,y text it showed before.
        EXPECT_GE(w.lbXY->width(), w.lbXY->fontMetrics().horizontalAdvance(w.lbXY->text()));
        MoveTo(c, 15, 70, false);
        Click(c, 15, 70);
        ASSERT_EQ(Rec().MarkCount, 2);
        // A comment has no point: its first two positions stay zero and only the text's place is
        // stored.
        EXPECT_EQ(Rec().MarkPos[5], 0);
        EXPECT_EQ(Rec().MarkPos[6], 0);
        EXPECT_GT(Rec().MarkPos[7], 0);
        EXPECT_EQ(Rec().MarkText[2].Text(), QStringLiteral("peak of the second r"));
        EXPECT_TRUE(w.Txt_for_Mark->isHidden());
        EXPECT_TRUE(w.Txt_for_Mark->text().isEmpty());
        Shot(w, QStringLiteral("graph_marks.png"));

        // The part view set up again draws the marks again.
        ctx->sup.PartValid = false;
        w.Timer_Graph_Timer();
        EXPECT_TRUE(Near(w.ImgC[1], 25, 50, Qt::black));
        EXPECT_TRUE(Near(c, 25, 50, Qt::black)) << "the mark's cross is back at its place";
        EXPECT_EQ(c->Picture(), w.ImgC[1]->Picture());

        // Esc while the text's place is chosen stores nothing; the cross stays until a set-up.
        w.PbMark[1]->click();
        Click(c, 35, 30);
        // Esc while the label is being placed stores nothing; the cross drawn stays on the screen.
        Key(c, Qt::Key_Escape);
        EXPECT_EQ(w.g.ToolMode, 0);
        EXPECT_EQ(Rec().MarkCount, 2);
        EXPECT_TRUE(Near(c, 35, 30, Qt::black));
        EXPECT_FALSE(w.lbXY->isVisible());

        // Deleting the last mark sets the part view up without it.
        w.PbMark[0]->click();
        EXPECT_EQ(Rec().MarkCount, 1);
        EXPECT_FALSE(ctx->sup.PartValid);
        w.Timer_Graph_Timer();
        EXPECT_FALSE(Near(c, 35, 30, Qt::black));
        EXPECT_TRUE(Near(c, 25, 50, Qt::black));
        w.PbMark[0]->click();
        EXPECT_EQ(Rec().MarkCount, 0);
        w.Timer_Graph_Timer();
        EXPECT_FALSE(Near(c, 25, 50, Qt::black));
        w.PbMark[0]->click();
        EXPECT_EQ(Rec().MarkCount, 0) << "none to delete";
        EXPECT_FALSE(w.PbMark[0]->isEnabled()) << "the button stays off";

        // A sixth mark is refused; a foreign count of 7 is full, one of -3 is none.
        for (int16_t count : {int16_t(5), int16_t(7)}) {
            Rec().MarkCount = count;
            log->waited.clear();
            w.PbMark[1]->click();
            EXPECT_EQ(w.g.ToolMode, 0);
            ASSERT_EQ(log->waited.size(), 1u);
            EXPECT_EQ(log->waited[0], "TOVMAR|max. 5 entries");
            w.PbMark[2]->click();
            EXPECT_EQ(w.g.ToolMode, 0);
        }
        // A negative count is taken as none, so the new mark makes the count 1.
        Rec().MarkCount = -3;
        w.PbMark[1]->click();
        Click(c, 20, 30);
        Click(c, 22, 28);
        EXPECT_EQ(Rec().MarkCount, 1);
    });
    // One mark is saved, the one set after the count of -3, and its text begins with its y value
    // 30.00.
    const QByteArray b = FileBytes();
    EXPECT_EQ(Word(b, 150), 1);
    EXPECT_EQ(b.mid(840, 5), QByteArray("30.00"));
}

TEST_F(GraphMouse, IntegralAgainstADrawnBaseline)
{
    OpenFlat();
    // Taken before the window opens, to show the integral leaves the file untouched.
    const QByteArray file = FileBytes();
    Show([&](TovGraph& w) {
        ShowPart(w);
        DrawSurface* c = w.PicC[1];
        const QByteArray record = RecordToBytes(Rec());
        const QImage image = w.ImgC[1]->Picture();
        // The same baseline drawn in both directions must give the same result.
        for (bool backwards : {false, true}) {
            w.PbEval[1]->click();
            EXPECT_EQ(w.g.ToolMode, 5);
            EXPECT_EQ(w.Lbl_Instr->text(), QStringLiteral("select a curve ..."));
            EXPECT_TRUE(w.Up_Arrow->isVisible());
            Click(c, 10, 10);
            EXPECT_EQ(w.g.ToolMode, 5) << "a release on the chart does nothing";
            const double row = w.g.LegendRowH;
            // 0.4 of a row height is above the first legend row, so no curve is selected.
            LegendClick(w.PicColor, 0.4 * row);
            EXPECT_EQ(w.g.ToolMode, 5) << "above the first row";
            EXPECT_EQ(w.g.SelCurve, 0);
            LegendClick(w.PicColor, row);
            EXPECT_EQ(w.g.SelCurve, 1);
            EXPECT_EQ(w.g.ToolMode, 6);
            EXPECT_FALSE(w.Up_Arrow->isVisible());
            EXPECT_EQ(w.Lbl_Instr->text(), QStringLiteral("draw baseline part 1 of 4"));

            // Five points, four parts, each rising 2 °C per 8 minutes: one straight line from (1,
            // 20) to (33, 28), whichever way it is drawn.
            std::vector<std::pair<double, double>> pts = {{1, 20}, {9, 22}, {17, 24}, {25, 26}, {33, 28}};
            if (backwards)
                std::reverse(pts.begin(), pts.end());
            Press(c, pts[0].first, pts[0].second);
            MoveTo(c, 20, 60);
            // The midpoint of the rubber line from the first point to (20, 60).
            const double mx = (pts[0].first + 20) / 2, my = (pts[0].second + 60) / 2;
            EXPECT_TRUE(Differs(c->Picture(), image, c, mx, my)) << "the rubber line";
            MoveTo(c, pts[1].first, pts[1].second);
            Release(c, pts[1].first, pts[1].second);
            EXPECT_FALSE(Differs(c->Picture(), image, c, mx, my)) << "is gone";
            EXPECT_EQ(w.g.ToolMode, 7);
            EXPECT_EQ(w.Lbl_Instr->text(), QStringLiteral("draw baseline part 2 of 4"));
            // A finished part is drawn in the colour of the selected curve.
            EXPECT_TRUE(Near(c, (pts[0].first + pts[1].first) / 2, (pts[0].second + pts[1].second) / 2,
                             w.g.CurveColor[1]));
            for (size_t i = 2; i < 5; ++i)
                Drag(c, 30, 90, pts[i].first, pts[i].second); // the press point is not used
            EXPECT_EQ(w.g.ToolMode, -1);
            EXPECT_EQ(w.Lbl_Instr->text(), QStringLiteral("Integral =  196 °C·min"));
            EXPECT_FALSE(w.g.GraphBusy);
            EXPECT_TRUE(w.PbEval[1]->isEnabled());
            EXPECT_EQ(w.ImgC[1]->Picture(), image) << "baseline and hatching on the screen only";
            if (!backwards)
                Shot(w, QStringLiteral("graph_integral.png"));
        }
        // Neither the record nor (after closing) the file changes: the integral writes nothing.
        EXPECT_EQ(RecordToBytes(Rec()), record);
        w.PbMark[1]->click();
        EXPECT_EQ(c->Picture(), image) << "a tool button removes them";
    });
    EXPECT_EQ(FileBytes(), file);
}

TEST_F(GraphMouse, ViewTypeComboActsOnActivationOnly)
{
    OpenRising();
    Show([&](TovGraph& w) {
        ShowPart(w);
        Rec().MarkCount = 2;
        ctx->core.HeaderChanged[0] = false;
        // setCurrentIndex alone does not emit activated, so the view type stays.
        w.CboXY->setCurrentIndex(1);
        EXPECT_EQ(Rec().ViewType, 0) << "an index set by the program does not act";
        EXPECT_EQ(Rec().MarkCount, 2);
        w.CboXY->setCurrentIndex(0);
        // Activating the entry already shown changes neither marks nor header.
        emit w.CboXY->activated(0);
        EXPECT_EQ(Rec().MarkCount, 2) << "the entry already shown does nothing";
        EXPECT_FALSE(ctx->core.HeaderChanged[0]);

        // An active tool, to show that a switch of view type ends it.
        w.g.ToolMode = 3;
        w.CboXY->setCurrentIndex(1);
        // Switching the type stores it, clears the marks, ends the tool and asks for the part view
        // to be set up again.
        emit w.CboXY->activated(1);
        EXPECT_EQ(Rec().ViewType, 1);
        EXPECT_EQ(Rec().MarkCount, 0);
        EXPECT_EQ(w.g.ToolMode, 0);
        EXPECT_TRUE(ctx->core.HeaderChanged[0]);
        EXPECT_FALSE(ctx->sup.PartValid);
        EXPECT_EQ(w.g.ViewWanted, 1);
        w.Timer_Graph_Timer();
        // The relative view's y range is symmetric around zero.
        EXPECT_EQ(w.g.YMin[1], -w.g.YMax[1]) << "set up relative";

        Rec().MarkCount = 2;
        // While the window is not ready, activation is ignored.
        w.g.FormReady = false;
        w.CboXY->setCurrentIndex(2);
        emit w.CboXY->activated(2);
        EXPECT_EQ(Rec().ViewType, 1) << "not before the window is ready";
        EXPECT_EQ(Rec().MarkCount, 2);
        w.g.FormReady = true;
    });
}

} // namespace
