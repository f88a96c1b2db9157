#pragma once

#include "state/SupervisionState.h"

#include <QDialog>

#include <array>
#include <cstdint>

struct Context;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QToolButton;

// The recording dialog of the test CurTest, in the mode NewFileMode chose before it opened: a new
// data file with its sampling time (frNew), or when recording stops and what happens then
// (frSett). Made for each opening and gone when it closes; OK does the work through
// operation/RecordingSettings.h, Esc and the close box leave everything as it was.
class TovRec : public QDialog {
    Q_OBJECT
public:
    static constexpr int16_t FormCode = CodeRec;

    explicit TovRec(Context& ctx, QWidget* parent = nullptr);

    // Shows the dialog modally; returns when it has closed.
    void Open();

    void Form_Load();
    // Sets the dialog up for its mode, once per opening.
    void Form_Activate();
    // Both hour fields for the sampling time typed or chosen.
    void Cbo_Sampl_Click();
    void Cbo_Sampl_KeyUp();
    void Txt_Stop_KeyUp();
    void Cbo_Func_Click();
    void CmdOK_Click();
    void CloseForm();
    void MnuHelp_Click();

    void reject() override;

    int16_t PrevFormCode = 0;
    bool StopChanged = false;
    bool FuncChanged = false;

    QMenuBar* menuBar = nullptr;
    QFrame* picCmd = nullptr;
    QToolButton* CmdOK = nullptr;
    QGroupBox* frNew = nullptr;
    QGroupBox* frSett = nullptr;
    std::array<QLabel*, 11> Lbl{};
    std::array<QLabel*, 2> Lbl_Auto{};
    QLabel* Lbl_max = nullptr;
    QComboBox* Cbo_Sampl = nullptr;
    QLineEdit* Txt_Stop = nullptr;
    QComboBox* Cbo_Func = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Unload();

    Context& ctx_;
    bool unloading_ = false;
};

// Opens the recording dialog for CurTest in the mode of NewFileMode.
void ShowTovRec(Context& ctx, QWidget* parent = nullptr);
