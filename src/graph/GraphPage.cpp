/*
 * Draws the part view's chart on a page, which is either the printer through PrinterPage or an
 * off-screen picture for the clipboard through ImagePage; both are driven by the same PageSurface
 * calls. SetUpPage fits the view's X and Y ranges into the layout's chart box by choosing the page
 * scale. The Grid helpers place the header, legend and footer in the layout's grid units through
 * PageToX and PageToY. DrawPageChart then draws the frame, grid, labels, marks and curves, reads
 * the rows once through RowBlock, and takes each curve's pen from a callback. PrintGraphCopies
 * runs the print dialog and calls PrintGraph once per copy, while CopyGraphBitmap draws onto a
 * fixed-size picture and puts it on the clipboard; both stop the drawing timer while they work.
 */
#include "graph/GraphPage.h"

#include "core/CommonDialogs.h"
#include "core/DataFile.h"
#include "core/Helpers.h"
#include "core/RecordingFile.h"
#include "graph/GraphChart.h"
#include "graph/GraphExport.h"
#include "graph/GraphView.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/DrawSurface.h"
#include "platform/Printer.h"
#include "state/Context.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QPrinter>

#include <algorithm>
#include <cmath>

// ---- the two surfaces ----

void PrinterPage::SetScale(double left, double top, double right, double bottom)
{
    p_.Scale(left, top, right, bottom);
}
void PrinterPage::SetLineStyle(int style)
{
    // The style is kept here so that LoneValue can give the printer its style back after drawing a
    // solid square.
    style_ = style;
    p_.SetDrawStyle(style);
}
void PrinterPage::SetLineWidth(int width)
{
    p_.SetDrawWidth(width);
}
void PrinterPage::SetTextColor(const QColor& c)
{
    p_.SetForeColor(c);
}
void PrinterPage::Line(double x1, double y1, double x2, double y2, const QColor& c)
{
    p_.Line(x1, y1, x2, y2, c);
}
void PrinterPage::LineTo(double x, double y, const QColor& c)
{
    p_.LineTo(x, y, c);
}
void PrinterPage::PSet(double x, double y, const QColor& c)
{
    p_.PSet(x, y, c);
}
void PrinterPage::Polyline(const std::vector<QPointF>& points, const QColor& c)
{
    p_.Polyline(points, c);
}
void PrinterPage::Box(double x1, double y1, double x2, double y2, const QColor& c, bool filled)
{
    p_.Box(x1, y1, x2, y2, c, filled);
}
void PrinterPage::LoneValue(double x, double y, const QColor& c)
{
    // A square of 1 mm, or three line widths where the lines are wider, so that it stands out of
    // a curve drawn in that width as well.
    constexpr double kPointMm = 25.4 / 72;
    // Example: a line width of 1 gives 3 × 0.353 mm, about 1.06 mm, just over the minimum; a width
    // of 0 keeps 1 mm.
    const double sideMm = std::max(1.0, 3 * p_.DrawWidth() * kPointMm);
    const double perMm = p_.Device().resolution() / 25.4;
    // Without a known resolution and page size, millimetres cannot be turned into scale units, so
    // nothing is drawn.
    if (!(perMm > 0) || p_.NativeWidth() <= 0 || p_.NativeHeight() <= 0)
        return;
    // Millimetres become device dots through the resolution, and dots become scale units through
    // the ratio of scale size to native size; hx and hy are half the side, one on each side of the
    // value.
    const double hx = sideMm * perMm / 2 * std::abs(p_.ScaleWidth()) / p_.NativeWidth();
    const double hy = sideMm * perMm / 2 * std::abs(p_.ScaleHeight()) / p_.NativeHeight();
    // Its edge solid whatever the curve's line style, so that a dotted pen leaves no notch.
    p_.SetDrawStyle(Printer::Solid);
    p_.Box(x - hx, y - hy, x + hx, y + hy, c, true);
    p_.SetDrawStyle(style_);
}
void PrinterPage::TextAt(double x, double top, const QString& text)
{
    p_.CurrentX = x;
    p_.CurrentY = top;
    p_.Print(text);
}
double PrinterPage::TextWidth(const QString& text) const
{
    return p_.TextWidth(text);
}
double PrinterPage::TextHeight(const QString& text) const
{
    return p_.TextHeight(text);
}
bool PrinterPage::Failed() const
{
    return p_.Failed();
}

