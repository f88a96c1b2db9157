#pragma once

#include "operation/Coordinates.h"
#include "state/SupervisionState.h"

#include <QDialog>

#include <array>
#include <cstdint>

struct Context;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenuBar;
class QToolButton;

// The coordinates dialog: the ends of the temperature axis, the length of the time axis and the
// drawing resolution of the overview of the test CurTest's graph. It works on the test record
// only. OK and Esc hide it; it is kept with the worksheet, filled afresh from the record on every
// opening and placed with its bottom-right corner on the worksheet's when it is made.
class TovCoord : public QDialog {
    Q_OBJECT
public:
    static constexpr int16_t FormCode = CodeCoord;

    TovCoord(Context& ctx, QWidget* worksheet);

    // Shows the window modally and returns when it is hidden again; placed first when it is new
    // or was closed by its close box.
    void Open();

    void Form_Load();
    // Takes the active-window code and fills the boxes from the record, unless the code is the
    // window's own already.
    void Form_Activate();
    void CmdOK_Click();
    void MnuHelp_Click();
    // Esc and the close box: nothing is stored.
    void CloseForm();

    void reject() override;

    std::array<QLineEdit*, 3> TBox{};
    std::array<QLabel*, 4> Lbl{};
    QComboBox* CboRes = nullptr;
    QLabel* Image1 = nullptr;
    QFrame* picCmd = nullptr;
    QToolButton* CmdOK = nullptr;
    QMenuBar* menuBar = nullptr;

    int16_t PrevFormCode = 0;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Build();
    void HideForm();

    Context& ctx_;
    QWidget* worksheet_;
    bool loaded_ = false;
    bool hiding_ = false;
};

// Opens the coordinates dialog of CurTest modally. The window is made once as a child of the
// worksheet and afterwards only shown again; without a worksheet it lasts for this opening only.
void ShowTovCoord(Context& ctx, QWidget* worksheet);
