#include "supervision/Acquisition.h"
#include "supervision/StoreAccount.h"

#include "state/Context.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/DataFolder.h"
#include "core/Helpers.h"
#include "core/Scheduler.h"
#include "core/SettingsFile.h"
#include "link/Link.h"

#include <QFile>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

// The rows of a test's data file: a sample complete is written, a row of stores that may be full is
// checked by the counts after it, and a full file stops recording or continues in a new one.

namespace acquisition {

// An input given up counts in neither: its value is no value, whenever the row is written.
bool SampleComplete(const Context& ctx, int t)
{
    const TestRecord& r = ctx.core.TestTable[t];
    bool any = false;
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (!Recorded(r, i) || InputAway(ctx, t, i))
            continue;
        if (ctx.core.InputRead[t][i] == 0)
            return false;
        any = true;
    }
    return any;
}

bool PartlyRead(const Context& ctx, int t)
{
    const TestRecord& r = ctx.core.TestTable[t];
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (Recorded(r, i) && !InputAway(ctx, t, i) && ctx.core.InputRead[t][i] != 0)
            return true;
    }
    return false;
}

void CountDown(Context& ctx, int t)
{
    SupervisionState& s = ctx.sup;
    if (s.PendingTest != t)
        return;
    if (s.PendingCount > 3) {
        --s.PendingCount;
        ShowInfo(ctx, QStringLiteral("reading from Tovmar:  ") + QString::number(s.PendingCount));
    } else if (s.PendingCount > 0) {
        s.PendingCount = 0;
        ShowInfo(ctx, QString());
    }
}

// The values of test t's collected sample that are written as no value: their answers were lost
// after the unit had handed them out.
int NoValues(const Context& ctx, int t)
{
    const TestRecord& r = ctx.core.TestTable[t];
    int n = 0;
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (Recorded(r, i) && ctx.core.InputRead[t][i] != 0 && ctx.core.InputValue[t][i] == kNoValue)
            ++n;
    }
    return n;
}

// Only `keep`'s value of test t's collected sample is sure: the others are written as no value,
// and those that came are counted as set aside, so the window says they were not lost on the line.
void KeepOnly(Context& ctx, int t, int keep)
{
    const TestRecord& r = ctx.core.TestTable[t];
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (!Recorded(r, i) || i == keep || ctx.core.InputRead[t][i] == 0)
            continue;
        if (ctx.core.InputValue[t][i] != kNoValue)
            ++ctx.sup.ValuesSetAside[t];
        ctx.core.InputValue[t][i] = kNoValue;
    }
}

// Test t's one input, whose count now is `count`: the samples the unit handed out since the first
// count, by that count, its sampling clock and this count, against those that have their row. A
// value handed out into a lost answer that the counts could not tell at the time gets its row (no
// value) here, so that the later rows stand at their sampling times.
void KeepRowsInPlace(Context& ctx, int t, int count)
{
    SupervisionState& s = ctx.sup;
    StoreWatch& w = s.Watch[t];
    // An empty store says nothing of the unit's clock: the unit may have stopped sampling.
    if (!w.HaveFirst || w.FullWhenFirstCounted || s.SamplesLostFull[t] > 0 || count <= 0 || count >= kStoreSize - 1 || w.ArrivalTo < 0)
        return;
    int least = 0, most = 0, likeliest = 0;
    StoredBetween(ctx, t, w.FirstAt, ctx.clock.Monotonic(), least, most, likeliest);
    if (least != most)
        return;
    const int handed = w.FirstCount + least - count;
    const int input = FirstOfRow(LevelledRecord(ctx, t));
    // A few at a time: more would say the clock was misread rather than values lost.
    for (int k = 0; k < 3 && w.TakenTotal < handed; ++k) {
        NoteTaken(ctx, t, input, true);
        ctx.core.InputRead[t][input] = 1;
        ctx.core.InputValue[t][input] = kNoValue;
        if (!StoreRow(ctx, t))
            break;
    }
}