void ImagePage::SetScale(double left, double top, double right, double bottom)
{
    s_.Scale(left, top, right, bottom);
}
void ImagePage::SetLineStyle(int style)
{
    // The five printer styles fall onto the picture's three: dash and dash-dot draw dashed, dot
    // and dash-dot-dot draw dotted, and anything else draws solid.
    s_.DrawStyle = style == Dash || style == DashDot ? DrawSurface::LineStyle::Dash
        : style == Dot || style == DashDotDot        ? DrawSurface::LineStyle::Dot
                                                     : DrawSurface::LineStyle::Solid;
}
void ImagePage::SetLineWidth(int width)
{
    // A width below 1 draws with 1.
    s_.DrawWidth = std::max(width, 1);
}
void ImagePage::SetTextColor(const QColor& c)
{
    s_.ForeColor = c;
}
void ImagePage::Line(double x1, double y1, double x2, double y2, const QColor& c)
{
    s_.Line(x1, y1, x2, y2, c);
    // The end point is kept here because LineTo continues from the last line end, box corner or
    // polyline end drawn on this page.
    x_ = x2;
    y_ = y2;
}
void ImagePage::LineTo(double x, double y, const QColor& c)
{
    Line(x_, y_, x, y, c);
}
void ImagePage::PSet(double x, double y, const QColor& c)
{
    // A point is drawn as a line of zero length, and it moves the position like any other line.
    Line(x, y, x, y, c);
}
void ImagePage::Polyline(const std::vector<QPointF>& points, const QColor& c)
{
    // An empty polyline draws nothing and leaves the position where it was.
    if (points.empty())
        return;
    s_.Polyline(points, c);
    x_ = points.back().x();
    y_ = points.back().y();
}
void ImagePage::Box(double x1, double y1, double x2, double y2, const QColor& c, bool filled)
{
    if (filled)
        s_.FilledBox(x1, y1, x2, y2, c);
    else
        s_.Box(x1, y1, x2, y2, c);
    x_ = x2;
    y_ = y2;
}
void ImagePage::LoneValue(double x, double y, const QColor& c)
{
    DrawLoneValue(s_, x, y, c);
}
void ImagePage::TextAt(double x, double top, const QString& text)
{
    s_.CurrentX = x;
    s_.CurrentY = top;
    s_.Print(text);
}
double ImagePage::TextWidth(const QString& text) const
{
    return s_.TextWidth(text);
}
double ImagePage::TextHeight(const QString& text) const
{
    return s_.TextHeight(text);
}

// ---- layout ----

namespace {

const QColor kBlack(0, 0, 0);
const QColor kPaperGrid(0xC0, 0xC0, 0xC0);

const TestRecord& CurRecord(const Context& ctx)
{
    return ctx.core.TestTable[size_t(ctx.core.CurTest)];
}

// Text centred vertically on grid row y: starting at x1, ending at x1, or centred between x1 and x2.
void GridText(Context& ctx, PageSurface& page, TextAlign align, const QString& text, float x1, float x2, float y)
{
    // Left-aligned text starts at x1 whatever its width, so it is not measured.
    const float width = align == TextAlign::Left ? 0.0f : float(page.TextWidth(text));
    const QPointF at = TextOrigin(ctx.ui, align, x1, x2, y, width);
    // A text whose origin comes out not finite is left out.
    if (std::isfinite(at.x()) && std::isfinite(at.y()))
        page.TextAt(at.x(), at.y(), text);
}

QPointF Grid(const Context& ctx, float x, float y)
{
    return {PageToX(ctx, x), PageToY(ctx, y)};
}

void GridLine(Context& ctx, PageSurface& page, float x1, float y1, float x2, float y2, const QColor& c)
{
    const QPointF a = Grid(ctx, x1, y1), b = Grid(ctx, x2, y2);
    page.Line(a.x(), a.y(), b.x(), b.y(), c);
}

void GridBox(Context& ctx, PageSurface& page, float x1, float y1, float x2, float y2, const QColor& c, bool filled)
{
    const QPointF a = Grid(ctx, x1, y1), b = Grid(ctx, x2, y2);
    page.Box(a.x(), a.y(), b.x(), b.y(), c, filled);
}

// A text field without its trailing blanks; a field never written holds zero bytes, which are no
// text either.
QString TrimRight(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && (s[n - 1] == u' ' || s[n - 1] == QChar(0)))
        --n;
    return s.left(n);
}

