// The graph window's mouse tools: zoom window, measurement, marks and the integral. What they
// decide lives in graph/GraphTools.h; here the mouse, the buttons and the labels are tied to it.

#include "graph/GraphTools.h"
#include "graph/ui/TovGraph.h"

#include "core/Helpers.h"
#include "platform/DrawSurface.h"
#include "state/Context.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

using Pen = DrawSurface::PenMode;
using Style = DrawSurface::LineStyle;

// Measurement crosses: blue.
const QColor kMeasureBlue(0, 0, 255);

} // namespace

// Sizes and places the instruction line, the read-out and the comment field, then routes the mouse
// events of every chart surface, the legend strip and the two button rows to the handlers below;
// button lambdas capture their index, so one handler serves each row.
void TovGraph::ConnectTools()
{
    // The instruction line carries a measurement's whole result (up to about 400 pixels): it is
    // widened, and the read-out and the combo stand further right.
    Lbl_Instr->setGeometry(110, 6, 440, 22);
    picXY->move(556, 4);
    CboXY->setGeometry(782, 4, 210, 26);
    // The comment is typed where the read-out stands, which is hidden meanwhile, so the
    // instruction beside it stays readable.
    Txt_for_Mark->setGeometry(picXY->geometry());
    // Each chart surface gets the same three handlers; the button and modifier arguments are
    // dropped, so any button drives the tools.
    for (DrawSurface* s : PicC) {
        // Moves without a button feed the read-out.
        s->setMouseTracking(true);
        connect(s, &DrawSurface::MouseDown, this,
                [this](Qt::MouseButton, Qt::KeyboardModifiers, double x, double y) { PicC_MouseDown(x, y); });
        connect(s, &DrawSurface::MouseMove, this,
                [this](Qt::MouseButtons, Qt::KeyboardModifiers, double x, double y) { PicC_MouseMove(x, y); });
        connect(s, &DrawSurface::MouseUp, this,
                [this](Qt::MouseButton, Qt::KeyboardModifiers, double x, double y) { PicC_MouseUp(x, y); });
    }
    // Only the vertical position matters on the legend strip: LegendPick maps it to a curve
    // number.
    connect(PicColor, &DrawSurface::MouseUp, this,
            [this](Qt::MouseButton, Qt::KeyboardModifiers, double, double y) { PicColor_MouseUp(y); });
    for (int i = 0; i < 2; ++i)
        connect(PbEval[static_cast<size_t>(i)], &QToolButton::clicked, this, [this, i] { PbEval_Click(i); });
    for (int i = 0; i < 3; ++i)
        connect(PbMark[static_cast<size_t>(i)], &QToolButton::clicked, this, [this, i] { PbMark_Click(i); });
}

DrawSurface* TovGraph::ShownChart() const
{
    // View 1 shows the second surface; any other view number falls back to the first.
    return PicC[g.ViewNo == 1 ? 1 : 0];
}

// Keeps a pointer position inside the shown chart's user scale, so a drag that leaves the chart
// still ends on its border.
void TovGraph::ClampPoint(float& x, float& y) const
{
    const DrawSurface* s = ShownChart();
    ClampToChart(s->ScaleLeft(), s->ScaleTop(), s->ScaleRight(), s->ScaleBottom(), x, y);
}

void TovGraph::PicC_MouseDown(double x, double y)
{
    if (g.GraphBusy)
        return;
    float X = float(x), Y = float(y);
    ClampPoint(X, Y);
    // A second press during a drag is ignored, and a tool mode of zero or below starts no drag at
    // all.
    if (g.MouseDrag || g.ToolMode <= 0)
        return;
    g.MouseDrag = true;
    if (g.ViewNo == 0 && g.ToolMode == Tool::Zoom) {
        // The dotted part frame is inverted: drawn again, it is gone from screen and image.
        chart.DrawPartFrame(true);
        chart.DrawPartFrame(false);
    }
    DrawSurface* s = ShownChart();
    s->ForeColor = Qt::black;
    s->DrawStyle = Style::Solid;
    s->DrawMode = Pen::Invert;
    // The band starts collapsed on the press point; MoveBand stretches it from here, and
    // BaselineRelease takes this corner as the first baseline point.
    g.BandX1 = g.BandX2 = X;
    g.BandY1 = g.BandY2 = Y;
}