// Writes test t's collected sample as its next row and counts what it holds as no value.
bool AppendCountedSample(Context& ctx, int t)
{
    StoreWatch& w = ctx.sup.Watch[t];
    // An input given up has no value in the row, whatever path writes it.
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (InputAway(ctx, t, i) && ctx.core.InputRead[t][i] == 0) {
            ctx.core.InputRead[t][i] = 1;
            ctx.core.InputValue[t][i] = kNoValue;
        }
    }
    if (w.SuspectRow) {
        // The sample a row of full stores left in doubt: only its last input's value is sure.
        KeepOnly(ctx, t, w.SuspectInput);
        w.SuspectRow = false;
    }
    if (w.Unsure)
        KeepOnly(ctx, t, w.SureInput);
    const int noValues = NoValues(ctx, t);
    const int32_t before = ctx.core.SampleCount[t];
    if (!AppendSample(ctx, t))
        return false;
    // The first sample of a file goes in twice: the count says what the file holds.
    ctx.sup.ValuesLost[t] += noValues * std::max<int32_t>(1, ctx.core.SampleCount[t] - before);
    return true;
}

// Writes the collected sample of test t. A row that does not reach the file keeps its values and
// the test stops taking samples out of its unit until the row is written; at the end of the
// program there is no later, and the test leaves the final reads.
bool StoreRow(Context& ctx, int t)
{
    CoreState& core = ctx.core;
    if (!AppendCountedSample(ctx, t)) {
        ReportFileFailure(ctx, t);
        core.RecState[t] = core.RecState[t] == RecFinalRead ? RecIdle : RecRecording;
        return false;
    }
    ClearTestProblem(ctx, t, ProblemFile);
    if (core.RecState[t] == RecFinalRead)
        core.RecState[t] = RecIdle;
    CountDown(ctx, t);
    return true;
}

// A row of test t whose stores are full, or nearly, was read: the counts after it show whether the
// unit stored a sample in the middle of it, one request a call. A sample stored once every input
// was read went into every store alike; one stored before, while some values were read and the
// others not, may have found the stores of the others full, which dropped their oldest sample for
// it or refused it, as the unit does: their values in the row may be of the next sampling time.
// The row is then written with the first input's value, which is sure, and theirs as no value; the
// stores wait for the unit's next sample, which brings every input level with the last one read.
// The counts tell only while at most one sample can have come since the row began (the unit
// samples once a sampling time); later, the row is taken as split.
void CheckFullRow(Context& ctx, int t)
{
    SupervisionState& s = ctx.sup;
    StoreWatch& w = s.Watch[t];
    const TestRecord r = LevelledRecord(ctx, t);
    const double T = StoringSeconds(ctx, t);
    const auto since = [&] { return ctx.clock.Monotonic() - w.BeforeAt; };
    bool clean = false;
    // Not even one sample a sampling time since the count before the row filled a store.
    if (w.BeforeFirst + static_cast<int>(std::ceil(since() / T)) < kStoreSize) {
        clean = true;
    } else {
        const bool checkFirst = w.Step == RowCheckFirst;
        if (!ReadInput(ctx, t, "R", checkFirst ? FirstOfRow(r) : LastOfRow(r))) {
            UnitDidNotAnswer(ctx, t);
            return;
        }
        const int count = ctx.link.CommValue;
        const bool oneAtMost = since() < T;
        Anchor(ctx, t, count);
        if (checkFirst) {
            // Fewer than before the row: nothing came since.
            clean = count < w.BeforeFirst;
            if (!clean && oneAtMost) {
                w.Step = RowCheckLast;
                return;
            }
        } else {
            // The one sample that came since the row began is in the last input's store too: it
            // came after its read.
            clean = oneAtMost && count >= w.BeforeLast;
        }
    }
    if (clean) {
        w.Step = RowIdle;
    } else {
        KeepOnly(ctx, t, FirstOfRow(r));
        w.Step = RowWait;
    }
    StoreRow(ctx, t);
    // The test has had its sample for this round.
    s.AcqTest = static_cast<int16_t>(t > 1 ? t - 1 : 12);
    s.AcqInput = kMaxInputs;
}

