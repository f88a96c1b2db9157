#include "graph/GraphChart.h"

#include "core/DataFile.h"
#include "core/Helpers.h"
#include "graph/GraphExport.h"
#include "platform/DrawSurface.h"
#include "state/Context.h"

#include <QFile>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Rows drawn between two looks at pending window events.
constexpr int kRowsPerYield = 5;
// Least time between two refreshes of the chart on the screen during a pass (25 a second).
constexpr qint64 kRefreshMs = 40;

using Pen = DrawSurface::PenMode;
using Style = DrawSurface::LineStyle;

void Line(DrawSurface* s, double x1, double y1, double x2, double y2, const QColor& c)
{
    if (s)
        s->Line(x1, y1, x2, y2, c);
}

void ChartScale(DrawSurface* s, double x1, double y1, double x2, double y2)
{
    if (s)
        s->Scale(x1, y1, x2, y2);
}

// The last value of a curve whose last row held no value.
constexpr float kGap = std::numeric_limits<float>::quiet_NaN();

int32_t RowPos(int n, int64_t row)
{
    const int64_t p = kRowBase + int64_t(n) * row;
    return static_cast<int32_t>(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX));
}

} // namespace

void DrawLoneValue(DrawSurface& s, double x, double y, const QColor& c)
{
    // The pixel a point of the curve lands on is its pixel coordinate rounded or cut off; the
    // square covers both, one pixel further to each side. A surface without pixels gets none.
    if (s.width() <= 0 || s.height() <= 0)
        return;
    const QPointF at = s.ToPixel(x, y);
    const double px = std::round(at.x()), py = std::round(at.y());
    const QPointF a = s.ToUser(QPointF(px - 0.75, py - 0.75));
    const QPointF b = s.ToUser(QPointF(px + 1.75, py + 1.75));
    s.FilledBox(a.x(), a.y(), b.x(), b.y(), c);
}

GraphChart::GraphChart(Context& ctx, GraphView& g, GraphSurfaces& s, GraphControls& controls)
    : ctx_(ctx), g_(g), s_(s), c_(controls)
{
}

QColor GraphChart::GridColor()
{
    return QGuiApplication::palette().color(QPalette::Button);
}

const TestRecord& GraphChart::Rec() const
{
    return ctx_.core.TestTable[static_cast<size_t>(ctx_.core.CurTest)];
}

void GraphChart::PrintOn(DrawSurface* s, double x, double top, const QString& text)
{
    if (!s)
        return;
    s->ForeColor = Qt::black;
    s->CurrentX = x;
    s->CurrentY = top;
    s->Print(text);
}

void GraphChart::RestoreScreen(int v)
{
    if (s_.PicC[v] && s_.ImgC[v])
        s_.PicC[v]->SetPicture(s_.ImgC[v]->Picture());
}

