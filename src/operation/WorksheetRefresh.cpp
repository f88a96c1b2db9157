#include "operation/WorksheetRefresh.h"

#include "core/RecordingFile.h"

#include "core/Helpers.h"
#include "core/Scheduler.h"
#include "link/Link.h"
#include "platform/Desktop.h"
#include "state/Context.h"

namespace {

constexpr int16_t kNoValue = -32768;
// Seconds before a value the sheet has not shown yet is asked again where the unit could not be
// asked.
constexpr float kFillInRetry = 1.0f;

} // namespace

QString UnitNameText(int unit, int fastUnit)
{
    return QStringLiteral("Tovmar-") + QString::number(unit) + (fastUnit == 1 ? QStringLiteral("F") : QString());
}

std::pair<QString, QString> RecordedTimeText(float count, int32_t sampleTime)
{
    // The first row of a file is its first sample twice.
    float minutes = (count - 2.0f) * static_cast<float>(sampleTime) / 60.0f;
    if (minutes < 0)
        minutes = 0;
    if (minutes < 60.0f)
        return {FormatFixed(minutes, 2), QStringLiteral("min   recorded")};
    return {FormatFixed(minutes / 60.0f, 2), QStringLiteral("h     recorded")};
}

QString SetpointText(int16_t w)
{
    return w == kNoValue ? QString() : FormatFixed(w / 20.0, 1);
}

QString ActualValueText(int16_t y)
{
    return y == kNoValue ? QString() : FormatFixed(0.05 * y, 1);
}

QString LossesText(const TestLosses& l)
{
    QString text = QStringLiteral("no value: %1").arg(l.ValuesLost);
    if (l.SetAside != 0)
        text += QStringLiteral(" (%1 set aside)").arg(l.SetAside);
    text += QStringLiteral("   dropped: %1").arg(l.SamplesDropped);
    if (l.LostFull != 0)
        text += QStringLiteral("   lost when full: %1").arg(l.LostFull);
    if (l.Unsure != 0)
        text += QStringLiteral("   unsure: %1").arg(l.Unsure);
    return text;
}

int16_t WorksheetRefresh::Read(const char* letter, int index)
{
    LinkState& l = ctx_.link;
    // A unit that gave no answer in time (in this refresh, or to the main timer this round) is not
    // asked: the line is kept quiet for its late answer, and the refresh must not wait for it.
    if (!RoutineMayAsk(ctx_, l.CommUnit)) {
        answered_ = false;
        sent_ = false;
        l.CommValue = kNoValue;
        return l.CommValue;
    }
    l.CommAddr = QString::fromLatin1(letter);
    l.CommIndex = static_cast<int16_t>(index);
    ReadUnitVar(ctx_);
    NoteRoutineRead(ctx_, l.CommUnit);
    answered_ = UnitAnswered(ctx_, l.CommUnit);
    sent_ = l.LastRequestSent && !l.LastRequestHeld;
    if (!answered_)
        l.CommValue = kNoValue;
    return l.CommValue;
}

void WorksheetRefresh::UnitName(int16_t fastUnit)
{
    cache_.UnitType = fastUnit;
    view_.SetUnitName(UnitNameText(ctx_.core.TestTable[ctx_.core.CurTest].UnitNo, fastUnit));
}

void WorksheetRefresh::RecordedTime()
{
    const int t = ctx_.core.CurTest;
    const float count = static_cast<float>(ctx_.core.SampleCount[t]);
    if (cache_.SampleCount == count)
        return;
    cache_.SampleCount = count;
    const auto [value, unit] = RecordedTimeText(count, ctx_.core.SampleTime[t]);
    view_.SetRecordedTime(value, unit);
}

void WorksheetRefresh::SamplingTime()
{
    const int t = ctx_.core.CurTest;
    if (cache_.SampleTime == ctx_.core.SampleTime[t])
        return;
    cache_.SampleTime = ctx_.core.SampleTime[t];
    view_.SetSampling(QString::number(cache_.SampleTime));
}

void WorksheetRefresh::Losses()
{
    const int t = ctx_.core.CurTest;
    // A file opened for viewing was not recorded by this program run: nothing to say.
    const TestLosses losses = t == 0 ? TestLosses{} : LossesOf(ctx_.sup, t);
    if (cache_.Losses == losses)
        return;
    cache_.Losses = losses;
    view_.SetLosses(t == 0 ? QString() : LossesText(losses));
}

