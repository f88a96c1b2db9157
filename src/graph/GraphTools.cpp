/*
 * The tools of the graph window: the prompt of each tool mode, turning a dragged band into the
 * part view, readouts of positions, distances and marks, storing and drawing marks, picking a
 * curve in the legend, and the integral of the selected curve against a four-part baseline. The
 * part view and the marks live in the current test's record as codes, and every change to that
 * record sets the test's HeaderChanged flag. The integral reads the data file row by row, bridges
 * rows without a value with a straight line between neighbouring values, and hatches each row on
 * the screen when one is given.
 */
#include "graph/GraphTools.h"

#include "core/DataFile.h"
#include "core/Helpers.h"
#include "graph/GraphChart.h"
#include "platform/DrawSurface.h"
#include "state/Context.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The record of the current test, indexed by ctx.core.CurTest.
TestRecord& Rec(Context& ctx)
{
    return ctx.core.TestTable[static_cast<size_t>(ctx.core.CurTest)];
}

const TestRecord& Rec(const Context& ctx)
{
    return ctx.core.TestTable[static_cast<size_t>(ctx.core.CurTest)];
}

// A code of the shown view, or 0 ("none") when the point cannot be coded.
int16_t CodeX(const GraphView& g, float x)
{
    int16_t c = 0;
    return EncodeX(g, c, x) ? c : int16_t(0);
}

int16_t CodeY(const GraphView& g, float y)
{
    int16_t c = 0;
    return EncodeY(g, c, y) ? c : int16_t(0);
}

// Reads column `col` of the row at `rowPos` into g.RawValue. A column outside the row, or a row
// the file does not hold, leaves the value read before.
void ReadValue(QFile* file, int n, int32_t rowPos, int col, GraphView& g)
{
    // Columns count from 1, so col indexes the row directly; column 0 and anything past n are
    // skipped.
    if (col < 1 || col > n)
        return;
    RowValues row{};
    if (ReadRow(file, rowPos, n, row))
        g.RawValue = row[static_cast<size_t>(col)];
}

} // namespace

// Modes 6 to 9 are the four baseline parts, so mode 6 prompts for "part 1 of 4" and mode 9 for
// "part 4 of 4"; an unknown mode gives an empty text.
QString ToolInstruction(int16_t mode)
{
    switch (mode) {
    case Tool::MeasureFirst:
        return QStringLiteral("set 1st point");
    case Tool::MeasureSecond:
        return QStringLiteral("set 2nd point");
    case Tool::PickCurve:
        return QStringLiteral("select a curve ...");
    case 6:
    case 7:
    case 8:
    case 9:
        return QStringLiteral("draw baseline part %1 of 4").arg(mode - 5);
    case Tool::MarkPoint:
        return QStringLiteral("set point");
    case Tool::MarkPlace:
    case Tool::CommentPlace:
        return QStringLiteral("text location");
    case Tool::CommentEntry:
        return QStringLiteral("enter text ...");
    default:
        return {};
    }
}

// y grows upwards, so bottom is the lower bound and top the upper: with bottom 0 and top 100, y =
// 120 becomes 100.
void ClampToChart(double left, double top, double right, double bottom, float& x, float& y)
{
    if (x < left)
        x = float(left);
    if (x > right)
        x = float(right);
    if (y < bottom)
        y = float(bottom);
    if (y > top)
        y = float(top);
}

bool ApplyZoom(Context& ctx, GraphView& g)
{
    // A band of one unit or less in either direction counts as a click, not a drag; the view stays
    // and false is returned.
    if (std::abs(g.BandX1 - g.BandX2) <= 1 || std::abs(g.BandY1 - g.BandY2) <= 1)
        return false;
    // Ordering the corners makes Min below Max whichever way the band was dragged.
    if (g.BandX1 > g.BandX2)
        std::swap(g.BandX1, g.BandX2);
    if (g.BandY1 > g.BandY2)
        std::swap(g.BandY1, g.BandY2);
    g.PartXMin = g.BandX1;
    g.PartXMax = g.BandX2;
    g.PartYMin = g.BandY1;
    g.PartYMax = g.BandY2;
    TestRecord& rec = Rec(ctx);
    // Codes of the overview, whatever view is shown when this runs.
    GraphView over = g;
    over.ViewNo = 0;
    EncodeY(over, rec.PartY1, g.PartYMin);
    EncodeY(over, rec.PartY2, g.PartYMax);
    EncodeX(over, rec.PartX1, g.PartXMin);
    EncodeX(over, rec.PartX2, g.PartXMax);
    // Every stored mark is dropped along with the old part.
    ctx.sup.PartValid = false;
    rec.MarkCount = 0;
    ctx.core.HeaderChanged[static_cast<size_t>(ctx.core.CurTest)] = true;
    return true;
}

