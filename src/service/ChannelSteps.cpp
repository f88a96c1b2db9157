/*
 * Runs the channel sheet of the selected unit as a state machine that Tick advances one step per
 * timer tick, never blocking. ChannState 2 redraws the sheet, 10 to 13 read the sensor, sampling,
 * offset and divisor columns once, and 20 to 22 refresh the actual and buffer columns in a loop at
 * most every 5 seconds. States 30 to 39 (linear or thermocouple) and 40 to 45 (RTD) run an
 * adjustment: each instruction state waits for CmdOK_Click to add one, and each Collect state
 * samples 'Y' before the results are written back. A column read that must wait keeps its place in
 * cursor_ and resumes on a later tick.
 */
#include "service/ChannelSteps.h"

#include "core/Helpers.h"
#include "core/UnitRequests.h"
#include "link/Link.h"
#include "platform/Desktop.h"
#include "service/ChannelAdjust.h"
#include "state/Context.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

// Marks a cell as not yet shown, so the first value read always differs and is painted.
constexpr int16_t kSilent = -32768;

QString SensorName(int code)
{
    switch (code) {
    case 0: return QStringLiteral("------");
    case 1: return QStringLiteral("Linear");
    case 2: return QStringLiteral("RTD");
    case 3: return QStringLiteral("FeCuNi");
    case 4: return QStringLiteral("NiCrNi");
    default: return QStringLiteral("?");
    }
}

QString ModeName(int mode)
{
    switch (mode) {
    case 1: return QStringLiteral("Linear");
    case 3: return QStringLiteral("FeCuNi");
    case 4: return QStringLiteral("NiCrNi");
    default: return QString();
    }
}

QColor CellFill(int row, int col)
{
    // The buffer and sampling columns stay white in every row; elsewhere row 0 takes the sheet
    // face colour.
    if (col == ColBuffer || col == ColSampling)
        return Qt::white;
    return row == 0 ? SheetFace : QColor(Qt::white);
}

QColor CellInk(int col)
{
    return col == ColActual || col == ColBuffer ? QColor(Qt::black) : SheetBlue;
}

// The shortest decimal text of a single with up to seven significant digits, in the locale's
// decimal separator.
QString Short(float v)
{
    // Seven significant digits suit a float; for example 22.5f gives "22.5", with the locale's
    // separator put in place of the dot.
    QString s = QString::number(static_cast<double>(v), 'g', 7);
    return s.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

float Mean(float sum, int count)
{
    // Every caller checks that count is not 0 first, so there is no division by zero here.
    return sum / static_cast<float>(count);
}

} // namespace

ChannelSteps::ChannelSteps(Context& ctx, ServiceLink& link, ChannelView& view) : ctx_(ctx), link_(link), view_(view)
{
    LastActual.fill(kSilent);
    LastBuffer.fill(kSilent);
}

double ChannelSteps::Now() const
{
    return ctx_.clock.Monotonic();
}

void ChannelSteps::Form_Activate()
{
    SupervisionState& s = ctx_.sup;
    // Re-activating the sheet must not store its own code as the previous one, or Close could not
    // return to the form that opened it.
    if (s.ActiveFormCode != CodeChannels) {
        PrevFormCode = s.ActiveFormCode;
        s.ActiveFormCode = CodeChannels;
    }
    const int unit = s.SelectedUnit;
    // A unit whose last answer alone went astray on a lossy line answers: the sheet is read.
    const bool answered = UnitAnswered(ctx_, unit) || UnitHeardLately(ctx_, unit);
    // -2 matches no case in Step, so a unit that has not answered leaves the sheet idle until the
    // state is set again.
    ChannState = answered ? 2 : -2;
    ChannMode = 0;
    SetBusyPointer(false);
}

void ChannelSteps::Close()
{
    ctx_.sup.ActiveFormCode = PrevFormCode;
}

