#pragma once

#include <QString>

#include <cstdint>

struct Context;
struct TestRecord;

// How the graph of a test frames its overview: the two ends of the temperature axis (°C), the
// length of the time axis (minutes in the record, hours on the screen) and the drawing resolution.
// The values live in the test record only; no unit is asked.

// XMax is a signed 16-bit count of minutes: 32767 minutes is 546.1 h and a bit, so no longer time
// axis can be stored.
inline constexpr float kMaxXMaxHours = 546.1f;

// A Resolution of this or more draws the overview at low resolution; the dialog stores 0 or 54.
inline constexpr int16_t kLowResolutionFrom = 53;
inline constexpr int16_t kLowResolution = 54;

// The longest time axis in hours for a sampling time of `sampleTime` seconds and `inputCount`
// recorded inputs: sampleTime / inputCount x 9, cut down to a tenth of an hour, and never more than
// the record can hold.
float XMaxLimit(int32_t sampleTime, int inputCount);

// What the dialog shows and the operator edits: the three boxes and the resolution row
// (0 "  high", 1 "  low").
struct CoordEntries {
    QString YMax;
    QString YMin;
    QString XMax;
    int ResRow = 0;
};

// The entries as the record of a test holds them now.
CoordEntries CoordinatesOf(const TestRecord& rec);

// OK of the dialog for test slot t: the values that differ from the record are checked (Y max,
// Y min, X max in this order; the first that fails shows its message and false is returned with
// nothing stored), then stored rounded. Any change drops the test's marks, makes the graph rebuild
// its views and marks the record for rewriting. True when the dialog may close.
bool StoreCoordinates(Context& ctx, int t, const CoordEntries& entries);