// The value of input i of test t was lost while its stores may be full, and nothing tells what
// became of it: a sample stored meanwhile may have left the inputs a sampling time apart in a way
// no count shows, so only the reference's values are written until the stores are emptied (EndDoubt),
// and the stores are levelled.
void LostInDoubt(Context& ctx, int t, int i)
{
    StoreWatch& w = ctx.sup.Watch[t];
    w.Step = RowIdle;
    w.ProbeInput = 0;
    w.Unsure = true;
    w.SureInput = static_cast<int16_t>(ActiveReference(ctx, t));
    if (!InputAway(ctx, t, i))
        DoubtInput(ctx, t, i);
}

// The stores of test t were emptied since a value was left in doubt: read empty, or all at once by a
// restart. Whatever differs between the inputs now shows by their counts, and the levelling brings
// them level before the next value; every input's values are written again.
void EndDoubt(Context& ctx, int t)
{
    StoreWatch& w = ctx.sup.Watch[t];
    w.Unsure = false;
    w.EmptiedInDoubt = false;
    ctx.sup.NeedsLevel[t] = true;
}

// A value of a row counted before was lost (w.ProbeInput's): its input's count now, and then the
// first input's, one request a call. At the start of the row every store held BeforeFirst samples
// (level stores hold as many). The first input, read once in the row, one fewer shows that the unit
// stored no sample since that read: the lost value's count then says whether the unit handed it
// out (one fewer) or kept it (as many), whether a full store drops its oldest sample or refuses the
// new one, since neither happened. Handed out, the row keeps its place with no value for it; kept,
// it is read again. A value of the row's first input is told by its own count alone, where that
// shows one fewer: no sample can have made up for it. A count not answered is asked again at the
// test's next turn. Anything else, or counts that go on unanswered, is what the counts cannot tell
// (LostInDoubt).
void ProbeLostValue(Context& ctx, int t)
{
    CoreState& core = ctx.core;
    StoreWatch& w = ctx.sup.Watch[t];
    const TestRecord r = LevelledRecord(ctx, t);
    const int i = w.ProbeInput;
    const int first = FirstOfRow(r);
    if (i < 1 || i > kMaxInputs || !Recorded(r, i)) {
        w.Step = RowIdle;
        w.ProbeInput = 0;
        return;
    }
    if (ctx.sup.InputsAway[t] != 0 || core.InputRead[t][i] != 0) {
        LostInDoubt(ctx, t, i);
        return;
    }
    const bool firstRead = first != i && core.InputRead[t][first] != 0;
    if (!ReadInput(ctx, t, "R", w.ProbeCount < 0 ? i : first)) {
        UnitDidNotAnswer(ctx, t);
        if (++w.ProbeMisses >= kProbeMisses || ctx.sup.InputsAway[t] != 0)
            LostInDoubt(ctx, t, i);
        return;
    }
    const int count = ctx.link.CommValue;
    bool handed = false;
    bool kept = false;
    if (w.ProbeCount < 0) {
        w.ProbeCount = count;
        if (firstRead)
            return; // the first input's count next
        handed = count == w.BeforeFirst - 1;
    } else if (count == w.BeforeFirst - 1) {
        handed = w.ProbeCount == w.BeforeFirst - 1;
        kept = w.ProbeCount == w.BeforeFirst;
    }
    if (!handed && !kept) {
        LostInDoubt(ctx, t, i);
        return;
    }
    w.ProbeInput = 0;
    w.ProbeCount = -1;
    if (handed) {
        core.InputRead[t][i] = 1;
        core.InputValue[t][i] = kNoValue;
        NoteTaken(ctx, t, i, true);
    }
    // The row goes on; once whole, the counts after it show whether a sample came in its middle.
    w.Step = SampleComplete(ctx, t) ? RowCheckFirst : RowCounted;
}

