#include "supervision/Acquisition.h"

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

namespace {


bool Recorded(const TestRecord& r, int i) { return r.InputRole[i] >= 1; }

// The mark of a value that did not come: rows keep their place with it.
constexpr int16_t kNoValue = -32768;

// The input the levelling measures the others against: the reference input when it is recorded
// (the start has just read its count), else the lowest recorded one; 0 when none is.
int LevelReference(const TestRecord& r)
{
    if (r.RefInput >= 1 && r.RefInput <= kMaxInputs && Recorded(r, r.RefInput))
        return r.RefInput;
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (Recorded(r, i))
            return i;
    }
    return 0;
}

bool Bit(uint16_t bits, int i) { return (bits >> i) & 1U; }

// Reads of one input's store in a row left unanswered, while its unit answered others, before
// that input is given up: its values are written as no value and the test goes on with the other
// inputs. On a line that loses three answers in ten, six in a row come about once in 1400 reads.
constexpr int kInputMisses = 6;
// How often an input given up is asked again: each try costs the line a second of quiet.
constexpr double kInputRetrySeconds = 60.0;

bool InputAway(const Context& ctx, int t, int i) { return Bit(ctx.sup.InputsAway[t], i); }

// Test t's record as the levelling sees it: an input given up is not counted there, as nothing of
// it is read.
TestRecord LevelledRecord(const Context& ctx, int t)
{
    TestRecord r = ctx.core.TestTable[t];
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (InputAway(ctx, t, i))
            r.InputRole[i] = 0;
    }
    return r;
}

// One read of variable `letter` of input i of test t's unit; whether the unit answered.
bool ReadInput(Context& ctx, int t, const char* letter, int i)
{
    const int unit = ctx.core.TestTable[t].UnitNo;
    ctx.link.CommUnit = static_cast<int16_t>(unit);
    ctx.link.CommAddr = QString::fromLatin1(letter);
    ctx.link.CommIndex = static_cast<int16_t>(i);
    ReadUnitVar(ctx);
    NoteRoutineRead(ctx, unit);
    const bool answered = UnitAnswered(ctx, unit);
    if (letter[0] == 'X' && i >= 1 && i <= kMaxInputs) {
        int8_t& misses = ctx.sup.InputMisses[t][i];
        if (answered)
            misses = 0;
        else if (!UnitSilent(ctx, unit) && misses < kInputMisses)
            ++misses;
    }
    return answered;
}

// Requests that may have changed what test t's unit stores, so far.
uint32_t StoreRequestsOf(const Context& ctx, int t)
{
    const int unit = ctx.core.TestTable[t].UnitNo;
    return unit >= 0 && unit <= 7 ? ctx.link.StoreRequests[static_cast<size_t>(unit)] : ctx.link.RequestsSent;
}

// Input i of test t is given up: its unit answers the other reads but not that of its store. Its
// value of the sample being collected, and of the samples after it, is no value; the levelling
// leaves it out, and starts afresh without it where it was under way.
void GiveUpInput(Context& ctx, int t, int i)
{
    SupervisionState& s = ctx.sup;
    s.InputsAway[t] = static_cast<uint16_t>(s.InputsAway[t] | (1U << i));
    s.InputTriedAt[t][i] = ctx.clock.Monotonic();
    if (s.NeedsLevel[t])
        s.Level[t] = LevelProgress{};
    if (ctx.core.InputRead[t][i] == 0) {
        ctx.core.InputRead[t][i] = 1;
        ctx.core.InputValue[t][i] = kNoValue;
    }
}

// Test t's unit did not answer a read of the acquisition. A lost answer costs a request: the test
// keeps its turn and goes on once the line is free again. So does a silent unit's test: the
// scheduler asks a resting unit again only while no other unit's samples wait. An input whose
// store alone goes unanswered, read after read while the unit answers the others, is that input's
// fault, not the unit's: it is given up.
void UnitDidNotAnswer(Context& ctx, int t)
{
    const TestRecord& r = ctx.core.TestTable[t];
    if (UnitSilent(ctx, r.UnitNo))
        return;
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (Recorded(r, i) && !InputAway(ctx, t, i) && ctx.sup.InputMisses[t][i] >= kInputMisses)
            GiveUpInput(ctx, t, i);
    }
}