// The chart's grid steps from a start below the range upwards; a step that no longer moves the
// value (a huge range in single precision) ends the walk.
template <typename Each>
void Steps(float min, float max, float step, Each each)
{
    if (!(step > 0) || !std::isfinite(min) || !std::isfinite(max))
        return;
    // The walk begins at the multiple of step at or below min: min 3.2, max 10 and step 2 give 2,
    // 4, 6, 8, 10. Callers skip the values that fall on or outside the edges.
    float v = std::floor(min / step) * step;
    // The guard ends the walk after 100000 steps, whatever the range.
    for (int guard = 0; v <= max && guard < 100000; ++guard) {
        each(v);
        const float next = v + step;
        if (next == v)
            break;
        v = next;
    }
}

} // namespace

PageLayout PrintLayout(float width, float height)
{
    PageLayout l;
    // The page is portrait when it is narrower than it is high. The grid units and the chart's
    // left and right edges are fixed per orientation, while top 5 and bottom 27 hold for both.
    l.portrait = std::fabs(width) < std::fabs(height);
    if (l.portrait) {
        l.unitsX = 96;
        l.unitsY = 52;
        l.chartLeft = 10;
        l.chartRight = 78;
    } else {
        l.unitsX = 100;
        l.unitsY = 34;
        l.chartLeft = 27;
        l.chartRight = 84;
    }
    l.chartTop = 5;
    l.chartBottom = 27;
    return l;
}

void SetUpPage(Context& ctx, const GraphView& g, PageSurface& page, const PageLayout& layout, float left, float top,
               float right, float bottom)
{
    auto& ui = ctx.ui;
    ui.PageUnitsX = layout.unitsX;
    ui.PageUnitsY = layout.unitsY;
    const float xMin = g.XMin[1], xMax = g.XMax[1], yMax = g.YMax[1], yMin = g.YMin[1];
    // The chart box in page units, taken from the layout's grid units: landscape on a page 1000
    // wide puts it at 270..840.
    const float cl = left + (right - left) * layout.chartLeft / layout.unitsX;
    const float cr = left + (right - left) * layout.chartRight / layout.unitsX;
    const float ct = top + (bottom - top) * layout.chartTop / layout.unitsY;
    const float cb = top + (bottom - top) * layout.chartBottom / layout.unitsY;
    // Scale units per page unit. sy is negative because the page's y grows downwards while values
    // grow upwards.
    const float sx = (xMax - xMin) / (cr - cl);
    const float sy = (yMax - yMin) / (ct - cb);
    // The scale is widened outwards so that the chart box spans exactly xMin..xMax and yMax..yMin.
    // Example: landscape 1000 × 340 with X 0..570 and Y 0..110 gives sx = 1, left -270 and right
    // 730; it also gives sy = -0.5, top 135 and bottom -35.
    ui.PageLeft = xMin - (cl - left) * sx;
    ui.PageRight = (right - cr) * sx + xMax;
    ui.PageTop = (top - ct) * sy + yMax;
    ui.PageBottom = yMin - (cb - bottom) * sy;
    page.SetScale(ui.PageLeft, ui.PageTop, ui.PageRight, ui.PageBottom);
}

