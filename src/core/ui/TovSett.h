#pragma once

#include "state/SupervisionState.h"

#include <QDialog>

#include <cstdint>

struct Context;
class QComboBox;
class QPushButton;

// The settings dialog, as far as start-up and the port need it for now: the serial port, the help
// language and the type of interface. OK stores them and writes the settings file; Esc or the close
// box leaves them (after a question when something was changed). Whichever way it closes, it
// closes the serial port, so that the caller opens it again with the settings in force.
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

    QComboBox* cboCom = nullptr;
    QComboBox* cboHelp = nullptr;
    QComboBox* cboMode = nullptr;
    QPushButton* CmdOK = nullptr;

    int16_t PrevFormCode = 0;
    QString NewCommPort;
    QString NewHelpLang;
    int16_t NewCommMode = 0;

    // Esc and the like leave the dialog as its close box does.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void TakeSettings();
    void ShowSettings();
    void ReadControls();
    bool CheckChanged() const;
    void ApplySettings();
    void SetToolTips();
    void Finish();

    Context& ctx_;
    bool closing_ = false;
};

// Shows the settings dialog modally; returns when it has closed.
void ShowTovSett(Context& ctx, QWidget* parent = nullptr);