// A full file whose test continues in a new one. The new file and its header are made first,
// then the settings name it, and only then is the full file closed with recording off: a crash
// between any two steps leaves a test that records into a file that exists.
void ContinueInNewFile(Context& ctx, int t)
{
    CoreState& core = ctx.core;
    SupervisionState& s = ctx.sup;
    TestRecord& rec = core.TestTable[t];
    const QString name = ContinuationName(ctx, t);
    if (name.isEmpty()) {
        // Every further name is taken by another recording, which must not be written over:
        // recording ends in the full file, which stays the test's file.
        ReportTestProblem(ctx, t, ProblemContinuation,
                          core.DataFileName[t] + QStringLiteral(": No free file name is left for this day."));
        rec.Recording = 0;
        WriteDataHeader(ctx, t);
        return;
    }
    TestRecord next = rec;
    next.Recording = 1;
    next.MarkCount = 0;
    QString error;
    // The new file is held from its making on; the test takes the hold over when it opens it.
    FileHold nextHold;
    if (!CreateDataFile(DataFilePathFor(ctx, t, name), next, error, &nextHold)) {
        // Nothing has changed yet: the test stays in its full file and tries again at the next
        // 10-s mark, while its unit keeps the samples.
        ReportTestProblem(ctx, t, ProblemContinuation, name + QStringLiteral(": ") + error);
        core.RecState[t] = RecRecording;
        return;
    }
    ClearTestProblem(ctx, t, ProblemContinuation);
    ctx.settings.ActiveFile[t] = name;
    if (WriteSettingsOrReport(ctx)) {
        rec.Recording = 0;
        WriteDataHeader(ctx, t);
    } else {
        // The settings still name the full file: it keeps recording on in its header, so a start
        // after a crash continues from it into a new file instead of leaving the test stopped.
        // The settings are written again at the next change, at the latest at exit.
        ctx.settings.SettingsChanged = true;
    }
    // A header the full file could not take stays owed to that file, not to the new one.
    LeaveDataFile(ctx, t);

    rec = next;
    core.DataFileName[t] = name;
    core.DataFileHold[t] = std::move(nextHold);
    OpenDataFile(ctx, t);
    s.IndexValid = false;
    if (t == core.CurTest) {
        s.OverviewValid = false;
        s.PartValid = false;
        if (s.ActiveFormCode == CodeGraph)
            ctx.views.Graph().Close();
        ctx.views.Worksheet().ShowFileName(name.toLower());
    }
}

} // namespace acquisition

using namespace acquisition;

void ShowInfo(Context& ctx, const QString& text)
{
    // The last word on dropped samples stays in the line once the countdown has gone.
    ctx.views.Main().ShowInfo(text.isEmpty() ? ctx.sup.InfoNote : text);
}

void ReportFileFailure(Context& ctx, int t)
{
    QFile* file = DataFileHandle(ctx, t);
    const QString& lost = ctx.core.DataFileError[t];
    const QString why = file ? file->errorString() : !lost.isEmpty() ? lost : QStringLiteral("The file cannot be opened.");
    ReportTestProblem(ctx, t, ProblemFile, ctx.core.DataFileName[t] + QStringLiteral(": ") + why);
}

QString ContinuationName(const Context& ctx, int t)
{
    const QString old = ctx.core.DataFileName[t];
    if (old.size() < 8)
        return {};
    // The continuation goes beside the full file, wherever the data path points now.
    return FreeDataFileName(TestFolder(ctx, t), old, old.at(7).unicode() + 1);
}

void HandleFullFile(Context& ctx, int t)
{
    CoreState& core = ctx.core;
    SupervisionState& s = ctx.sup;
    TestRecord& rec = core.TestTable[t];
    if (s.PendingTest == t) {
        s.PendingCount = 0;
        ShowInfo(ctx, QString());
    }
    if (rec.StopAction == 2) {
        ContinueInNewFile(ctx, t);
        return;
    }
    rec.Recording = 0;
    WriteDataHeader(ctx, t);
    if (rec.StopAction == 1) {
        rec.CtrlMode = 0;
        ctx.link.CommUnit = rec.UnitNo;
        ctx.link.CommIndex = rec.CtrlInput;
        ctx.link.CommAddr = QStringLiteral("Z");
        ctx.link.CommValue = 0;
        WriteUnitVar(ctx);
    }
}

bool WriteHeldSamples(Context& ctx)
{
    bool all = true;
    for (int t = 1; t <= 12; ++t) {
        if (SampleComplete(ctx, t) && DataFileHandle(ctx, t))
            AppendCountedSample(ctx, t);
        if (PartlyRead(ctx, t))
            all = false;
    }
    return all;
}