bool DrawPageChart(Context& ctx, const GraphView& g, PageSurface& page, const QColor& gridColor,
                   const std::function<QColor(int k)>& curvePen)
{
    const TestRecord& rec = CurRecord(ctx);
    const int viewType = ShownViewType(rec);
    const float xMin = g.XMin[1], xMax = g.XMax[1], yMin = g.YMin[1], yMax = g.YMax[1];
    // A seventieth of the X range and a sixtieth of the Y range serve as the tick length and the
    // label gap.
    const float dx = (xMax - xMin) / 70, dy = (yMax - yMin) / 60;
    const float off = ctx.ui.TextYOffset;

    // Frame.
    page.Box(xMin, yMin, xMax, yMax, kBlack, false);
    // Failure is checked after each stage, so a failed page stops before the next stage is drawn.
    if (page.Failed())
        return false;

    // The grid line is always drawn. The tick and label are drawn only when the label lies wholly
    // inside the chart and, with checkLast, starts right of the previous label's end; a drawn
    // label then moves that end.
    auto xLabel = [&](float x, const QString& text, float& last, bool checkLast) {
        page.SetLineStyle(PageSurface::Solid);
        page.Line(x, yMin, x, yMax, gridColor);
        const float half = float(page.TextWidth(text)) / 2;
        if (x - half > xMin && x + half < xMax && (!checkLast || x - half > last)) {
            page.Line(x, yMin, x, yMin - dy, kBlack);
            page.TextAt(x - half, yMin - 2 * dy, text);
            last = x + half;
        }
    };
    // X grid.
    if (viewType < 2) {
        float unused = 0;
        Steps(xMin, xMax, GetTimeStep(xMax - xMin), [&](float x) {
            if (!(x > xMin && x < xMax))
                return;
            const int whole = int(std::nearbyint(x));
            if (!(xMax < 300 || whole % 60 == 0 || whole % 60 == 1))
                return;
            xLabel(x, FormatFixed(xMax >= 300 ? x / 60 : x, 0), unused, false);
        });
    } else if (g.XLabelCount >= 1) {
        // Other view types label the X axis from the view's own list. Each position is turned into
        // X by the same scale span the curves use, and a zero span puts every label at xMin.
        const double span = g.ScaleLast[1] - g.ScaleFirst[1];
        auto at = [&](float p) {
            return span != 0 ? xMin + float((double(p) - g.ScaleFirst[1]) * (xMax - xMin) / span) : xMin;
        };
        float last = at(g.XLabelPos[1]);
        for (int k = 1; k <= std::min<int>(g.XLabelCount, kGraphLabels); ++k)
            xLabel(at(g.XLabelPos[size_t(k)]), g.XLabelText[size_t(k)], last, true);
    }
    // Unit of the X axis.
    const QString unit = viewType == 2 ? QStringLiteral("°C") : xMax < 300 ? QStringLiteral("min") : QStringLiteral("h");
    page.TextAt(xMax + 2 * dx, yMin - 2 * dy, unit);

    // Y grid, labels right of the chart.
    const float yStep = GetTempStep(yMax - yMin);
    Steps(yMin, yMax, yStep, [&](float y) {
        if (!(y > yMin && y < yMax))
            return;
        page.SetLineStyle(PageSurface::Solid);
        page.Line(xMin, y, xMax, y, gridColor);
        // A label within off of the top edge, or within off / 2 of the bottom edge, is left out,
        // but its grid line stays.
        if (y + off >= yMax || y <= yMin + off / 2)
            return;
        page.Line(xMax, y, xMax + dx, y, kBlack);
        // Steps below 1 get one decimal in the label.
        page.TextAt(xMax + 2 * dx, y + off, FormatFixed(y, yStep < 1 ? 1 : 0));
    });
    // The relative views, types 1 and 2, get a line at zero.
    if (viewType == 1 || viewType == 2)
        page.Line(xMin, 0, xMax, 0, kBlack);
    if (page.Failed())
        return false;

    // Marks, decoded in the part view's codes.
    GraphView part = g;
    part.ViewNo = 1;
    const int marks = std::clamp<int>(rec.MarkCount, 0, kMaxMarks);
    for (int k = 1; k <= marks; ++k) {
        // Mark k owns four codes starting at 4k - 3: the point's X and Y, then the text's X and Y,
        // so mark 2 uses codes 5..8. A code of 0 or less leaves that part undrawn.
        const int j = 4 * k - 3;
        float px = 0, py = 0;
        if (rec.MarkPos[size_t(j)] > 0 && rec.MarkPos[size_t(j + 1)] > 0 && DecodeX(part, rec.MarkPos[size_t(j)], px)
            && DecodeY(part, rec.MarkPos[size_t(j + 1)], py)) {
            page.Line(px - dx, py, px + dx, py, kBlack);
            page.Line(px, py - dy, px, py + dy, kBlack);
        }
        float tx = 0, ty = 0;
        if (rec.MarkPos[size_t(j + 2)] > 0 && rec.MarkPos[size_t(j + 3)] > 0
            && DecodeX(part, rec.MarkPos[size_t(j + 2)], tx) && DecodeY(part, rec.MarkPos[size_t(j + 3)], ty)) {
            const QString text = QLatin1Char(' ') + rec.MarkText[size_t(k)].Trimmed() + QLatin1Char(' ');
            ctx.MsgText = text;
            const float w = Nearest(float(page.TextWidth(text)));
            // The text is pulled back inside the chart: its right end to xMax, and its centre at
            // least off away from the top and bottom edges.
            if (tx + w > xMax)
                tx = xMax - w;
            if (ty + off > yMax)
                ty = yMax - off;
            if (ty - off < yMin)
                ty = yMin + off;
            page.TextAt(tx, ty + off, text);
        }
    }
    if (page.Failed())
        return false;

    // Curves: a clamped point is never connected; the first row is set whatever its value. A row
    // without value breaks the curve: the stroke so far ends, and the next point inside the range
    // begins a new one, so nothing is drawn to or from the gap. A stroke of a single row's value
    // that a row without value ends (a lone value) is marked so that it can be seen.
    const int n = rec.InputCount;
    if (n < 1 || n > kGraphCurves)
        return !page.Failed();
    QFile* file = DataFileHandle(ctx, ctx.core.CurTest);
    // A step below 1 is taken as 1.
    const int32_t step = std::max<int32_t>(g.PosStep[1], 1);
    // Rows lie at their time: the chart's edges are the rows at its ends, past the row limit too.
    const double span = g.ScaleLast[1] - g.ScaleFirst[1];
    const bool relative = viewType == 1 || viewType == 2;
    RowValues row{};
    const RowBlock rows(file, g.PosFirst[1], g.PosEnd[1], n);
    std::vector<QPointF> points;
    for (int k = 1; k <= g.CurveCount; ++k) {
        // The callback may also set style and width on the page, and its colour draws the whole
        // curve.
        const QColor pen = curvePen(k);
        // The curve is one stroke, so that its dashes run on from row to row.
        points.clear();
        int valued = 0; // rows with a value in the stroke so far
        // A stroke ended by a gap that holds one point from one valued row is a lone value. A
        // clamped row counts in valued but adds no point, so a single point beside a clamped row
        // gets no mark.
        auto endStroke = [&](bool byGap) {
            page.Polyline(points, pen);
            if (byGap && valued == 1 && points.size() == 1)
                page.LoneValue(points[0].x(), points[0].y(), pen);
            points.clear();
            valued = 0;
        };
        // The rows run from PosFirst(1) up to, but not including, PosEnd(1), taking every step-th
        // position.
        for (int32_t pos = g.PosFirst[1]; pos < g.PosEnd[1]; pos += step) {
            // An unreadable row ends the chart: what the curve has gathered is drawn, and the
            // failure is returned.
            if (!rows.Row(pos, row)) {
                page.Polyline(points, pen);
                return false;
            }
            const int16_t raw = row[size_t(g.CurveColumn[size_t(k)])];
            const bool refUsed = relative && g.RefColumn >= 1 && g.RefColumn <= n;
            // In a relative view, a lost reference value is a gap as well.
            if (IsNoValue(raw) || (refUsed && IsNoValue(row[size_t(g.RefColumn)]))) {
                endStroke(true);
                continue;
            }
            ++valued;
            // Example: raw 500 with a reference of 440 in a relative view gives 25 - 22 = 3.
            float v = float(raw) / 20;
            if (refUsed)
                v -= float(row[size_t(g.RefColumn)]) / 20;
            if (v > yMax)
                v = yMax;
            if (v < yMin)
                v = yMin;
            // X follows the row's position across the scale span: ScaleFirst 0, ScaleLast 600 and
            // X 0..10 put position 300 at 5.
            const float x = span != 0 ? xMin + float((pos - g.ScaleFirst[1]) * (xMax - xMin) / span) : xMin;
            // A value clamped onto an edge adds no point, except in the first row. The stroke is
            // not broken by it and goes on to the next point inside the range.
            if (pos <= g.PosFirst[1] || (v > yMin && v < yMax))
                points.emplace_back(x, v);
        }
        // The last stroke ends without a gap, so it is never marked as lone.
        endStroke(false);
        if (page.Failed())
            return false;
    }
    return !page.Failed();
}

