/*
 * Refreshes the live rows of the main table, one row per call. RefreshRow moves the row cursor
 * kept in the supervision state to the next row that has a data file name. RefreshTest then reads
 * that row's unit through the link and writes each cell only when its value differs from the row's
 * RowCache. The free functions turn raw counts into cell texts and fills. A pass shows the
 * indicator when it starts; after row 12 it hides the indicator, sets the cursor back to 0 and
 * sets a 5 s rest deadline.
 */
#include "supervision/MainTable.h"

#include "state/Context.h"
#include "core/Helpers.h"
#include "core/Scheduler.h"
#include "link/Link.h"
#include "platform/Desktop.h"

namespace {

// Stands for a unit that did not answer: it is cached like any value, shown as an empty
// temperature and as a blank neutral state.
constexpr int16_t kNoValue = -32768;
constexpr float kPassPause = 5.0f;

// A unit outside the status table gives 0 rather than an out-of-range read.
int16_t StatusOf(const Context& ctx, int unit)
{
    if (unit < 0 || unit >= static_cast<int>(ctx.link.UnitStatus.size()))
        return 0;
    return ctx.link.UnitStatus[static_cast<size_t>(unit)];
}

// The answer is left in ctx.link.CommValue, which the caller must take before the next read
// overwrites it.
void Read(Context& ctx, const char* letter, int index)
{
    ctx.link.CommIndex = static_cast<int16_t>(index);
    ctx.link.CommAddr = QString::fromLatin1(letter);
    ReadUnitVar(ctx);
}

} // namespace

CellLook ControllerStateLook(int value)
{
    using namespace TableColor;
    switch (value) {
    case kNoValue:
    case -1: return {QString(), Neutral};
    case 0: return {QStringLiteral("off"), Neutral};
    case 1: return {QStringLiteral("fail"), Attention};
    case 2: return {QStringLiteral("iso"), Active};
    case 3: return {QStringLiteral("dyn"), Active};
    case 4: return {QStringLiteral("dyn-"), Active};
    case 5: return {QStringLiteral("test"), Attention};
    default: return {QStringLiteral("?"), Attention};
    }
}

CellLook RecordingLook(int recording, int32_t sampleCount, int32_t maxSamples)
{
    using namespace TableColor;
    if (recording == 1)
        return {QStringLiteral("on"), Active};
    if (recording == 0) {
        if (sampleCount < maxSamples)
            return {QStringLiteral("off"), Neutral};
        return {QStringLiteral("end"), Answering};
    }
    return {QString(), Neutral};
}

QString TemperatureText(int16_t value)
{
    if (value == kNoValue)
        return {};
    // Counts of 0.05 degC: for example, 467 gives 23.35, shown with one decimal.
    return FormatFixed(0.05 * value, 1);
}

QString RecordedHoursText(float count, int32_t sampleTime)
{
    // Minutes, in single precision.
    float h = (count - 2.0f) * static_cast<float>(sampleTime) / 60.0f;
    // Counts under 2 would give negative time; for example, count 122 at 30 s gives 120*30/60 = 60
    // minutes, shown as 1.00.
    if (h < 0)
        h = 0;
    return FormatFixed(static_cast<double>(h / 60.0f), 2);
}

QString FileCellText(const QString& name)
{
    return name.left(12).toLower();
}

QString LossCellText(const TestLosses& l)
{
    // Empty when the counts equal a default-built TestLosses.
    if (l == TestLosses{})
        return {};
    // For example, 3 lost, 1 aside, 2 dropped, 0 full and 4 unsure gives "3(1)/2 ?4".
    QString text = QString::number(l.ValuesLost);
    if (l.SetAside != 0)
        text += QLatin1Char('(') + QString::number(l.SetAside) + QLatin1Char(')');
    text += QLatin1Char('/') + QString::number(l.SamplesDropped);
    if (l.LostFull != 0)
        text += QLatin1Char('/') + QString::number(l.LostFull);
    if (l.Unsure != 0)
        text += QStringLiteral(" ?") + QString::number(l.Unsure);
    return text;
}

QString LossDescription(const TestLosses& l, bool german)
{
    QString text = german ? QString::fromUtf8(" %1 Wert(e) als \"kein Wert\" geschrieben%2, %3 Abtastung(en) verworfen, "
                                              "damit die Eingänge im Gleichschritt bleiben ")
                          : QStringLiteral(" %1 value(s) written as no value%2, %3 sample(s) dropped to keep the inputs in step ");
    QString aside;
    if (l.SetAside != 0)
        aside = (german ? QString::fromUtf8(" (%1 davon kamen an, doch die Zählerstände zeigten nicht, zu welcher Abtastung sie gehören)")
                        : QStringLiteral(" (%1 of them came, but the counts could not tell which sampling time they belong to)"))
                    .arg(l.SetAside);
    // The bracket text already has its number filled in, so it goes into %2 as plain text; it is
    // empty when nothing was set aside.
    text = text.arg(l.ValuesLost).arg(aside).arg(l.SamplesDropped);
    const int32_t lostFull = l.LostFull;
    const int32_t unsure = l.Unsure;
    if (lostFull != 0)
        text += (german ? QString::fromUtf8("/ %1 Abtastung(en) im Tovmar verloren, weil sein Speicher voll war ")
                        : QStringLiteral("/ %1 sample(s) lost in the unit because its stores were full ")).arg(lostFull);
    if (unsure != 0)
        text += (german ? QString::fromUtf8("/ bei %1 Wert(en) zeigte der Zählerstand nicht, ob er verloren ging ")
                        : QStringLiteral("/ for %1 value(s) the unit's count could not tell whether it was lost ")).arg(unsure);
    return text;
}