// Whether input i of test t is given up and not to be asked again yet.
bool StaysAway(const Context& ctx, int t, int i)
{
    return InputAway(ctx, t, i) && ctx.clock.Monotonic() - ctx.sup.InputTriedAt[t][i] < kInputRetrySeconds;
}

bool SampleComplete(const Context& ctx, int t)
{
    const TestRecord& r = ctx.core.TestTable[t];
    bool any = false;
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (!Recorded(r, i))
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
        if (Recorded(r, i) && ctx.core.InputRead[t][i] != 0)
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

// Writes test t's collected sample as its next row and counts what it holds as no value.
bool AppendCountedSample(Context& ctx, int t)
{
    const int noValues = NoValues(ctx, t);
    if (!AppendSample(ctx, t))
        return false;
    ctx.sup.ValuesLost[t] += noValues;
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

// Whether test t, which is due, has an input to read; the input is left in the cursor. Work that
// must come before a new value (a row still to write, a file to reach, stores to level) is done
// here, and a test that cannot go on is set back to wait for the next mark.
bool FindDueInput(Context& ctx, int t)
{
    CoreState& core = ctx.core;
    SupervisionState& s = ctx.sup;
    // A sample partly read is finished first (the file has room for it): its other values are at
    // the head of the unit's stores and would otherwise begin every row of the next file.
    if (core.SampleCount[t] > core.MaxSamples[t] && !PartlyRead(ctx, t)) {
        core.RecState[t] = RecIdle;
        HandleFullFile(ctx, t);
        return false;
    }
    if (!ReachDataFile(ctx, t)) {
        // Nowhere to write: leave the samples in the unit until the file is back (at the end of
        // the program there is no later: the test leaves the final reads).
        core.RecState[t] = core.RecState[t] == RecFinalRead ? RecIdle : RecRecording;
        ReportFileFailure(ctx, t);
        return false;
    }
    // A sample the levelling completes is written once the levelling has shown it whole.
    if (!s.NeedsLevel[t] && SampleComplete(ctx, t) && !StoreRow(ctx, t))
        return false;
    if (core.RecState[t] != RecDue && core.RecState[t] != RecFinalRead)
        return false;
    if (s.NeedsLevel[t]) {
        switch (LevelStores(ctx, t)) {
        case LevelStep::Going:
            return false;
        case LevelStep::Round:
            // Like a sample, a round of the levelling is a turn: the next due test comes next.
            s.AcqTest = static_cast<int16_t>(t > 1 ? t - 1 : 12);
            s.AcqInput = kMaxInputs;
            return false;
        case LevelStep::Failed:
            UnitDidNotAnswer(ctx, t);
            return false;
        case LevelStep::Done:
            break;
        }
        if (SampleComplete(ctx, t)) {
            // The levelling found the value in doubt lost on the way, and the sample is whole
            // with no value for it: it goes to the file, and the test has had its turn.
            StoreRow(ctx, t);
            s.AcqInput = kMaxInputs;
            return false;
        }
    }
    const TestRecord& r = core.TestTable[t];
    for (int i = s.AcqInput; i >= 1; --i) {
        if (!Recorded(r, i) || core.InputRead[t][i] != 0)
            continue;
        if (StaysAway(ctx, t, i)) {
            // Given up: no value, without asking; the row is written with the others' values.
            core.InputRead[t][i] = 1;
            core.InputValue[t][i] = kNoValue;
            continue;
        }
        s.AcqInput = static_cast<int16_t>(i);
        return true;
    }
    return false;
}

} // namespace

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

namespace {

// A unit keeps this many samples of an input; a full store drops its oldest for each new one, so
// its count stays while the others grow.
constexpr int kStoreSize = 896;

bool Known(const LevelProgress& p, int i)
{
    return i == p.Ref || (Bit(p.Bounded, i) && p.Low[i] == p.High[i]);
}

// The stores were emptied (a restart of the unit): nothing measured before holds, and whatever is
// partly done starts again from the reference's count.
void MeasureAgain(LevelProgress& p)
{
    p.Bounded = 0;
    p.Reading = 0;
    p.Seen = 0;
    p.Taken = 0;
    p.Dropping = false;
    p.DropNext = 1;
    // A store that is short now may be short by the restart: it proves no value lost.
    p.Doubted = 0;
    p.Collect = 0;
    p.Emptied = true;
}

// The bounds that one count read between two reads of the reference gives an input's difference,
// narrowed by what earlier reads gave.
void NarrowBounds(LevelProgress& p, int i, int low, int high)
{
    const uint16_t bit = static_cast<uint16_t>(1U << i);
    if ((p.Bounded & bit) && std::max(low, p.Low[i]) <= std::min(high, p.High[i])) {
        p.Low[i] = std::max(low, p.Low[i]);
        p.High[i] = std::min(high, p.High[i]);
        return;
    }
    // First bounds, or bounds that no longer meet the earlier ones: the stores changed otherwise
    // than by the unit's sampling, and the latest read counts.
    p.Low[i] = low;
    p.High[i] = high;
    p.Bounded |= bit;
}

// The reference's store is full: its count no longer shows whether the unit stores samples. The
// input with the fewest samples seen takes its place; where every store is full, they all hold
// the unit's newest samples and are level.
void FullReference(const TestRecord& r, LevelProgress& p)
{
    int lowest = 0;
    bool allFull = true;
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (!Recorded(r, i))
            continue;
        if (!Bit(p.Seen, i) || p.Counts[i] < kStoreSize)
            allFull = false;
        if (Bit(p.Seen, i) && p.Counts[i] < kStoreSize && (lowest == 0 || p.Counts[i] < p.Counts[lowest]))
            lowest = i;
    }
    p.Bounded = 0;
    if (allFull) {
        for (int i = 1; i <= kMaxInputs; ++i) {
            if (Recorded(r, i) && i != p.Ref) {
                p.Low[i] = p.High[i] = 0;
                p.Bounded |= static_cast<uint16_t>(1U << i);
            }
        }
    } else if (lowest != 0) {
        p.Ref = static_cast<int16_t>(lowest);
        p.HaveRef = false;
    }
    // Otherwise the inputs not counted yet are counted against the full store; the next read of
    // it hands over to one of them that is not full.
}

// Reads the reference's count and brings what is known up to this moment: what a group of counts
// read since the last read gives, and how the differences known before changed since. False when
// the unit did not answer.
bool ReadReference(Context& ctx, int t, LevelProgress& p)
{
    const TestRecord r = LevelledRecord(ctx, t);
    const int ref = p.Ref;
    if (!ReadInput(ctx, t, "R", ref))
        return false;
    const int after = ctx.link.CommValue;
    const bool had = p.HaveRef;
    // A value of the reference collected since its last count took a sample off it.
    const int refOff = Bit(p.Taken, ref) ? 1 : 0;
    const int before = p.RefCount - refOff;
    const uint16_t group = p.Reading;
    const uint16_t taken = p.Taken;
    p.HaveRef = true;
    p.RefCount = after;
    p.RefAfter = StoreRequestsOf(ctx, t);
    p.Reading = 0;
    p.Taken = 0;
    p.Counts[ref] = after;
    p.Seen |= static_cast<uint16_t>(1U << ref);
    if (after >= kStoreSize) {
        FullReference(r, p);
        return true;
    }
    if (!had)
        return true;
    if (after < before) {
        // The reference is never taken from: its stores were emptied.
        MeasureAgain(p);
        p.Seen = static_cast<uint16_t>(1U << ref);
        return true;
    }
    // The unit stored after - before samples since the last read, each into every input; a full
    // store dropped its oldest for each, so its difference fell. A sample taken off an input since
    // then came before or after them.
    const int room = kStoreSize - after;
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (i == ref || !Recorded(r, i) || !Bit(p.Bounded, i))
            continue;
        const int off = Bit(taken, i) ? 1 : 0;
        p.Low[i] = std::min(room, p.Low[i] + refOff) - off;
        p.High[i] = std::min(room, p.High[i] + refOff - off);
    }
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (Bit(group, i))
            NarrowBounds(p, i, p.Counts[i] - after, std::min(room, p.Counts[i] - before));
    }
    // A sample came in between: fewer inputs a group, so that a group more often gets through
    // without one.
    if (group != 0 && after != before)
        p.Group = static_cast<int16_t>(std::max(1, p.Group / 2));
    return true;
}