void GraphChart::SetupView()
{
    GraphView& g = g_;
    SupervisionState& sup = ctx_.sup;
    const int v = g.ViewNo == 1 ? 1 : 0;
    if ((v == 0 && sup.OverviewValid) || (v == 1 && sup.PartValid))
        return;
    const int t = ctx_.core.CurTest;
    TestRecord& rec = ctx_.core.TestTable[static_cast<size_t>(t)];

    if (v == 0) {
        sup.OverviewValid = true;
        g.XMin[0] = 0;
        g.XMax[0] = rec.XMax;
        g.YMax[0] = rec.YMax;
        g.YMin[0] = rec.YMin;
        // Equal ends are widened; the record changes in memory only.
        if (g.YMax[0] == g.YMin[0]) {
            g.YMax[0] += 1;
            const float r = Nearest(g.YMax[0]);
            if (r <= INT16_MAX)
                rec.YMax = static_cast<int16_t>(r);
        }
        if (g.XMax[0] == g.XMin[0]) {
            g.XMax[0] += 1;
            const float r = Nearest(g.XMax[0]);
            if (r <= INT16_MAX)
                rec.XMax = static_cast<int16_t>(r);
        }
        g.YFactor[0] = float(kCodeYSpan) / (g.YMax[0] - g.YMin[0]);
        g.XFactor[0] = float(kCodeXSpan) / (g.XMax[0] - g.XMin[0]);
        DecodeY(g, rec.PartY1, g.PartYMin);
        DecodeY(g, rec.PartY2, g.PartYMax);
        DecodeX(g, rec.PartX1, g.PartXMin);
        DecodeX(g, rec.PartX2, g.PartXMax);
    } else {
        sup.PartValid = true;
        if (g.PartXMax < g.PartXMin)
            std::swap(g.PartXMax, g.PartXMin);
        if (g.PartYMax < g.PartYMin)
            std::swap(g.PartYMax, g.PartYMin);
        g.XMin[1] = g.PartXMin;
        g.XMax[1] = g.PartXMax;
        g.YMax[1] = g.PartYMax;
        g.YMin[1] = g.PartYMin;
        if (g.YMax[1] == g.YMin[1]) {
            g.YMax[1] += 1;
            g.PartYMax = g.YMax[1];
        }
        if (g.XMax[1] == g.XMin[1]) {
            g.XMax[1] += 1;
            g.PartXMax = g.XMax[1];
        }
        g.YFactor[1] = float(kCodeYSpan) / (g.YMax[1] - g.YMin[1]);
        g.XFactor[1] = float(kCodeXSpan) / (g.XMax[1] - g.XMin[1]);
    }

    // The time window as rows of the file, and the step between drawn rows.
    const int n = rec.InputCount;
    const int32_t sampleTime = ctx_.core.SampleTime[static_cast<size_t>(t)];
    QFile* file = DataFileHandle(ctx_, t);
    bool started = false;
    RowValues row{};
    if (n >= 1 && sampleTime > 0) {
        const float limit = float(kRowLimitValues / n);
        float f = 60.0f * g.XMin[v] / float(sampleTime);
        float l = 60.0f * g.XMax[v] / float(sampleTime);
        // Row 0 repeats row 1 (a new file writes its first row twice).
        if (f == 0)
            f = 1;
        // The chart's edges as row positions by time, beyond the limit too: the limit bounds
        // only the rows drawn, never where a row lies.
        g.ScaleFirst[v] = kRowBase + double(n) * double(Nearest(f));
        g.ScaleLast[v] = kRowBase + double(n) * double(Nearest(l));
        if (f > limit)
            f = limit;
        if (l > limit)
            l = limit;
        g.PosFirst[v] = RowPos(n, int64_t(Nearest(f)));
        g.PosLast[v] = RowPos(n, int64_t(Nearest(l)));
        g.PosEnd[v] = std::min(RowPos(n, int64_t(ctx_.core.SampleCount[static_cast<size_t>(t)]) - 1), g.PosLast[v]);
        g.PosNext[v] = g.PosFirst[v];
        g.PosCursor[v] = g.PosNext[v];

        int32_t step = 1;
        if (rec.Resolution <= 52) {
            c_.SetResolutionText(QStringLiteral("high"));
        } else {
            step = std::max<int32_t>(1, int32_t(Nearest(l - f)) / 100);
            c_.SetResolutionText(QStringLiteral("low"));
        }
        g.PosStep[v] = n * step;

        // The curves start at the window's first row when the file holds it, complete.
        if (g.PosFirst[v] < g.PosEnd[v] && ReadRow(file, g.PosFirst[v], n, row)) {
            for (int k = 1; k <= g.CurveCount; ++k) {
                const int col = g.CurveColumn[k];
                if (col >= 1 && col <= n) {
                    g.SampleRecNo = g.PosFirst[v] + col;
                    g.LastY[v][k] = IsNoValue(row[col]) ? kGap : float(row[col]) / 20.0f;
                    g.StrokeStart[v][k] = g.PosFirst[v];
                }
            }
            g.LastPos[v] = g.PosFirst[v];
            started = true;
        }
        g.StartPending[v] = !started;
    }

    const bool relative = v == 1 && ShownViewType(rec) >= 1;
    if (relative) {
        g.YMax[1] = (g.YMax[1] - g.YMin[1]) / 2;
        g.YMin[1] = -g.YMax[1];
        if (started && g.RefColumn >= 1 && g.RefColumn <= n) {
            // Without the reference's value no curve has a relative value in that row.
            const bool refGap = IsNoValue(row[g.RefColumn]);
            const float ref = float(row[g.RefColumn]) / 20.0f;
            for (int k = 1; k <= g.CurveCount; ++k)
                g.LastY[1][k] = refGap ? kGap : g.LastY[1][k] - ref;
        }
    }

    // Clean surfaces in the view's scales.
    for (DrawSurface* s : {s_.ImgC[v], s_.PicC[v], s_.PicX[v], s_.PicY[v]}) {
        if (s)
            s->Clear();
    }
    for (DrawSurface* s : {s_.ImgC[v], s_.PicC[v]}) {
        if (!s)
            continue;
        s->DrawMode = Pen::Copy;
        s->DrawStyle = Style::Solid;
        s->DrawWidth = 1;
        s->Scale(g.XMin[v], g.YMax[v], g.XMax[v], g.YMin[v]);
    }
    ChartScale(s_.PicX[v], g.XMin[v], 10, g.XMax[v], 0);
    ChartScale(s_.PicY[v], 0, g.YMax[v], 10, g.YMin[v]);

    DrawGrid();
    if (v == 0) {
        DrawPartFrame(false);
    } else {
        const int marks = std::clamp<int>(rec.MarkCount, 0, kMaxMarks);
        for (int k = 1; k <= marks; ++k) {
            c_.DrawMarkPoint(k);
            c_.DrawMarkText(k);
        }
    }
    RestoreScreen(v);
    if (v == 0)
        g.OverviewReady = true;
    else
        g.PartReady = true;
}