void WorksheetRefresh::Refresh()
{
    CoreState& core = ctx_.core;
    SupervisionState& s = ctx_.sup;
    const int t = core.CurTest;
    if (t < 0 || t > 12)
        return;
    if (!s.WorkReady) {
        s.WorkReady = true;
        cache_ = Cache{};
        fillIn_ = false;
    }
    TestRecord& rec = core.TestTable[t];

    if (t == 0) {
        view_.SetIndicator(false);
        SetBusyPointer(false);
        if (cache_.UnitType != rec.FastUnit)
            UnitName(rec.FastUnit);
        RecordedTime();
        SamplingTime();
        Losses();
        return;
    }

    s.RefreshDeadline = ctx_.clock.Timer() + 5;
    view_.SetIndicator(true);
    const int unit = rec.UnitNo;
    ctx_.link.CommUnit = unit;
    const bool fillIn = fillIn_;
    fillIn_ = false;
    // A request of this pass went out and its answer was lost.
    bool lost = false;
    const auto read = [&](const char* letter, int index) {
        const int16_t value = Read(letter, index);
        lost = lost || (sent_ && !answered_);
        return value;
    };

    // The unit's type is asked until the unit has answered it once.
    if (cache_.UnitType != rec.FastUnit) {
        const int16_t type = read("T", 0);
        if (!answered_) {
            if (UnitShownSilent(ctx_, unit))
                view_.SetUnitName(QString());
        } else {
            // A header's FastUnit learnt here is not a change of the record to be written.
            const int16_t fast = type == 1 ? 1 : 0;
            if (fast != rec.FastUnit) {
                rec.FastUnit = fast;
                // The unit counts the same Sampling in other steps: the sampling time, the
                // recorded time and the stop follow what the unit now does.
                UpdateSampleLimits(ctx_, t);
            }
            UnitName(rec.FastUnit);
        }
    }

    if (cache_.RecFlag != rec.Recording) {
        cache_.RecFlag = rec.Recording;
        if (rec.Recording != 0)
            view_.SetRecButtons(ButtonPicture::Pd_on, ButtonPicture::Pu_off);
        else
            view_.SetRecButtons(ButtonPicture::Pu_on, ButtonPicture::Pd_off);
    }
    RecordedTime();
    SamplingTime();
    Losses();

    // Z, then W only while the unit answers, then the values: a pass that fills in asks only what
    // the sheet has not shown yet.
    bool going = true;
    // What the sheet shows of a value just asked (or not asked): an answer is shown; a value whose
    // answer was lost keeps what the sheet shows, unless the unit is shown as silent: then -32768.
    const auto outcome = [&](bool answered, int16_t value, bool& known, int16_t& shownValue) {
        if (answered) {
            known = true;
            shownValue = value;
            return true;
        }
        if (!UnitShownSilent(ctx_, unit))
            return false;
        known = false;
        shownValue = kNoValue;
        return true;
    };

    if (!(fillIn && cache_.CtrlKnown)) {
        const int16_t z = read("Z", rec.CtrlInput);
        going = answered_;
        int16_t shownZ = kNoValue;
        if (outcome(answered_, z, cache_.CtrlKnown, shownZ) && shownZ != cache_.CtrlStatus) {
            cache_.CtrlStatus = shownZ;
            switch (shownZ) {
            case kNoValue: view_.SetCtrlButtons(ButtonPicture::Pu_iso, ButtonPicture::Pu_dyn, ButtonPicture::Pu_off); break;
            case 0: view_.SetCtrlButtons(ButtonPicture::Pu_iso, ButtonPicture::Pu_dyn, ButtonPicture::Pd_off); break;
            case 2: view_.SetCtrlButtons(ButtonPicture::Pd_iso, ButtonPicture::Pu_dyn, ButtonPicture::Pu_off); break;
            case 3: view_.SetCtrlButtons(ButtonPicture::Pu_iso, ButtonPicture::Pd_dyn, ButtonPicture::Pu_off); break;
            default: view_.SetCtrlButtons(ButtonPicture::Pu_iso, ButtonPicture::Pu_dyn, ButtonPicture::Pd_err); break;
            }
        }
    }

    if (!(fillIn && cache_.SetpointKnown)) {
        const int16_t w = going ? read("W", rec.CtrlInput) : kNoValue;
        const bool answered = going && answered_;
        going = answered;
        int16_t shownW = kNoValue;
        if (outcome(answered, w, cache_.SetpointKnown, shownW) && shownW != cache_.Setpoint) {
            cache_.Setpoint = shownW;
            view_.SetSetpoint(SetpointText(shownW));
        }
    }

    // A unit that does not answer leaves the values drawn earlier on the sheet.
    if (going) {
        for (int i = 1; i <= 15; ++i) {
            const auto k = static_cast<size_t>(i);
            if (rec.InputRole[k] < 1 || (fillIn && cache_.ValueKnown[k]))
                continue;
            const int16_t y = read("Y", i);
            if (!answered_)
                continue;
            cache_.ValueKnown[k] = true;
            if (y == cache_.Value[k])
                continue;
            cache_.Value[k] = y;
            view_.ShowValue(i, ActualValueText(y));
        }
    }

    // What the sheet has not shown yet is asked again as soon as the line is free after a lost
    // answer, and a second later where the unit may not be asked now (resting until it answers or
    // the next mark, or over its share), not 5 s later. A pass that asks nobody costs the line
    // nothing.
    bool missing = cache_.UnitType != rec.FastUnit || !cache_.CtrlKnown || !cache_.SetpointKnown;
    for (int i = 1; i <= 15; ++i)
        missing = missing || (rec.InputRole[static_cast<size_t>(i)] >= 1 && !cache_.ValueKnown[static_cast<size_t>(i)]);
    if (missing && !UnitShownSilent(ctx_, unit)) {
        fillIn_ = true;
        s.RefreshDeadline = ctx_.clock.Timer() + (lost ? 0.0f : kFillInRetry);
    }

    if (!core.ProgActive[t]) {
        if (cache_.ProgFlag) {
            cache_.ProgFlag = false;
            view_.EndProgramPanel();
        }
    } else {
        cache_.ProgFlag = true;
        view_.SetProgramLabels(QString::number(rec.ProgTimeLeft), QString::number(rec.ProgStepNo));
    }

    SetBusyPointer(false);
    view_.SetIndicator(false);
}