// Under 16 minutes the value is shown in seconds, up to 60 in minutes, beyond that in hours: 10
// gives "600 sec", 90 gives "1.5 h".
QString FormatTimeValue(float minutes)
{
    if (minutes < 16)
        return FormatValue(minutes * 60) + QStringLiteral(" sec");
    if (minutes <= 60)
        return FormatValue(minutes) + QStringLiteral(" min");
    return FormatValue(minutes / 60) + QStringLiteral(" h");
}

// dx takes its unit by the same thresholds as FormatTimeValue, and the slope divides by dx in that
// unit: dy 3 over dx 2 minutes shows dx = 120 sec and dy/dx = 25 E-3. No slope is shown when dx is
// zero.
QString MeasureText(float x1, float y1, float x2, float y2)
{
    const float dy = std::abs(y2 - y1);
    const float dx = std::abs(x2 - x1);
    float shown = dx;
    QString unit;
    if (dx < 16) {
        shown = dx * 60;
        unit = QStringLiteral(" sec");
    } else if (dx <= 60) {
        unit = QStringLiteral(" min");
    } else {
        shown = dx / 60;
        unit = QStringLiteral(" h");
    }
    QString text = QStringLiteral("dy = ") + FormatValue(dy) + QStringLiteral("       dx = ") + FormatValue(shown) + unit;
    if (shown > 0) {
        const float slope = std::abs(dy / shown) * 1000;
        text += QStringLiteral("       dy/dx = ") + FormatValue(slope) + QStringLiteral(" E-3");
    }
    return text;
}

// In a view of type 0 the mark reads "y / time"; otherwise the reference column at the row nearest
// the mark's time is added in brackets, and any check that fails leaves just the y value.
QString FormatMarkText(Context& ctx, GraphView& g)
{
    QString text = FormatValue(g.PointY1);
    const TestRecord& rec = Rec(ctx);
    const int type = ShownViewType(rec);
    if (type == 0)
        return text + QStringLiteral(" / ") + FormatTimeValue(g.PointX1);

    const int t = ctx.core.CurTest;
    const int n = rec.InputCount;
    const int32_t sampleTime = ctx.core.SampleTime[static_cast<size_t>(t)];
    if (n < 1 || n > kGraphCurves || sampleTime <= 0)
        return text;
    // The row number is the mark's time in seconds over the sample time: x = 2 min with SampleTime
    // 10 gives row 12, position n·12 + kRowBase; time zero is read as row 1.
    float r = 60.0f * g.PointX1 / float(sampleTime);
    if (r == 0)
        r = 1;
    // Written as a negated test so a NaN row number is also rejected.
    if (!(r < float(kRowLimitValues / n)))
        return text;
    const int32_t p = n * int32_t(Nearest(r)) + kRowBase;
    const int v = g.ViewNo == 1 ? 1 : 0;
    if (!(p < g.PosEnd[v]))
        return text;
    ReadValue(DataFileHandle(ctx, t), n, p, g.RefColumn, g);
    // A row whose reference was lost has no value to show.
    if (IsNoValue(g.RawValue))
        return text;
    // Raw values are stored in twentieths. In a type 1 view the shown y is relative to the
    // reference, so adding the reference gives the absolute value.
    const float ref = float(g.RawValue) / 20.0f;
    return text + QStringLiteral(" (") + FormatValue(type == 1 ? ref + g.PointY1 : ref) + QLatin1Char(')');
}

// A stored count outside 0..kMaxMarks is treated as the nearest bound, so a bad count never
// indexes past the mark arrays.
int ValidMarks(const TestRecord& rec)
{
    return std::clamp<int>(rec.MarkCount, 0, kMaxMarks);
}

// Mark k takes four codes from index 4k-3, point x and y, then text x and y: mark 1 uses 1..4,
// mark 2 uses 5..8. Without a point, its codes are 0, which DrawMarkPoint skips. Returns the new
// mark's number, or 0 when all kMaxMarks are taken.
int StoreMark(Context& ctx, const GraphView& g, bool withPoint, float px, float py, float ax, float ay,
              const QString& text)
{
    TestRecord& rec = Rec(ctx);
    const int k = ValidMarks(rec) + 1;
    if (k > kMaxMarks)
        return 0;
    const auto j = static_cast<size_t>(4 * k - 3);
    rec.MarkPos[j] = withPoint ? CodeX(g, px) : int16_t(0);
    rec.MarkPos[j + 1] = withPoint ? CodeY(g, py) : int16_t(0);
    rec.MarkPos[j + 2] = CodeX(g, ax);
    rec.MarkPos[j + 3] = CodeY(g, ay);
    rec.MarkText[static_cast<size_t>(k)] = TrimBlanks(text);
    rec.MarkCount = static_cast<int16_t>(k);
    ctx.core.HeaderChanged[static_cast<size_t>(ctx.core.CurTest)] = true;
    return k;
}