// The lowest recorded input of test t other than `not` whose value of the sample is in hand; 0 for
// none.
int FirstHeld(const Context& ctx, int t, int not_)
{
    const TestRecord r = LevelledRecord(ctx, t);
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (Recorded(r, i) && i != not_ && ctx.core.InputRead[t][i] != 0)
            return i;
    }
    return 0;
}

// Input `next`, whose difference is known, becomes the reference: every difference is taken
// against it from now on, and the old reference's is the negative of next's.
void MoveReference(const TestRecord& r, LevelProgress& p, int next)
{
    const int shift = p.Low[next];
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (Recorded(r, i) && i != p.Ref) {
            p.Low[i] -= shift;
            p.High[i] -= shift;
        }
    }
    p.Low[p.Ref] = p.High[p.Ref] = -shift;
    p.Bounded |= static_cast<uint16_t>(1U << p.Ref);
    p.Bounded &= static_cast<uint16_t>(~(1U << next));
    p.RefCount += shift;
    p.Ref = static_cast<int16_t>(next);
}

// Every difference is known as of the reference's count just read: what each input holds more
// than the fewest is surplus. A value already read here is one of the input's samples as much as
// those in the unit: it is the oldest. False when nothing is to be taken off the unit.
bool PlanDrops(Context& ctx, int t, LevelProgress& p)
{
    CoreState& core = ctx.core;
    const TestRecord r = LevelledRecord(ctx, t);
    auto held = [&](int i) { return (i == p.Ref ? 0 : p.Low[i]) + (core.InputRead[t][i] != 0 ? 1 : 0); };
    if (p.Emptied) {
        // The stores were emptied: what was read here belongs to no sample the unit still holds,
        // and the sample being collected is dropped.
        for (int i = 1; i <= kMaxInputs; ++i) {
            if (Recorded(r, i) && core.InputRead[t][i] != 0) {
                core.InputRead[t][i] = 0;
                ++p.Off[i];
            }
        }
        p.Emptied = false;
    }
    bool filled = false;
    // A value whose answer was lost, from stores that were level: where the unit's count shows
    // that input one sample short of those that hold the most, the unit handed the value out and
    // it is gone. The sample keeps its row with no value for that input and the others' real
    // values; nothing is dropped for it.
    // A full store drops its oldest sample at the unit's next one, which may be the other values
    // of that sample before they are read: there the unit is losing samples by itself, and the
    // sample is dropped as before.
    if (p.Doubted != 0) {
        int most = held(p.Ref);
        bool full = p.RefCount >= kStoreSize;
        for (int i = 1; i <= kMaxInputs; ++i) {
            if (!Recorded(r, i))
                continue;
            most = std::max(most, held(i));
            full = full || (i != p.Ref && p.RefCount + p.Low[i] >= kStoreSize);
        }
        for (int i = 1; i <= kMaxInputs && !full; ++i) {
            if (Recorded(r, i) && Bit(p.Doubted, i) && core.InputRead[t][i] == 0 && held(i) == most - 1) {
                core.InputRead[t][i] = 1;
                core.InputValue[t][i] = kNoValue;
                filled = true;
            }
        }
        p.Doubted = 0;
    }
    int fewest = p.Ref;
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (Recorded(r, i) && held(i) < held(fewest))
            fewest = i;
    }
    // The input with the fewest is never taken from: it becomes the reference, so that its count
    // keeps showing the unit's sampling while the others are taken from.
    if (fewest != p.Ref)
        MoveReference(r, p, fewest);
    const int least = held(p.Ref);
    // The oldest samples of an input with more than the others belong to rows whose other values
    // are gone: the value read here goes first, then the oldest in the unit. An input that is
    // level keeps what was read of it, so a sample that lost nothing is not dropped.
    bool any = false;
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (!Recorded(r, i))
            continue;
        int surplus = held(i) - least;
        if (surplus > 0 && core.InputRead[t][i] != 0) {
            core.InputRead[t][i] = 0;
            ++p.Off[i];
            --surplus;
        }
        p.Surplus[i] = surplus;
        any = any || surplus > 0;
    }
    // A sample that kept its row with no value for an input is finished here: its other values
    // are read now, and the reference's count after them shows whether the stores were emptied
    // meanwhile, so that no row joins values of before and after.
    p.Collect = 0;
    if (!any && filled) {
        for (int i = 1; i <= kMaxInputs; ++i) {
            if (Recorded(r, i) && core.InputRead[t][i] == 0)
                p.Collect |= static_cast<uint16_t>(1U << i);
        }
        any = p.Collect != 0;
        if (Bit(p.Collect, p.Ref) && FirstHeld(ctx, t, p.Ref) != 0) {
            // The reference is never taken from, so that a value of it lost on the way cannot
            // pass for a sample the unit stored meanwhile: an input of the sample already in hand
            // takes its place.
            MoveReference(r, p, FirstHeld(ctx, t, p.Ref));
        }
    }
    return any;
}

} // namespace

