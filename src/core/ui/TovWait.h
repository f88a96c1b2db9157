#pragma once

#include "state/SupervisionState.h"
#include "state/Views.h"

#include <QDialog>

#include <cstdint>

struct Context;
class QProgressBar;

// The wait window: holds the operator for about ten seconds after a command that keeps a unit
// busy. It does no work of its own; the main timer advances its bar once a second through
// StepWaitBar and the window closes itself at 100 %. The operator cannot close it earlier.
class TovWait : public QDialog, public WaitRole {
    Q_OBJECT
public:
    static constexpr int16_t FormCode = CodeWait;

    explicit TovWait(Context& ctx, QWidget* parent = nullptr);
    ~TovWait() override;

    // Centres the window horizontally on the screen; its top stays where it was put.
    void Form_Load();
    // Takes the active-window code unless it is the window's own already, shows the hourglass and
    // starts the bar from 0; the first step comes on the next tick of the main timer.
    void Form_Activate();
    // Gives the kept code back, sets the bar back to 0 and the normal pointer, and closes.
    void Form_Unload();

    // Esc and the like: ignored, only the bar at 100 % ends the wait.
    void reject() override;

    // What the main timer's steps show: the bar's value, and the end at 100 %.
    void ShowBar(int16_t value) override;
    void Close() override;

    QProgressBar* prgWait = nullptr;
    int16_t PrevFormCode = 0;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Context& ctx_;
    bool unloading_ = false;
};

// Opens the wait window modally; returns when it has closed.
void ShowTovWait(Context& ctx, QWidget* parent = nullptr);
