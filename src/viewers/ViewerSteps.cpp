/*
 * Drive the step-by-step scans of the variables and registers windows and write back edited cells.
 * Start and CmdRefresh_Click reset ScanIndex and the tries. Each DoStep reads the item at
 * ScanIndex and hands its line to Collected, or hands a failed read to GiveUpItem. Collected
 * gathers the lines in GridClip and pastes them into the view once GridRows items are in.
 * CommitEdit is refused until ScanDone; it then writes the value and reads it back.
 */
#include "viewers/ViewerSteps.h"

#include "core/Helpers.h"
#include "core/UnitRequests.h"
#include "platform/Desktop.h"
#include "state/Context.h"
#include "viewers/ViewerText.h"

GridScanSteps::GridScanSteps(Context& ctx, int16_t formCode, ServiceLink& link) : ServiceMachine(ctx, formCode, link) {}

void GridScanSteps::Start()
{
    // FillTable sets GridRows, the count that Collected compares against to end the scan.
    FillTable();
    ServiceMachine::Start();
    // A false ScanDone makes Idle() false for the whole of the new scan.
    ScanDone = false;
    ScanIndex = 0;
    ForgetTries();
    view().ShowCnt(QString(), true);
}

void GridScanSteps::CmdRefresh_Click()
{
    ScanDone = false;
    ScanIndex = 0;
    ForgetTries();
    view().ShowCnt(QString(), true);
}

void GridScanSteps::Closing()
{
    SetBusyPointer(false);
    // -1 marks the window as closed.
    ScanIndex = -1;
}

void GridScanSteps::Collected(const QString& line)
{
    Context& c = ctx();
    // The first line of a scan drops what GridClip held (the fixed table or the last scan's
    // values), so the clip pasted at the end holds only this scan's values.
    if (ScanIndex == 0)
        c.ui.GridClip.clear();
    c.ui.GridClip += line;
    // The counter shows the index of the item just collected, before the increment: after item 0
    // it reads " 0".
    view().ShowCnt(SignedText(ScanIndex), true);
    ++ScanIndex;
    // With 128 registers, the scan ends after item 127, when ScanIndex has become 128.
    if (ScanIndex >= c.ui.GridRows) {
        ScanDone = true;
        SetBusyPointer(false);
        view().PasteValues(c.ui.GridClip);
        view().ShowCnt(QString(), false);
    }
}

bool GridScanSteps::GiveUpItem()
{
    const ValueTries::Outcome o = ValueGivenUp(ScanIndex);
    // Again leaves ScanIndex unchanged, so the next step asks for the same item.
    if (o == ValueTries::Outcome::Again)
        return false;
    // Two "?" cells, one for each value column of either window.
    const QString failed = QStringLiteral("?\t?\r");
    // Since o is fixed, Away repeats until every remaining row has its failed line; any other
    // give-up collects just this one.
    do
        Collected(failed);
    while (o == ValueTries::Outcome::Away && !ScanDone);
    return true;
}

void GridScanSteps::InputError()
{
    ShowMessage(ctx(), QStringLiteral("Check"), QStringLiteral("Input data ?"), int16_t{1});
}

// ---- variables

void RamSteps::FillTable()
{
    Context& c = ctx();
    // This caption becomes the variables window's title.
    c.MsgText = QStringLiteral("Tovmar-") + QString::number(c.sup.SelectedUnit);
    c.ui.GridRows = kVariables;
    c.ui.GridClip = UnitTableText();
}

bool RamSteps::XHeldByRecording()
{
    const Context& c = ctx();
    if (c.link.CommSimulated)
        return false;
    // Slot 0 is not looked at; a slot counts when its state is RecRecording or above.
    for (int t = 1; t < kStateSlots; ++t) {
        if (c.core.RecState[static_cast<size_t>(t)] >= RecRecording &&
            c.core.TestTable[static_cast<size_t>(t)].UnitNo == c.sup.SelectedUnit)
            return true;
    }
    return false;
}