// Only the count is lowered; the codes and text of the dropped slot stay until StoreMark writes
// over them.
bool DeleteLastMark(Context& ctx)
{
    TestRecord& rec = Rec(ctx);
    const int marks = ValidMarks(rec);
    if (marks < 1)
        return false;
    rec.MarkCount = static_cast<int16_t>(marks - 1);
    ctx.core.HeaderChanged[static_cast<size_t>(ctx.core.CurTest)] = true;
    return true;
}

void DrawMarkPoint(const Context& ctx, const GraphView& g, GraphChart& chart, int k)
{
    if (k < 1 || k > kMaxMarks)
        return;
    const TestRecord& rec = Rec(ctx);
    const auto j = static_cast<size_t>(4 * k - 3);
    // A code below 1 means the mark has no point.
    if (rec.MarkPos[j] < 1 || rec.MarkPos[j + 1] < 1)
        return;
    float x = 0, y = 0;
    // Codes are decoded in the shown view; a code that falls outside it draws nothing.
    if (!DecodeX(g, rec.MarkPos[j], x) || !DecodeY(g, rec.MarkPos[j + 1], y))
        return;
    chart.DrawCross(x, y, true, Qt::black);
}

void DrawMarkText(const Context& ctx, const GraphView& g, GraphChart& chart, int k)
{
    if (k < 1 || k > kMaxMarks)
        return;
    const TestRecord& rec = Rec(ctx);
    const auto j = static_cast<size_t>(4 * k - 3);
    if (rec.MarkPos[j + 2] < 1 || rec.MarkPos[j + 3] < 1)
        return;
    float x = 0, y = 0;
    if (!DecodeX(g, rec.MarkPos[j + 2], x) || !DecodeY(g, rec.MarkPos[j + 3], y))
        return;
    // The trimmed text is padded with one space on each side.
    chart.PrintTextAt(x, y, QLatin1Char(' ') + rec.MarkText[static_cast<size_t>(k)].Trimmed() + QLatin1Char(' '));
}

// View 1 of type 2 gets no x readout. When the view's XMax is 300 or more, x is divided by 60 with
// one decimal, else shown with two: x = 450 with XMax 600 reads "x = 7.5".
QString ReadoutX(const GraphView& g, int viewType, float x)
{
    const int v = g.ViewNo == 1 ? 1 : 0;
    if (v == 1 && viewType == 2)
        return {};
    if (g.XMax[v] >= 300)
        return QStringLiteral("x = ") + FormatFixed(x / 60, 1);
    return QStringLiteral("x = ") + FormatFixed(x, 2);
}

QString ReadoutY(float y)
{
    // From |y| ≥ 99 on only one decimal is shown.
    return QStringLiteral("y = ") + FormatFixed(y, std::abs(y) >= 99 ? 1 : 2);
}

// Legend rows count from 1 at multiples of LegendRowH, and y is rounded to the nearest: with row
// height 10, y = 14 picks curve 1 and y = 16 curve 2. A non-positive or NaN row height, or a row
// past CurveCount, gives 0.
int LegendPick(const GraphView& g, float y)
{
    if (!(g.LegendRowH > 0))
        return 0;
    const double k = std::floor(double(y) / double(g.LegendRowH) + 0.5);
    if (!(k >= 1 && k <= g.CurveCount))
        return 0;
    return int(k);
}

// Bubble sort of the five baseline points (indices 1..5) by x, each y moving with its x; passes
// repeat until one makes no swap.
void SortBaseline(GraphView& g)
{
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (size_t i = 1; i <= 4; ++i) {
            if (g.BaseX[i] > g.BaseX[i + 1]) {
                std::swap(g.BaseX[i], g.BaseX[i + 1]);
                std::swap(g.BaseY[i], g.BaseY[i + 1]);
                swapped = true;
            }
        }
    }
}