void MainTable::RefreshRow()
{
    SupervisionState& s = ctx_.sup;
    // On the first call every cache goes back to its sentinels, so each cell of each row is
    // written once.
    if (!s.TableReady) {
        s.TableReady = true;
        RowCaches.fill(RowCache{});
    }
    // A cursor outside 1..12 starts a new pass.
    if (s.RowCursor <= 0 || s.RowCursor > 12) {
        s.RowCursor = 0;
        view_.SetIndicator(true);
    }
    // Rows without a file are skipped; the loop stops at 12 even when row 12 is empty, which is
    // why the name is checked again below.
    do {
        ++s.RowCursor;
    } while (ctx_.core.DataFileName[static_cast<size_t>(s.RowCursor)].isEmpty() && s.RowCursor < 12);

    const int r = s.RowCursor;
    if (!ctx_.core.DataFileName[static_cast<size_t>(r)].isEmpty())
        RefreshTest(r);

    if (s.RowCursor == 12) {
        s.RowCursor = 0;
        s.RefreshDeadline = ctx_.clock.Timer() + kPassPause;
        SetBusyPointer(false);
        view_.SetIndicator(false);
    }
}

void MainTable::RefreshTest(int r)
{
    CoreState& c = ctx_.core;
    SupervisionState& s = ctx_.sup;
    LinkState& l = ctx_.link;
    RowCache& cache = RowCaches[static_cast<size_t>(r)];
    const TestRecord& rec = c.TestTable[static_cast<size_t>(r)];
    const int unit = rec.UnitNo;

    l.CommUnit = rec.UnitNo;
    // One read of the unit, when the scheduler lets the table ask it now; whether it answered.
    bool going = true;
    const auto ask = [&](const char* letter, int index) {
        going = going && RoutineMayAsk(ctx_, unit);
        if (going) {
            Read(ctx_, letter, index);
            NoteRoutineRead(ctx_, unit);
            going = StatusOf(ctx_, unit) == StatusOk;
            return going;
        }
        return false;
    };
    // A unit not asked now (resting, or over its share of the line while other units' samples
    // wait), or whose answer alone went astray, keeps what its cells show: only a silent unit is
    // shown as not answering, with its values blank. A unit is asked for its controller only
    // while it answers (a silent unit costs one request).
    const auto shown = [&](bool answered, int16_t& cached, int16_t value, const auto& show) {
        const bool silent = UnitShownSilent(ctx_, unit) || unit < 0 || unit > 7;
        if (!answered && !silent)
            return;
        // An unanswered unit that counts as silent is cached and shown as no value; an unanswered
        // unit that is not silent keeps its cells.
        const int16_t v = answered ? value : kNoValue;
        if (cached != v) {
            cached = v;
            show(v);
        }
    };

    const bool refAnswered = ask("Y", rec.RefInput);
    // Taken at once, because the next read overwrites CommValue.
    const int16_t refValue = l.CommValue;
    const bool answering = !(UnitShownSilent(ctx_, unit) || unit < 0 || unit > 7);
    // The cache starts at 2, which no status takes, so the first pass always draws the unit cell.
    const int16_t unitState = answering ? int16_t(StatusOk) : StatusOf(ctx_, unit);
    if (cache.UnitState != unitState) {
        cache.UnitState = unitState;
        // When no unit is selected, the first unit drawn becomes the selected one.
        if (s.SelectedUnit == 0)
            s.SelectedUnit = static_cast<int16_t>(unit);
        view_.SetUnitCell(r, QString::number(unit), unitState == StatusOk ? TableColor::Answering : TableColor::Attention);
        view_.SetSelectionMark(r, unit == s.SelectedUnit);
    }
    shown(refAnswered, cache.RefValue, refValue, [&](int16_t v) { view_.SetRefText(r, TemperatureText(v)); });

    const bool ctrlAnswered = ask("Y", rec.CtrlInput);
    shown(ctrlAnswered, cache.CtrlValue, l.CommValue, [&](int16_t v) { view_.SetCtrlText(r, TemperatureText(v)); });

    // The controller state is read as Z at the same input index as its value.
    const bool stateAnswered = ask("Z", rec.CtrlInput);
    shown(stateAnswered, cache.CtrlState, l.CommValue, [&](int16_t v) { view_.SetCtrlState(r, ControllerStateLook(v)); });

    const QString fileText = FileCellText(c.DataFileName[static_cast<size_t>(r)]);
    if (cache.FileText != fileText) {
        cache.FileText = fileText;
        view_.SetFileText(r, fileText);
    }

    // Compared with the cached flag, which starts at -1, so the first pass writes this cell.
    if (cache.RecFlag != rec.Recording) {
        cache.RecFlag = rec.Recording;
        view_.SetRecState(r, RecordingLook(rec.Recording, c.SampleCount[static_cast<size_t>(r)], c.MaxSamples[static_cast<size_t>(r)]));
    }
    // The cache starts at -1, so the first pass writes this cell; after that it is written
    // whenever the count changes.
    const float count = static_cast<float>(c.SampleCount[static_cast<size_t>(r)]);
    if (cache.RecCount != count) {
        cache.RecCount = count;
        view_.SetRecText(r, RecordedHoursText(count, c.SampleTime[static_cast<size_t>(r)]));
    }

    // The cached losses start at all -1, which no real count takes, so the first pass writes the
    // loss cell and its tool-tip.
    const TestLosses losses = LossesOf(s, r);
    if (!(cache.Losses == losses)) {
        cache.Losses = losses;
        view_.SetLossText(r, LossCellText(losses), LossDescription(losses, GermanHelp(ctx_.settings)));
    }
}
