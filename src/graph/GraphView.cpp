#include "graph/GraphView.h"

#include "core/Helpers.h"
#include "state/Context.h"

#include <QFile>

#include <cmath>
#include <limits>
#include <unistd.h>

float Nearest(float x)
{
    // The default rounding mode rounds halves to the even neighbour.
    return std::nearbyint(x);
}

namespace {

struct StepRow {
    float from;
    float step;
};

constexpr StepRow kTimeSteps[] = {
    {600000, 300000}, {300000, 120000}, {120000, 60000}, {60000, 30000}, {30000, 12000},
    {12000, 6000},    {6000, 3000},     {3000, 1200},    {1200, 600},    {600, 300},
    {300, 120},       {120, 60},        {60, 20},        {30, 10},
};
constexpr float kTimeStepBelow = 5;

constexpr StepRow kTempSteps[] = {
    {30000, 10000}, {12000, 5000}, {6000, 2000}, {3000, 1000}, {1200, 500}, {600, 200}, {300, 100},
    {120, 50},      {60, 20},      {30, 10},     {12, 5},      {6, 2},      {3, 1},     {1, 0.5f},
};
constexpr float kTempStepBelow = 0.1f;

float StepOf(const StepRow* rows, size_t count, float below, float range)
{
    for (size_t i = 0; i < count; ++i) {
        if (range >= rows[i].from)
            return rows[i].step;
    }
    return below;
}

bool ToCode(float value, int16_t& code)
{
    const float r = Nearest(value);
    if (!(r >= std::numeric_limits<int16_t>::min() && r <= std::numeric_limits<int16_t>::max()))
        return false;
    code = static_cast<int16_t>(r);
    return true;
}

bool FromCode(int16_t code, int origin, float factor, float min, float max, float& out)
{
    const int diff = int(code) - origin;
    if (diff < std::numeric_limits<int16_t>::min() || factor == 0 || !std::isfinite(factor))
        return false;
    float v = float(diff) / factor + min;
    if (!std::isfinite(v))
        return false;
    if (v < min)
        v = min;
    if (v > max)
        v = max;
    out = v;
    return true;
}

} // namespace

float GetTimeStep(float range)
{
    return StepOf(kTimeSteps, std::size(kTimeSteps), kTimeStepBelow, range);
}

float GetTempStep(float range)
{
    return StepOf(kTempSteps, std::size(kTempSteps), kTempStepBelow, range);
}

int ShownViewType(const TestRecord& rec)
{
    return rec.ViewType >= 0 && rec.ViewType <= 2 ? rec.ViewType : 0;
}

void BuildCurveList(const Context& ctx, GraphView& g)
{
    const TestRecord& rec = ctx.core.TestTable[static_cast<size_t>(ctx.core.CurTest)];
    g.CurveCount = 0;
    g.ColumnCount = 0;
    // A file whose reference input is not recorded has no reference column; one left from the
    // file shown before would be subtracted from every curve of a relative view.
    g.RefColumn = 0;
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (rec.InputRole[i] < 1)
            continue;
        ++g.ColumnCount;
        if (i == rec.RefInput)
            g.RefColumn = g.ColumnCount;
        if (rec.InputColor[i] >= 1) {
            const int k = ++g.CurveCount;
            g.CurveColumn[k] = g.ColumnCount;
            g.CurveChannel[k] = static_cast<int16_t>(i);
            g.CurvePalette[k] = ColorToPalette(rec.InputColor[i]);
            if (g.CurvePalette[k] != -1)
                g.CurveColor[k] = PaletteColor(g.CurvePalette[k]);
        }
    }
}

bool EncodeX(const GraphView& g, int16_t& code, float x)
{
    const int v = g.ViewNo;
    return ToCode((x - g.XMin[v]) * g.XFactor[v] + float(kCodeX0), code);
}

bool EncodeY(const GraphView& g, int16_t& code, float y)
{
    const int v = g.ViewNo;
    return ToCode((y - g.YMin[v]) * g.YFactor[v] + float(kCodeY0), code);
}

bool DecodeX(const GraphView& g, int16_t code, float& x)
{
    const int v = g.ViewNo;
    return FromCode(code, kCodeX0, g.XFactor[v], g.XMin[v], g.XMax[v], x);
}

bool DecodeY(const GraphView& g, int16_t code, float& y)
{
    const int v = g.ViewNo;
    return FromCode(code, kCodeY0, g.YFactor[v], g.YMin[v], g.YMax[v], y);
}

bool ReadRow(QFile* file, int32_t rowPos, int n, RowValues& values)
{
    if (!file || n < 1 || n > kGraphCurves || rowPos < 0)
        return false;
    char buf[2 * kGraphCurves];
    const qint64 bytes = 2 * n;
    // Record rowPos + 1 begins at byte 2 * rowPos. Read at that offset in one call that leaves the
    // file's position alone: the acquisition appends through the same handle, and a seek on a
    // buffered file would also throw its buffer away and fill a new one for every row.
    const qint64 offset = qint64(rowPos) * 2;
    if (const int fd = file->handle(); fd >= 0) {
        if (::pread(fd, buf, size_t(bytes), off_t(offset)) != bytes)
            return false;
    } else if (!file->seek(offset) || file->read(buf, bytes) != bytes) {
        return false;
    }
    for (int c = 1; c <= n; ++c) {
        const auto lo = static_cast<uint8_t>(buf[2 * (c - 1)]);
        const auto hi = static_cast<uint8_t>(buf[2 * (c - 1) + 1]);
        values[static_cast<size_t>(c)] = static_cast<int16_t>(uint16_t(lo | (hi << 8)));
    }
    return true;
}