bool ChannelSteps::Read(char letter, int index)
{
    LinkState& l = ctx_.link;
    l.CommUnit = ctx_.sup.SelectedUnit;
    l.CommAddr = QString(QLatin1Char(letter));
    l.CommIndex = static_cast<int16_t>(index);
    link_.ReadUnitVar(ctx_);
    // Success only for a unit number 0 to 7 whose status after the read is StatusOk; the value is
    // then in ctx_.link.CommValue.
    return l.CommUnit >= 0 && l.CommUnit <= 7 && l.UnitStatus[static_cast<size_t>(l.CommUnit)] == StatusOk;
}

void ChannelSteps::Write(char letter, int index, int value)
{
    LinkState& l = ctx_.link;
    l.CommUnit = ctx_.sup.SelectedUnit;
    l.CommAddr = QString(QLatin1Char(letter));
    l.CommIndex = static_cast<int16_t>(index);
    l.CommValue = static_cast<int16_t>(value);
    // The outcome of the write is not checked here.
    link_.WriteUnitVar(ctx_);
}

void ChannelSteps::PrintCell(int row, int col, const QString& text, QColor fill, QColor ink)
{
    Cells[static_cast<size_t>(row)][static_cast<size_t>(col)] = text;
    view_.PaintCell(row, col, text, fill, ink);
}

void ChannelSteps::Tick()
{
    // A step can run a modal message box whose event loop fires the timer again; the flag keeps
    // such a nested tick from stepping the machine.
    if (inTick_)
        return;
    inTick_ = true;
    LinkState& l = ctx_.link;
    l.CommUnit = ctx_.sup.SelectedUnit;
    // A step asks the unit: it waits for a tick with the line free of another request's late
    // answer, so that this timer never blocks the program.
    if (l.CommOpen && LineReady(ctx_)) {
        // The link icon is updated only for units 1 to 7, and shows a fault when the unit's status
        // is not StatusOk.
        if (l.CommUnit > 0 && l.CommUnit <= 7)
            view_.ShowComIcon(l.UnitStatus[static_cast<size_t>(l.CommUnit)] != StatusOk);
        Step();
    }
    inTick_ = false;
}

void ChannelSteps::Step()
{
    // A column pass begins at its first channel whenever the state changed since the last step
    // (by the passes themselves, a menu, a load, Esc).
    if (ChannState != cursorState_) {
        cursorState_ = ChannState;
        cursor_ = 0;
        askedAgain_ = false;
        // The read-once pass and each live pass are a cycle of their own.
        if (ChannState == 10 || ChannState == 20)
            tries_.Begin();
        columnGone_ = UnitGone(ctx_, ctx_.sup.SelectedUnit);
        columnFailed_ = false;
    }
    switch (ChannState) {
    case 2:
        view_.ShowCmdOK(false);
        CmdOKShown = false;
        view_.ShowBar(false, 0);
        view_.ShowInstr(false, QString());
        view_.ShowFinal(false);
        DrawSheet();
        ChannState = 10;
        break;
    // A column whose read is to be asked again stays in its state; the next state starts its
    // column from its first channel.
    case 10: if (ReadSensors()) ChannState = 11; break;
    case 11: if (ReadSampling()) ChannState = 12; break;
    case 12: if (ReadOffsets()) ChannState = 13; break;
    case 13: if (ReadDivisors()) ChannState = 20; break;
    case 20: if (ReadActual()) ChannState = 21; break;
    case 21: if (ReadBuffer()) ChannState = 22; break;
    case 22:
        // WaitUntil was set to 5 seconds after the start of the actual column, so the live columns
        // refresh at most every 5 seconds.
        if (Now() > WaitUntil)
            ChannState = 20;
        break;
    case 30: BeginSelection(); break;
    case 32: ZeroInstruction(); break;
    case 34:
        if (Collect(QStringLiteral("... collecting data for offset adjustments ..."), 0, false)) {
            // Rows 1 to 15 map to Selected[0..14]; channel 0 is the reference and is never
            // selected here.
            for (int c = 1; c <= 15; ++c) {
                if (!Selected[static_cast<size_t>(c - 1)])
                    continue;
                if (OffsetCount[static_cast<size_t>(c)] == 0) {
                    AdjustError();
                    return;
                }
                // For example, 10 samples that sum to 1234 give a mean of 123.4, and the channel's
                // offset O is written as 123.
                Write('O', c, RoundHalfEven(Mean(OffsetSum[static_cast<size_t>(c)], OffsetCount[static_cast<size_t>(c)])));
            }
            ChannState = 35;
        }
        break;
    case 35: SpanInstruction(); break;
    case 37:
        if (Collect(QStringLiteral("... collecting data for gain adjustments ..."), 0, true))
            FinalRequest();
        break;
    case 39: Compute(); break;
    case 40: RtdZero(); break;
    case 42:
        if (Collect(QStringLiteral("... collecting data ...  (2min)"), 11, false)) {
            if (OffsetCount[0] == 0) {
                AdjustError();
                return;
            }
            // The RTD zero offset of channel 0 is the rounded mean of its samples, just as for the
            // selected channels.
            Write('O', 0, RoundHalfEven(Mean(OffsetSum[0], OffsetCount[0])));
            ChannState = 43;
        }
        break;
    case 43: RtdSpan(); break;
    case 45:
        if (Collect(QStringLiteral("... collecting data ...  (2min)"), 11, false))
            FinishRtd();
        break;
    default: break;
    }
}

