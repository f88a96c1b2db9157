#pragma once

#include "operation/PidSettings.h"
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

// The PID dialog: proportional band, integral and derivative time and setpoint filter of the
// controller of the test CurTest, with the recommended sets for the lab's ovens. On OK, after the
// operator confirmed, the controller is switched off, the changed parameters are written, the wait
// window holds the operator while the unit settles and the controller's state is put back. Opened
// from the controller dialog; made for one opening and destroyed when it closes.
class TovPid : public QDialog {
    Q_OBJECT
public:
    static constexpr int16_t FormCode = CodePid;

    explicit TovPid(Context& ctx, QWidget* parent = nullptr);

    // Places the window, gives it its tool-tip, activates it and shows it modally.
    void Open();

    void Form_Load();
    // The normal pointer on every activation; the code and the reads only on the first one.
    void Form_Activate();
    // A list row chosen: the boxes show its values.
    void Cbo_Click(int row);
    void CmdOK_Click();
    void MnuHelp_Click();
    // Esc and the close box: nothing is written.
    void CloseForm();

    void reject() override;

    QComboBox* Cbo = nullptr;
    std::array<QLineEdit*, 5> TBox{}; // 1..4
    std::array<QLabel*, 9> Lbl{};
    QFrame* Line1 = nullptr;
    QFrame* picCmd = nullptr;
    QToolButton* CmdOK = nullptr;
    QMenuBar* menuBar = nullptr;

    int16_t PrevFormCode = 0;

    PidValues& Values() { return values_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Build();
    void ShowValues();
    void Unload();

    Context& ctx_;
    PidValues values_;
    bool unloading_ = false;
};

// Opens the PID dialog of CurTest modally; returns when it has closed.
void ShowTovPid(Context& ctx, QWidget* parent = nullptr);