QColor SetPrinterPen(Context& ctx, PageSurface& page, int k, int palette)
{
    if (ctx.settings.PColorType == 0) {
        // Black pens told apart by their style: 1 solid, then dash, dot, dash-dot, dash-dot-dot by
        // turns from curve 2 to 13, solid again for 14 and 15.
        static constexpr int kStyles[] = {PageSurface::Dash, PageSurface::Dot, PageSurface::DashDot,
                                          PageSurface::DashDotDot};
        page.SetLineWidth(1);
        page.SetLineStyle(k >= 2 && k <= 13 ? kStyles[(k - 2) % 4] : PageSurface::Solid);
        return kBlack;
    }
    // Colour printing draws every curve solid, in the set width and in the palette's colour.
    page.SetLineStyle(PageSurface::Solid);
    page.SetLineWidth(ctx.settings.PDrawWidth);
    return PaletteColor(palette);
}

int16_t PrinterColorType(int colorMode, const QString& deviceName)
{
    // A matching device name gives type 2 whatever the colour mode. Otherwise colour mode 2 gives
    // 2, and anything else gives 0, which selects the black pens of SetPrinterPen.
    if (deviceName.contains(QStringLiteral("Acro")))
        return 2;
    return colorMode == 2 ? 2 : 0;
}

