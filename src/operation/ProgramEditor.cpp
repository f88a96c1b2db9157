/*
 * Holds a setpoint program of up to kMaxProgSteps steps in four parallel int16 arrays indexed by
 * step from 1, where -1 marks an empty cell. The Format methods turn stored counts into a cell's
 * text and background, and EnterNumber and EnterStatus turn the operator's entries back into
 * counts and set Changed. New, Open and MayClose first go through AskSave, which may call Save,
 * and Save runs CheckProgram before any file is chosen. Steps and SetSteps convert between the
 * 1-based arrays and the 0-based ProgSteps used by the program-file layer.
 */
#include "operation/ProgramEditor.h"

#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/Helpers.h"
#include "platform/Desktop.h"
#include "state/Context.h"

namespace {

const QColor kEmpty(0xFF, 0xFF, 0xFF);
const QColor kTimeBack(0xFF, 0xFF, 0xC0);
const QColor kValueBack(0xE0, 0xE0, 0xE0);
const QColor kOffBack(0xFF, 0xE0, 0xC0);
const QColor kOnBack(0xC0, 0xFF, 0xC0);

const QString kCheckTitle = QStringLiteral("check of program");

// Any value below 1, both -1 and 0, shows as an empty white cell. Otherwise the count is divided
// back into units: a setpoint of 1234 with divisor 20 shows as 61.7.
StepCellLook Number(int16_t value, double divisor, int decimals, const QColor& back)
{
    if (value < 1)
        return {QString(), kEmpty};
    return {FormatFixed(value / divisor, decimals), back};
}

} // namespace

// Status 1 and any other code have no entry of their own, so they show as "---".
int StatusListIndex(int16_t status)
{
    switch (status) {
    case 0: return 1;
    case 2: return 2;
    case 3: return 3;
    default: return 0;
    }
}

// Stepping forward from row 3, col 4 goes to col 5, which is past ColIncrement, so the result is
// col 1 of row 4. Stepping back from row 2, col 1 gives row 1 and returns false. On false, row and
// col keep their values.
bool NeighbourCell(int& row, int& col, bool forward)
{
    int r = row;
    int c = col + (forward ? 1 : -1);
    if (c > ColIncrement) {
        c = ColTime;
        ++r;
    } else if (c < ColTime) {
        c = ColIncrement;
        --r;
    }
    if (r < 2 || r > kProgLastRow)
        return false;
    row = r;
    col = c;
    return true;
}

// Inverse of StatusListIndex; -1 stores the status as empty.
int16_t StatusOfListIndex(int index)
{
    switch (index) {
    case 1: return 0;
    case 2: return 2;
    case 3: return 3;
    default: return -1;
    }
}

ProgramEditor::ProgramEditor(Context& ctx) : ctx_(ctx)
{
    ClearProgram();
}

void ProgramEditor::ClearProgram()
{
    // Index 0 is filled too, though no step uses it.
    StepTime.fill(-1);
    StepSetpoint.fill(-1);
    StepStatus.fill(-1);
    StepIncrement.fill(-1);
}

StepCellLook ProgramEditor::FormatTime(int step) const
{
    return Number(StepTime[static_cast<size_t>(step)], 1, 0, kTimeBack);
}

StepCellLook ProgramEditor::FormatSetpoint(int step) const
{
    return Number(StepSetpoint[static_cast<size_t>(step)], 20, 1, kValueBack);
}

StepCellLook ProgramEditor::FormatStatus(int step) const
{
    // Status 1, -1 and any other code draw an empty white cell.
    switch (StepStatus[static_cast<size_t>(step)]) {
    case 0: return {QStringLiteral("off"), kOffBack};
    case 2: return {QStringLiteral("iso"), kOnBack};
    case 3: return {QStringLiteral("dyn"), kOnBack};
    default: return {QString(), kEmpty};
    }
}

StepCellLook ProgramEditor::FormatIncrement(int step) const
{
    return Number(StepIncrement[static_cast<size_t>(step)], 100, 2, kValueBack);
}

StepCellLook ProgramEditor::FormatCell(int step, int col) const
{
    switch (col) {
    case ColTime: return FormatTime(step);
    case ColSetpoint: return FormatSetpoint(step);
    case ColStatus: return FormatStatus(step);
    case ColIncrement: return FormatIncrement(step);
    default: return {QString(), kEmpty};
    }
}

bool ProgramEditor::EnterNumber(int step, int col, const QString& text)
{
    struct Rule {
        const char* name;
        float max;
        float scale;
        std::array<int16_t, kMaxProgSteps + 1>* values;
    };
    Rule rule{};
    switch (col) {
    case ColTime: rule = {"time", 30000, 1, &StepTime}; break;
    case ColSetpoint: rule = {"setpoint", 500, 20, &StepSetpoint}; break;
    case ColIncrement: rule = {"increment", 1, 100, &StepIncrement}; break;
    default: return false;
    }
    // Limits run from 0 to max. A time of up to 30000, a setpoint of 500 × 20 = 10000 and an
    // increment of 1 × 100 = 100 all fit int16. An accepted 0 is stored as 0, which the cell shows
    // as empty and the check counts as missing.
    const double v = ParseDecimal(text);
    if (!CheckRange(ctx_, QString::fromLatin1(rule.name), v, 0, rule.max))
        return false;
    // Held in single precision before it is scaled, as the other dialogs hold their entries, so
    // the same text gives the same count everywhere.
    const float scaled = rule.scale * ToSingle(v);
    (*rule.values)[static_cast<size_t>(step)] = static_cast<int16_t>(RoundHalfEven(scaled));
    Changed = true;
    return true;
}

