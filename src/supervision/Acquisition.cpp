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

// The order of the acquisition's reads: one request a call, for the due test whose turn it is, with
// whatever must come before its next value.

namespace acquisition {

// What must come before test t's next value: the counts of stores that may be full, the wait after
// a row that a sample split, and for a test of one input its count before each value and the
// outcome of a value whose answer was lost. True when the call is used up (a request made, or the
// test set back to wait for its mark).
bool WatchStores(Context& ctx, int t)
{
    CoreState& core = ctx.core;
    StoreWatch& w = ctx.sup.Watch[t];
    // An input given up is read nowhere: a test whose other inputs are given up is a test of one.
    const TestRecord r = LevelledRecord(ctx, t);
    if (ctx.link.CommSimulated || PartlyRead(ctx, t))
        return false;
    const int first = FirstOfRow(r);
    if (first == 0)
        return false;
    // A count now and then, also where nothing else asks for one: a unit that stores faster than
    // its test takes samples shows by it before its stores are full.
    const double now = ctx.clock.Monotonic();
    const double since = w.HaveFirst ? now - w.At : w.FirstValueAt >= 0 ? now - w.FirstValueAt : 0;
    if (w.Step == RowIdle && since >= kCountEverySeconds) {
        if (!ReadInput(ctx, t, "R", LevelReference(r))) {
            UnitDidNotAnswer(ctx, t);
            return true;
        }
        Anchor(ctx, t, ctx.link.CommValue);
        return true;
    }
    if (RecordedInputs(r) == 1) {
        w.Step = RowIdle;
        // A count read before the test last waited for its mark says too little of what the unit
        // stored since: it is read again.
        const bool stale = w.HaveBefore && ctx.clock.Monotonic() - w.BeforeAt >= StoringSeconds(ctx, t);
        if (w.LostPending || (w.Careful && (!w.HaveBefore || stale))) {
            if (!ReadInput(ctx, t, "R", first)) {
                UnitDidNotAnswer(ctx, t);
                return true;
            }
            const int count = ctx.link.CommValue;
            int takenSince = 0;
            bool sure = true;
            if (w.LostPending && !w.HaveBefore) {
                // No count before it: the unit's clock tells later (KeepRowsInPlace).
                w.LostPending = false;
                sure = false;
                ++ctx.sup.ValuesUnsure[t];
            } else if (w.LostPending) {
                w.LostPending = false;
                const LostFate fate = FateOfLostValue(ctx, t, count);
                sure = fate != LostFate::Unknown;
                if (fate == LostFate::Handed) {
                    takenSince = 1;
                    NoteTaken(ctx, t, first, true);
                    core.InputRead[t][first] = 1;
                    core.InputValue[t][first] = kNoValue;
                    StoreRow(ctx, t);
                }
            } else if (w.TookSinceBefore) {
                takenSince = 1; // the value read since the last count
            }
            w.TookSinceBefore = false;
            NoteCountBefore(ctx, t, count, takenSince, sure);
            Anchor(ctx, t, count);
            KeepRowsInPlace(ctx, t, count);
            if (count <= 0 && core.RecState[t] != RecIdle) {
                // Nothing stored: the test waits for its next mark, as after an empty read.
                core.RecState[t] = RecRecording;
            }
            return true;
        }
        return false;
    }
    const int last = LastOfRow(r);
    if (w.Step == RowWait) {
        if (!ReadInput(ctx, t, "R", last)) {
            UnitDidNotAnswer(ctx, t);
            return true;
        }
        const int count = ctx.link.CommValue;
        if (count >= w.BeforeLast) {
            // The next sample came: every store holds it, or the last one read holds it where the
            // others still hold the one before. That sample's row takes the last input's value only.
            w.SuspectInput = static_cast<int16_t>(last);
            w.SuspectLeft = count - 1;
            w.SuspectRow = false;
            w.Step = RowIdle;
            Anchor(ctx, t, count);
        } else if (count < w.BeforeLast - 1) {
            // Taken from or emptied otherwise: nothing to wait for.
            w.Step = RowIdle;
            Anchor(ctx, t, count);
        }
        return true;
    }
    if (w.EmptiedInDoubt) {
        // A count showed the stores emptied since a value was left in doubt; no row is half read.
        w.EmptiedInDoubt = false;
        if (w.Unsure) {
            w.Step = RowIdle;
            ctx.sup.Level[t] = LevelProgress{};
            EndDoubt(ctx, t);
            return true;
        }
    }
    if (w.Step == RowIdle && MayBeFull(ctx, t)) {
        if (!ReadInput(ctx, t, "R", first)) {
            UnitDidNotAnswer(ctx, t);
            return true;
        }
        const int count = ctx.link.CommValue;
        Anchor(ctx, t, count);
        // Stores that may fill up while the row is read are checked after it.
        const double T = StoringSeconds(ctx, t);
        w.Step = count + 1 + static_cast<int>(std::ceil(kRowSpan / T)) >= kStoreSize ? RowCounted : RowPlain;
        w.BeforeFirst = count;
        w.BeforeLast = count;
        w.BeforeAt = ctx.clock.Monotonic();
        return true;
    }
    return false;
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
    // A row of full stores is written once the counts after it have shown how it stands.
    StoreWatch& w = s.Watch[t];
    if (SampleComplete(ctx, t) && (w.Step == RowCheckFirst || w.Step == RowCheckLast)) {
        // One request a call: the row, once written, lets the test go on at its next turn.
        CheckFullRow(ctx, t);
        return false;
    }
    if (w.Step == RowLostProbe) {
        ProbeLostValue(ctx, t);
        return false;
    }
    // A sample the levelling completes is written once the levelling has shown it whole.
    if (!s.NeedsLevel[t] && SampleComplete(ctx, t) && !StoreRow(ctx, t))
        return false;
    if (core.RecState[t] != RecDue && core.RecState[t] != RecFinalRead)
        return false;
    // A value in doubt is told before any other value of the test is read: a second value lost
    // meanwhile would leave two in doubt, which one count cannot tell.
    if (w.Doubt != 0 && (ResolveDoubt(ctx, t) || w.Doubt != 0))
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
    if (WatchStores(ctx, t))
        return false;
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

} // namespace acquisition

using namespace acquisition;

void NoteStoreCount(Context& ctx, int t, int count)
{
    if (t < 1 || t > 12)
        return;
    if (count < 0) {
        ctx.sup.Watch[t].MustCount = !ctx.sup.Watch[t].CountKnown;
        return;
    }
    Anchor(ctx, t, count);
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
    StoreWatch& w = s.Watch[t];
    const bool single = ActiveInputs(ctx, t) == 1;
    const bool pendingBefore = s.Clocks[t][i].Pending;
    if (!ReadInput(ctx, t, "X", i)) {
        if (wasAway) {
            // Given up, and still not answered: asked again after another while.
            ctx.sup.InputTriedAt[t][i] = ctx.clock.Monotonic();
            return;
        }
        UnitDidNotAnswer(ctx, t);
        // The unit may have given the value away without it arriving here: its stores are
        // brought level before the next value is taken. A test of one input is level with itself:
        // its count after, against the count before, shows whether the value was handed out.
        if (!ctx.link.CommSimulated) {
            const int16_t step = w.Step;
            w.Step = RowIdle;
            if (single) {
                // From the first value lost on the way on, its count is read before each value.
                w.LostPending = true;
                if (!w.Careful || !w.HaveBefore) {
                    w.Careful = true;
                    w.HaveBefore = false;
                }
            } else {
                w.Lossy = true;
                if (step == RowCounted && !w.Unsure && !s.NeedsLevel[t] && w.Doubt == 0 && s.InputsAway[t] == 0) {
                    // The counts before the unit's next sample tell what became of the value.
                    w.Step = RowLostProbe;
                    w.ProbeInput = static_cast<int16_t>(i);
                    w.ProbeCount = -1;
                    w.ProbeMisses = 0;
                    return;
                }
                if (step == RowCounted || (step == RowIdle && MayBeFull(ctx, t))) {
                    w.Unsure = true;
                    w.SureInput = static_cast<int16_t>(ActiveReference(ctx, t));
                }
                // An input given up by this miss is no longer levelled with the others. From
                // stores that stay clear of full, with the unit's clock known, two counts tell
                // what became of the value (ResolveDoubt); else the stores are levelled.
                const bool told = step == RowIdle && !w.Unsure && !pendingBefore && CountTells(ctx, t, i, true);
                if (told && !InputAway(ctx, t, i)) {
                    w.Doubt = static_cast<int16_t>(i);
                    w.DoubtSince = -1; // from when the line is free again
                    w.VerifiedFrom = -1;
                } else if (!InputAway(ctx, t, i)) {
                    DoubtInput(ctx, t, i);
                }
            }
        }
        return;
    }
    if (wasAway) {
        // An input given up answers again. Its store kept what was not read meanwhile, older than
        // the others' samples: the value is the oldest of them, and the stores are measured, this
        // input counted again, before the next value is taken. What it kept goes into the rows
        // written meanwhile.
        ctx.sup.InputsAway[t] = static_cast<uint16_t>(ctx.sup.InputsAway[t] & ~(1U << i));
        ctx.sup.Level[t] = LevelProgress{};
        // Its kept samples go into the rows written meanwhile only while those rows are sure to
        // stand in their places.
        if (w.UnsureAtAway == ctx.sup.ValuesUnsure[t])
            ctx.sup.Level[t].Returned = static_cast<uint16_t>(1U << i);
        ctx.sup.NeedsLevel[t] = true;
        if (ctx.link.CommValue != -32768 && !ctx.link.CommSimulated) {
            core.InputRead[t][i] = 1;
            core.InputValue[t][i] = ctx.link.CommValue;
            NoteTaken(ctx, t, i, true);
        }
        return;
    }
    int16_t value = ctx.link.CommValue;
    if (ctx.link.CommSimulated)
        value = static_cast<int16_t>(i * 10);

    if (value == -32768) {
        core.InputRead[t][i] = 0;
        core.RecState[t] = RecRecording;
        if (!ctx.link.CommSimulated) {
            w.HaveBefore = false;
            w.TookSinceBefore = false;
            if (w.Step == RowCounted || w.Step == RowPlain)
                w.Step = RowIdle;
            Anchor(ctx, t, 0);
            if (w.Unsure && ActiveInputs(ctx, t) > 1) {
                // A store read empty: the row in hand is taken afresh once the stores are level.
                for (int k = 1; k <= kMaxInputs; ++k)
                    core.InputRead[t][k] = 0;
                EndDoubt(ctx, t);
            } else if (PartlyRead(ctx, t) && !s.NeedsLevel[t]) {
                // The unit stores a sample into every input at once: a store empty while the
                // others handed out their values of this sample was emptied since (the unit
                // restarted) or taken from. The next value it gets would be of a later sampling
                // time: the stores are measured first, and the values in hand are kept only where
                // the counts show them of the sample the others hold.
                s.Level[t] = LevelProgress{};
                s.NeedsLevel[t] = true;
            }
        }
    } else {
        core.InputRead[t][i] = 1;
        core.InputValue[t][i] = value;
        if (!ctx.link.CommSimulated) {
            if (w.FirstValueAt < 0)
                w.FirstValueAt = ctx.clock.Monotonic();
            NoteTaken(ctx, t, i, true);
            w.HaveBefore = false;
            w.TookSinceBefore = true;
        }
        if (SampleComplete(ctx, t) && w.Step == RowCounted) {
            // Read from full stores: the counts after it come first, on the next call.
            w.Step = RowCheckFirst;
            s.AcqInput = kMaxInputs;
            return;
        }
        if (SampleComplete(ctx, t)) {
            if (w.Step == RowPlain)
                w.Step = RowIdle;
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