bool PrintGraph(Context& ctx, GraphView& g)
{
    if (!ctx.ui.printer)
        return false;
    Printer& p = *ctx.ui.printer;
    PrinterPage page(p);
    const TestRecord& rec = CurRecord(ctx);
    const auto& s = ctx.settings;

    // The page is measured in native units first, and the layout and scale are built from that
    // size.
    p.ScaleNative();
    const float w = float(p.NativeWidth()), h = float(p.NativeHeight());
    const PageLayout layout = PrintLayout(w, h);
    SetUpPage(ctx, g, page, layout, 0, 0, w, h);
    p.SetFontName(s.PFontName);
    p.SetFontSize(s.PFontSize);
    p.SetFontBold(false);
    page.SetTextColor(kBlack);
    page.SetLineStyle(PageSurface::Solid);
    // The colour type is set in settings before any pen is chosen. Since s refers to the same
    // settings, the legend and the curves see it.
    ctx.settings.PColorType = PrinterColorType(p.ColorMode(), p.DeviceName());
    page.SetLineWidth(s.PDrawWidth);
    // Half the height of an X is the offset that centres text on a grid row or a label position.
    ctx.ui.TextYOffset = float(page.TextHeight(QStringLiteral("X"))) / 2;

    bool ok = true;
    // After a failure drawn() is false, which stops the legend loops and skips the chart.
    auto drawn = [&] { return ok && !page.Failed(); };
    const bool portrait = layout.portrait;

    // Header.
    const float hx1 = portrait ? 10 : 5, hx2 = portrait ? 84.7f : 89.7f, hx3 = portrait ? 85 : 90;
    const float tx1 = portrait ? 12 : 7, tx2 = portrait ? 83 : 88;
    // The header is a light band with a grey strip under it and one at its right end. It carries
    // the plant on the left, the designation from its sixth character in bold in the middle, and
    // the lower-case data file name on the right.
    GridBox(ctx, page, hx1, 2, hx2, 3.85f, QColor(0xE0, 0xE0, 0xE0), true);
    GridBox(ctx, page, hx1, 4, hx2, 3.85f, kPaperGrid, true);
    GridBox(ctx, page, hx3, 2, hx2, 4, kPaperGrid, true);
    GridText(ctx, page, TextAlign::Left, s.Plant, tx1, tx1, 3);
    p.SetFontBold(true);
    GridText(ctx, page, TextAlign::Centered, rec.Designation.Mid(5).trimmed(), tx1, tx2, 3);
    p.SetFontBold(false);
    GridText(ctx, page, TextAlign::Right, ctx.core.DataFileName[size_t(ctx.core.CurTest)].toLower(), tx2, tx2, 3);

    // Legend.
    page.SetLineWidth(s.PColorType != 0 ? s.PDrawWidth : 1);
    // Landscape lists the curves from grid row 6 down, each as a pen line followed by its name.
    if (!portrait) {
        for (int k = 1; k <= g.CurveCount && drawn(); ++k) {
            const float y = float(5 + k);
            g.PenColor = SetPrinterPen(ctx, page, k, g.CurvePalette[size_t(k)]);
            GridLine(ctx, page, 5, y, 10, y, g.PenColor);
            page.SetTextColor(kBlack);
            GridText(ctx, page, TextAlign::Left, TrimRight(rec.InputName[size_t(g.CurveChannel[size_t(k)])].Text()), 12,
                     12, y);
        }
    } else {
        // Portrait lists every input with its hex number (10 shows as A) and its comment. An input
        // with both a role and a colour takes the next curve's pen, so the k-th such input shows
        // curve k's palette.
        int k = 0;
        for (int i = 1; i <= kMaxInputs && drawn(); ++i) {
            const float y = float(29 + i);
            GridText(ctx, page, TextAlign::Left, QString::number(i, 16).toUpper(), 12, 12, y);
            if (rec.InputRole[i] >= 1 && rec.InputColor[i] >= 1 && k < g.CurveCount) {
                ++k;
                g.PenColor = SetPrinterPen(ctx, page, k, g.CurvePalette[size_t(k)]);
                GridLine(ctx, page, 18, y, 25, y, g.PenColor);
                page.SetTextColor(kBlack);
                GridText(ctx, page, TextAlign::Left, TrimRight(rec.InputName[size_t(i)].Text()), 28, 28, y);
            }
            GridText(ctx, page, TextAlign::Left, TrimRight(rec.InputComment[size_t(i)].Text()), 56, 56, y);
        }
    }
    page.SetLineWidth(s.PDrawWidth);
    page.SetLineStyle(PageSurface::Solid);
    if (portrait)
        GridLine(ctx, page, 10, 29, 85, 29, kBlack);

    // Footer.
    QString model = QStringLiteral("Tovmar-") + QString::number(rec.UnitNo);
    if (rec.FastUnit == 1)
        model += QLatin1Char('F');
    const QString date = QLocale().toString(ctx.clock.Now().date(), QLocale::ShortFormat);
    const float fx1 = portrait ? 10 : 5, fx2 = portrait ? 85 : 90, fy = portrait ? 45 : 29;
    GridBox(ctx, page, fx1, fy, fx2, fy, kBlack, false);
    GridText(ctx, page, TextAlign::Left, model, fx1, fx1, fy + 1);
    GridText(ctx, page, TextAlign::Right, date, fx2, fx2, fy + 1);
    page.SetLineStyle(PageSurface::Solid);
    page.SetLineWidth(s.PDrawWidth);

    // The chart is drawn only while nothing has failed, with the paper grid colour and each
    // curve's pen from SetPrinterPen.
    if (drawn())
        ok = DrawPageChart(ctx, g, page, kPaperGrid, [&](int k) {
            g.PenColor = SetPrinterPen(ctx, page, k, g.CurvePalette[size_t(k)]);
            return g.PenColor;
        });
    ok = drawn();
    page.SetTextColor(kBlack);
    page.SetLineWidth(s.PDrawWidth);
    page.SetLineStyle(PageSurface::Solid);
    // The document is ended also after a failure: what was drawn is printed.
    const bool ended = p.EndDoc();
    // Success needs both every drawing step and the end of the document.
    return ok && ended;
}