void ProgramEditor::EnterStatus(int step, int listIndex)
{
    StepStatus[static_cast<size_t>(step)] = StatusOfListIndex(listIndex);
    Changed = true;
}

int ProgramEditor::CheckProgram()
{
    // Searches down from the last step for the highest step holding anything. Status counts from
    // 0, because 0 is "off", while the other values count from 1.
    int last = 0;
    for (int s = kMaxProgSteps; s >= 1 && last == 0; --s) {
        const auto k = static_cast<size_t>(s);
        if (StepStatus[k] >= 0 || StepSetpoint[k] >= 1 || StepTime[k] >= 1 || StepIncrement[k] >= 1)
            last = s;
    }
    // Clearing Changed here means a later close or command does not ask to save an empty program.
    if (last == 0) {
        ShowMessage(ctx_, QStringLiteral("program is empty"), kCheckTitle, MsgOkOnly, MsgExclamation);
        Changed = false;
        return -1;
    }
    // Steps after the last filled one are not checked. The order of the tests decides which gap is
    // named: status, then increment (only for dyn, status 3), then setpoint, then time.
    for (int s = 1; s <= last; ++s) {
        const auto k = static_cast<size_t>(s);
        const char* missing = nullptr;
        if (StepStatus[k] < 0)
            missing = "status";
        else if (StepStatus[k] == 3 && StepIncrement[k] < 1)
            missing = "increment";
        else if (StepSetpoint[k] < 1)
            missing = "setpoint";
        else if (StepTime[k] < 1)
            missing = "time";
        if (missing) {
            ShowMessage(ctx_, QStringLiteral("missing: %1 on row %2").arg(QLatin1String(missing)).arg(s), kCheckTitle,
                        MsgOkOnly, MsgExclamation);
            return s;
        }
    }
    return 0;
}

bool ProgramEditor::AskSave()
{
    if (!Changed)
        return false;
    if (ShowMessage(ctx_, QStringLiteral("Save Program ?"), QStringLiteral("program"), MsgYesNo, MsgQuestion) != MsgAnswerYes)
        return false;
    // Saved and NotChosen let the asking command go on. CheckFailed and WriteFailed hold it, so
    // the operator can still fix or keep the edits.
    switch (Save()) {
    case SaveOutcome::Saved:
    case SaveOutcome::NotChosen: return false;
    case SaveOutcome::CheckFailed:
    // The operator wanted the program kept: a write that failed must not let the command that
    // asked throw the edits away.
    case SaveOutcome::WriteFailed: return true;
    }
    return true;
}

bool ProgramEditor::New()
{
    if (AskSave())
        return false;
    Caption = QStringLiteral(" new program");
    ClearProgram();
    Changed = false;
    return true;
}

bool ProgramEditor::Open()
{
    if (AskSave())
        return false;
    ctx_.ui.DlgMode = 0;
    if (!SelectProgFile(ctx_))
        return false;
    ProgSteps steps = Steps();
    SetBusyPointer(true);
    const ProgFileResult r = ReadProgramForEditor(ctx_.ui.DlgPath, ctx_.settings.ProgFile, steps);
    SetBusyPointer(false);
    // On failure SetSteps is not reached, so the program being edited stays as it was.
    if (!r.ok) {
        ShowMessage(ctx_, FailureText(r.ErrText, ctx_.ui.DlgPath), r.title, MsgOkOnly, MsgExclamation);
        return false;
    }
    SetSteps(steps);
    Caption = QLatin1Char(' ') + ctx_.settings.ProgFile.toLower();
    Changed = false;
    return true;
}

SaveOutcome ProgramEditor::Save()
{
    if (CheckProgram() != 0)
        return SaveOutcome::CheckFailed;
    ctx_.ui.DlgMode = 1;
    if (!SelectProgFile(ctx_))
        return SaveOutcome::NotChosen;
    // A program written over a test's data file would leave its recording writing into a file
    // that is gone.
    if (const QString refused = SaveRefusedText(ctx_, ctx_.ui.DlgPath); !refused.isEmpty()) {
        ShowMessage(ctx_, refused, QStringLiteral("Write file"), MsgOkOnly, MsgExclamation);
        return SaveOutcome::WriteFailed;
    }
    SetBusyPointer(true);
    // WriteProgramFile skips steps whose status is below 0, so steps left empty are not written.
    const ProgFileResult r = WriteProgramFile(ctx_.ui.DlgPath, ctx_.settings.ProgFile, Steps());
    SetBusyPointer(false);
    if (!r.ok) {
        ShowMessage(ctx_, FailureText(r.ErrText, ctx_.ui.DlgPath), r.title, MsgOkOnly, MsgExclamation);
        return SaveOutcome::WriteFailed;
    }
    Caption = QLatin1Char(' ') + ctx_.settings.ProgFile.toLower();
    Changed = false;
    return SaveOutcome::Saved;
}

// Step k goes to element k-1, and StepTime is carried as the file's StepMinutes.
ProgSteps ProgramEditor::Steps() const
{
    ProgSteps out;
    for (int s = 1; s <= kMaxProgSteps; ++s) {
        const auto k = static_cast<size_t>(s);
        out[k - 1] = {StepStatus[k], StepIncrement[k], StepSetpoint[k], StepTime[k]};
    }
    return out;
}

void ProgramEditor::SetSteps(const ProgSteps& steps)
{
    for (int s = 1; s <= kMaxProgSteps; ++s) {
        const auto k = static_cast<size_t>(s);
        const ProgStep& p = steps[k - 1];
        StepStatus[k] = p.StepStatus;
        StepIncrement[k] = p.StepIncrement;
        StepSetpoint[k] = p.StepSetpoint;
        StepTime[k] = p.StepMinutes;
    }
}
