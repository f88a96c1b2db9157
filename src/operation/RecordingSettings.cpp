#include "operation/RecordingSettings.h"

#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/Helpers.h"
#include "core/SettingsFile.h"
#include "state/Context.h"

#include <algorithm>
#include <cmath>

namespace {

TestRecord& Record(Context& ctx)
{
    return ctx.core.TestTable[static_cast<size_t>(std::clamp<int>(ctx.core.CurTest, 0, kTestSlots - 1))];
}

bool InstalledTest(const Context& ctx)
{
    return ctx.core.CurTest >= 1 && ctx.core.CurTest <= 12;
}

// The same test as the data-file layer's: only a unit marked 1 counts its sampling in seconds,
// so the value stored and the time the new file is made with always agree.
bool FastUnit(const TestRecord& rec)
{
    return rec.FastUnit == 1;
}

} // namespace

int32_t RoundEven32(double v)
{
    if (std::isnan(v))
        return 0;
    const double r = std::nearbyint(v);
    return static_cast<int32_t>(std::clamp(r, double(INT32_MIN), double(INT32_MAX)));
}

QStringList SamplingChoices(bool fastUnit)
{
    QStringList items;
    if (fastUnit)
        items << QStringLiteral(" 1") << QStringLiteral(" 2") << QStringLiteral(" 3") << QStringLiteral(" 6");
    items << QStringLiteral(" 10") << QStringLiteral(" 20") << QStringLiteral(" 30") << QStringLiteral(" 60")
          << QStringLiteral(" 120") << QStringLiteral(" 300") << QStringLiteral(" 600") << QStringLiteral(" 1800")
          << QStringLiteral(" 3600");
    return items;
}

SamplingHours HoursForSampling(Context& ctx, const QString& text)
{
    const float s = ToSingle(ParseDecimal(text));
    return {FormatHours(CalcMaxFileHours(ctx, s)), FormatHours(CalcIndependentHours(s))};
}

int CheckedSampling(Context& ctx, const QString& text)
{
    const double v = ParseDecimal(text);
    if (FastUnit(Record(ctx))) {
        if (!CheckRange(ctx, QStringLiteral("sampling"), v, 1.0f, 3600.0f))
            return -1;
        return RoundEven32(v);
    }
    // The unit counts in steps of 10 s. A number that is none (an infinity) is no multiple either.
    const double whole = std::nearbyint(v);
    if (!std::isfinite(whole) || std::fmod(whole, 10.0) != 0.0) {
        ShowMessage(ctx, QStringLiteral("enter a multiple of 10"), QStringLiteral("sampling rate"), MsgOkOnly, MsgInformation);
        return -1;
    }
    if (!CheckRange(ctx, QStringLiteral("sampling"), v, 10.0f, 3600.0f))
        return -1;
    return RoundEven32(v / 10.0);
}

bool MakeNewFile(Context& ctx, const QString& samplingText)
{
    if (!InstalledTest(ctx))
        return true;
    const int n = CheckedSampling(ctx, samplingText);
    if (n < 0)
        return false;
    if (ShowMessage(ctx, QStringLiteral("create a new file"), QStringLiteral("recording"), MsgOkCancel, MsgQuestion) != MsgAnswerOk)
        return true;

    const int t = ctx.core.CurTest;
    CoreState& c = ctx.core;
    const int16_t recording = Record(ctx).Recording;
    const int16_t state = c.RecState[static_cast<size_t>(t)];
    Record(ctx).Recording = 0;
    c.RecState[static_cast<size_t>(t)] = RecIdle;
    // The old file keeps the record with recording off; one without a single sample is of no use.
    if (const QString why = TryWriteDataHeader(ctx, t); !why.isEmpty()) {
        // The old file cannot be finished now (its folder is away, say): no new file is begun beside
        // it, the test goes on in its file as it did, and the person hears so each time they ask. The
        // dialog stays open: it can be left with Esc, or OK tried again once the folder is back.
        Record(ctx).Recording = recording;
        c.RecState[static_cast<size_t>(t)] = state;
        ShowMessage(ctx, FailureText(why, QString(), QStringLiteral("No new file is begun: the test goes on as it was.")),
                    QStringLiteral("Write  file"), MsgOkOnly, MsgExclamation);
        return false;
    }
    CloseDataFile(ctx, t);
    if (c.SampleCount[static_cast<size_t>(t)] == 0)
        DeleteDataFile(ctx, t);
    // The data-file layer names it after the old one and never takes a name that is in use.
    NewDataFile(ctx, t, static_cast<int16_t>(n));
    WriteSettings(ctx);
    ctx.sup.OverviewValid = false;
    ctx.sup.PartValid = false;
    ctx.sup.IndexValid = false;
    ctx.views.Worksheet().ShowFileName(c.DataFileName[static_cast<size_t>(t)].toLower());
    return true;
}

float StopHoursLimit(Context& ctx)
{
    const float limit = CalcMaxFileHours(ctx, float(ctx.core.SampleTime[static_cast<size_t>(ctx.core.CurTest)]));
    return std::min(limit, 500.0f);
}

QString StopHoursText(Context& ctx)
{
    const TestRecord& rec = Record(ctx);
    const float hours = rec.StopAfter < 1
        ? CalcMaxFileHours(ctx, float(ctx.core.SampleTime[static_cast<size_t>(ctx.core.CurTest)]))
        : float(rec.StopAfter) / 60.0f;
    return FormatHours(hours);
}

int StopActionIndex(const TestRecord& rec)
{
    return rec.StopAction >= 0 && rec.StopAction <= 2 ? rec.StopAction : 0;
}

bool StoreRecordingProperties(Context& ctx, bool stopChanged, const QString& stopText, bool funcChanged, int funcIndex)
{
    if (!InstalledTest(ctx))
        return true;
    const size_t t = static_cast<size_t>(ctx.core.CurTest);
    TestRecord& rec = Record(ctx);
    bool changed = false;
    if (stopChanged) {
        const double h = ParseDecimal(stopText);
        if (!CheckRange(ctx, QStringLiteral("stop acquisition"), h, 0.01f, StopHoursLimit(ctx)))
            return false;
        // At most 500 h: the minutes fit the record's 16-bit word.
        rec.StopAfter = static_cast<int16_t>(RoundEven32(h * 60.0));
        const int32_t sampleTime = std::max<int32_t>(ctx.core.SampleTime[t], 1);
        const int32_t samples = RoundEven32(60.0 * rec.StopAfter / sampleTime);
        // Minutes rounded up may reach past the last row the file holds; the file's capacity is
        // the limit, as when the file is opened.
        const int32_t capacity = rec.InputCount >= 1 ? kFileValues / rec.InputCount : samples;
        ctx.core.MaxSamples[t] = std::min(samples, capacity);
        changed = true;
    }
    if (funcChanged) {
        rec.StopAction = static_cast<int16_t>(std::clamp(funcIndex, 0, 2));
        changed = true;
    }
    // The header is rewritten later, with the test's other changes.
    if (changed)
        ctx.core.HeaderChanged[t] = true;
    return true;
}
