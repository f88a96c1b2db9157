#pragma once

#include <QString>

#include <functional>

struct Context;

// What the worksheet's buttons do to the test on the worksheet (CurTest 1..12): the controller's
// mode, a setpoint program started and stopped, recording started and stopped. Every request goes
// through the transaction block in the order the units expect, and is asked again while its answer
// is lost (UnitCommand); each function returns what the window has to show, and the window does
// nothing else.

// The mode buttons: index 0 isothermal, 1 ramp, 2 off.
enum class CtrlOutcome {
    NotConnected,   // the unit is silent: "Tovmar connected ?"
    ProgramRunning, // refused, nothing shown: the window beeps and points at the program's stop
    MissingSetting, // a ramp without increment or final value: its message was shown
    NotAnswered,    // a request went unanswered on every try; the later ones were not sent, and
                    // a message named the unit and what it was left with
    Switched,       // the clicked mode is the unit's now
};
// The value of the controller status Z for a mode button, -1 for any other index.
int CtrlModeValue(int index);
CtrlOutcome SwitchController(Context& ctx, int index);

enum class ProgOutcome {
    ProgramRunning, // refused: beep, focus to the stop button
    NotChosen,      // the file dialog was cancelled
    Refused,        // the file could not be read or holds no usable program: its message was shown
    Started,        // the program table is loaded and the runner sends step 1 on its next pass
};
ProgOutcome StartProgram(Context& ctx);
// The caption of the program panel for a program file: the name in lower case between blanks.
QString ProgramCaption(const QString& progFile);
// Asks "terminate program"; true when the program was stopped. Nothing is sent to the unit.
bool StopProgram(Context& ctx);

enum class RecOutcome {
    NotConnected,    // "Tovmar connected ?"
    Unchanged,       // a start while recording, a stop while not, or the stop cancelled
    FileFull,        // "max. length of file"; nothing sent
    NoDataFile,      // the test has no data file (it could not be made): refused, nothing sent
    OutsideDataPath, // the test's file is no longer in the data path: refused, nothing sent
    Failed,          // a request of the start went unanswered on every try: "failed", the unit
                     // and what the start left changed in it
    Started,         // the unit is set up, the wait is over, recording on
    Stopped,         // recording off
};
// Index 1 starts (or resumes) recording, 2 stops it. `wait` holds the operator while the unit
// settles after a start (the wait window); it runs after the last request and before recording
// is switched on.
RecOutcome RecordingCommand(Context& ctx, int index, const std::function<void()>& wait);
