#pragma once

#include "state/SupervisionState.h"

#include <QString>

#include <array>
#include <utility>
#include <cstdint>

struct Context;

// The pictures a graphical button of the worksheet can take over: pressed (Pd_) and released (Pu_).
enum class ButtonPicture { Pd_on, Pu_on, Pd_off, Pu_off, Pd_iso, Pu_iso, Pd_dyn, Pu_dyn, Pd_err, Pd_prog, Pu_prog };

// The controls of the worksheet that its refresh writes. The worksheet window implements it; a
// test can give its own.
class WorksheetView {
public:
    virtual ~WorksheetView() = default;
    // The busy indicator; when it is shown it is painted at once, before the requests that follow
    // keep the program busy.
    virtual void SetIndicator(bool visible) = 0;
    virtual void SetUnitName(const QString& text) = 0;                        // TovcNo
    virtual void SetRecButtons(ButtonPicture start, ButtonPicture stop) = 0;  // cmd_Rec(1), cmd_Rec(2)
    virtual void SetRecordedTime(const QString& value, const QString& unit) = 0; // Lbl_rec, Lbl(0)
    virtual void SetSampling(const QString& text) = 0;                        // Lbl_sampl
    virtual void SetCtrlButtons(ButtonPicture iso, ButtonPicture dyn, ButtonPicture off) = 0; // cmd_Ctrl(0..2)
    virtual void SetSetpoint(const QString& text) = 0;                        // Lbl_setpoint
    // The actual value of input i in its cell of the sheet: the cell is erased, then the text (if
    // any) printed bold and black, right-aligned at x = 30.
    virtual void ShowValue(int input, const QString& text) = 0;
    // A running program has ended: frProg hidden, cmd_setCtrl shown, cmd_ProgOn released.
    virtual void EndProgramPanel() = 0;
    virtual void SetProgramLabels(const QString& minutes, const QString& step) = 0; // Lbl_Time, Lbl_Step
    // What a lossy line cost the test's rows since the program started; empty for a viewed file.
    virtual void SetLosses(const QString& text) { (void)text; } // Lbl_lost
};

// The worksheet's live values, by the main timer while the worksheet is in front: for an
// installed test T0 until answered, Z, W only if Z answered, and Y of every recorded input only if
// W answered, every 5 s; for the viewed file only what its record says, on every tick. Each shown
// value is remembered and a control is written only when its value changed. One cache for the
// program, reset at the first refresh after WorkReady was cleared.
//
// A value whose answer was lost, or that was not asked (the unit resting, or over its share of
// the line), keeps what the sheet shows: the unit still holds it. Only a unit shown as silent
// (UnitShownSilent) has its modes released and its setpoint blanked. A value the sheet has not
// shown yet since its opening (or since the unit was shown silent) is asked again at the next tick
// with the line free after its answer was lost, or a second later where the unit could not be
// asked, in a pass that asks only such values, rather than left blank for 5 s: an empty setpoint
// reads as a controller switched off.
class WorksheetRefresh {
public:
    WorksheetRefresh(Context& ctx, WorksheetView& view) : ctx_(ctx), view_(view) {}

    void Refresh();

    // The cache, after a reset as in the first refresh of an opening.
    struct Cache {
        int16_t UnitType = -32768;
        int16_t RecFlag = -1;
        float SampleCount = -1.0f;
        int32_t SampleTime = -1;
        int16_t CtrlStatus = -32768;
        int16_t Setpoint = -32768;
        std::array<int16_t, 16> Value{}; // inputs 1..15
        // Whether the status, the setpoint and each value come from an answer since the reset
        // (a value of -32768 may be one too: the unit's "no value").
        bool CtrlKnown = false;
        bool SetpointKnown = false;
        std::array<bool, 16> ValueKnown{};
        bool ProgFlag = false;
        TestLosses Losses{-1, -1, -1, -1, -1};
        Cache() { Value.fill(-32768); }
    };
    const Cache& Shown() const { return cache_; }

private:
    void UnitName(int16_t fastUnit);
    void RecordedTime();
    void SamplingTime();
    void Losses();
    // Reads the variable of the test's unit; -32768 when the unit did not answer.
    int16_t Read(const char* letter, int index);

    Context& ctx_;
    WorksheetView& view_;
    Cache cache_;
    // Whether the unit answered the last request, and whether it went out on the line.
    bool answered_ = false;
    bool sent_ = false;
    // The next refresh asks only what the sheet has not shown yet.
    bool fillIn_ = false;
};

// The texts of the refresh, for the worksheet and its tests.
QString UnitNameText(int unit, int fastUnit);
// The recorded time of `count` rows at `sampleTime` seconds: the value and its unit text.
std::pair<QString, QString> RecordedTimeText(float count, int32_t sampleTime);
QString SetpointText(int16_t w);
QString ActualValueText(int16_t y);
// The values of a test written as no value (their answer lost on the line, or, as said in
// brackets, come but not placeable in their rows) and the samples dropped to keep its inputs in
// step; the samples its unit lost because its stores were full and the values whose loss the
// counts could not settle, where there are any.
QString LossesText(const TestLosses& l);
