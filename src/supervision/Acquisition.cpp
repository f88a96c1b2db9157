#include "supervision/Acquisition.h"

#include "state/Context.h"
#include "core/DataFile.h"
#include "core/DataFolder.h"
#include "core/Helpers.h"
#include "core/SettingsFile.h"
#include "link/Link.h"

#include <QFile>

#include <algorithm>
#include <bit>
#include <climits>

namespace {


bool Recorded(const TestRecord& r, int i) { return r.InputRole[i] >= 1; }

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

// One read of variable `letter` of input i of test t's unit; whether the unit answered.
bool ReadInput(Context& ctx, int t, const char* letter, int i)
{
    const int unit = ctx.core.TestTable[t].UnitNo;
    ctx.link.CommUnit = static_cast<int16_t>(unit);
    ctx.link.CommAddr = QString::fromLatin1(letter);
    ctx.link.CommIndex = static_cast<int16_t>(i);
    ReadUnitVar(ctx);
    return UnitAnswered(ctx, unit);
}

// Test t's unit did not answer a read of the acquisition. The test waits for the next mark; so do
// the other due tests of a unit that gave no answer in time, which is not asked again this round.
void UnitDidNotAnswer(Context& ctx, int t)
{
    CoreState& core = ctx.core;
    const int unit = core.TestTable[t].UnitNo;
    core.RecState[t] = RecRecording;
    NoteRoutineRead(ctx, unit);
    if (unit < 0 || unit > 7 || !ctx.sup.UnitRests[static_cast<size_t>(unit)])
        return;
    for (int other = 1; other <= 12; ++other) {
        if (core.RecState[other] == RecDue && core.TestTable[other].UnitNo == unit)
            core.RecState[other] = RecRecording;
    }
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

// Writes the collected sample of test t. A row that does not reach the file keeps its values and
// the test stops taking samples out of its unit until the row is written; at the end of the
// program there is no later, and the test leaves the final reads.
bool StoreRow(Context& ctx, int t)
{
    CoreState& core = ctx.core;
    if (!AppendSample(ctx, t)) {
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
    CloseDataFile(ctx, t);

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
    if (SampleComplete(ctx, t) && !StoreRow(ctx, t))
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
    }
    const TestRecord& r = core.TestTable[t];
    for (int i = s.AcqInput; i >= 1; --i) {
        if (Recorded(r, i) && core.InputRead[t][i] == 0) {
            s.AcqInput = static_cast<int16_t>(i);
            return true;
        }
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

// The bounds that one count read between two reads of the reference gives an input's difference,
// narrowed by what earlier reads gave.
void NarrowBounds(LevelProgress& p, int i, int before, int after)
{
    const int low = p.Counts[i] - after;
    const int high = p.Counts[i] - before;
    const uint16_t bit = static_cast<uint16_t>(1U << i);
    if ((p.Bounded & bit) && std::max(low, p.Low[i]) <= std::min(high, p.High[i])) {
        p.Low[i] = std::max(low, p.Low[i]);
        p.High[i] = std::min(high, p.High[i]);
        return;
    }
    // First bounds, or bounds that no longer meet the earlier ones: the stores changed otherwise
    // than by the unit's sampling (a store full, another reader), and the latest read counts.
    p.Low[i] = low;
    p.High[i] = high;
    p.Bounded |= bit;
}

// Every difference is known: what each input holds more than the fewest is surplus. A value
// already read here is one of the input's samples as much as those in the unit: it is the oldest.
void PlanDrops(Context& ctx, int t, LevelProgress& p)
{
    CoreState& core = ctx.core;
    const TestRecord& r = core.TestTable[t];
    std::array<int, kMaxInputs + 1> held{};
    int fewest = INT_MAX;
    int most = INT_MIN;
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (!Recorded(r, i))
            continue;
        held[i] = (i == p.Ref ? 0 : p.Low[i]) + (core.InputRead[t][i] != 0 ? 1 : 0);
        fewest = std::min(fewest, held[i]);
        most = std::max(most, held[i]);
    }
    // The oldest samples of an input with more than the others belong to rows whose other values
    // are gone: the value read here goes first, then the oldest in the unit. An input that is
    // level keeps what was read of it, so a sample that lost nothing is not dropped.
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (!Recorded(r, i))
            continue;
        int surplus = held[i] - fewest;
        if (surplus > 0 && core.InputRead[t][i] != 0) {
            core.InputRead[t][i] = 0;
            --surplus;
        }
        p.Surplus[i] = surplus;
    }
    p.Dropped = most > fewest ? most - fewest : 0;
    p.Dropping = true;
    p.DropNext = 1;
}

} // namespace

LevelStep LevelStores(Context& ctx, int t)
{
    const TestRecord& r = ctx.core.TestTable[t];
    LevelProgress& p = ctx.sup.Level[t];
    if (p.Ref == 0) {
        p.Ref = static_cast<int16_t>(LevelReference(r));
        p.Group = kMaxInputs;
    }
    const int ref = p.Ref;
    auto failed = [&] {
        p = LevelProgress{};
        return LevelStep::Failed;
    };
    if (ref != 0 && !p.Dropping) {
        // The reference's count is read right before a group of others, unless the last read of
        // it is the request just made: anything else on the line in between only widens the span
        // in which the unit may store a sample.
        auto known = [&](int i) { return i == ref || (Bit(p.Bounded, i) && p.Low[i] == p.High[i]); };
        bool open = false;
        for (int i = 1; i <= kMaxInputs && !open; ++i)
            open = Recorded(r, i) && !known(i);
        if (open && p.Reading == 0 && (!p.HaveRef || p.RefAfter != ctx.link.RequestsSent)) {
            if (!ReadInput(ctx, t, "R", ref))
                return failed();
            p.RefCount = ctx.link.CommValue;
            p.HaveRef = true;
            p.RefAfter = ctx.link.RequestsSent;
            return LevelStep::Going;
        }
        if (std::popcount(p.Reading) < p.Group) {
            for (int i = 1; i <= kMaxInputs; ++i) {
                if (!Recorded(r, i) || known(i) || Bit(p.Reading, i))
                    continue;
                if (!ReadInput(ctx, t, "R", i))
                    return failed();
                p.Counts[i] = ctx.link.CommValue;
                p.Reading |= static_cast<uint16_t>(1U << i);
                return LevelStep::Going;
            }
        }
        if (p.Reading != 0) {
            // The reference's count again closes the group and opens the next one.
            if (!ReadInput(ctx, t, "R", ref))
                return failed();
            const int before = p.RefCount;
            const int after = ctx.link.CommValue;
            // A count that went down is no sampling of the unit: that group tells nothing.
            if (after >= before) {
                for (int i = 1; i <= kMaxInputs; ++i) {
                    if (Bit(p.Reading, i))
                        NarrowBounds(p, i, before, after);
                }
            }
            // A sample came in between: fewer inputs a group, so that a group more often gets
            // through without one.
            if (after != before)
                p.Group = static_cast<int16_t>(std::max(1, p.Group / 2));
            p.Reading = 0;
            p.RefCount = after;
            p.RefAfter = ctx.link.RequestsSent;
            return LevelStep::Round;
        }
        PlanDrops(ctx, t, p);
    }
    if (p.Dropping) {
        // One sample off each input with surplus a round; a round is a turn, as a sample is.
        for (; p.DropNext <= kMaxInputs; ++p.DropNext) {
            const int i = p.DropNext;
            if (!Recorded(r, i) || p.Surplus[i] <= 0)
                continue;
            if (!ReadInput(ctx, t, "X", i))
                return failed();
            --p.Surplus[i];
            ++p.DropNext;
            p.DroppedInRound = true;
            return LevelStep::Going;
        }
        p.DropNext = 1;
        if (p.DroppedInRound) {
            p.DroppedInRound = false;
            return LevelStep::Round;
        }
    }
    const int dropped = p.Dropped;
    p = LevelProgress{};
    ctx.sup.NeedsLevel[t] = false;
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
    p.Ref = static_cast<int16_t>(LevelReference(ctx.core.TestTable[t]));
    p.Group = kMaxInputs;
    if (p.Ref != 0 && p.Ref == refInput) {
        p.HaveRef = true;
        p.RefCount = refCount;
        p.RefAfter = ctx.link.RequestsSent;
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

bool WriteHeldSamples(Context& ctx)
{
    bool all = true;
    for (int t = 1; t <= 12; ++t) {
        if (SampleComplete(ctx, t) && DataFileHandle(ctx, t))
            AppendSample(ctx, t);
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
            if (!RoutineMayAsk(ctx, core.TestTable[t].UnitNo)) {
                // Its unit gave the main timer no answer this round.
                if (core.RecState[t] == RecDue)
                    core.RecState[t] = RecRecording;
            } else if (FindDueInput(ctx, t)) {
                found = true;
            }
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
    if (!ReadInput(ctx, t, "X", i)) {
        UnitDidNotAnswer(ctx, t);
        // The unit may have given the value away without it arriving here: its stores are
        // brought level before the next value is taken.
        if (!ctx.link.CommSimulated)
            s.NeedsLevel[t] = true;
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