void TovGraph::PicC_MouseMove(double x, double y)
{
    if (g.GraphBusy)
        return;
    float X = float(x), Y = float(y);
    ClampPoint(X, Y);
    // The read-out is hidden while a mark's label is placed or a comment is typed, so it is not
    // updated then.
    if (!picXY->isHidden()) {
        const TestRecord& rec = ctx_.core.TestTable[static_cast<size_t>(ctx_.core.CurTest)];
        lbX->setText(ReadoutX(g, ShownViewType(rec), X));
        lbY->setText(ReadoutY(Y));
    }
    // While a mark or comment waits to be placed, its label follows the pointer.
    if (g.ToolMode == Tool::MarkPlace || g.ToolMode == Tool::CommentPlace)
        MoveMarkLabel(X, Y);
    if (g.MouseDrag)
        chart.MoveBand(X, Y);
}

void TovGraph::PicC_MouseUp(double x, double y)
{
    if (g.GraphBusy)
        return;
    float X = float(x), Y = float(y);
    ClampPoint(X, Y);
    // Only a release that ends a drag begun by PicC_MouseDown acts; a release with no press on the
    // chart does nothing.
    if (!g.MouseDrag)
        return;
    g.MouseDrag = false;
    // In the first view every release leaves the window in zoom mode, whether or not it zoomed.
    if (g.ViewNo == 0) {
        if (g.ToolMode == Tool::Zoom)
            ZoomRelease();
        g.ToolMode = Tool::Zoom;
        return;
    }
    switch (g.ToolMode) {
    case Tool::MeasureFirst:
    case Tool::MeasureSecond:
    case Tool::MarkPoint:
    case Tool::MarkPlace:
    case Tool::CommentPlace:
        MarkRelease(X, Y);
        break;
    // Modes 6 to 9 are the four baseline points of the integral; BaselineRelease relies on this
    // numbering.
    case 6:
    case 7:
    case 8:
    case 9:
        BaselineRelease(X, Y);
        break;
    default:
        // The press turned the inverting pen on; the next pass must not draw its curves with it.
        ShownChart()->DrawMode = Pen::Copy;
        break;
    }
}

void TovGraph::ZoomRelease()
{
    DrawSurface* s = PicC[0];
    // The inverting pen set at the press is dropped before ApplyZoom redraws.
    s->DrawMode = Pen::Copy;
    if (!ApplyZoom(ctx_, g))
        ShowMessage(ctx_, QStringLiteral("too small"), QStringLiteral("window"), MsgOkOnly, MsgInformation);
    s->DrawStyle = Style::Solid;
    s->DrawMode = Pen::Copy;
    chart.DrawPartFrame(false);
    chart.RestoreScreen(0);
}

void TovGraph::MoveMarkLabel(float x, float y)
{
    const DrawSurface* s = PicC[1];
    // The label sits one hundredth of the scale span beside and beyond the pointer: on a scale
    // from 0 to 200 that is 2 units, so it never covers the point it marks.
    const double left = x + 0.01 * (s->ScaleRight() - s->ScaleLeft());
    const double top = y + 0.01 * (s->ScaleBottom() - s->ScaleTop());
    // Chart units go to the surface's pixels and then into the label's parent, since the label is
    // not a child of the chart.
    const QPoint at = s->mapTo(lbXY->parentWidget(), s->ToPixel(left, top).toPoint());
    lbXY->move(at);
    lbXY->show();
    lbXY->raise();
}

void TovGraph::MarkAnchor(float& x, float& y) const
{
    // The left end of the label's vertical middle, in chart units.
    const DrawSurface* s = PicC[1];
    const QPoint middle(lbXY->x(), lbXY->y() + lbXY->height() / 2);
    // Reverses MoveMarkLabel's mapping, so the stored second point is where the label was dropped,
    // not the pointer.
    const QPointF u = s->ToUser(QPointF(s->mapFrom(lbXY->parentWidget(), middle)));
    x = float(u.x());
    y = float(u.y());
}