void ChannelSteps::DrawSheet()
{
    view_.DrawSheet();
    for (auto& row : Cells)
        row.fill(QString());
    for (int r = 0; r < 16; ++r)
        Cells[static_cast<size_t>(r)][ColNo] = QString::number(r, 16).toUpper();
    Selected.fill(false);
}

ChannelSteps::Got ChannelSteps::Ask(char letter, int index)
{
    // A unit that was gone when the column began and has not answered its first read of it, or
    // that a read of the column found not there: the rest of the column is not asked, so a
    // switched-off unit keeps the line quiet once a column, not once a channel.
    if (columnGone_ && columnFailed_)
        return Got::None;
    // Each letter and channel gets its own key for tries_, for example 'L' channel 3 gives (76 -
    // 71) * 16 + 3 = 83; an index below 16 keeps the keys of two letters apart.
    const int key = (letter - 'G') * 16 + index;
    if (Read(letter, index)) {
        tries_.Answered(key);
        return Got::Value;
    }
    // A try held back never reached the unit: it goes on a later tick, once the line is free.
    if (ctx_.link.LastRequestHeld)
        return Got::Later;
    // One that went out and got nothing is asked again on a later tick, as a command asks it, up
    // to its tries.
    askedAgain_ = true;
    switch (tries_.Lost(ctx_, ctx_.sup.SelectedUnit, key)) {
    case ValueTries::Outcome::Again: return Got::Later;
    case ValueTries::Outcome::Failed: return Got::Failed;
    case ValueTries::Outcome::Away: break;
    }
    // Marking the column gone and failed makes every later Ask in this column return None at once.
    columnGone_ = columnFailed_ = true;
    return Got::None;
}

void ChannelSteps::ShowFailed(Got got, int row, int col)
{
    // Only a definite failure shows "?"; None (unit gone) leaves the cell as it was.
    if (got == Got::Failed)
        PrintCell(row, col, QStringLiteral("?"), CellFill(row, col), CellInk(col));
}

bool ChannelSteps::ReadSensors()
{
    // The busy pointer stays on through the one-time reads and the first live pass, until
    // ReadBuffer clears it.
    SetBusyPointer(true);
    for (; cursor_ < 16; ++cursor_) {
        const int c = cursor_;
        const Got got = Ask('L', c);
        if (got == Got::Later)
            return false;
        if (got == Got::Value)
            PrintCell(c, ColSensor, SensorName(ctx_.link.CommValue), CellFill(c, ColSensor), CellInk(ColSensor));
        else
            ShowFailed(got, c, ColSensor);
        // After a redraw the live columns must repaint every row, so their last shown values are
        // reset here.
        LastActual[static_cast<size_t>(c)] = kSilent;
        LastBuffer[static_cast<size_t>(c)] = kSilent;
    }
    // T 0 is read after the sensors; MinSampling decides how ReadSampling shows its values.
    const Got got = Ask('T', 0);
    if (got == Got::Later)
        return false;
    if (got == Got::Value)
        MinSampling = ctx_.link.CommValue;
    return true;
}