void GraphChart::DrawGrid()
{
    const GraphView& g = g_;
    const int v = g.ViewNo == 1 ? 1 : 0;
    DrawSurface* img = s_.ImgC[v];
    DrawSurface* px = s_.PicX[v];
    DrawSurface* py = s_.PicY[v];
    const QColor grid = GridColor();
    const float xmin = g.XMin[v], xmax = g.XMax[v], ymin = g.YMin[v], ymax = g.YMax[v];
    const bool referenceAxis = v == 1 && ShownViewType(Rec()) == 2;

    const float ty = GetTempStep(ymax - ymin);
    const float y0 = std::floor(ymin / ty) * ty;

    if (!referenceAxis) {
        const float tx = GetTimeStep(xmax - xmin);
        const float x0 = std::floor(xmin / tx) * tx;
        const bool hours = !(xmax < 300);
        for (float x = x0; x <= xmax; x += tx) {
            if (hours && std::lround(Nearest(x)) % 60 > 1)
                continue;
            Line(img, x, ymin, x, ymax, grid);
            const QString label = FormatFixed(hours ? x / 60 : x, 0);
            if (!px)
                continue;
            const double w = px->TextWidth(label) / 2;
            if (x - w > xmin && x + w < xmax) {
                PrintOn(px, x - w, 6, label);
                px->Line(x, 8, x, 10, Qt::black);
            }
        }
    }
    c_.SetAxisUnit(v, referenceAxis ? QStringLiteral("°C ") : xmax < 300 ? QStringLiteral("min") : QStringLiteral("h  "));

    const double h = py ? py->TextHeight(QStringLiteral("0")) : 0;
    for (float y = y0; y <= ymax; y += ty) {
        Line(img, xmin, y, xmax, y, grid);
        const QString label = FormatFixed(y, ty < 1 ? 1 : 0);
        if (py && ymin + h / 2 < y && y < ymax - h) {
            const double w = std::min(py->TextWidth(label), 7.5);
            PrintOn(py, 7.5 - w, y + h / 2, label);
            py->Line(8.5, y, 10, y, Qt::black);
        }
    }
    if (img)
        img->DrawStyle = Style::Solid;
    if (v == 1 && ShownViewType(Rec()) >= 1)
        Line(img, xmin, 0, xmax, 0, Qt::black);
}

void GraphChart::DrawLegend()
{
    GraphView& g = g_;
    DrawSurface* prod = s_.PicProd;
    DrawSurface* col = s_.PicColor;
    if (!prod || !col)
        return;
    prod->Scale(0, 0, prod->width(), prod->height());
    col->Scale(0, 0, col->width(), col->height());
    g.LegendRowH = float(prod->height()) / 16;
    g.LegendLineX = 0.8f * float(col->width());
    const float lineStart = 0.2f * float(col->width());
    g.LegendTextY = -float(prod->TextHeight(QStringLiteral("0"))) / 2;
    prod->Clear();
    col->Clear();
    const TestRecord& rec = Rec();
    for (int k = 1; k <= g.CurveCount; ++k) {
        g.LegendTextY += g.LegendRowH;
        const float y = float(k) * g.LegendRowH;
        const int channel = g.CurveChannel[k];
        if (channel >= 1 && channel <= kMaxInputs) {
            QString name = rec.InputName[static_cast<size_t>(channel)].Text();
            while (name.endsWith(QLatin1Char(' ')))
                name.chop(1);
            PrintOn(prod, 0, g.LegendTextY, name);
        }
        col->Line(lineStart, y, g.LegendLineX, y, g.CurveColor[k]);
    }
}

