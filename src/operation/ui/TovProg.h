#pragma once

#include "operation/ProgramEditor.h"
#include "state/SupervisionState.h"

#include <QColor>
#include <QDialog>

#include <cstdint>

struct Context;
class QAction;
class QComboBox;
class QFrame;
class QLineEdit;
class QMenu;
class QMenuBar;
class QTableWidget;
class QToolButton;

// The setpoint-program editor: a grid of 50 steps with time, setpoint, controller status and
// increment, edited cell by cell, checked and kept in program files. It edits files only; the
// main timer goes on while it is open. Made for one opening, starting with an empty program, and
// destroyed when it closes.
//
// Grid rows and columns are counted as the program counts them: rows 0 and 1 are the two heading
// rows, row r = 2..51 holds step r - 1, column 0 the step numbers and columns 1..4 the values.
class TovProg : public QDialog {
    Q_OBJECT
public:
    static constexpr int16_t FormCode = CodeProgEditor;
    static constexpr int kRows = kProgLastRow + 1;
    static constexpr int kCols = 5;

    explicit TovProg(Context& ctx, QWidget* parent = nullptr);

    // Places the window, activates it and shows it modally.
    void Open();

    // Beside the main window; the status list; German tool-tips when the help is German.
    void Form_Load();
    // Takes the active-window code and starts with an empty program, unless the code is the
    // window's own already (back from a message box or a dialog): then everything stays.
    void Form_Activate();
    // Commits an open edit, then opens the editor on a step cell.
    void Grid_Click(int row, int col);
    // Stores the edit (a refused number keeps the cell) and, with moveNext, opens the cell below.
    void CommitEdit(bool moveNext);
    // Tab and Shift+Tab: stores the edit and opens the next (previous) cell along the steps.
    void CommitEditAndStep(bool forward);
    void CancelEdit();
    void ShowProgram();
    void ShowCell(int row, int col);

    void MnuNew_Click();
    void MnuOpen_Click();
    void MnuSave_Click();
    void cmdNew_Click();
    void cmdOpen_Click();
    void cmdSave_Click();
    void MnuHelp_Click();
    // The save question first; false when the window stays open.
    bool CloseForm();

    void reject() override;

    // The grid as the program sees it.
    QString TextMatrix(int row, int col) const;
    QColor CellBackColor(int row, int col) const;
    // Where a cell is, in the coordinates of the grid's viewport (for a click on it).
    QRect CellRect(int row, int col) const;

    QTableWidget* Grid = nullptr;
    QLineEdit* txtEdit = nullptr;
    QComboBox* Cstat = nullptr;
    QFrame* picCmd = nullptr;
    QToolButton* cmdNew = nullptr;
    QToolButton* cmdOpen = nullptr;
    QToolButton* cmdSave = nullptr;
    QMenuBar* menuBar = nullptr;
    QMenu* MnuFile = nullptr;
    QAction* MnuNew = nullptr;
    QAction* MnuOpen = nullptr;
    QAction* MnuSave = nullptr;
    QAction* MnuHelp = nullptr;

    bool Editing = false;
    int EditRow = 0;
    int EditCol = 0;
    QString OldText;
    int ClickRow = 0;
    int ClickCol = 0;
    int LastRow = kProgLastRow;
    int16_t PrevFormCode = 0;

    ProgramEditor& Program() { return prog_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Build();
    void PrepareGrid();
    void FitGridHeight(int width);
    void PlaceEditor();
    void ShowCaption();
    void RunButton(QToolButton* button, void (TovProg::*command)());

    Context& ctx_;
    ProgramEditor prog_;
    bool unloading_ = false;
};

// Opens the program editor modally; returns when it has closed.
void ShowTovProg(Context& ctx);