bool ChannelSteps::ReadSampling()
{
    // The sampling column starts at channel 1; channel 0 has no sampling cell to read.
    for (cursor_ = std::max(cursor_, 1); cursor_ < 16; ++cursor_) {
        const int c = cursor_;
        const Got got = Ask('S', c);
        if (got == Got::Later)
            return false;
        if (got != Got::Value) {
            ShowFailed(got, c, ColSampling);
            continue;
        }
        const int s = ctx_.link.CommValue;
        // Unless MinSampling is 1 the raw value is shown times 10, for example 5 becomes "50".
        PrintCell(c, ColSampling, QString::number(MinSampling != 1 ? s * 10 : s), CellFill(c, ColSampling), CellInk(ColSampling));
    }
    return true;
}

bool ChannelSteps::ReadOffsets()
{
    for (; cursor_ < 16; ++cursor_) {
        const int c = cursor_;
        const Got got = Ask('O', c);
        if (got == Got::Later)
            return false;
        if (got == Got::Value)
            PrintCell(c, ColOffset, QString::number(ctx_.link.CommValue), CellFill(c, ColOffset), CellInk(ColOffset));
        else
            ShowFailed(got, c, ColOffset);
    }
    return true;
}

bool ChannelSteps::ReadDivisors()
{
    for (; cursor_ < 16; ++cursor_) {
        const int c = cursor_;
        // J again with K after a lost answer of K: the two belong together.
        Got got = Ask('J', c);
        if (got == Got::Later)
            return false;
        if (got != Got::Value) {
            ShowFailed(got, c, ColGain);
            continue;
        }
        const int16_t j = ctx_.link.CommValue;
        // Only J is kept while K is outstanding; if K then fails, GainSum[c] holds J alone and the
        // cell shows "?".
        GainSum[static_cast<size_t>(c)] = j;
        got = Ask('K', c);
        if (got == Got::Later)
            return false;
        if (got != Got::Value) {
            ShowFailed(got, c, ColGain);
            continue;
        }
        // GainSum doubles as the store of each channel's divisor until an adjustment clears it in
        // state 34.
        const float v = DivisorValue(j, ctx_.link.CommValue);
        GainSum[static_cast<size_t>(c)] = v;
        PrintCell(c, ColGain, FormatFixed(v, 4), CellFill(c, ColGain), CellInk(ColGain));
    }
    return true;
}

bool ChannelSteps::ReadActual()
{
    // The refresh period starts when the column starts; a resume after a re-asked read keeps the
    // original deadline.
    if (cursor_ == 0 && !askedAgain_)
        WaitUntil = Now() + 5;
    view_.ShowMarker(ColActual, true);
    for (; cursor_ < 16; ++cursor_) {
        const int c = cursor_;
        const Got got = Ask('Y', c);
        if (got == Got::Later)
            return false; // the marker stays while the column is read
        // A failed read stores kSilent, so the cell is painted once when a value stops coming and
        // again when values return.
        const int16_t v = got == Got::Value ? ctx_.link.CommValue : kSilent;
        if (v == LastActual[static_cast<size_t>(c)])
            continue;
        LastActual[static_cast<size_t>(c)] = v;
        // Channel 0 is in 0.01 degC counts and the others in 0.05 degC counts: 2000 on channel 0
        // and 400 on channel 3 both show 20.00.
        const float shown = static_cast<float>(v) * (c == 0 ? 0.01f : 0.05f);
        PrintCell(c, ColActual, FormatFixed(shown, 2), CellFill(c, ColActual), CellInk(ColActual));
    }
    view_.ShowMarker(ColActual, false);
    return true;
}