void GraphChart::PrintTextAt(float x, float y, const QString& text)
{
    const int v = g_.ViewNo == 1 ? 1 : 0;
    DrawSurface* img = s_.ImgC[v];
    if (!img)
        return;
    const float w = float(img->TextWidth(text));
    const float h = float(img->TextHeight(text));
    if (x + w > g_.XMax[v])
        x = g_.XMax[v] - w;
    if (y + h / 2 > g_.YMax[v])
        y = g_.YMax[v] - h / 2;
    if (y - h / 2 < g_.YMin[v])
        y = g_.YMin[v] + h / 2;
    img->CurrentX = x;
    img->CurrentY = y + h / 2;
    img->Print(text);
}

void GraphChart::DrawPartFrame(bool onScreen)
{
    const int v = g_.ViewNo == 1 ? 1 : 0;
    DrawSurface* s = onScreen ? s_.PicC[v] : s_.ImgC[v];
    if (!s)
        return;
    s->DrawMode = Pen::Invert;
    s->DrawStyle = Style::Dot;
    s->Box(g_.PartXMin, g_.PartYMin, g_.PartXMax, g_.PartYMax, Qt::black);
    s->DrawStyle = Style::Solid;
    s->DrawMode = Pen::Copy;
}

void GraphChart::DrawBand(bool onScreen)
{
    if (g_.GraphBusy)
        return;
    const int v = g_.ViewNo == 1 ? 1 : 0;
    DrawSurface* s = onScreen ? s_.PicC[v] : s_.ImgC[v];
    if (!s)
        return;
    if (g_.ToolMode == 2)
        s->Box(g_.BandX1, g_.BandY1, g_.BandX2, g_.BandY2, s->ForeColor);
    else if (g_.ToolMode >= 6 && g_.ToolMode <= 9)
        s->Line(g_.BandX1, g_.BandY1, g_.BandX2, g_.BandY2, s->ForeColor);
}

void GraphChart::MoveBand(float& x, float& y)
{
    if (g_.GraphBusy)
        return;
    if (x < 0)
        x = 0;
    DrawBand(true);
    g_.BandX2 = x;
    g_.BandY2 = y;
    DrawBand(true);
}

void GraphChart::DrawCross(float x, float y, bool toImage, const QColor& colour)
{
    const int v = g_.ViewNo == 1 ? 1 : 0;
    DrawSurface* s = toImage ? s_.ImgC[v] : s_.PicC[v];
    if (!s)
        return;
    const float dx = (g_.XMax[v] - g_.XMin[v]) / 70;
    const float dy = (g_.YMax[v] - g_.YMin[v]) / 50;
    s->Line(x - dx, y, x + dx, y, colour);
    s->Line(x, y - dy, x, y + dy, colour);
}

void GraphChart::DrawPending(Pass& pass)
{
    const int v = g_.ViewNo == 1 ? 1 : 0;
    for (int k = 1; k <= g_.CurveCount; ++k) {
        std::vector<QPointF>& points = pass.points[static_cast<size_t>(k)];
        if (points.empty())
            continue;
        for (DrawSurface* s : {s_.ImgC[v], s_.PicC[v]}) {
            if (s)
                s->Polyline(points, g_.CurveColor[static_cast<size_t>(k)]);
        }
        points.clear();
    }
}

void GraphChart::BreakCurve(Pass& pass, int k, int v)
{
    // What the curve gathered so far ends at its last point; nothing joins it to the next one.
    std::vector<QPointF>& points = pass.points[static_cast<size_t>(k)];
    if (!points.empty()) {
        for (DrawSurface* s : {s_.ImgC[v], s_.PicC[v]}) {
            if (s)
                s->Polyline(points, g_.CurveColor[static_cast<size_t>(k)]);
        }
        points.clear();
    }
    // A stroke that ends where it began is a single value: a dot too small to be seen.
    if (!g_.StartPending[v] && !std::isnan(g_.LastY[v][k]) && g_.StrokeStart[v][k] == g_.LastPos[v]) {
        for (DrawSurface* s : {s_.ImgC[v], s_.PicC[v]}) {
            if (s)
                DrawLoneValue(*s, g_.LastPos[v], g_.LastY[v][k], g_.CurveColor[static_cast<size_t>(k)]);
        }
    }
    g_.LastY[v][k] = kGap;
}

