#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>

struct Context;
class QWidget;

// The small procedures that many windows share: help, messages, the range check of typed numbers,
// reading a typed decimal number, the number formats of hours and measured values, the colours of
// curves, the check that a unit answers, the choice of a program file, the data-file name test,
// the folder separator, the unit's own recording time, and the stepping of the service windows.


// Opens the manual of the help language (German when HelpLang begins with "G" or "g") from the
// program folder in the desktop's viewer; a message when the file is missing or no viewer starts.
void ShowHelp(Context& ctx, QWidget* owner);

// A message box: every message of the program goes this way. buttons and icon are the MsgCode
// values of state/CoreState.h (MsgOkOnly, MsgOkCancel, MsgRetryCancel, MsgYesNo; MsgQuestion,
// MsgExclamation, MsgInformation, MsgCritical); returns the button pressed as a MsgCode answer.
// The box is modal, except inside a NoWaitScope, where it is shown beside the program and the
// answer is OK. ctx.ui.hooks.Message answers in place of a person when it is set.
int ShowMessage(Context& ctx, const QString& text, const QString& title, int buttons, int icon);
// The same message never waiting for a person: the box stays open beside the program, which goes
// on, until the person answers it. `unanswered` runs if the box goes away without an answer.
// `stillTrue`, when given, says whether what the box tells still holds: once it says no, the box
// goes away by itself (WithdrawStaleNotices, and before any other box is shown).
void ShowNotice(Context& ctx, const QString& text, const QString& title, int icon,
                std::function<void()> unanswered = {}, std::function<bool()> stillTrue = {});
// Closes the notices whose text is no longer true (see ShowNotice). The main timer does it on its
// ticks, so a notice goes within a tick of the end of what it told; it looks only at the notices up
// (ctx.ui.Notices), so a tick with none up costs nothing here.
void WithdrawStaleNotices(Context& ctx);

// While one exists, no message waits for a person. The main timer's tick and a shutdown started by
// the system run inside one, so a failing file never holds every test.
class NoWaitScope {
public:
    explicit NoWaitScope(Context& ctx);
    ~NoWaitScope();
    NoWaitScope(const NoWaitScope&) = delete;
    NoWaitScope& operator=(const NoWaitScope&) = delete;

private:
    Context& ctx_;
};
// The message with the button OK: kind 1 the question icon, 2 the exclamation icon, any other the
// information icon. Note the order: title first.
void ShowMessage(Context& ctx, const QString& title, const QString& text, int16_t kind);

// The message of a failed file or port operation: the text shown for it, and under it the path
// concerned and the system's reason, each on a line of its own (an empty one is left out).
QString FailureText(const QString& text, const QString& path, const QString& reason = QString());

// True when min <= value <= max, compared in single precision; a value that is not a number, or
// one beyond the single range, fails. Otherwise shows "name:" and the limits (title "check").
bool CheckRange(Context& ctx, const QString& name, double value, float min, float max);

// The number at the start of a typed text, with "," or "." as the decimal separator: blanks, tabs
// and line feeds are ignored, an optional sign, digits, a fraction and an exponent (E or D) are
// read up to the first other character. Empty text or no number gives 0. A number too large for a
// double gives an infinity of its sign, which CheckRange rejects with its message.
double ParseDecimal(const QString& text);

// A double in single precision; beyond the single range it becomes an infinity of its sign.
float ToSingle(double value);

// A number mask of the "####0.00" kind: at least one integer digit, exactly `decimals` decimals
// (0..15), rounded half away from zero on the exact value, the system's decimal separator, no
// thousands separator, no filling, and "-" only when the rounded value is not zero.
QString FormatFixed(double x, int decimals);

// Hours and measured values with 2, 1 or no decimals by their size, rounded half away from zero,
// with the system's decimal separator and no thousands separator.
QString FormatHours(float x);
QString FormatValue(float x);

// Palette index 0..15 of a curve's colour number 1..14; -1 for any other number (0 hides the curve).
int16_t ColorToPalette(int colour);
// The colour of an index of the standard 16-colour palette; black for any other index.
QColor PaletteColor(int index);

// False, after "Tovmar connected ?", for a unit that did not answer its last request and has
// answered no request of any kind (LinkState::AnswersHeard) since the command before this one
// asked (the last call for the unit that requests to it followed), or since the start; and for a
// number that is no unit. A unit whose answers now and then go astray, several in a row among
// them, answered something since and passes: the command then asks its own requests again.
bool CheckUnitConnected(Context& ctx, int unit);

// After a routine read of the main timer (table, worksheet, acquisition, program step): counts the
// reads in a row that the unit left unanswered. Fewer than kSilentMisses are answers lost on the
// way: the unit is asked again once the line is free. That many in a row (the count goes on across
// rounds) make it silent, and when the last ended in a timeout it rests (core/Scheduler.h) until it
// answers or the next mark.
void NoteRoutineRead(Context& ctx, int unit);
// Whether the unit is silent to the routine reads: it left the last kSilentMisses of them (or,
// not heard from yet, its first) without an answer and has answered nothing since.
bool UnitSilent(const Context& ctx, int unit);
// Whether the worksheet shows the unit as not answering (its mode buttons released, its setpoint
// blank): it is silent (UnitSilent), unless it loses answers on the way (UnitLosesAnswers) and
// answered a routine read less than kLossyHoldSeconds ago. Such a unit still holds what was read,
// and three answers lost in a row, which make it silent, come every few dozen reads on a line that
// loses one in three.
bool UnitShownSilent(const Context& ctx, int unit);

// The file dialog for setpoint-program files, in the mode the caller put in DlgMode. A file chosen
// becomes ProgFile and ProgPath (written with the next settings file) and gives true; the full
// path is in DlgPath.
bool SelectProgFile(Context& ctx);
// Whether a text value comes back from the settings file exactly as it was written: every
// character has its own byte in the file's code page, and there is no double quote (it ends the
// item), no control character (a line end ends it too) and no blank at either end (reading trims
// them).
bool SettingsKeepText(const QString& value);
// The message for a path or text that the settings file cannot keep byte for byte.
QString NotStorableText(const QString& path, bool isPath = true);
// Whether the settings file gives `value` back exactly as written (SettingsKeepText); if not,
// shows why under the title "check" and gives false, so the caller keeps the old value. A folder
// that came back as "?" or cut at a double quote after the next start would be lost, and the tests
// kept in it with it.
bool StorableInSettings(Context& ctx, const QString& value, bool isPath = true);

// False for a name without an extension and for the program's own and other well-known file types.
bool IsDataFileName(const QString& name);

// The path without leading and trailing blanks and, unless it is then empty or ends with one, one
// "/" at the end.
QString AddBackslash(const QString& path);

// Hours for which a unit records by itself at a sampling interval of s seconds (896 samples).
float CalcIndependentHours(float s);

// Shows the window registered for an active-window code modally (ctx.ui.FormsByCode).
void ShowFormByCode(Context& ctx, int code);

// One step of the service window in front (its registered stepped window, which flips the caption
// of its Trigger label). Only the link, memory, quality, variables, registers, outputs and
// watchdog windows are stepped (SteppedServiceWindow); any other code does nothing.
bool SteppedServiceWindow(int code);
void ToggleTrigger(Context& ctx);

// One step of the wait window's bar, by the main timer once WaitDeadline has passed while the
// window is in front: the next step is due a second from now, the bar grows by 10 up to 100, and
// at 100 the window closes.
void StepWaitBar(Context& ctx);