void TovGraph::MarkRelease(float x, float y)
{
    DrawSurface* s = PicC[1];
    s->DrawMode = Pen::Copy;
    // Each release advances the tool one step: the measurement needs two, a mark one to fix its
    // point and one to place its label.
    switch (g.ToolMode) {
    case Tool::MeasureFirst:
        g.ToolMode = Tool::MeasureSecond;
        Lbl_Instr->setText(ToolInstruction(g.ToolMode));
        g.PointX1 = x;
        g.PointY1 = y;
        chart.DrawCross(x, y, false, kMeasureBlue);
        break;
    case Tool::MeasureSecond:
        g.ToolMode = Tool::Result;
        EnableTools(true);
        g.PointX2 = x;
        g.PointY2 = y;
        chart.DrawCross(x, y, false, kMeasureBlue);
        // The second cross is drawn before the result replaces the instruction text.
        Lbl_Instr->setText(MeasureText(g.PointX1, g.PointY1, g.PointX2, g.PointY2));
        break;
    case Tool::MarkPoint:
        g.ToolMode = Tool::MarkPlace;
        Lbl_Instr->setText(ToolInstruction(g.ToolMode));
        g.PointX1 = x;
        g.PointY1 = y;
        chart.DrawCross(x, y, true, Qt::black);
        chart.RestoreScreen(1);
        // The label shows the point's formatted text padded by a space each side; adjustSize makes
        // it fit before it starts following the pointer.
        lbXY->setText(QLatin1Char(' ') + FormatMarkText(ctx_, g) + QLatin1Char(' '));
        lbXY->adjustSize();
        picXY->hide();
        break;
    case Tool::MarkPlace:
    case Tool::CommentPlace: {
        const bool point = g.ToolMode == Tool::MarkPlace;
        g.ToolMode = Tool::None;
        MarkAnchor(g.PointX2, g.PointY2);
        lbXY->hide();
        Lbl_Instr->hide();
        const QString text = point ? FormatMarkText(ctx_, g) : Txt_for_Mark->text();
        // StoreMark returns the new mark's number; zero or less means nothing was stored, so
        // nothing is drawn.
        const int k = StoreMark(ctx_, g, point, g.PointX1, g.PointY1, g.PointX2, g.PointY2, text);
        if (!point) {
            Txt_for_Mark->clear();
            Txt_for_Mark->hide();
        }
        if (k > 0) {
            DrawMarkPoint(k);
            DrawMarkText(k);
        }
        picXY->show();
        chart.RestoreScreen(1);
        CancelTool();
        break;
    }
    default:
        break;
    }
}

void TovGraph::DrawBaseline(int parts)
{
    DrawSurface* s = PicC[1];
    s->DrawMode = Pen::Copy;
    s->DrawStyle = Style::Solid;
    // Curve numbers run from 1 to kGraphCurves; any other selection draws in black.
    const QColor colour = g.SelCurve >= 1 && g.SelCurve <= kGraphCurves ? g.CurveColor[static_cast<size_t>(g.SelCurve)]
                                                                        : QColor(Qt::black);
    // Part i joins points i and i+1, so `parts` segments need points 1 to parts+1.
    for (size_t i = 1; i <= size_t(parts); ++i)
        s->Line(g.BaseX[i], g.BaseY[i], g.BaseX[i + 1], g.BaseY[i + 1], colour);
}

void TovGraph::BaselineRelease(float x, float y)
{
    PicC[1]->DrawMode = Pen::Copy;
    const int state = g.ToolMode;
    if (state == Tool::Base1) {
        g.BaseX[1] = g.BandX1;
        g.BaseY[1] = g.BandY1;
    }
    // Point 2 at the first release, then one point per release.
    const auto i = static_cast<size_t>(state - 4);
    g.BaseX[i] = x;
    g.BaseY[i] = y;
    if (state < Tool::Base4) {
        g.ToolMode = static_cast<int16_t>(state + 1);
        Lbl_Instr->setText(ToolInstruction(g.ToolMode));
        chart.RestoreScreen(1);
        // After the release in mode 6 one part is drawn (points 1 to 2), after mode 8 three parts.
        DrawBaseline(state - 5);
        return;
    }
    g.ToolMode = Tool::Result;
    Lbl_Instr->setText(QStringLiteral("calculation ... "));
    // Repainted at once, so the notice shows during the calculation, before control returns to the
    // event loop.
    Lbl_Instr->repaint();
    // The points are put in order before the final four parts are drawn and the integral is taken
    // over them.
    SortBaseline(g);
    EnableTools(true);
    chart.RestoreScreen(1);
    DrawBaseline(4);
    IntegralGaps gaps;
    const float integral = CalcIntegral(ctx_, g, PicC[1], &gaps);
    Lbl_Instr->setText(IntegralText(integral, gaps));
}