void GraphChart::RefreshScreen(Pass& pass)
{
    DrawPending(pass);
    const int v = g_.ViewNo == 1 ? 1 : 0;
    if (s_.PicC[v])
        s_.PicC[v]->update();
    pass.sinceRefresh.start();
}

bool GraphChart::Stop(int16_t request, Pass& pass)
{
    if (++pass.counter < kRowsPerYield)
        return false;
    pass.counter = 0;
    // The screen is refreshed a few times a second, not at every yield: a repaint of the chart
    // costs far more than the rows drawn between two yields. The image is always complete.
    if (pass.sinceRefresh.hasExpired(kRefreshMs))
        RefreshScreen(pass);
    c_.Yield();
    if (g_.ViewWanted == request)
        return false;
    DrawPending(pass);
    return true;
}

void GraphChart::DrawCurves()
{
    GraphView& g = g_;
    const int v = g.ViewNo == 1 ? 1 : 0;
    const int t = ctx_.core.CurTest;
    const TestRecord& rec = Rec();
    const int n = rec.InputCount;
    if (n < 1)
        return;
    g.PosEnd[v] = std::min(RowPos(n, int64_t(ctx_.core.SampleCount[static_cast<size_t>(t)]) - 1), g.PosLast[v]);
    if (g.PosCursor[v] >= g.PosEnd[v])
        return;
    if (g.PosStep[v] < 1)
        g.PosStep[v] = n;

    g.GraphBusy = true;
    const bool part = v == 1;
    const int viewType = part ? ShownViewType(rec) : 0;
    const bool relative = viewType >= 1;
    if (part) {
        c_.EnableTools(false);
        c_.ShowPartCommands(false);
    }
    DrawSurface* img = s_.ImgC[v];
    DrawSurface* pic = s_.PicC[v];
    DrawSurface* px = s_.PicX[v];
    // During the pass X is a row position; the chart's edges are the rows at its ends in time, also
    // where the rows drawn stop short of them at the row limit.
    const double left = g.ScaleFirst[v], right = g.ScaleLast[v];
    ChartScale(img, left, g.YMax[v], right, g.YMin[v]);
    ChartScale(pic, left, g.YMax[v], right, g.YMin[v]);
    if (pic)
        pic->BatchUpdates = true;
    const int16_t request = g.ViewWanted;
    // Every row of the pass in one read: the row limit keeps it within 64 KB.
    const RowBlock block(DataFileHandle(ctx_, t), g.PosNext[v], g.PosEnd[v], n);
    const bool refValid = g.RefColumn >= 1 && g.RefColumn <= n;
    RowValues row{};
    Pass pass;
    pass.sinceRefresh.start();
    bool stopped = false;

    // Reference view: where the reference rises within this pass, and the label step.
    bool rising = false;
    float labelStep = 1;
    bool fractional = false;
    float nextLabel = 0;
    if (viewType == 2) {
        g.PosCursor[v] = g.PosNext[v];
        g.XLabelCount = 0;
        bool any = false;
        float lo = 0, hi = 0;
        int32_t loPos = 0, hiPos = 0;
        while (g.PosCursor[v] < g.PosEnd[v]) {
            if (refValid && block.Row(g.PosCursor[v], row) && !IsNoValue(row[g.RefColumn])) {
                const float r = float(row[g.RefColumn]) / 20.0f;
                if (!any) {
                    lo = hi = r;
                    loPos = hiPos = g.PosCursor[v];
                    any = true;
                } else if (r > hi) {
                    hi = r;
                    hiPos = g.PosCursor[v];
                } else if (r < lo) {
                    lo = r;
                    loPos = g.PosCursor[v];
                }
            }
            if (Stop(request, pass)) {
                stopped = true;
                break;
            }
            g.PosCursor[v] += g.PosStep[v];
        }
        if (any && hi > lo) {
            labelStep = GetTempStep(hi - lo) / 2;
            fractional = labelStep != std::floor(labelStep);
            nextLabel = std::floor(lo / labelStep) * labelStep;
            rising = hiPos > loPos;
        }
    }

    g.PosCursor[v] = g.PosNext[v];
    double lastLabelRight = left;
    pass.counter = 0;
    if (rising)
        ChartScale(px, left, 10, right, 0);

    // A scan stopped by a new request draws nothing: the rows stay for the next pass.
    while (!stopped && g.PosCursor[v] < g.PosEnd[v]) {
        const int32_t pos = g.PosCursor[v];
        const bool ok = block.Row(pos, row);
        const bool refOk = ok && refValid && !IsNoValue(row[g.RefColumn]);
        const float ref = refOk ? float(row[g.RefColumn]) / 20.0f : 0.0f;

        if (rising && refOk && ref >= nextLabel) {
            // The curves drawn so far lie under the line, as each row's were drawn before it.
            DrawPending(pass);
            const QColor grid = GridColor();
            Line(img, pos, g.YMin[v], pos, g.YMax[v], grid);
            Line(pic, pos, g.YMin[v], pos, g.YMax[v], grid);
            const QString text = fractional ? FormatFixed(nextLabel, 1) + QLatin1Char(' ')
                                            : FormatFixed(nextLabel, 0) + QLatin1Char(' ');
            if (px) {
                const double w = px->TextWidth(text) / 2;
                if (pos - w > left && pos + w < right && pos - w > lastLabelRight) {
                    PrintOn(px, pos - w, 6, text);
                    px->Line(pos, 8, pos, 10, Qt::black);
                    lastLabelRight = pos + w;
                }
            }
            if (g.XLabelCount < kGraphLabels) {
                ++g.XLabelCount;
                g.XLabelPos[static_cast<size_t>(g.XLabelCount)] = float(pos);
                g.XLabelText[static_cast<size_t>(g.XLabelCount)] = text;
            }
            nextLabel += labelStep;
        }

        if (ok && relative && refValid && !refOk) {
            // The reference lost its value here: no curve has a relative value in this row.
            for (int k = 1; k <= g.CurveCount; ++k)
                BreakCurve(pass, k, v);
            g.StartPending[v] = false;
            g.LastPos[v] = pos;
        } else if (ok && (!relative || refOk)) {
            // A view set up before its first row starts its curves here.
            const bool first = g.StartPending[v];
            for (int k = 1; k <= g.CurveCount; ++k) {
                const int col = g.CurveColumn[k];
                if (col < 1 || col > n)
                    continue;
                g.RawValue = row[col];
                if (IsNoValue(g.RawValue)) {
                    BreakCurve(pass, k, v);
                    continue;
                }
                g.CurValue = float(g.RawValue) / 20.0f;
                if (relative)
                    g.CurValue -= ref;
                // Each curve's segments are gathered and drawn as one line through its points;
                // after a row without value the curve begins anew at this point.
                std::vector<QPointF>& points = pass.points[static_cast<size_t>(k)];
                const float lastY = g.LastY[v][k];
                if (first || std::isnan(lastY))
                    g.StrokeStart[v][k] = pos;
                else if (points.empty())
                    points.emplace_back(float(g.LastPos[v]), lastY);
                points.emplace_back(float(pos), g.CurValue);
                g.LastY[v][k] = g.CurValue;
            }
            g.StartPending[v] = false;
            g.LastPos[v] = pos;
        }

        if (Stop(request, pass))
            break;
        g.PosCursor[v] += g.PosStep[v];
    }
    DrawPending(pass);

    g.PosNext[v] = g.PosCursor[v];
    ChartScale(img, g.XMin[v], g.YMax[v], g.XMax[v], g.YMin[v]);
    ChartScale(pic, g.XMin[v], g.YMax[v], g.XMax[v], g.YMin[v]);
    if (rising)
        ChartScale(px, g.XMin[v], 10, g.XMax[v], 0);
    // The end of a pass always reaches the screen.
    if (pic) {
        pic->BatchUpdates = false;
        pic->Flush();
    }
    if (img)
        img->Flush();
    // A pass ended by a request for the overview leaves the tools of the part view off.
    if (part && g.ViewWanted == 1) {
        c_.EnableTools(true);
        c_.ShowPartCommands(true);
    }
    g.GraphBusy = false;
}