LevelStep LevelStores(Context& ctx, int t)
{
    const TestRecord r = LevelledRecord(ctx, t);
    LevelProgress& p = ctx.sup.Level[t];
    if (p.Ref == 0) {
        p.Ref = static_cast<int16_t>(LevelReference(r));
        p.Group = kMaxInputs;
    }
    if (p.Ref != 0 && !p.Dropping) {
        // The reference's count is read right before a group of others and right before samples
        // are taken off, unless nothing that may change the unit's stores went to the unit since
        // the last read of it: whatever did (values of its tests taken, samples taken off, a
        // window's write) is brought up to date by it, so the samples taken off are those that
        // are surplus at that moment. Requests to other units, and a window's reads, change
        // nothing here: a window that sends on every tick never holds the levelling.
        if (p.Reading == 0 && (!p.HaveRef || p.RefAfter != StoreRequestsOf(ctx, t))) {
            // A count that did not arrive changed nothing in the unit, here and below: what is
            // known stands, and the count is read again.
            if (!ReadReference(ctx, t, p))
                return LevelStep::Failed;
            return LevelStep::Going;
        }
        bool open = false;
        for (int i = 1; i <= kMaxInputs && !open; ++i)
            open = Recorded(r, i) && !Known(p, i);
        if (open && std::popcount(p.Reading) < p.Group) {
            for (int i = 1; i <= kMaxInputs; ++i) {
                if (!Recorded(r, i) || Known(p, i) || Bit(p.Reading, i))
                    continue;
                if (!ReadInput(ctx, t, "R", i))
                    return LevelStep::Failed;
                const int count = ctx.link.CommValue;
                if (Bit(p.Seen, i) && count < p.Counts[i]) {
                    // Nothing was taken off it since the last count: the stores were emptied.
                    MeasureAgain(p);
                    p.HaveRef = false;
                    return LevelStep::Going;
                }
                p.Counts[i] = count;
                p.Seen |= static_cast<uint16_t>(1U << i);
                p.Reading |= static_cast<uint16_t>(1U << i);
                return LevelStep::Going;
            }
        }
        if (p.Reading != 0) {
            // The reference's count again closes the group and opens the next one.
            if (!ReadReference(ctx, t, p))
                return LevelStep::Failed;
            return LevelStep::Round;
        }
        // Every difference is known as of the reference's count just read.
        if (PlanDrops(ctx, t, p)) {
            p.Dropping = true;
            p.DropNext = 1;
        }
    }
    if (p.Dropping) {
        // One sample off each input with surplus a round; a round is a turn, as a sample is, and
        // the reference's count after it shows whether the unit stored or forgot meanwhile.
        for (; p.DropNext <= kMaxInputs; ++p.DropNext) {
            const int i = p.DropNext;
            const uint16_t bit = static_cast<uint16_t>(1U << i);
            const bool collect = (p.Collect & bit) != 0;
            if (!Recorded(r, i) || (p.Surplus[i] <= 0 && !collect))
                continue;
            if (!ReadInput(ctx, t, "X", i)) {
                // The unit may have given the sample away without it arriving here: this input's
                // difference is measured again, and the round ends. The samples taken off the
                // others in it are brought into what is known by the reference's next count. A
                // value to be kept may be lost on the way like any other.
                p.Bounded &= static_cast<uint16_t>(~bit);
                p.Seen &= static_cast<uint16_t>(~bit);
                if (collect)
                    p.Doubted |= bit;
                p.Dropping = false;
                p.DropNext = 1;
                return LevelStep::Failed;
            }
            ++p.DropNext;
            if (ctx.link.CommValue == -32768) {
                // The store held nothing: it was emptied since the count.
                MeasureAgain(p);
                p.HaveRef = false;
                return LevelStep::Going;
            }
            if (collect) {
                ctx.core.InputRead[t][i] = 1;
                ctx.core.InputValue[t][i] = ctx.link.CommValue;
                p.Collect &= static_cast<uint16_t>(~bit);
            } else {
                --p.Surplus[i];
                ++p.Off[i];
            }
            p.Taken |= static_cast<uint16_t>(1U << i);
            p.Seen &= static_cast<uint16_t>(~(1U << i));
            return LevelStep::Going;
        }
        p.Dropping = false;
        p.DropNext = 1;
        return LevelStep::Round;
    }
    const int dropped = *std::max_element(p.Off.begin(), p.Off.end());
    p = LevelProgress{};
    ctx.sup.NeedsLevel[t] = false;
    ctx.sup.SamplesDropped[t] += dropped;
    if (dropped > 0) {
        ctx.sup.InfoNote = QStringLiteral("test %1: %2 sample(s) dropped to keep its inputs in step").arg(t).arg(dropped);
        // A running countdown keeps the line; the note follows it.
        if (ctx.sup.PendingCount == 0)
            ShowInfo(ctx, ctx.sup.InfoNote);
    }
    return LevelStep::Done;
}

