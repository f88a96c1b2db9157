#pragma once

#include "core/SettingsEdit.h"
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
class QPushButton;
class QToolButton;

// The settings dialog: serial port, help language, interface type, diagnostic, printer font and
// line width, company, name and the default data folder, edited on working copies. OK stores
// them and writes the settings file at once; Esc or the close box leaves them (after a question
// when something was changed). Whichever way it closes, it closes the serial port, so that the
// caller opens it again with the settings in force.
class TOVSETT : public QDialog {
    Q_OBJECT
public:
    static constexpr int16_t FormCode = CodeSettings;

    explicit TOVSETT(Context& ctx, QWidget* parent = nullptr);

    // Placed at MainTop, its right edge at MainRight; centred while the main window has no place.
    void Form_Load();
    // Takes the settings into the controls, unless the window is in front already.
    void Form_Activate();
    void CmdOK_Click();
    // Leaving without saving; false when the operator chose to stay.
    bool CloseForm();
    void CmdFont_Click();
    void cmdPath_Click();
    void cboHelp_Click();
    void MnuHelp_Click();

    QMenuBar* menuBar = nullptr;
    QFrame* picCmds = nullptr;
    QToolButton* CmdOK = nullptr;
    QGroupBox* frSystem = nullptr;
    QGroupBox* frPrinter = nullptr;
    QGroupBox* frUser = nullptr;
    std::array<QLabel*, 7> LblSet{};
    QComboBox* cboCom = nullptr;
    QComboBox* cboHelp = nullptr;
    QComboBox* cboMode = nullptr;
    QComboBox* cboDia = nullptr;
    QPushButton* CmdFont = nullptr;
    QComboBox* CboWidth = nullptr;
    QLineEdit* Txt_Plant = nullptr;
    QLineEdit* Txt_Lab = nullptr;
    QPushButton* cmdPath = nullptr;

    int16_t PrevFormCode = 0;
    SettingsCopies copies;
    bool ParamsChanged = false;

    // Esc and the like leave the dialog as its close box does.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowSettings();
    void ReadControls();
    void SetToolTips();
    void Finish();

    Context& ctx_;
    bool closing_ = false;
};

// Shows the settings dialog modally; returns when it has closed.
void ShowTovSett(Context& ctx, QWidget* parent = nullptr);
