#pragma once

#include "state/SupervisionState.h"
#include "operation/Installation.h"

#include <QDialog>

#include <array>
#include <cstdint>

struct Context;
class DrawSurface;
class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

// The installation of the tests: a sheet of the twelve test slots by their fifteen inputs, where a
// click on an input cell offers the roles and a click on the unit cell the unit numbers, with the
// code and designation of each test in text fields on the sheet. It works on a copy of the test
// records; OK checks the copy and, after a confirmation, installs it (operation/Installation.h).
// The OK button appears with the first change and is the window's only "changed" state: Enter
// applies only while it is shown, and closing asks first only while it is shown.
class TovInst : public QDialog {
    Q_OBJECT
public:
    static constexpr int16_t FormCode = CodeInstall;

    explicit TovInst(Context& ctx, QWidget* parent = nullptr);

    // Placed at MainTop with its right edge at MainRight; the sheet drawn and filled with the
    // tests that have a data file.
    void Form_Load();
    // Takes the active-window code, unless it is the window's own already.
    void Form_Activate();
    // A release on the sheet, in sheet units: selects the cell and shows its panel.
    void Sheet_MouseUp(double x, double y);
    // A role of the roles panel (0 none, 1 controller, 2 reference, 3 measuring).
    void cmd_Input_Click(int Index);
    // A unit number of the units panel (0 none, 1..6).
    void cmd_TovNo_Click(int Index);
    // Checks and, after the confirmation, applies the installation and closes.
    void CmdOK_Click();
    // Leaves without applying, after a question while changes are pending; false when the
    // operator chose to stay.
    bool CloseForm();
    void MnuHelp_Click();

    void DrawSheet();
    void DrawInputCell(int t, int i);
    void DrawUnitCell(int t);

    // Changes are pending: the OK button is shown.
    bool Changed() const;

    DrawSurface* Sheet = nullptr;
    // Indexed by test 1..12 (element 0 unused).
    std::array<QLineEdit*, 13> Test_Des{};
    std::array<QLineEdit*, 13> Test_Ext{};
    // head(5) above the controller inputs, head(0) above the others.
    std::array<QLabel*, 6> head{};
    QFrame* picInput = nullptr;
    std::array<QToolButton*, 4> cmd_Input{};
    QFrame* picTovNo = nullptr;
    std::array<QToolButton*, 7> cmd_TovNo{};
    QFrame* picCmd = nullptr;
    QToolButton* CmdOK = nullptr;
    QAction* MnuHelp = nullptr;

    // The working copy of tests 1..12.
    InstallationRecords InstRec{};
    // The cell of the last click on the sheet; SelTest is 0 after a click outside rows 1..12.
    int16_t SelTest = 0;
    int16_t SelInput = 0;
    int16_t PrevFormCode = 0;

    // Esc and the like leave the window as its close box does.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void SetToolTips();
    void HidePanels();
    // Places a panel with its top edge at sheet y and its left edge at sheet x.
    void PlacePanel(QFrame* panel, double x, double y);
    bool IsTextField(const QObject* o) const;
    void Finish();

    Context& ctx_;
    bool closing_ = false;
};

// Shows the installation modally; returns when it has closed. The main timer is off while it is
// open: no tick may write into the files that the installation closes, deletes and creates.
void ShowTovInst(Context& ctx);