LevelStep LevelStoresAtStart(Context& ctx, int t, int refInput, int refCount, int requests)
{
    LevelProgress& p = ctx.sup.Level[t];
    p = LevelProgress{};
    p.Ref = static_cast<int16_t>(LevelReference(LevelledRecord(ctx, t)));
    p.Group = kMaxInputs;
    if (p.Ref != 0 && p.Ref == refInput) {
        p.HaveRef = true;
        p.RefCount = refCount;
        p.RefAfter = StoreRequestsOf(ctx, t);
        p.Counts[p.Ref] = refCount;
        p.Seen = static_cast<uint16_t>(1U << p.Ref);
    }
    const uint32_t first = ctx.link.RequestsSent;
    for (;;) {
        const LevelStep step = LevelStores(ctx, t);
        if (step == LevelStep::Done || step == LevelStep::Failed)
            return step;
        if (ctx.link.RequestsSent - first >= static_cast<uint32_t>(requests))
            return step;
    }
}

namespace {

// The value of input i of test t did not arrive, from stores that were level (a value is read only
// once they are): the unit may have given it away, so that input may hold one sample fewer than
// the others, and nothing else changed. The levelling starts from that, and reads only this
// input's count between two of another input's, not every input's.
void DoubtInput(Context& ctx, int t, int i)
{
    const CoreState& core = ctx.core;
    const TestRecord r = LevelledRecord(ctx, t);
    int ref = LevelReference(r);
    for (int j = 1; j <= kMaxInputs && ref == i; ++j) {
        if (j != i && Recorded(r, j))
            ref = j;
    }
    if (ref == 0 || ref == i)
        return; // a single input is level with itself
    LevelProgress& p = ctx.sup.Level[t];
    p = LevelProgress{};
    p.Ref = static_cast<int16_t>(ref);
    p.Group = kMaxInputs;
    // Level stores hold as many samples on every input, a value read here counted with them.
    const auto held = [&](int j) { return core.InputRead[t][j] != 0 ? 1 : 0; };
    for (int j = 1; j <= kMaxInputs; ++j) {
        if (j == ref || !Recorded(r, j))
            continue;
        p.Low[j] = p.High[j] = held(ref) - held(j);
        p.Bounded |= static_cast<uint16_t>(1U << j);
    }
    --p.Low[i];
    p.Doubted = static_cast<uint16_t>(1U << i);
    ctx.sup.NeedsLevel[t] = true;
}

} // namespace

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

