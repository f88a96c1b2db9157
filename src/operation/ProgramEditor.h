#pragma once

#include "operation/ProgramFile.h"

#include <QColor>
#include <QString>

#include <array>
#include <cstdint>

struct Context;

// The setpoint-program editor without its window: the program being edited, what each grid cell
// shows, the entries the operator types or picks, the check of a program and the commands New,
// Open and Save with the save question before them. The window draws what this decides.

// Grid columns of the steps; grid row = step + 1, rows 2..51.
enum ProgColumn : int { ColTime = 1, ColSetpoint = 2, ColStatus = 3, ColIncrement = 4 };
constexpr int kProgLastRow = kMaxProgSteps + 1;

// The entries of the status list, positions 0..3, and the status each stands for.
inline const std::array<QString, 4> kStatusEntries = {
    QStringLiteral("       ---"), QStringLiteral("       off"), QStringLiteral("       iso"), QStringLiteral("      dyn")};
// Position in the status list of a step's status: 0 off, 2 iso, 3 dyn; "---" for anything else.
int StatusListIndex(int16_t status);
// The status of a position in the list; -1 for "---" or no entry.
int16_t StatusOfListIndex(int index);

// The step cell that Tab (forward) or Shift+Tab opens after the one at row, col: the next
// (previous) column of the step, from its last column on to the first of the next step and back.
// False before the first step cell and after the last: there is none.
bool NeighbourCell(int& row, int& col, bool forward);

// What one step cell shows: its text and background.
struct StepCellLook {
    QString text;
    QColor back;
    bool operator==(const StepCellLook&) const = default;
};

// How a command that may lose edits ended.
enum class SaveOutcome {
    Saved,        // the program is in its file
    CheckFailed,  // the check's message was shown; nothing was asked
    NotChosen,    // no file chosen in the dialog
    WriteFailed,  // the file message was shown; the program is not stored anywhere
};

class ProgramEditor {
public:
    explicit ProgramEditor(Context& ctx);

    // Indexed by step 1..50 (0 unused); -1 is an empty cell.
    std::array<int16_t, kMaxProgSteps + 1> StepTime{};
    std::array<int16_t, kMaxProgSteps + 1> StepSetpoint{};
    std::array<int16_t, kMaxProgSteps + 1> StepStatus{};
    std::array<int16_t, kMaxProgSteps + 1> StepIncrement{};

    // Edited since it was last cleared, opened or saved: the save question is asked.
    bool Changed = false;
    // The window's caption as the commands leave it.
    QString Caption = QStringLiteral(" controller  program");

    // Every value of the 50 steps empty.
    void ClearProgram();

    // What the cells of a step show (step 1..50).
    StepCellLook FormatTime(int step) const;
    StepCellLook FormatSetpoint(int step) const;
    StepCellLook FormatStatus(int step) const;
    StepCellLook FormatIncrement(int step) const;
    StepCellLook FormatCell(int step, int col) const;

    // A text typed into a time, setpoint or increment cell: stored scaled and rounded when
    // CheckRange accepts it (true), otherwise its message was shown and the step keeps its value.
    bool EnterNumber(int step, int col, const QString& text);
    // A choice in the status list (its position, -1 for none); always counts as an edit.
    void EnterStatus(int step, int listIndex);

    // The check before a program is stored: 0 complete, -1 empty (and no longer counted as
    // changed), otherwise the first incomplete step; a message for all but 0.
    int CheckProgram();

    // The save question when there are edits: true when the asking command must not go on.
    bool AskSave();

    // The commands of the File menu. New and Open return true when the program was replaced (the
    // window redraws it); Save tells how it ended.
    bool New();
    bool Open();
    SaveOutcome Save();

    // Whether the window may close now (the save question when there are edits).
    bool MayClose() { return !AskSave(); }

    ProgSteps Steps() const;
    void SetSteps(const ProgSteps& steps);

private:
    Context& ctx_;
};
