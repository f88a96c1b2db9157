#pragma once

#include "core/UnitRequests.h"
#include "service/ServiceLink.h"

#include <QColor>
#include <QString>

#include <array>
#include <cstdint>

struct Context;

// The columns of the channel sheet.
enum ChannColumn { ColNo = 0, ColSensor, ColActual, ColBuffer, ColSampling, ColOffset, ColGain, ChannColumns };

// What the channel window shows for its step machine. Every member does nothing here, so the
// machine runs without a window in a test.
class ChannelView {
public:
    virtual ~ChannelView() = default;
    // Clears the sheet and draws its grid and channel numbers.
    virtual void DrawSheet() {}
    // Refills one value cell and prints its text.
    virtual void PaintCell(int /*row*/, int /*col*/, const QString& /*text*/, QColor /*fill*/, QColor /*ink*/) {}
    // The marker beside the head of the actual or buffer column, repainted at once.
    virtual void ShowMarker(int /*col*/, bool /*on*/) {}
    // The instruction line: shown with its text and repainted at once, or hidden.
    virtual void ShowInstr(bool /*on*/, const QString& /*text*/) {}
    // Between the requests of a transfer, which runs without the event loop: the program's
    // windows are painted anew, where a window closed just before (the file dialog, the question)
    // or another program's window left them unpainted, a few times a second at most.
    virtual void Refresh() {}
    virtual void ShowCmdOK(bool /*on*/) {}
    virtual void ShowBar(bool /*on*/, int /*value*/) {}
    // The final-value field, given the focus when shown; its text is kept.
    virtual void ShowFinal(bool /*on*/) {}
    virtual QString FinalText() { return {}; }
    // The menus Adjust and Variables.
    virtual void EnableMenus(bool /*on*/) {}
    virtual void ShowComIcon(bool /*on*/) {}
    virtual void Beep() {}
};

// Colours of the sheet.
inline const QColor SheetFace(0xF0, 0xF0, 0xF0);   // button face
inline const QColor SheetShadow(0xA0, 0xA0, 0xA0); // button shadow
inline const QColor SheetBlue(0x00, 0x00, 0x80);
inline const QColor SheetYellow(0xFF, 0xFF, 0xC0);

// The step machine of the channel window: the read-once pass of the channels' settings, the live
// pass every 5 s, the zero-and-span and reference adjustments. The window's 100 ms timer calls
// Tick(); its buttons, keys, menus and sheet clicks call the members below. Every request goes
// through the ServiceLink, one unit variable at a time, with CommUnit := SelectedUnit.
class ChannelSteps {
public:
    ChannelSteps(Context& ctx, ServiceLink& link, ChannelView& view);

    int16_t PrevFormCode = 0;
    // Adjustment running: 0 none, 1 linear, 2 RTD, 3 FeCuNi, 4 NiCrNi (also the L code written).
    int16_t ChannMode = 0;
    int16_t ChannState = 0;
    // Channel i + 1 chosen for an adjustment.
    std::array<bool, 15> Selected{};
    std::array<float, 16> OffsetSum{};
    std::array<float, 16> GainSum{};
    float RefSum = 0;
    // Samples read into each sum: a failed read enters none, the means are over these.
    std::array<int, 16> OffsetCount{};
    std::array<int, 16> GainCount{};
    int RefCount = 0;
    float FinalMin = 0;
    float FinalMax = 0;
    float CorrRef = 0;
    float CorrFinal = 0;
    float Gain = 0;
    int32_t GainFrac = 0;
    int16_t MinSampling = 0;
    int16_t TickCount = -1;
    std::array<int16_t, 16> LastActual{};
    std::array<int16_t, 16> LastBuffer{};
    // Deadline on the clock's monotonic seconds: waits survive midnight.
    double WaitUntil = 0;
    bool CmdOKShown = false;
    // The texts of the value cells as shown, [row][column].
    std::array<std::array<QString, ChannColumns>, 16> Cells;

    // First activation: the active-window code, then state 2 when the unit answered its last
    // request or has answered anything lately (a lossy line), else -2 (nothing is sent until a
    // menu action).
    void Form_Activate();
    // One tick of the 100 ms timer. A tick that starts while the previous one still runs (a
    // message box inside it) returns at once.
    void Tick();
    // Enter or the OK button: moves a waiting state on, only while OK is shown.
    void CmdOK_Click();
    // Esc: abandons a running adjustment (true: the window stays), else gives the code back
    // (false: the window closes).
    bool CancelOrClose();
    // Gives the active-window code back (closing by any path).
    void Close();
    // A click on the sheet at row y while channels are being chosen.
    void Sheet_MouseUp(double y);
    // The menus: Linear (1), FeCuNi (3), NiCrNi (4); the reference (asks twice first).
    void StartAdjust(int mode);
    void Mnu_RTD_Click();

    Context& ctx() { return ctx_; }
    ServiceLink& link() { return link_; }
    ChannelView& view() { return view_; }

    // Reads a unit variable of SelectedUnit; true when the unit answered.
    bool Read(char letter, int index);
    void Write(char letter, int index, int value);
    void PrintCell(int row, int col, const QString& text, QColor fill, QColor ink);
    // Clears and draws the sheet afresh (after a load).
    void RedrawSheet() { DrawSheet(); }

private:
    void Step();
    void DrawSheet();
    // What a read of the passes got: the value; nothing yet (its answer was lost, or it was held
    // back for the quiet kept for one: it is asked again on a later tick, once the line is free);
    // nothing after every try of this value while the unit answers others (its cell says so, and
    // the pass goes on); or nothing from a unit that does not answer (every try went unanswered,
    // or the unit is gone: its read-once cells stay as they are).
    enum class Got { Value, Later, Failed, None };
    Got Ask(char letter, int index);
    // A read-once cell whose value failed shows "?"; one of a unit that does not answer stays.
    void ShowFailed(Got got, int row, int col);
    // The column passes, each from the channel `cursor_` on; false when a read is to be asked
    // again on a later tick (the pass goes on from that channel then).
    bool ReadSensors();
    bool ReadSampling();
    bool ReadOffsets();
    bool ReadDivisors();
    bool ReadActual();
    bool ReadBuffer();
    void BeginSelection();
    void ZeroInstruction();
    bool Collect(const QString& text, double leadIn, bool keepDeadline);
    void Sample();
    void SpanInstruction();
    void FinalRequest();
    void Compute();
    void RtdZero();
    void RtdSpan();
    void FinishRtd();
    void EndAdjust();
    void AdjustError();
    bool WriteDivisor(int channel, float gain, int lcode);
    double Now() const;

    Context& ctx_;
    ServiceLink& link_;
    ChannelView& view_;
    bool inTick_ = false;
    // The channel a column pass goes on from.
    int cursor_ = 0;
    // The tries of each value (core/UnitRequests.h): the value's own, an answer to another value
    // (J, read again with K) does not start them again; a value given up gets one try on a later
    // pass, so a value the unit never answers costs the line one request a pass.
    ValueTries tries_;
    // A read of the column has been asked again after a lost answer (the live pass's deadline is
    // set at its first read only).
    bool askedAgain_ = false;
    int16_t cursorState_ = -1; // the state the cursor belongs to
    // The unit was gone when the column began, or a read of the column found it not there: the
    // rest of the column is not asked.
    bool columnGone_ = false;
    bool columnFailed_ = false;
};