void ReadNextValue(Context& ctx)
{
    CoreState& core = ctx.core;
    SupervisionState& s = ctx.sup;
    // While the line is kept quiet for a late answer the acquisition waits for its turn; the
    // cursor stays where it is.
    if (!LineReady(ctx))
        return;
    if (s.AcqTest < 1 || s.AcqTest > 12)
        s.AcqTest = 1;
    if (s.AcqInput < 1 || s.AcqInput > kMaxInputs)
        s.AcqInput = kMaxInputs;

    // One request of the acquisition a call: the work that comes before a value (levelling, a
    // full file's controller switched off) ends the call once it has used the line, and the
    // cursor stays on the test so that the next call goes on with it.
    const uint32_t requests = ctx.link.RequestsSent;
    // Every test is looked at once, downwards from the cursor and on from test 12 below test 1,
    // so that a test that has just had its sample and yielded still gets the next value when no
    // other test is due.
    bool found = false;
    for (int looked = 0; looked < 12; ++looked) {
        const int t = s.AcqTest;
        if (core.RecState[t] == RecDue || core.RecState[t] == RecFinalRead) {
            // Whether its unit may be asked now is the scheduler's to say.
            if (AcquisitionMayAsk(ctx, t) && FindDueInput(ctx, t))
                found = true;
            if (found || ctx.link.RequestsSent != requests)
                break;
        }
        s.AcqTest = static_cast<int16_t>(t > 1 ? t - 1 : 12);
        s.AcqInput = kMaxInputs;
    }
    if (ctx.link.RequestsSent != requests)
        return;
    if (!found) {
        s.AcqTest = 12;
        s.AcqInput = kMaxInputs;
        return;
    }

    const int t = s.AcqTest;
    const int i = s.AcqInput;
    const bool wasAway = InputAway(ctx, t, i);
    if (!ReadInput(ctx, t, "X", i)) {
        if (wasAway) {
            // Given up, and still not answered: asked again after another while.
            ctx.sup.InputTriedAt[t][i] = ctx.clock.Monotonic();
            return;
        }
        UnitDidNotAnswer(ctx, t);
        // The unit may have given the value away without it arriving here: its stores are
        // brought level before the next value is taken.
        if (!ctx.link.CommSimulated && !InputAway(ctx, t, i))
            DoubtInput(ctx, t, i);
        return;
    }
    if (wasAway) {
        // An input given up answers again. Its store kept what was not read meanwhile, older than
        // the others' samples: the value is not of this sample, and the stores are brought level,
        // this input counted again, before the next value is taken.
        ctx.sup.InputsAway[t] = static_cast<uint16_t>(ctx.sup.InputsAway[t] & ~(1U << i));
        ctx.sup.Level[t] = LevelProgress{};
        ctx.sup.NeedsLevel[t] = true;
        return;
    }
    int16_t value = ctx.link.CommValue;
    if (ctx.link.CommSimulated)
        value = static_cast<int16_t>(i * 10);

    if (value == -32768) {
        core.InputRead[t][i] = 0;
        core.RecState[t] = RecRecording;
    } else {
        core.InputRead[t][i] = 1;
        core.InputValue[t][i] = value;
        if (SampleComplete(ctx, t)) {
            StoreRow(ctx, t);
            // The test has had its sample for this round: the next due test comes next, so that a
            // unit holding many samples cannot keep the line from the other tests and let their
            // units' stores overflow. Below test 1 the round starts again at test 12.
            s.AcqTest = static_cast<int16_t>(t > 1 ? t - 1 : 12);
            s.AcqInput = kMaxInputs;
            return;
        }
    }
    --s.AcqInput;
}