bool ChannelSteps::ReadBuffer()
{
    view_.ShowMarker(ColBuffer, true);
    for (cursor_ = std::max(cursor_, 1); cursor_ < 16; ++cursor_) {
        const int c = cursor_;
        const Got got = Ask('R', c);
        if (got == Got::Later)
            return false;
        const int16_t v = got == Got::Value ? ctx_.link.CommValue : kSilent;
        if (v == LastBuffer[static_cast<size_t>(c)])
            continue;
        LastBuffer[static_cast<size_t>(c)] = v;
        PrintCell(c, ColBuffer, QString::number(v), Qt::white, CellInk(ColBuffer));
    }
    view_.ShowMarker(ColBuffer, false);
    // The end of a full live pass gives the menus back and clears the busy pointer set by
    // ReadSensors.
    view_.EnableMenus(true);
    SetBusyPointer(false);
    return true;
}

void ChannelSteps::CmdOK_Click()
{
    // The button only counts while it is shown; this ignores a click that arrives after a step has
    // hidden it.
    if (!CmdOKShown)
        return;
    switch (ChannState) {
    // These are the states that wait for the operator; adding one starts the collection or
    // computation that follows each.
    case 31:
    case 33:
    case 36:
    case 38:
    case 41:
    case 44: ++ChannState; break;
    default: break;
    }
}

bool ChannelSteps::CancelOrClose()
{
    // During an adjustment Esc abandons it and redraws the sheet, and true keeps the window open;
    // otherwise the previous form code is restored.
    if (ChannMode >= 1) {
        ChannMode = 0;
        ChannState = 2;
        return true;
    }
    Close();
    return false;
}

void ChannelSteps::Sheet_MouseUp(double y)
{
    if (ChannState != 31)
        return;
    // y is in row units; for example 3.7 selects row 3, which is Selected[2]. Row 0 and rows past
    // 15 are ignored.
    const int row = static_cast<int>(std::floor(y));
    if (row < 1 || row > 15)
        return;
    PrintCell(row, ColSensor, ModeName(ChannMode), SheetYellow, SheetBlue);
    Selected[static_cast<size_t>(row - 1)] = true;
    view_.ShowCmdOK(true);
    CmdOKShown = true;
}

void ChannelSteps::StartAdjust(int mode)
{
    // mode is 1 (linear), 3 (FeCuNi) or 4 (NiCrNi), matching the names ModeName can show for a
    // selected row.
    ChannMode = static_cast<int16_t>(mode);
    ChannState = 30;
}

void ChannelSteps::Mnu_RTD_Click()
{
    // Two confirmations, each with the second button as default, stand before the RTD adjustment.
    if (ShowMessage(ctx_, QStringLiteral("Warning:  this should be performed by the factory"), QStringLiteral("RTD"),
                    MsgOkCancel | MsgDefaultButton2, MsgCritical) != MsgAnswerOk)
        return;
    if (ShowMessage(ctx_, QStringLiteral("Warning:  are you sure ?"), QStringLiteral("RTD"), MsgYesNo | MsgDefaultButton2,
                    MsgCritical) != MsgAnswerYes)
        return;
    ChannMode = 2;
    ChannState = 40;
}

void ChannelSteps::BeginSelection()
{
    view_.EnableMenus(false);
    view_.ShowInstr(true, QStringLiteral("Select channel(s):   click on row"));
    ChannState = 31;
}

void ChannelSteps::ZeroInstruction()
{
    view_.ShowInstr(true, ChannMode == 1 ? QStringLiteral("set input voltage equivalent to zero-position")
                                         : QStringLiteral("short the input(s) using shorting jumpers"));
    for (int c = 1; c <= 15; ++c) {
        if (Selected[static_cast<size_t>(c - 1)])
            Write('L', c, 0);
    }
    // -1 arms Collect so its first call initialises the counters, the bar and the deadline.
    TickCount = -1;
    view_.ShowCmdOK(true);
    CmdOKShown = true;
    ChannState = 33;
}

