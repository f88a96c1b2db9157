#pragma once

#include "service/ServiceFrame.h"
#include "state/SupervisionState.h"

#include <QString>

#include <utility>
#include <vector>

// What a viewer's scan shows besides its grid's values: the progress label and, once a scan is
// complete, all values at once.
class ViewerGridView {
public:
    virtual ~ViewerGridView() = default;
    // The label Cnt: its caption and whether it is shown.
    virtual void ShowCnt(const QString& /*text*/, bool /*visible*/) {}
    // The scan is complete: the values in clip text, one line per grid row from row 1 on.
    virtual void PasteValues(const QString& /*clip*/) {}
};

// What an edit of a value cell comes to: whether to beep, whether the edit box closes, and the
// cells of the edited row (column, text) to set.
struct EditOutcome {
    bool beep = false;
    bool closeEditor = false;
    std::vector<std::pair<int, QString>> cells;
};

// The scan of a viewer: one item per step, values collected as clip text in GridClip and shown
// all at once when every item has been read; an item whose read fails is asked for again on the
// next step, up to its tries (GiveUpItem). The step index is ScanIndex (the frame's Step), -1 once the window has closed.
class GridScanSteps : public ServiceMachine {
public:
    GridScanSteps(Context& ctx, int16_t formCode, ServiceLink& link);

    // Every item of the current scan has been read and the values are shown.
    bool ScanDone = false;
    int16_t& ScanIndex = Step;

    void SetView(ViewerGridView* view) { view_ = view ? view : &nullView_; }
    // Starts a new scan from the first item; the values shown stay until it is complete.
    void CmdRefresh_Click();
    // Enter over the edit box: the typed text for the cell (row, col) whose row's address cell
    // holds addrText. Nothing until a scan is complete.
    virtual EditOutcome CommitEdit(int row, int col, const QString& text, const QString& addrText) = 0;

protected:
    void Start() override;
    bool Idle() const override { return ScanDone; }
    void Closing() override;
    // The table of the window's fixed columns, into GridClip; GridRows.
    virtual void FillTable() = 0;
    // Appends one line of values; at the last item the scan is complete.
    void Collected(const QString& line);
    // After a read of the item at ScanIndex that did not end with status 1: true once the item has
    // had its tries (ServiceMachine::ValueGivenUp). It is then collected as failed, "?" in each
    // value cell, and the scan goes on; where the unit seems not to be there, so is every item
    // after it, and the scan is done. A value the unit never answers thus ends, and the window
    // leaves the line to the others.
    bool GiveUpItem();
    // "Input data ?" under "Check" with the question icon.
    void InputError();

    ViewerGridView& view() { return *view_; }

private:
    ViewerGridView nullView_;
    ViewerGridView* view_ = &nullView_;
};

// The variables window's scan: G00 to Z0F, ESC and the hourglass before every attempt at G00. X
// of a unit on which a test records is not read: each read would take a stored sample out of the
// unit that the test's data file then misses; those rows stay empty.
class RamSteps final : public GridScanSteps {
public:
    static constexpr int16_t FormCode = CodeVariables;
    static constexpr int kVariables = 320;
    static constexpr int kX0 = ('X' - 'G') * 16;
    static constexpr int kY0 = ('Y' - 'G') * 16;

    RamSteps(Context& ctx, ServiceLink& link) : GridScanSteps(ctx, FormCode, link) {}
    // Columns 1 (hex) and 2 (dec) take edits.
    EditOutcome CommitEdit(int row, int col, const QString& text, const QString& addrText) override;
    // A test records on SelectedUnit through a port (simulated units keep no stored samples).
    bool XHeldByRecording();
    // The scan left X out: its rows are empty and take no edit (a read-back would take a sample).
    bool XSkipped = false;
    bool EditableRow(int row) const { return !XSkipped || row - 1 < kX0 || row - 1 >= kY0; }

protected:
    void FillTable() override;
    void DoStep() override;
};

// The registers window's scan: 00 to 7F, the hourglass, ESC and V0 := 0 before every attempt at 00.
class RegsSteps final : public GridScanSteps {
public:
    static constexpr int16_t FormCode = CodeRegisters;
    static constexpr int kRegisters = 128;

    RegsSteps(Context& ctx, ServiceLink& link) : GridScanSteps(ctx, FormCode, link) {}
    // Column 2 (hex) takes edits; a refused write leaves the edit box open.
    EditOutcome CommitEdit(int row, int col, const QString& text, const QString& addrText) override;

protected:
    void FillTable() override;
    void DoStep() override;
};
