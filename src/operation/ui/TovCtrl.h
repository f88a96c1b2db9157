#pragma once

#include "operation/ControllerSettings.h"
#include "state/SupervisionState.h"

#include "core/ui/DialogFrame.h"

#include <QDialog>
#include <QObject>

#include <array>
#include <cstdint>
#include <functional>

struct Context;
class QFrame;
class QLabel;
class QLineEdit;
class QMenuBar;
class QToolButton;

// The pictures of the dialogs' buttons and their fixed image.
enum class DialogPicture { Ok, Pid, Controller, Coordinates };
QPixmap DialogPictureOf(DialogPicture kind);

// The controller dialog: setpoint, lower and upper limit, ramp final value and ramp increment of
// the controller of the test CurTest. It reads the five values once per opening, checks the
// entries on OK and writes only what changed; the PID dialog is opened from here for the same
// controller. Made for one opening and destroyed when it closes.
class TovCtrl : public QDialog {
    Q_OBJECT
public:
    static constexpr int16_t FormCode = CodeCtrl;

    explicit TovCtrl(Context& ctx, QWidget* parent = nullptr);

    // Places the window, gives it its tool-tips, activates it and shows it modally.
    void Open();

    // Top-right corner on the main window's; the German tool-tips when the help is German.
    void Form_Load();
    // Takes the active-window code and reads the unit's values, unless the code is the window's
    // own already (the PID dialog has just closed): then the operator's entries stay.
    void Form_Activate();
    // The increment boxes are coupled on every change the operator makes.
    void TBox_Change(int Index);
    void CmdOK_Click();
    void cmdPID_Click();
    void MnuHelp_Click();
    // Esc and the close box: nothing is written or kept.
    void CloseForm();

    void reject() override;

    std::array<QLineEdit*, 6> TBox{};
    std::array<QLabel*, 6> Lbl{};
    std::array<QFrame*, 3> Line1{};
    QLabel* Image1 = nullptr;
    QFrame* picCmd = nullptr;
    QToolButton* cmdPID = nullptr;
    QToolButton* CmdOK = nullptr;
    QMenuBar* menuBar = nullptr;

    int16_t PrevFormCode = 0;
    bool ValuesRead = false;

    // The values as the dialog works on them.
    ControllerValues& Values() { return values_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Build();
    void ShowTexts();
    void TakeTexts();
    void Unload();

    Context& ctx_;
    ControllerValues values_;
    bool unloading_ = false;
};

// Opens the controller dialog of CurTest modally; returns when it has closed.
void ShowTovCtrl(Context& ctx, QWidget* parent = nullptr);