bool ChannelSteps::Collect(const QString& text, double leadIn, bool keepDeadline)
{
    // The setup runs once per collection, on the first call after TickCount was set to -1.
    if (TickCount == -1) {
        TickCount = 0;
        view_.ShowInstr(true, text);
        view_.ShowBar(true, 0);
        view_.ShowCmdOK(false);
        CmdOKShown = false;
        if (!keepDeadline)
            WaitUntil = Now() + leadIn;
        // State 34 starts a fresh adjustment and clears every sum, including the divisors that
        // ReadDivisors put into GainSum; state 42 clears only channel 0.
        if (ChannState == 34) {
            RefSum = 0;
            RefCount = 0;
            OffsetSum.fill(0);
            GainSum.fill(0);
            OffsetCount.fill(0);
            GainCount.fill(0);
        } else if (ChannState == 42) {
            OffsetSum[0] = GainSum[0] = 0;
            OffsetCount[0] = GainCount[0] = 0;
        }
    }
    const double now = Now();
    if (now > WaitUntil) {
        // One count per second: 100 counts take about 100 seconds and yield 10 samples, one each
        // time the count is a multiple of 10.
        WaitUntil = now + 1;
        ++TickCount;
        // A return to state 37 after a rejected final value finds TickCount already at 100 or
        // more, so the bar stays at 100 and Collect is done on its next call.
        if ((ChannState != 37 && ChannState != 45) || TickCount <= 100)
            view_.ShowBar(true, std::min<int>(TickCount, 100));
        if (TickCount % 10 == 0) {
            view_.Beep();
            Sample();
        }
    }
    // Done once 100 counts have passed, however many samples were read.
    return TickCount >= 100;
}

void ChannelSteps::Sample()
{
    // Only answered reads are summed and counted, so a count can stay below 10 and the mean uses
    // the samples that did arrive.
    auto add = [this](int c, std::array<float, 16>& sum, std::array<int, 16>& count) {
        if (Read('Y', c)) {
            sum[static_cast<size_t>(c)] += static_cast<float>(ctx_.link.CommValue);
            ++count[static_cast<size_t>(c)];
        }
    };
    switch (ChannState) {
    case 34:
    case 37:
        for (int c = 1; c <= 15; ++c) {
            if (Selected[static_cast<size_t>(c - 1)])
                add(c, ChannState == 34 ? OffsetSum : GainSum, ChannState == 34 ? OffsetCount : GainCount);
        }
        // During the span collection channel 0 also supplies the reference, which Compute uses for
        // the thermocouple cold junction.
        if (ChannState == 37 && Read('Y', 0)) {
            RefSum += static_cast<float>(ctx_.link.CommValue);
            ++RefCount;
        }
        break;
    case 42: add(0, OffsetSum, OffsetCount); break;
    case 45: add(0, GainSum, GainCount); break;
    default: break;
    }
}

void ChannelSteps::SpanInstruction()
{
    view_.ShowCmdOK(true);
    CmdOKShown = true;
    view_.ShowBar(false, 0);
    view_.ShowInstr(true, ChannMode == 1 ? QStringLiteral("set input voltage equivalent to final-position")
                                         : QStringLiteral("raise thermocouples to a known temperature"));
    TickCount = -1;
    ChannState = 36;
}

void ChannelSteps::FinalRequest()
{
    ChannState = 38;
    view_.ShowCmdOK(true);
    CmdOKShown = true;
    view_.ShowBar(false, 0);
    view_.ShowInstr(true, ChannMode == 1 ? QStringLiteral("enter the final value")
                                         : QStringLiteral("enter the final value:  the known temperature"));
    view_.ShowFinal(true);
}

void ChannelSteps::AdjustError()
{
    ShowMessage(ctx_, QStringLiteral("error, check settings"), QStringLiteral("adjustment"), MsgOkOnly, MsgExclamation);
    EndAdjust();
}

void ChannelSteps::EndAdjust()
{
    ChannState = 2;
    ChannMode = 0;
}

bool ChannelSteps::WriteDivisor(int channel, float gain, int lcode)
{
    const std::optional<Divisor> d = EncodeDivisor(gain);
    if (!d)
        return false;
    // GainFrac keeps the fraction written, K.
    GainFrac = d->K;
    Write('J', channel, d->J);
    Write('K', channel, d->K);
    // J and K are written before the sensor code; nothing is written when EncodeDivisor rejects
    // the gain.
    Write('L', channel, lcode);
    return true;
}

