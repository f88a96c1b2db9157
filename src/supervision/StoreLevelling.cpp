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

// Bringing a test's stores in its unit level, and telling what became of a value whose answer was
// lost on the way.

namespace acquisition {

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
    Anchor(ctx, t, after);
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

// A sample of input i of test t that answers again after it was given up, the `surplus`-th oldest
// before the fewest an input holds: its row was written meanwhile with no value for it, and the
// value goes there. False where the input did not come back, or the row holds a value for it
// already (the samples are then not what the counts say): the sample is dropped as any surplus.
bool FillReturned(Context& ctx, int t, const LevelProgress& p, int i, int surplus, int16_t value)
{
    if (!Bit(p.Returned, i) || value == kNoValue)
        return false;
    // Row k holds sample k, and row 0 the first sample once more.
    const int32_t row = p.RowAt - surplus;
    if (row < 1 || !FillRowGap(ctx, t, row, i, value))
        return false;
    int filled = 1;
    if (row == 1 && FillRowGap(ctx, t, 0, i, value))
        ++filled;
    ctx.sup.ValuesLost[t] = std::max(0, ctx.sup.ValuesLost[t] - filled);
    if (t == ctx.core.CurTest) {
        ctx.sup.OverviewValid = false;
        ctx.sup.PartValid = false;
    }
    return true;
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
    p.RowAt = core.SampleCount[t];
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
                NoteTaken(ctx, t, i, true);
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
            if (!FillReturned(ctx, t, p, i, surplus, core.InputValue[t][i]))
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

// Whether the count of input i of test t, read after a value whose answer is lost, tells whether
// the unit handed that value out: its last count and its sampling clock are known, the count was
// read clear of the unit's sampling, nothing in doubt since (but the value just lost, where
// `pendingNow`), and its store is far from full.
bool CountTells(const Context& ctx, int t, int i, bool pendingNow)
{
    const InputClock& c = ctx.sup.Clocks[t][i];
    const int unit = ctx.core.TestTable[t].UnitNo;
    const double T = SamplingSeconds(ctx, t);
    if (!c.Known || (c.Pending && !pendingNow) || c.Agreed < kClockAgreed || c.Jitter > std::min(kJitterMost, T * kJitterShare)
        || unit < 0 || unit > 7 || c.Resets != ctx.link.StoreResets[static_cast<size_t>(unit)])
        return false;
    InputClock known = c;
    Widen(known, T, ctx.clock.Monotonic());
    if (!MomentClear(known, T, c.From, c.To))
        return false;
    const double most = c.Count - static_cast<double>(c.Handed - c.HandedAt)
                        + (ctx.clock.Monotonic() - c.From + kRowSpan) / T + 2;
    return most < kStoreSize - 1;
}

// The input of test t other than i whose count checks the clock before i's count is relied on:
// one whose count and clock are known as well. 0 for none.
int Verifier(const Context& ctx, int t, int i)
{
    const TestRecord& r = ctx.core.TestTable[t];
    for (int j = 1; j <= kMaxInputs; ++j) {
        if (j != i && Recorded(r, j) && !InputAway(ctx, t, j) && CountTells(ctx, t, j))
            return j;
    }
    return 0;
}

// The value of input w.Doubt of test t did not arrive: its count now, against its count before and
// the samples its unit stored meanwhile by its clock, shows whether the unit handed it out. Handed
// out, its row keeps its place with no value for it; kept, it is read again. The clock is relied on
// only where another input's count, read right before at a moment clear of the unit's sampling,
// is just what it gives (a unit that stores a sample late shows there), and where the count read
// cannot tell (a sample may have come at the very moment), the stores are levelled as after any
// lost value. False when no request was made.
bool ResolveDoubt(Context& ctx, int t)
{
    CoreState& core = ctx.core;
    StoreWatch& w = ctx.sup.Watch[t];
    const int i = w.Doubt;
    const int unit = core.TestTable[t].UnitNo;
    const auto giveUp = [&] {
        w.Doubt = 0;
        w.VerifiedFrom = -1;
        DoubtInput(ctx, t, i);
    };
    if (!Recorded(core.TestTable[t], i) || core.InputRead[t][i] != 0 || InputAway(ctx, t, i)) {
        w.Doubt = 0;
        w.VerifiedFrom = -1;
        return false;
    }
    const InputClock before = ctx.sup.Clocks[t][i];
    if (!before.Known || unit < 0 || unit > 7 || before.Resets != ctx.link.StoreResets[static_cast<size_t>(unit)]) {
        giveUp();
        return false;
    }
    const double T = SamplingSeconds(ctx, t);
    const double now = ctx.clock.Monotonic();
    if (w.DoubtSince < 0)
        w.DoubtSince = now;
    // Since the line was free after the value lost or the last request of the doubt.
    const bool waited = now - w.DoubtSince >= std::min(2 * T, kDoubtWaitSeconds);
    InputClock known = before;
    Widen(known, T, now);
    if (w.VerifiedFrom >= 0 && !MomentClear(known, T, w.VerifiedFrom, now + kCountReadSeconds))
        w.VerifiedFrom = -1; // a sample may have come since the check: checked again
    if (w.VerifiedFrom < 0) {
        const int j = Verifier(ctx, t, i);
        if (j == 0 || waited) {
            giveUp();
            return false;
        }
        const InputClock other = ctx.sup.Clocks[t][j];
        InputClock otherKnown = other;
        Widen(otherKnown, T, now);
        // Both counts are read before the unit's next sample may come.
        if (!MomentClear(otherKnown, T, now, now + kPairSeconds) || !MomentClear(known, T, now, now + kPairSeconds))
            return false;
        if (!ReadInput(ctx, t, "R", j)) {
            UnitDidNotAnswer(ctx, t);
            w.DoubtSince = -1;
            return true;
        }
        int least = 0, most = -1;
        StoredWithin(otherKnown, T, other.From, other.To, ctx.sup.ReadFrom, ctx.sup.ReadTo, least, most);
        const int expected = other.Count - static_cast<int>(other.Handed - other.HandedAt) + least;
        if (least != most || ctx.link.CommValue != expected || ctx.link.CommValue >= kStoreSize - 1) {
            giveUp();
            return true;
        }
        w.VerifiedFrom = ctx.sup.ReadFrom;
        w.DoubtSince = -1;
        return true;
    }
    if (!ReadInput(ctx, t, "R", i)) {
        // Nothing in the unit changed: the count is read again at the test's next turn, after the
        // check again where a sample may have come meanwhile.
        UnitDidNotAnswer(ctx, t);
        w.DoubtSince = -1;
        return true;
    }
    w.Doubt = 0;
    w.VerifiedFrom = -1;
    const int count = ctx.link.CommValue;
    Widen(known, T, ctx.sup.ReadTo);
    int least = 0, most = -1;
    StoredWithin(known, T, before.From, before.To, ctx.sup.ReadFrom, ctx.sup.ReadTo, least, most);
    // The count now, less what it was, plus what was handed out since: the samples stored less the
    // value in doubt if it was handed out.
    const int d = count - before.Count + static_cast<int>(before.Handed - before.HandedAt);
    const bool kept = d >= least && d <= most;
    const bool handed = d + 1 >= least && d + 1 <= most;
    if (kept == handed || count >= kStoreSize - 1) {
        DoubtInput(ctx, t, i);
        return true;
    }
    InputClock& c = ctx.sup.Clocks[t][i];
    c.Phase = known.Phase;
    c.WidenedAt = known.WidenedAt;
    NarrowPhase(c, T, before.From, before.To, ctx.sup.ReadFrom, ctx.sup.ReadTo, handed ? d + 1 : d);
    if (handed) {
        core.InputRead[t][i] = 1;
        core.InputValue[t][i] = kNoValue;
        NoteTaken(ctx, t, i, true);
        // The count just read is after it.
        ++c.Handed;
        c.HandedAt = c.Handed;
    }
    return true;
}

} // namespace acquisition

using namespace acquisition;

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
            NoteTaken(ctx, t, i, collect);
            if (collect) {
                ctx.core.InputRead[t][i] = 1;
                ctx.core.InputValue[t][i] = ctx.link.CommValue;
                p.Collect &= static_cast<uint16_t>(~bit);
            } else {
                if (!FillReturned(ctx, t, p, i, p.Surplus[i], ctx.link.CommValue))
                    ++p.Off[i];
                --p.Surplus[i];
            }
            p.Taken |= static_cast<uint16_t>(1U << i);
            p.Seen &= static_cast<uint16_t>(~(1U << i));
            return LevelStep::Going;
        }
        p.Dropping = false;
        p.DropNext = 1;
        return LevelStep::Round;
    }
    const int dropped = p.AtStart ? 0 : *std::max_element(p.Off.begin(), p.Off.end());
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
    p.Ref = static_cast<int16_t>(ActiveReference(ctx, t));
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
