/*
 * Carries the graph framing of a test record between the record and the coordinates dialog.
 * CoordinatesOf turns the record into the dialog's texts. StoreCoordinates range-checks only the
 * values that differ from the record, stores them rounded to integers, and on any change makes the
 * graph views rebuild.
 */
#include "operation/Coordinates.h"

#include "core/Helpers.h"
#include "operation/ControllerSettings.h"
#include "state/Context.h"

#include <algorithm>
#include <cmath>

float XMaxLimit(int32_t sampleTime, int inputCount)
{
    // Worked example: sampleTime 5 and 4 inputs give 5 / 4 × 9 = 11.25, cut to 11.2 hours.
    const float x = ToSingle(static_cast<double>(sampleTime) / inputCount * 9);
    const float limit = std::floor(10.0f * x) / 10.0f;
    return std::min(limit, kMaxXMaxHours);
}

CoordEntries CoordinatesOf(const TestRecord& rec)
{
    CoordEntries e;
    e.YMax = FormatFixed(rec.YMax, 0);
    e.YMin = FormatFixed(rec.YMin, 0);
    // The record counts minutes and the box shows hours, so 90 gives "1.50".
    e.XMax = FormatFixed(rec.XMax / 60.0, 2);
    e.ResRow = rec.Resolution < kLowResolutionFrom ? 0 : 1;
    return e;
}

bool StoreCoordinates(Context& ctx, int t, const CoordEntries& entries)
{
    TestRecord& rec = ctx.core.TestTable[static_cast<size_t>(t)];
    const double yMax = ParseDecimal(entries.YMax);
    const double yMin = ParseDecimal(entries.YMin);
    // Hours typed become single-precision minutes so they compare with the stored count: "1.5"
    // gives 90.
    const float xMinutes = ToSingle(60 * ParseDecimal(entries.XMax));
    const bool yMaxChanged = yMax != rec.YMax;
    const bool yMinChanged = yMin != rec.YMin;
    const bool xMaxChanged = xMinutes != rec.XMax;

    // Only what changed is checked, so a value the record already holds never stands in the way.
    if (yMaxChanged && !CheckRange(ctx, QStringLiteral("Ymax"), yMax, 1, 30000))
        return false;
    if (yMinChanged && !CheckRange(ctx, QStringLiteral("Ymin"), yMin, -10000, 0))
        return false;
    // The check uses the typed hours, not minutes, because XMaxLimit returns hours.
    if (xMaxChanged &&
        !CheckRange(ctx, QStringLiteral("Xmax"), ParseDecimal(entries.XMax), 0.1f,
                    XMaxLimit(ctx.core.SampleTime[static_cast<size_t>(t)], rec.InputCount)))
        return false;

    bool changed = yMaxChanged || yMinChanged || xMaxChanged;
    if (yMaxChanged)
        rec.YMax = static_cast<int16_t>(RoundToEven(yMax));
    if (yMinChanged)
        rec.YMin = static_cast<int16_t>(RoundToEven(yMin));
    // Rounds half to even, so 90.5 minutes is stored as 90.
    if (xMaxChanged)
        rec.XMax = static_cast<int16_t>(RoundToEven(xMinutes));
    // A Resolution below the low range counts as high, whatever its value: choosing "low" makes it low.
    if (entries.ResRow == 1 && rec.Resolution < kLowResolutionFrom) {
        rec.Resolution = kLowResolution;
        changed = true;
    } else if (entries.ResRow == 0 && rec.Resolution >= kLowResolutionFrom) {
        rec.Resolution = 0;
        changed = true;
    }
    // A change of resolution alone also drops the marks and marks the header.
    if (changed) {
        ctx.sup.OverviewValid = false;
        ctx.sup.PartValid = false;
        rec.MarkCount = 0;
        ctx.core.HeaderChanged[static_cast<size_t>(t)] = true;
    }
    return true;
}