void TovGraph::PicColor_MouseUp(double y)
{
    if (g.ToolMode != Tool::PickCurve)
        return;
    const int k = LegendPick(g, float(y));
    g.SelCurve = static_cast<int16_t>(k);
    // A pick that hits no curve leaves the tool waiting for another pick, with the selection
    // cleared.
    if (k == 0)
        return;
    g.ToolMode = Tool::Base1;
    Up_Arrow->hide();
    // The next press on the chart starts a fresh drag for the first baseline point.
    g.MouseDrag = false;
    PicC[1]->DrawMode = Pen::Copy;
    Lbl_Instr->setText(ToolInstruction(g.ToolMode));
}

void TovGraph::PbEval_Click(int index)
{
    if (!g.FormReady || g.GraphBusy || index < 0 || index > 1)
        return;
    PbEval[static_cast<size_t>(index)]->setEnabled(false);
    Txt_for_Mark->hide();
    picXY->show();
    chart.RestoreScreen(1);
    PicC[1]->setFocus();
    // Button 0 starts the two-point measurement, button 1 the integral, which begins by picking a
    // curve in the legend; the arrow pointing at the legend shows only then.
    g.ToolMode = index == 0 ? Tool::MeasureFirst : Tool::PickCurve;
    Lbl_Instr->setText(ToolInstruction(g.ToolMode));
    Lbl_Instr->show();
    Up_Arrow->setVisible(index == 1);
}

void TovGraph::PbMark_Click(int index)
{
    if (!g.FormReady || g.GraphBusy || index < 0 || index > 2)
        return;
    PbMark[static_cast<size_t>(index)]->setEnabled(false);
    Txt_for_Mark->hide();
    picXY->show();
    Lbl_Instr->hide();
    Up_Arrow->hide();
    chart.RestoreScreen(1);
    PicC[1]->setFocus();
    TestRecord& rec = ctx_.core.TestTable[static_cast<size_t>(ctx_.core.CurTest)];
    if (index == 0) {
        // Button 0 deletes the newest mark; when there is one, the part view is marked stale and
        // rebuilt so the mark vanishes from it.
        if (!DeleteLastMark(ctx_))
            return;
        ctx_.sup.PartValid = false;
        cmdPart_Click();
        return;
    }
    // The mark point and comment buttons are refused once the test holds kMaxMarks marks.
    if (ValidMarks(rec) >= kMaxMarks) {
        CancelTool();
        ShowMessage(ctx_, QStringLiteral("max. 5 entries"), QStringLiteral("TOVMAR"), MsgOkOnly, 0);
        return;
    }
    if (index == 1) {
        g.ToolMode = Tool::MarkPoint;
        Lbl_Instr->setText(ToolInstruction(g.ToolMode));
        Lbl_Instr->show();
        return;
    }
    g.ToolMode = Tool::CommentEntry;
    picXY->hide();
    Lbl_Instr->setText(ToolInstruction(g.ToolMode));
    Lbl_Instr->show();
    Txt_for_Mark->clear();
    // The field borrows the instruction line's colours, so it reads as part of that line while it
    // stands where the read-out was.
    Txt_for_Mark->setPalette(Lbl_Instr->palette());
    Txt_for_Mark->show();
    Txt_for_Mark->raise();
    Txt_for_Mark->setFocus();
}

void TovGraph::DrawMarkPoint(int k)
{
    ::DrawMarkPoint(ctx_, g, chart, k);
}

void TovGraph::DrawMarkText(int k)
{
    ::DrawMarkText(ctx_, g, chart, k);
}