void RamSteps::DoStep()
{
    Context& c = ctx();
    if (ScanIndex == 0) {
        Esc();
        SetBusyPointer(true);
    }
    // This is checked on every attempt at X00, so a retry sees a recording that began meanwhile;
    // when none is found, XSkipped is reset for this scan.
    if (ScanIndex == kX0) {
        XSkipped = XHeldByRecording();
        if (XSkipped) {
            // The sixteen X rows get empty cells, and the scan goes on with Y0 in this step.
            for (int i = 0; i < 16; ++i)
                c.ui.GridClip += QStringLiteral("\t\r");
            // kX0 is 272 and kY0 is 288, so the sixteen blank lines stand in for X00..X0F and the
            // counter jumps from 271 to 288.
            ScanIndex = kY0;
        }
    }
    // Item 37, for example, is letter 2, "I", index 5: I05.
    if (!ReadVar(VarLetter(ScanIndex), VarIndex(ScanIndex))) {
        GiveUpItem();
        return;
    }
    ValueAnswered(ScanIndex);
    // The cells match VarHexCell and VarDecCell: reply and a blank, Tab, signed decimal and a
    // blank.
    Collected(c.link.CommReply + QStringLiteral(" \t") + SignedText(c.link.CommValue) + QStringLiteral(" \r"));
}

EditOutcome RamSteps::CommitEdit(int row, int col, const QString& text, const QString& addrText)
{
    Context& c = ctx();
    EditOutcome out;
    if (!ScanDone)
        return out;
    if (row < 1 || row > c.ui.GridRows) {
        out.beep = true;
        return out;
    }
    // Column 1 is hexadecimal; any other column (only 2 is editable) is decimal.
    const std::optional<int16_t> value = col == 1 ? ParseHexInput(text) : ParseDecInput(text);
    if (!value) {
        InputError();
        return out;
    }
    // The address of the edited row, whatever cell focus changes made current meanwhile.
    const QString addr = addrText.trimmed();
    bool ok = false;
    // For "G0A" the two digits after the letter give 10; an unreadable index falls back to 0.
    const int index = addr.mid(1, 2).toInt(&ok, 16);
    c.link.CommUnit = c.sup.SelectedUnit;
    // The edit box closes whether or not the write succeeds; the cells change only when both the
    // write and the read-back succeed.
    out.closeEditor = true;
    // The write and its read-back are each asked again while the answer is lost.
    const QString letter = addr.left(1);
    const int at = ok ? index : 0;
    // The read-back is skipped when the write fails.
    if (AskAgainWhenLost(c, [&](Context&) { WriteVar(letter, at, *value); }) &&
        AskAgainWhenLost(c, [&](Context&) { ReadVar(letter, at); })) {
        out.cells = {{1, VarHexCell(c.link.CommReply)}, {2, VarDecCell(c.link.CommValue)}};
    }
    return out;
}

// ---- registers

void RegsSteps::FillTable()
{
    Context& c = ctx();
    c.ui.GridRows = kRegisters;
    c.ui.GridClip = RegTableText();
}

void RegsSteps::DoStep()
{
    Context& c = ctx();
    if (ScanIndex == 0) {
        SetBusyPointer(true);
        Esc();
        // This happens only at item 0, so it is repeated whenever register 00 is retried.
        WriteVar(QStringLiteral("V"), 0, 0); // its status does not count
    }
    // The address goes out unpadded: 10 as "A", 127 as "7F".
    if (!ReadReg(QString::number(ScanIndex, 16).toUpper())) {
        GiveUpItem();
        return;
    }
    ValueAnswered(ScanIndex);
    Collected(c.link.CommReply + QLatin1Char('\t') + BitView(c.link.CommValue) + QLatin1Char('\r'));
}

EditOutcome RegsSteps::CommitEdit(int row, int /*col*/, const QString& text, const QString& addrText)
{
    Context& c = ctx();
    EditOutcome out;
    if (!ScanDone)
        return out;
    if (row < 1 || row > c.ui.GridRows) {
        out.beep = true;
        return out;
    }
    const std::optional<int16_t> value = ParseHexInput(text);
    if (!value) {
        InputError();
        return out;
    }
    const QString addr = addrText.trimmed();
    c.link.CommUnit = c.sup.SelectedUnit;
    // A write refused on every try leaves the edit box open, so that Enter tries again; the write
    // and the read-back are each asked again while the answer is lost.
    if (!AskAgainWhenLost(c, [&](Context&) { WriteReg(addr, *value); }))
        return out;
    // From here on the box closes even when the read-back fails, and then no cell changes.
    out.closeEditor = true;
    if (AskAgainWhenLost(c, [&](Context&) { ReadReg(addr); }))
        out.cells = {{2, c.link.CommReply}, {3, BitView(c.link.CommValue)}};
    return out;
}
