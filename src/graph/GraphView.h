#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <cstdint>

class QFile;
struct Context;
struct TestRecord;

// What the graph window keeps between openings and between its drawing passes: the two views
// (0 the overview, 1 the part view) with their ranges, position-code factors and row positions,
// the curve list, the kept reference labels and the fields of the mouse tools. The window owns
// one; the functions below and GraphChart work on it.
//
// Row positions: row r of a data file with n inputs has the row position 500 + n * r, the number of
// the 2-byte record before it; its column c is record row position + c. They are 32-bit here, so
// no sum of positions wraps, whatever the file holds.
inline constexpr int kGraphCurves = 15;
inline constexpr int kGraphLabels = 20;
inline constexpr int kMaxMarks = 5;
// Records before the first sample row (the 1000-byte header).
inline constexpr int32_t kRowBase = 500;
// Rows a view reaches at most: this divided by the number of inputs.
inline constexpr int32_t kRowLimitValues = 32200;
// Position codes: the range of a view lies on X codes 7689..29211 and Y codes 4692..28083.
inline constexpr int kCodeX0 = 7689;
inline constexpr int kCodeXSpan = 21522;
inline constexpr int kCodeY0 = 4692;
inline constexpr int kCodeYSpan = 23391;
// A stored value that was lost on the way: its row keeps its place, and every reader of rows
// shows a gap there, never a temperature (it would read -1638.4 °C).
inline constexpr int16_t kNoValue = -32768;
inline constexpr bool IsNoValue(int16_t raw) { return raw == kNoValue; }

struct GraphView {
    // Requested and shown view; 2 requested = close the window.
    int16_t ViewNo = 0;
    int16_t ViewWanted = 0;
    // State of the mouse tools: 2 in the overview, 0 = no tool in the part view.
    int16_t ToolMode = 0;
    bool MouseDrag = false;
    bool FormReady = false;
    int16_t PrevFormCode = 0;

    // Per view: X in minutes since the start of the file, Y in °C, and code units per unit.
    std::array<float, 2> XMin{}, XMax{}, YMin{}, YMax{}, XFactor{}, YFactor{};
    // Per view: row positions of the time window, the newest complete row inside it, where the
    // next pass starts, the step between drawn rows, the row being drawn and the last drawn row.
    std::array<int32_t, 2> PosFirst{}, PosLast{}, PosEnd{1, 1}, PosNext{}, PosStep{}, PosCursor{}, LastPos{};
    // Per view: the row positions at the chart's left and right edge by their time. They differ
    // from PosFirst and PosLast only where the view reaches past the rows a view may draw.
    std::array<double, 2> ScaleFirst{}, ScaleLast{};
    // Per view and curve 1..15: the last drawn value (°C); NaN when the curve's last row held no
    // value, so that its next point begins a new stroke instead of joining across the gap.
    std::array<std::array<float, kGraphCurves + 1>, 2> LastY{};
    // Per view and curve: the row position at which the curve's present stroke began (after a
    // row without value, or at the view's start); a stroke that a gap ends where it began was a
    // lone value, which gets a mark of its own.
    std::array<std::array<int32_t, kGraphCurves + 1>, 2> StrokeStart{};
    // Per view: the set-up found no row to start the curves from; the first drawn row starts them.
    std::array<bool, 2> StartPending{};
    float CurValue = 0;
    int16_t RawValue = 0;

    // The curve list: curves 1..CurveCount, their input, column in a row (1-based), palette index
    // (-1 none) and colour; the reference input's column.
    int16_t CurveCount = 0;
    int16_t ColumnCount = 0;
    int16_t RefColumn = 0;
    std::array<int16_t, kGraphCurves + 1> CurveChannel{};
    std::array<int16_t, kGraphCurves + 1> CurveColumn{};
    std::array<int16_t, kGraphCurves + 1> CurvePalette{};
    std::array<QColor, kGraphCurves + 1> CurveColor{};

    // Reference labels of the last pass of the reference view (1..XLabelCount), printed or not.
    int32_t XLabelCount = 0;
    std::array<float, kGraphLabels + 1> XLabelPos{};
    std::array<QString, kGraphLabels + 1> XLabelText;

    // Mouse tools: the rubber band, two measured points, baseline points, the picked curve.
    float BandX1 = 0, BandY1 = 0, BandX2 = 0, BandY2 = 0;
    float PointX1 = 0, PointY1 = 0, PointX2 = 0, PointY2 = 0;
    std::array<float, 6> BaseX{}, BaseY{};
    int16_t SelCurve = 0;
    // Pen colour of the printout.
    QColor PenColor;

    // Shared by the graph's parts only: a pass (or the integral) runs; each view has been set up
    // since it was last invalidated; the part window in minutes and °C; the legend's layout; the
    // record number of the last single read of a set-up.
    bool GraphBusy = false;
    bool OverviewReady = false;
    bool PartReady = false;
    float PartXMin = 0, PartXMax = 0, PartYMin = 0, PartYMax = 0;
    float LegendRowH = 0, LegendLineX = 0, LegendTextY = 0;
    int32_t SampleRecNo = 0;
};

// A float rounded to the nearest whole number, halves to even.
float Nearest(float x);

// Grid steps: the time step in minutes for an X range in minutes, the temperature step in °C for a
// Y range in °C.
float GetTimeStep(float range);
float GetTempStep(float range);

// The view type as shown and used: 0..2 from the record, any other value as 0.
int ShownViewType(const TestRecord& rec);

// Rebuilds the curve list from the record of CurTest.
void BuildCurveList(const Context& ctx, GraphView& g);

// Position codes in the range of the shown view ViewNo. A code outside 16 bits, or a difference
// outside 16 bits while decoding, fails: false, and the output keeps its value. Decoding clamps
// the value into the view's range.
bool EncodeX(const GraphView& g, int16_t& code, float x);
bool EncodeY(const GraphView& g, int16_t& code, float y);
bool DecodeX(const GraphView& g, int16_t code, float& x);
bool DecodeY(const GraphView& g, int16_t code, float& y);

// One sample row: values of columns 1..n (element 0 unused).
using RowValues = std::array<int16_t, kGraphCurves + 1>;
// Reads the whole row at `rowPos` of a file of n inputs in one read. False when there is no file,
// n is outside 1..15, or the file does not hold the whole row.
bool ReadRow(QFile* file, int32_t rowPos, int n, RowValues& values);