void PrintGraphCopies(Context& ctx, GraphView& g, const OutputHost& host,
                      const std::function<void(Printer&, int copy)>& beforeCopy)
{
    if (host.CancelTool)
        host.CancelTool();
    // The printer is made once and kept in ctx.ui, so its settings carry over to the next print.
    if (!ctx.ui.printer)
        ctx.ui.printer = std::make_unique<Printer>();
    PrintDialogRequest r;
    r.allowSelection = false;
    r.allowPageRange = false;
    // Printing to a file is often the only printer there is.
    r.allowPrintToFile = true;
    const std::optional<int> chosen = ShowPrintDialogBox(nullptr, *ctx.ui.printer, r, ctx.ui.hooks.PrintDialog);
    if (!chosen)
        return;
    SetBusyPointer(true);
    // The dialog's answer is the number of copies, held within 1..32767.
    int copies = std::clamp(*chosen, 1, 32767);
    ctx.sup.GraphIdle = false;
    if (host.SetTimer)
        host.SetTimer(false);
    // The screen gets its image back and pending events run before the first copy.
    if (host.RestoreScreen)
        host.RestoreScreen();
    if (host.Yield)
        host.Yield();
    for (int copy = 1; copies >= 1; ++copy, --copies) {
        // beforeCopy receives the printer before each copy and may change its target, so the
        // data-file check below runs for every copy.
        if (beforeCopy)
            beforeCopy(*ctx.ui.printer, copy);
        // Printing to a file replaces it: never a test's data file.
        const QString target = ctx.ui.printer->Device().outputFileName();
        if (!target.isEmpty() && IsDataFileInUse(ctx, target)) {
            SetBusyPointer(false);
            ShowMessage(ctx, target + CrLf + QStringLiteral("is an open data file"), QStringLiteral("TOVMAR"), MsgOkOnly,
                        MsgExclamation);
            break;
        }
        // The first failed copy ends the loop, and the copies left are not printed.
        if (!PrintGraph(ctx, g)) {
            SetBusyPointer(false);
            QString text = QStringLiteral("There was a problem printing to your printer.");
            // A file that was not written is named with the system's reason; the old one is kept.
            if (!ctx.ui.printer->FileError().isEmpty())
                text += CrLf + CrLf + target + QStringLiteral(": ") + CrLf + ctx.ui.printer->FileError();
            ShowMessage(ctx, text, QStringLiteral("TOVMAR"), MsgOkOnly, MsgExclamation);
            break;
        }
    }
    SetBusyPointer(false);
    if (host.SetTimer)
        host.SetTimer(true);
}