void ChannelSteps::Compute()
{
    float final = ToSingle(ParseDecimal(view_.FinalText()));
    const bool linear = ChannMode == 1;
    // The mean reference over the samples read; none read leaves no reference to correct by.
    if (!linear && RefCount == 0) {
        AdjustError();
        return;
    }
    // ref is the mean of channel 0 in 0.01 degC counts; for example 21500 over 10 samples gives
    // 2150, so FinalMin is 2150 / 100 + 1 = 22.5.
    const float ref = linear ? 0.0f : Mean(RefSum, RefCount);
    // The mean reference in degC, plus 1.
    FinalMin = linear ? 1.0f : ref / 100.0f + 1.0f;
    FinalMax = linear ? 1000.0f : 500.0f;
    if (!(final >= FinalMin && final <= FinalMax)) {
        ctx_.MsgText = QStringLiteral("range: ") + Short(FinalMin) + QStringLiteral(" ...") + Short(FinalMax);
        // State 36 shows OK again; OK moves to 37, which completes at once and asks for the final
        // value anew.
        ChannState = 36;
        ShowMessage(ctx_, ctx_.MsgText, QStringLiteral("final value"), MsgOkOnly, MsgExclamation);
        return;
    }
    RefSum = ref;
    // RefSum and final are turned into 0.05 degC counts here, and CorrRef and CorrFinal receive
    // their table corrections.
    GetLinCorrection(ChannMode, RefSum, final, CorrRef, CorrFinal);
    view_.ShowCmdOK(false);
    CmdOKShown = false;
    for (int c = 1; c <= 15; ++c) {
        const auto i = static_cast<size_t>(c);
        if (!Selected[i - 1])
            continue;
        if (GainCount[i] == 0 || OffsetCount[i] == 0) {
            AdjustError();
            return;
        }
        // The sums are replaced by their means in place, so Compute must not run twice on one
        // collection.
        GainSum[i] = Mean(GainSum[i], GainCount[i]);
        OffsetSum[i] = Mean(OffsetSum[i], OffsetCount[i]);
        if (linear) {
            // The gain is counts per unit of the final value: means of 50 at zero and 10050 at a
            // final of 1000 give 10.
            Gain = (GainSum[i] - OffsetSum[i]) / final;
        } else {
            const float span = final - RefSum + CorrRef - CorrFinal;
            // A zero span gives -1, which EncodeDivisor rejects as negative, so it ends in
            // AdjustError instead of a division by zero.
            Gain = span == 0.0f ? -1.0f : (GainSum[i] - OffsetSum[i]) / span;
        }
        if (!WriteDivisor(c, Gain, ChannMode)) {
            AdjustError();
            return;
        }
    }
    EndAdjust();
}

void ChannelSteps::RtdZero()
{
    // The RTD reference is channel 0, and its sensor code is set to 0 while the zero is collected.
    view_.ShowInstr(true, QStringLiteral("set rtd-simulator to 0\u00B0C"));
    Write('L', 0, 0);
    TickCount = -1;
    view_.ShowCmdOK(true);
    CmdOKShown = true;
    ChannState = 41;
}

void ChannelSteps::RtdSpan()
{
    view_.ShowCmdOK(true);
    CmdOKShown = true;
    view_.ShowBar(false, 0);
    view_.ShowInstr(true, QStringLiteral("set rtd-simulator to 100\u00B0C"));
    TickCount = -1;
    ChannState = 44;
}

void ChannelSteps::FinishRtd()
{
    view_.ShowCmdOK(false);
    CmdOKShown = false;
    view_.ShowInstr(false, QString());
    if (GainCount[0] == 0 || OffsetCount[0] == 0) {
        AdjustError();
        return;
    }
    GainSum[0] = Mean(GainSum[0], GainCount[0]);
    OffsetSum[0] = Mean(OffsetSum[0], OffsetCount[0]);
    // 100 degC is 10000 counts of channel 0 at 0.01 degC; for example means of 150 and 20150 give
    // a gain of 2.
    Gain = (GainSum[0] - OffsetSum[0]) / 10000.0f;
    // Sensor code 2 is the RTD code shown by SensorName.
    if (!WriteDivisor(0, Gain, 2)) {
        AdjustError();
        return;
    }
    EndAdjust();
}
