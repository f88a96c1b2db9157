#pragma once

#include "graph/GraphView.h"

#include <QString>

#include <cstdint>

class DrawSurface;
class GraphChart;
struct Context;
struct TestRecord;

// The mouse tools of the chart without their window: the states and their instruction texts, the
// zoom window, the texts of a measurement and of a mark, the marks in the test's record, the pick
// in the legend and the integral against a drawn baseline. The window feeds them points in chart
// units (minutes, °C) and shows what they return.

// States of GraphView::ToolMode.
namespace Tool {
inline constexpr int16_t Result = -1;
inline constexpr int16_t None = 0;
inline constexpr int16_t Zoom = 2;
inline constexpr int16_t MeasureFirst = 3;
inline constexpr int16_t MeasureSecond = 4;
inline constexpr int16_t PickCurve = 5;
inline constexpr int16_t Base1 = 6;
inline constexpr int16_t Base4 = 9;
inline constexpr int16_t MarkPoint = 10;
inline constexpr int16_t MarkPlace = 11;
inline constexpr int16_t CommentEntry = 12;
inline constexpr int16_t CommentPlace = 13;
} // namespace Tool

// The instruction line's text when a state is entered; empty for the states that hide it (and
// for the result, whose text is the result).
QString ToolInstruction(int16_t mode);

// Brings a point into the scaled area of a surface whose user rectangle is (left, top) to
// (right, bottom), Y growing upwards: a point outside counts at the nearest edge.
void ClampToChart(double left, double top, double right, double bottom, float& x, float& y);

// The release of a zoom drag in the overview (ViewNo 0). False when the band is one minute or one
// °C wide or less ("too small"), and nothing changes. Otherwise the corners are ordered into the
// part window, which goes into the record as position codes of the overview, and the part view
// is to be set up anew; all marks of the test are dropped.
bool ApplyZoom(Context& ctx, GraphView& g);

// The text of a measurement between two points: dy, dx in seconds, minutes or hours by its size,
// and the slope unless dx is 0.
QString MeasureText(float x1, float y1, float x2, float y2);

// A time in minutes as seconds (below 16), minutes (up to 60) or hours, with its unit.
QString FormatTimeValue(float minutes);

// The text of an x,y mark at (PointX1, PointY1) of the part view, by the test's view type: the
// value and its time, or the value and the absolute value or the reference at that time, read
// from the data file when its row is complete and within the graph's rows.
QString FormatMarkText(Context& ctx, GraphView& g);

// How many marks of the record count: MarkCount from a foreign header is taken as 0..5.
int ValidMarks(const TestRecord& rec);

// Stores the next mark of the test (k = ValidMarks + 1, at most 5): the point's codes (none for a
// comment) and the anchor's codes in the part view, the text trimmed and fitted into 20
// characters. Returns k, or 0 when five marks are there already.
int StoreMark(Context& ctx, const GraphView& g, bool withPoint, float px, float py, float ax, float ay,
              const QString& text);

// Drops the last mark. False when there is none.
bool DeleteLastMark(Context& ctx);

// Mark k of the record drawn on the image of the shown view: its cross (x,y marks only), and its
// text at its anchor, kept inside the chart. A mark without a valid code is left out.
void DrawMarkPoint(const Context& ctx, const GraphView& g, GraphChart& chart, int k);
void DrawMarkText(const Context& ctx, const GraphView& g, GraphChart& chart, int k);

// The read-out of the pointer: x in minutes or hours (empty in the reference view), y.
QString ReadoutX(const GraphView& g, int viewType, float x);
QString ReadoutY(float y);

// The curve of the legend row at y (legend units, y down): 1..CurveCount, or 0 for none.
int LegendPick(const GraphView& g, float y);

// Orders the five baseline points by time; points of equal time keep their order.
void SortBaseline(GraphView& g);

// Rows of the integral that held no value (lost on the way; in a relative view, also where the
// reference was): bridged by the straight line between the nearest rows with a value, or left out
// at either end where no value lies beyond them.
struct IntegralGaps {
    int bridged = 0;
    int leftOut = 0;
};
// The integral of curve SelCurve against the baseline BaseX/BaseY(1..5), in °C·min, with the
// hatching drawn on `screen` (may be null) in the curve's colour. GraphBusy is set meanwhile.
// A row without value counts with the straight line between the nearest rows with a value on
// either side (looked for beyond the rows summed too) and is hatched there; rows without value at
// either end with none beyond them add nothing and get no hatching. How many of each go to `gaps`
// when given.
float CalcIntegral(Context& ctx, GraphView& g, DrawSurface* screen, IntegralGaps* gaps = nullptr);
// The result line; after the integral itself it says how many rows without value were bridged and
// how many left out, where there are any.
QString IntegralText(float integral, IntegralGaps gaps = {});