QImage CopyGraphBitmap(Context& ctx, GraphView& g, DrawSurface& fullPic, const OutputHost& host)
{
    if (g.CurveCount == 0) {
        ShowMessage(ctx, QStringLiteral("no colors selected"), QStringLiteral("clipboard"), MsgOkOnly, MsgExclamation);
        return {};
    }
    ctx.sup.GraphIdle = false;
    if (host.SetTimer)
        host.SetTimer(false);
    SetBusyPointer(true);

    // The bitmap is a fixed 505 × 273 picture on white, with an 8.25-point sans serif font.
    fullPic.resize(505, 273);
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    fullPic.setFont(font);
    fullPic.SetBackColor(Qt::white);
    fullPic.Clear();

    ImagePage page(fullPic);
    PageLayout layout; // the bitmap's grid: 100 x 30, chart box 25..90 x 1..27
    ctx.ui.PageLeft = 0;
    ctx.ui.PageRight = 100;
    ctx.ui.PageTop = 0;
    ctx.ui.PageBottom = 30;
    // The scale follows the default layout over a page of 0..100 by 0..30 grid units.
    SetUpPage(ctx, g, page, layout, 0, 0, 100, 30);
    page.SetTextColor(kBlack);
    page.SetLineStyle(PageSurface::Solid);
    page.SetLineWidth(1);
    ctx.ui.TextYOffset = float(page.TextHeight(QStringLiteral("X"))) / 2;

    const TestRecord& rec = CurRecord(ctx);
    // The legend gives each curve a line of width 2 in its colour at grid row 2k, with its name
    // beside it.
    page.SetLineWidth(2);
    for (int k = 1; k <= g.CurveCount; ++k) {
        const float y = float(2 * k);
        GridLine(ctx, page, 1, y, 5, y, g.CurvePalette[size_t(k)] < 0 ? kBlack : g.CurveColor[size_t(k)]);
        GridText(ctx, page, TextAlign::Left, TrimRight(rec.InputName[size_t(g.CurveChannel[size_t(k)])].Text()), 7, 7,
                 y);
    }
    page.SetLineWidth(1);
    page.SetLineStyle(PageSurface::Solid);
    // The chart uses the screen's grid colour and thin solid curves.
    DrawPageChart(ctx, g, page, GraphChart::GridColor(), [&](int k) {
        page.SetLineWidth(1);
        page.SetLineStyle(PageSurface::Solid);
        // No colour (palette index -1) draws black.
        return g.CurvePalette[size_t(k)] < 0 ? kBlack : g.CurveColor[size_t(k)];
    });
    // Pending drawing is flushed into the picture before it is copied. That copy is what goes to
    // the clipboard and back to the caller.
    fullPic.Flush();
    const QImage image = fullPic.Picture().copy();
    if (QClipboard* cb = QGuiApplication::clipboard()) {
        cb->clear();
        cb->setImage(image);
    }
    // The chart on screen gets its image back, and then the timer runs again.
    if (host.RestoreScreen)
        host.RestoreScreen();
    SetBusyPointer(false);
    if (host.SetTimer)
        host.SetTimer(true);
    return image;
}