// The result is Σ|y − baseline| over rows p1 ≤ p < p2 times the minutes per row (SampleTime/60),
// so with 30 s rows a constant difference of 4 over 10 rows gives 20. It is 0 when the test,
// sample time or selected curve fails the checks, and gaps, when given, receives the bridged and
// left-out row counts.
float CalcIntegral(Context& ctx, GraphView& g, DrawSurface* screen, IntegralGaps* gaps)
{
    g.GraphBusy = true;
    double sum = 0;
    IntegralGaps found;
    const int t = ctx.core.CurTest;
    const TestRecord& rec = Rec(ctx);
    const int n = rec.InputCount;
    const float sampleTime = float(ctx.core.SampleTime[static_cast<size_t>(t)]);
    const int v = g.ViewNo == 1 ? 1 : 0;
    const int k = g.SelCurve;
    if (n >= 1 && n <= kGraphCurves && sampleTime > 0 && k >= 1 && k <= g.CurveCount) {
        const float m = float(kRowLimitValues / n);
        float r1 = 60.0f * g.BaseX[1] / sampleTime;
        float r2 = 60.0f * g.BaseX[5] / sampleTime;
        // The row range comes from BaseX[1] and BaseX[5] as in FormatMarkText, time zero reading
        // as row 1, both ends capped at the row limit and p2 at the end of the view's rows.
        if (r1 == 0)
            r1 = 1;
        if (r1 > m)
            r1 = m;
        if (r2 > m)
            r2 = m;
        const int32_t p1 = n * int32_t(Nearest(r1)) + kRowBase;
        int32_t p2 = n * int32_t(Nearest(r2)) + kRowBase;
        if (p2 > g.PosEnd[v])
            p2 = g.PosEnd[v];
        if (p2 > p1) {
            QFile* file = DataFileHandle(ctx, t);
            const QColor colour = g.CurveColor[static_cast<size_t>(k)];
            const int col = g.CurveColumn[static_cast<size_t>(k)];
            const bool relative = ShownViewType(rec) >= 1;
            const float tol = std::abs(g.XMax[v] - g.XMin[v]) / 100;
            if (screen) {
                screen->DrawMode = DrawSurface::PenMode::Copy;
                screen->DrawStyle = DrawSurface::LineStyle::Solid;
                screen->BatchUpdates = true;
                // The screen is scaled in row positions so each hatch line can be drawn at p; the
                // view's own x scale is set back at the end.
                screen->Scale(g.ScaleFirst[v], g.YMax[v], g.ScaleLast[v], g.YMin[v]);
            }
            // One row's difference to the baseline: summed and hatched.
            const auto add = [&](int32_t p, float y) {
                // The row's time in minutes picks the first baseline part whose right end is not
                // before it, at most part 4. The baseline is interpolated on that part: with BaseX
                // 10..20, BaseY 0..10 and time 15, b is 5. A part shorter than 1% of the x range
                // uses its left y.
                const float time = float(p - kRowBase) * (sampleTime / 60) / float(n);
                size_t i = 1;
                while (i < 4 && !(time <= g.BaseX[i + 1]))
                    ++i;
                float b = g.BaseY[i];
                const float span = g.BaseX[i + 1] - g.BaseX[i];
                if (std::abs(span) > tol)
                    b = g.BaseY[i] + (g.BaseY[i + 1] - g.BaseY[i]) * (time - g.BaseX[i]) / span;
                if (screen)
                    screen->Line(p, y, p, b, colour);
                sum += std::abs(double(y) - double(b));
            };
            // The curve's value of a row outside the rows summed, as shown; none where the row
            // holds no value, or the file does not hold the row.
            const auto valueOutside = [&](int32_t p, float& y) {
                RowValues row{};
                if (!ReadRow(file, p, n, row) || col < 1 || col > n || IsNoValue(row[static_cast<size_t>(col)]))
                    return false;
                y = float(row[static_cast<size_t>(col)]) / 20.0f;
                if (relative) {
                    if (g.RefColumn < 1 || g.RefColumn > n || IsNoValue(row[static_cast<size_t>(g.RefColumn)]))
                        return false;
                    y -= float(row[static_cast<size_t>(g.RefColumn)]) / 20.0f;
                }
                return true;
            };
            // The nearest row with a value before the rows summed (down to the file's first row),
            // and after them (up to the last complete row of the graph's rows).
            const auto valueBefore = [&](int32_t& pos, float& y) {
                // Searches backwards one row (n values) at a time from just before p1.
                for (int32_t at = p1 - n; at >= kRowBase; at -= n)
                    if (valueOutside(at, y)) {
                        pos = at;
                        return true;
                    }
                return false;
            };
            // The last row is the file's last sample, capped at the row limit m.
            const int64_t lastRow = std::min<int64_t>(int64_t(ctx.core.SampleCount[static_cast<size_t>(t)]) - 1, int64_t(m));
            const int64_t lastPos = kRowBase + int64_t(n) * lastRow;
            const auto valueAfter = [&](int32_t& pos, float& y) {
                for (int32_t at = p2; at <= lastPos; at += n)
                    if (valueOutside(at, y)) {
                        pos = at;
                        return true;
                    }
                return false;
            };

            // A row without value takes the straight line between the nearest rows with a value on
            // either side, so that it counts as the curve drawn across the gap would; rows without
            // value at either end with no value beyond them are left out, their time with them.
            int32_t leftPos = -1; // the last row with a value, once there is one
            float leftY = 0;
            int32_t gapFrom = -1; // the first of the rows without value since then
            int gapRows = 0;
            // With values at both ends the gap rows lie on the line between them: left row L with
            // y 10 and right row L+3n with y 16 give 12 and 14 to the rows between. A gap with no
            // value before p1 or none after p2 adds nothing and counts as left out; the q < p2
            // bound keeps a right row found past p2 from adding rows outside the range.
            const auto closeGap = [&](bool hasRight, int32_t rightPos, float rightY) {
                if (hasRight && (leftPos >= 0 || valueBefore(leftPos, leftY))) {
                    for (int32_t q = gapFrom; q < rightPos && q < p2; q += n)
                        add(q, leftY + (rightY - leftY) * float(q - leftPos) / float(rightPos - leftPos));
                    found.bridged += gapRows;
                } else {
                    found.leftOut += gapRows;
                }
                gapFrom = -1;
                gapRows = 0;
            };
            for (int32_t p = p1; p < p2; p += n) {
                // One read per row; a column outside the row or a row the file does not hold
                // counts with the value read before.
                RowValues row{};
                // g.RawValue keeps the previous row's value when this read or column fails, so
                // such a row repeats it.
                const bool ok = ReadRow(file, p, n, row);
                if (ok && col >= 1 && col <= n)
                    g.RawValue = row[static_cast<size_t>(col)];
                // A row whose value (or, as shown relative, whose reference) was lost.
                bool gap = IsNoValue(g.RawValue);
                float y = float(g.RawValue) / 20.0f;
                if (relative) {
                    if (ok && g.RefColumn >= 1 && g.RefColumn <= n)
                        g.RawValue = row[static_cast<size_t>(g.RefColumn)];
                    // Shown relative, a lost reference makes the row a gap as well.
                    gap = gap || IsNoValue(g.RawValue);
                    y -= float(g.RawValue) / 20.0f;
                }
                if (gap) {
                    if (gapFrom < 0)
                        gapFrom = p;
                    ++gapRows;
                    continue;
                }
                if (gapFrom >= 0)
                    closeGap(true, p, y);
                add(p, y);
                leftPos = p;
                leftY = y;
            }
            // A gap still open at p2 looks for its right value past the range.
            if (gapFrom >= 0) {
                int32_t rightPos = p2;
                float rightY = 0;
                const bool hasRight = valueAfter(rightPos, rightY);
                closeGap(hasRight, rightPos, rightY);
            }
            if (screen) {
                screen->Scale(g.XMin[v], g.YMax[v], g.XMax[v], g.YMin[v]);
                screen->BatchUpdates = false;
                screen->Flush();
            }
        }
    }
    g.GraphBusy = false;
    if (gaps)
        *gaps = found;
    return float(sum * sampleTime / 60);
}

QString IntegralText(float integral, IntegralGaps gaps)
{
    // The integral is floored, not rounded: 12.9 reads "12 °C·min". Bridged and left-out counts
    // follow, each with "row" for one and "rows" otherwise.
    const double whole = std::floor(double(integral));
    QString text = QStringLiteral("Integral =  ") + QString::number(qint64(whole)) + QStringLiteral(" °C·min");
    const auto rows = [](int count) { return count == 1 ? QStringLiteral("row") : QStringLiteral("rows"); };
    if (gaps.bridged > 0 && gaps.leftOut > 0)
        text += QStringLiteral("   (%1 %2 without value bridged, %3 left out)").arg(gaps.bridged).arg(rows(gaps.bridged)).arg(gaps.leftOut);
    else if (gaps.bridged > 0)
        text += QStringLiteral("   (%1 %2 without value bridged)").arg(gaps.bridged).arg(rows(gaps.bridged));
    else if (gaps.leftOut > 0)
        text += QStringLiteral("   (%1 %2 without value left out)").arg(gaps.leftOut).arg(rows(gaps.leftOut));
    return text;
}
