#include "operation/WorksheetRefresh.h"

#include "core/RecordingFile.h"

#include "core/Helpers.h"
#include "core/Scheduler.h"
#include "link/Link.h"
#include "platform/Desktop.h"
#include "state/Context.h"

namespace {

constexpr int16_t kNoValue = -32768;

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

QString LossesText(int32_t valuesLost, int32_t samplesDropped, int32_t lostFull, int32_t unsure)
{
    QString text = QStringLiteral("no value: %1   dropped: %2").arg(valuesLost).arg(samplesDropped);
    if (lostFull != 0)
        text += QStringLiteral("   lost when full: %1").arg(lostFull);
    if (unsure != 0)
        text += QStringLiteral("   unsure: %1").arg(unsure);
    return text;
}

int16_t WorksheetRefresh::Read(const char* letter, int index)
{
    LinkState& l = ctx_.link;
    // A unit that gave no answer in time (in this refresh, or to the main timer this round) is not
    // asked: the line is kept quiet for its late answer, and the refresh must not wait for it.
    if (!RoutineMayAsk(ctx_, l.CommUnit)) {
        answered_ = false;
        l.CommValue = kNoValue;
        return l.CommValue;
    }
    l.CommAddr = QString::fromLatin1(letter);
    l.CommIndex = static_cast<int16_t>(index);
    ReadUnitVar(ctx_);
    NoteRoutineRead(ctx_, l.CommUnit);
    answered_ = UnitAnswered(ctx_, l.CommUnit);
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
    const int32_t lost = t == 0 ? 0 : ctx_.sup.ValuesLost[t];
    const int32_t dropped = t == 0 ? 0 : ctx_.sup.SamplesDropped[t];
    const int32_t full = t == 0 ? 0 : ctx_.sup.SamplesLostFull[t];
    const int32_t unsure = t == 0 ? 0 : ctx_.sup.ValuesUnsure[t];
    if (cache_.ValuesLost == lost && cache_.SamplesDropped == dropped && cache_.LostFull == full && cache_.Unsure == unsure)
        return;
    cache_.ValuesLost = lost;
    cache_.SamplesDropped = dropped;
    cache_.LostFull = full;
    cache_.Unsure = unsure;
    view_.SetLosses(t == 0 ? QString() : LossesText(lost, dropped, full, unsure));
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
    ctx_.link.CommUnit = rec.UnitNo;

    // The unit's type is asked until the unit has answered it once.
    if (cache_.UnitType != rec.FastUnit) {
        const int16_t type = Read("T", 0);
        if (!answered_) {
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

    // A unit not asked now (resting, or over its share of the line while other units' samples
    // wait), or whose answer alone went astray, keeps what the sheet shows; a silent one shows no
    // mode and no setpoint.
    const auto shown = [&] { return answered_ || UnitSilent(ctx_, rec.UnitNo); };
    const int16_t z = Read("Z", rec.CtrlInput);
    if (shown() && z != cache_.CtrlStatus) {
        cache_.CtrlStatus = z;
        switch (z) {
        case kNoValue: view_.SetCtrlButtons(ButtonPicture::Pu_iso, ButtonPicture::Pu_dyn, ButtonPicture::Pu_off); break;
        case 0: view_.SetCtrlButtons(ButtonPicture::Pu_iso, ButtonPicture::Pu_dyn, ButtonPicture::Pd_off); break;
        case 2: view_.SetCtrlButtons(ButtonPicture::Pd_iso, ButtonPicture::Pu_dyn, ButtonPicture::Pu_off); break;
        case 3: view_.SetCtrlButtons(ButtonPicture::Pu_iso, ButtonPicture::Pd_dyn, ButtonPicture::Pu_off); break;
        default: view_.SetCtrlButtons(ButtonPicture::Pu_iso, ButtonPicture::Pu_dyn, ButtonPicture::Pd_err); break;
        }
    }

    const int16_t w = answered_ ? Read("W", rec.CtrlInput) : kNoValue;
    if (shown() && w != cache_.Setpoint) {
        cache_.Setpoint = w;
        view_.SetSetpoint(SetpointText(w));
    }

    // A silent unit leaves the values drawn earlier on the sheet.
    if (answered_) {
        for (int i = 1; i <= 15; ++i) {
            if (rec.InputRole[i] < 1)
                continue;
            const int16_t y = Read("Y", i);
            if (!answered_ || y == cache_.Value[static_cast<size_t>(i)])
                continue;
            cache_.Value[static_cast<size_t>(i)] = y;
            view_.ShowValue(i, ActualValueText(y));
        }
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
