#pragma once

#include "state/SupervisionState.h"

#include <QColor>
#include <QString>

#include <array>
#include <cstdint>

struct Context;

// The live part of the main table: one row per call of RefreshRow, with a cache per row so that a
// cell is written only when what it shows changes. The cells are reached through MainTableView,
// which the main window implements; a test can give its own.

// Fills of the table's cells.
namespace TableColor {
inline const QColor Answering{0xFF, 0xFF, 0xC0}; // unit cell of a unit that answered; "end"
inline const QColor Attention{0xFF, 0xE0, 0xC0}; // silent unit; controller failure, test, unknown
inline const QColor Neutral{0xE0, 0xE0, 0xE0};   // nothing to report; blank cells
inline const QColor Active{0x80, 0xFF, 0x80};    // controller working; recording on
} // namespace TableColor

// What a state cell shows: its text and the fill of the rectangle under it.
struct CellLook {
    QString text;
    QColor fill;
    bool operator==(const CellLook&) const = default;
};

// The controller state cell for the value of Z (-32768 when the unit did not answer).
CellLook ControllerStateLook(int value);
// The recording cell for the Recording field of the record and the file's fill.
CellLook RecordingLook(int recording, int32_t sampleCount, int32_t maxSamples);
// A temperature in counts of 0.05 degC with one decimal; empty for -32768.
QString TemperatureText(int16_t value);
// The hours a file with `count` rows at `sampleTime` seconds per row covers, with two decimals
// (the first two rows are the same sample).
QString RecordedHoursText(float count, int32_t sampleTime);
// The file cell: the first 12 characters of the name in lower case.
QString FileCellText(const QString& name);
// What a lossy line and full stores cost a test's rows since the program started, in its row: the
// values written as no value and the samples dropped, as "lost/dropped", those of the values that
// came but could not be placed in brackets after the first ("lost(aside)/dropped"), and where the
// unit lost samples because its stores were full, their count after a second "/"; values whose
// loss the counts could not settle follow as "?n". Every count whole; empty when nothing was lost.
QString LossCellText(const TestLosses& l);
// The same in words, for the row's tool-tip (German when the help language is).
QString LossDescription(const TestLosses& l, bool german = false);

// The cells that the refresh writes; rows 1..12.
class MainTableView {
public:
    virtual ~MainTableView() = default;
    // The pass indicator; when it is shown it is repainted at once, before the row's requests
    // keep the program busy.
    virtual void SetIndicator(bool visible) = 0;
    virtual void SetUnitCell(int row, const QString& text, const QColor& fill) = 0;
    virtual void SetSelectionMark(int row, bool visible) = 0;
    virtual void SetRefText(int row, const QString& text) = 0;
    virtual void SetCtrlText(int row, const QString& text) = 0;
    virtual void SetCtrlState(int row, const CellLook& look) = 0;
    virtual void SetFileText(int row, const QString& text) = 0;
    virtual void SetRecState(int row, const CellLook& look) = 0;
    virtual void SetRecText(int row, const QString& text) = 0;
    // What the line cost the test's rows: the short text (empty: nothing) and its description.
    virtual void SetLossText(int row, const QString& text, const QString& description)
    {
        (void)row, (void)text, (void)description;
    }
};

// What the cells of a row show now, so that a cell is rewritten only when its value changed.
struct RowCache {
    int16_t UnitState = 2; // a status the link never reports
    int16_t RefValue = -32768;
    int16_t CtrlValue = -32768;
    int16_t CtrlState = -1;
    QString FileText;
    int16_t RecFlag = -1;
    float RecCount = -1.0f;
    TestLosses Losses{-1, -1, -1, -1, -1};
};

class MainTable {
public:
    MainTable(Context& ctx, MainTableView& view) : ctx_(ctx), view_(view) {}

    // Brings the next row with an active test up to date: Y of the reference input, then Y and Z
    // of the controller input while the unit answers. After row 12 the pass ends and the table
    // rests for 5 s.
    void RefreshRow();

    // Element 0 unused: row 0 (a file opened for viewing) is never refreshed.
    std::array<RowCache, 13> RowCaches{};

private:
    void RefreshTest(int r);

    Context& ctx_;
    MainTableView& view_;
};
