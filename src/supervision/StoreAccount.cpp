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

// What the acquisition knows of each recorded input's store in its unit, read by read: the counts,
// the unit's sampling clock, the values handed out, and the inputs given up.

namespace acquisition {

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

int MissesToGiveUp(double lostShare)
{
    const double p = std::clamp(lostShare, 0.1, 0.9);
    const int n = static_cast<int>(std::ceil(std::log(1e-6) / std::log(p)));
    return std::clamp(n, kInputMisses, kInputMissesMost);
}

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

int ActiveReference(const Context& ctx, int t)
{
    const TestRecord& r = ctx.core.TestTable[t];
    const auto active = [&](int i) { return i >= 1 && i <= kMaxInputs && Recorded(r, i) && !InputAway(ctx, t, i); };
    if (active(r.RefInput))
        return r.RefInput;
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (active(i))
            return i;
    }
    return 0;
}

int ActiveInputs(const Context& ctx, int t)
{
    const TestRecord& r = ctx.core.TestTable[t];
    int n = 0;
    for (int i = 1; i <= kMaxInputs; ++i)
        n += Recorded(r, i) && !InputAway(ctx, t, i) ? 1 : 0;
    return n;
}

double SamplingSeconds(const Context& ctx, int t)
{
    return std::max<int32_t>(1, ctx.core.SampleTime[t]);
}

bool PhaseBit(const std::array<uint64_t, 2>& phase, int k)
{
    return (phase[static_cast<size_t>(k >> 6)] >> (k & 63)) & 1U;
}

// Sample instants x + nT in (a, b].
int InstantsIn(double x, double T, double a, double b)
{
    return static_cast<int>(std::floor((b - x) / T) - std::floor((a - x) / T));
}

// The fewest and the most samples stored between a moment in [a0, a1] and one in [b0, b1] with
// the sample instants in phase bin k and each sample stored up to `jitter` after its instant. Only
// the bin's ends are looked at: the moments are widened by more than a bin, which covers what lies
// between them.
void StoredInBin(int k, double T, double jitter, double a0, double a1, double b0, double b1, int& least, int& most)
{
    const double width = T / kPhaseBins;
    const double margin = width + 0.01;
    const double x0 = k * width;
    const double x1 = (k + 1) * width;
    const double la = a1 + margin;
    const double lb = b0 - margin - jitter;
    const double ma = a0 - margin - jitter;
    const double mb = b1 + margin;
    least = lb <= la ? 0 : std::max(0, std::min(InstantsIn(x0, T, la, lb), InstantsIn(x1, T, la, lb)));
    most = std::max(InstantsIn(x0, T, ma, mb), InstantsIn(x1, T, ma, mb));
}

// The phase known is widened by the drift the clocks may have had since it was last widened.
void Widen(InputClock& c, double T, double now)
{
    if (c.WidenedAt < 0 || now < c.WidenedAt) {
        c.WidenedAt = now;
        return;
    }
    const double perBin = T / kPhaseBins / kClockDrift;
    const auto n = static_cast<int>((now - c.WidenedAt) / perBin);
    if (n <= 0)
        return;
    c.WidenedAt += n * perBin;
    if (n >= kPhaseBins / 2) {
        c.Phase = kAnyPhase;
        return;
    }
    for (int k = 0; k < n; ++k) {
        const uint64_t lo = c.Phase[0];
        const uint64_t hi = c.Phase[1];
        c.Phase[0] = lo | (lo << 1) | (hi >> 63) | (lo >> 1) | (hi << 63);
        c.Phase[1] = hi | (hi << 1) | (lo >> 63) | (hi >> 1) | (lo << 63);
    }
}

// The fewest and the most samples the input may have stored between a moment in [a0, a1] and one
// in [b0, b1], by what is known of its clock.
void StoredWithin(const InputClock& c, double T, double a0, double a1, double b0, double b1, int& least, int& most)
{
    least = std::numeric_limits<int>::max();
    most = -1;
    for (int k = 0; k < kPhaseBins; ++k) {
        if (!PhaseBit(c.Phase, k))
            continue;
        int l = 0, m = 0;
        StoredInBin(k, T, c.Jitter, a0, a1, b0, b1, l, m);
        least = std::min(least, l);
        most = std::max(most, m);
    }
}

// Exactly `stored` samples came between the two moments: the phases that would not give that are
// ruled out. Where none is left, what was known does not hold (the unit's clock was set anew, or
// it stores its samples later than was allowed for): nothing is known, more lateness is allowed
// for, and the clock must hold for several counts again before it is relied on.
void NarrowPhase(InputClock& c, double T, double a0, double a1, double b0, double b1, int stored)
{
    std::array<uint64_t, 2> kept{};
    for (int k = 0; k < kPhaseBins; ++k) {
        if (!PhaseBit(c.Phase, k))
            continue;
        int l = 0, m = 0;
        StoredInBin(k, T, c.Jitter, a0, a1, b0, b1, l, m);
        if (stored >= l && stored <= m)
            kept[static_cast<size_t>(k >> 6)] |= uint64_t{1} << (k & 63);
    }
    if (kept[0] == 0 && kept[1] == 0) {
        c.Phase = kAnyPhase;
        c.Jitter = std::min(T / 4, 2 * c.Jitter);
        c.Agreed = 0;
        return;
    }
    c.Phase = kept;
    ++c.Agreed;
}

// Whether a count read between `from` and `to` is clear of every moment at which the input may
// store a sample, by what is known of its clock.
bool MomentClear(const InputClock& c, double T, double from, double to)
{
    const double width = T / kPhaseBins;
    const double a = from - (width + 0.01) - c.Jitter;
    const double b = to + width + 0.01;
    for (int k = 0; k < kPhaseBins; ++k) {
        if (PhaseBit(c.Phase, k) && (InstantsIn(k * width, T, a, b) > 0 || InstantsIn((k + 1) * width, T, a, b) > 0))
            return false;
    }
    return true;
}

// The count of input i of test t read by the acquisition's last read (0 for its store read
// empty): the unit's sampling clock is narrowed by what the input stored since its last count, and
// the count is what the next one goes on from. A store full, or nearly, stores nothing more.
void NoteCount(Context& ctx, int t, int i, int count)
{
    InputClock& c = ctx.sup.Clocks[t][i];
    const int unit = ctx.core.TestTable[t].UnitNo;
    if (unit < 0 || unit > 7)
        return;
    const uint32_t resets = ctx.link.StoreResets[static_cast<size_t>(unit)];
    const double T = SamplingSeconds(ctx, t);
    if (c.Resets != resets) {
        // Emptied or set anew since: the unit samples from a new start.
        c.Phase = kAnyPhase;
        c.Known = false;
        c.Agreed = 0;
    }
    Widen(c, T, ctx.sup.ReadTo);
    if (c.Known && !c.Pending && count < kStoreSize - 1 && c.Count < kStoreSize - 1) {
        const int stored = count - c.Count + static_cast<int>(c.Handed - c.HandedAt);
        if (stored < 0) {
            c.Phase = kAnyPhase;
            c.Agreed = 0;
        } else {
            NarrowPhase(c, T, c.From, c.To, ctx.sup.ReadFrom, ctx.sup.ReadTo, stored);
        }
    }
    c.Known = true;
    c.Pending = false;
    c.Count = count;
    c.From = ctx.sup.ReadFrom;
    c.To = ctx.sup.ReadTo;
    c.HandedAt = c.Handed;
    c.Resets = resets;
}

// One read of variable `letter` of input i of test t's unit; whether the unit answered.
bool ReadInput(Context& ctx, int t, const char* letter, int i)
{
    const int unit = ctx.core.TestTable[t].UnitNo;
    ctx.link.CommUnit = static_cast<int16_t>(unit);
    ctx.link.CommAddr = QString::fromLatin1(letter);
    ctx.link.CommIndex = static_cast<int16_t>(i);
    // The counts and the unit's clock are followed only for a test that has lost a value on the
    // way: elsewhere they are never asked, and the main timer's ticks stay light.
    const bool follow = ctx.sup.Watch[t].Lossy && !ctx.link.CommSimulated;
    if (follow)
        ctx.sup.ReadFrom = ctx.clock.Monotonic();
    ReadUnitVar(ctx);
    if (follow)
        ctx.sup.ReadTo = ctx.clock.Monotonic();
    NoteRoutineRead(ctx, unit);
    const bool answered = UnitAnswered(ctx, unit);
    if (i < 1 || i > kMaxInputs)
        return answered;
    SupervisionState& s = ctx.sup;
    const bool sent = ctx.link.LastRequestSent;
    const uint16_t bit = static_cast<uint16_t>(1U << i);
    if (letter[0] == 'X') {
        int8_t& misses = s.InputMisses[t][i];
        if (answered) {
            misses = 0;
        } else if (sent && !UnitSilent(ctx, unit)) {
            const bool alone = (s.OthersAnswered[t] & bit) != 0 && (s.OthersLost[t] & bit) == 0;
            misses = alone ? static_cast<int8_t>(std::min(misses + 1, kInputMissesMost)) : int8_t{0};
        }
        if (sent) {
            s.OthersAnswered[t] = static_cast<uint16_t>(s.OthersAnswered[t] & ~bit);
            s.OthersLost[t] = static_cast<uint16_t>(s.OthersLost[t] & ~bit);
        }
        StoreWatch& w = ctx.sup.Watch[t];
        if (w.HaveFirst && i == ActiveReference(ctx, t)) {
            if (!answered && ctx.link.LastRequestSent)
                ++w.AstrayTotal;
            else if (answered && ctx.link.CommValue != -32768)
                ++w.ReadTotal;
        }
        InputClock& c = ctx.sup.Clocks[t][i];
        if (follow && !answered)
            c.Pending = true;
        else if (follow && ctx.link.CommValue == -32768)
            NoteCount(ctx, t, i, 0);
        else if (follow)
            ++c.Handed;
    } else if (letter[0] == 'R' && answered && follow) {
        NoteCount(ctx, t, i, ctx.link.CommValue);
    }
    // For every other input, this read is one of the others' around its own.
    if (sent) {
        for (int j = 1; j <= kMaxInputs; ++j) {
            if (j != i)
                s.OthersLostShare[t][j] += ((answered ? 0.0 : 1.0) - s.OthersLostShare[t][j]) * kLostShareWeight;
        }
        const uint16_t others = static_cast<uint16_t>(~bit);
        if (answered)
            s.OthersAnswered[t] = static_cast<uint16_t>(s.OthersAnswered[t] | others);
        else
            s.OthersLost[t] = static_cast<uint16_t>(s.OthersLost[t] | others);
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
    StoreWatch& w = s.Watch[t];
    w.UnsureAtAway = s.ValuesUnsure[t];
    // The share of the other inputs' reads lost lately tells whether the unit loses answers.
    if (ActiveInputs(ctx, t) == 1 && !w.Careful && s.OthersLostShare[t][i] > 0.01) {
        // A test of one input from now on, on a unit that loses answers besides: its count is
        // read before each value at once, so that its first value lost on the way already has a
        // count before it. (A channel unplugged on a punctual unit costs the line nothing more.)
        w.Careful = true;
        w.HaveBefore = false;
        w.Step = RowIdle;
    }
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
        if (Recorded(r, i) && !InputAway(ctx, t, i) && ctx.sup.InputMisses[t][i] >= MissesToGiveUp(ctx.sup.OthersLostShare[t][i]))
            GiveUpInput(ctx, t, i);
    }
}

// Whether input i of test t is given up and not to be asked again yet.
bool StaysAway(const Context& ctx, int t, int i)
{
    return InputAway(ctx, t, i) && ctx.clock.Monotonic() - ctx.sup.InputTriedAt[t][i] < kInputRetrySeconds;
}

// The first and the last input a row reads (it reads from the highest down).
int FirstOfRow(const TestRecord& r)
{
    for (int i = kMaxInputs; i >= 1; --i) {
        if (Recorded(r, i))
            return i;
    }
    return 0;
}

int LastOfRow(const TestRecord& r)
{
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (Recorded(r, i))
            return i;
    }
    return 0;
}

// Says once, where the user looks, that a test's unit loses samples because its stores are full.
void SayStoresFull(Context& ctx, int t)
{
    SupervisionState& s = ctx.sup;
    StoreWatch& w = s.Watch[t];
    if (w.FullSaid)
        return;
    w.FullSaid = true;
    const QString note = QStringLiteral("test %1: its unit's stores are full, samples are lost there").arg(t);
    s.InfoNote = note;
    if (s.PendingCount == 0)
        ShowInfo(ctx, note);
}

// A count of test t's inputs read now (`count`): what is known of its stores from here on. Where
// the store is full, the samples the unit stored since the last count and did not keep are lost.
void Anchor(Context& ctx, int t, int count)
{
    SupervisionState& s = ctx.sup;
    StoreWatch& w = s.Watch[t];
    const double now = ctx.clock.Monotonic();
    // Fewer than the reads since can have taken, by more than level stores differ: the unit
    // emptied its stores.
    if (w.Unsure && w.CountKnown && count + 2 < w.Count - w.Taken - (w.AstrayTotal - w.AstrayAtCount))
        w.EmptiedInDoubt = true;
    if (!w.HaveFirst) {
        w.HaveFirst = true;
        w.FirstCount = count;
        w.FirstAt = now;
        w.TakenTotal = 0;
        w.ReadTotal = 0;
        w.AstrayTotal = 0;
        w.FullWhenFirstCounted = count >= kStoreSize;
        if (w.FullWhenFirstCounted)
            SayStoresFull(ctx, t);
    } else if (count >= kStoreSize - 1) {
        // What the unit stored since the first count, by its clock, less what it handed out and
        // what it holds now. A read whose answer was lost counts as handed out: a value lost on
        // the line is not the store's loss, and what is said is never more than the store lost.
        const double stored = (now - w.FirstAt) / StoringSeconds(ctx, t);
        const int handed = w.ReadTotal + w.AstrayTotal;
        const auto lost = static_cast<int32_t>(std::floor(stored + w.FirstCount - handed - count + 0.5));
        if (lost > s.SamplesLostFull[t]) {
            s.SamplesLostFull[t] = lost;
            SayStoresFull(ctx, t);
        }
    }
    if (count >= kStoreSize - 1 || w.RateFrom < 0 || count < w.Count - w.Taken) {
        // A full store counts no more samples, and one emptied meanwhile counted them away: the
        // pace is measured afresh from a count below full.
        if (count < kStoreSize - 1 && (w.RateFrom < 0 || w.RateAt < 0 || count < w.Count - w.Taken)) {
            w.RateFrom = now;
            w.RateCount = count;
            w.RateTaken = w.TakenTotal;
        }
        if (count >= kStoreSize - 1)
            w.RateFrom = -1;
        w.RateAt = -1;
        w.RateStored = 0;
    } else {
        w.RateAt = now;
        w.RateStored = count - w.RateCount + (w.TakenTotal - w.RateTaken);
        if (w.RateAt - w.RateFrom >= kPaceSpan && w.RateStored >= kPaceSamples)
            w.Pace = (w.RateAt - w.RateFrom) / w.RateStored;
    }
    w.CountKnown = true;
    w.MustCount = false;
    w.Count = count;
    w.At = now;
    w.Taken = 0;
    w.AstrayAtCount = w.AstrayTotal;
}

double StoringSeconds(const Context& ctx, int t)
{
    const double T = SamplingSeconds(ctx, t);
    const double seen = ctx.sup.Watch[t].Pace;
    return seen > 0 && seen < kFasterShare * T ? seen : T;
}

// The unit handed out a sample of input i of test t; `kept` when it goes into a row.
void NoteTaken(Context& ctx, int t, int i, bool kept)
{
    StoreWatch& w = ctx.sup.Watch[t];
    if (i == ActiveReference(ctx, t)) {
        ++w.Taken;
        ++w.TakenTotal;
    }
    if (w.SuspectLeft >= 0 && i == w.SuspectInput) {
        if (w.SuspectLeft == 0) {
            w.SuspectLeft = -1;
            w.SuspectRow = kept;
        } else {
            --w.SuspectLeft;
        }
    }
}

// Whether test t's stores may be full before its next row is read.
bool MayBeFull(const Context& ctx, int t)
{
    const StoreWatch& w = ctx.sup.Watch[t];
    if (!w.CountKnown)
        return w.MustCount;
    const double T = StoringSeconds(ctx, t);
    const double most = w.Count - w.Taken + (ctx.clock.Monotonic() - w.At + kRowSpan) / T + 1;
    return most >= kStoreSize;
}

// How many samples the unit stored between the moments a and b (monotonic seconds), at least, at
// most, and likeliest: from where its sampling clock was last seen, else from the time alone.
void StoredBetween(const Context& ctx, int t, double a, double b, int& least, int& most, int& likeliest)
{
    const StoreWatch& w = ctx.sup.Watch[t];
    const double T = StoringSeconds(ctx, t);
    const auto count = [&](double x) {
        return static_cast<int>(std::floor((b - x) / T) - std::floor((a - x) / T));
    };
    if (w.ArrivalTo >= 0 && w.ArrivalTo - w.ArrivalFrom < T) {
        // A sample came at some moment x of (ArrivalFrom, ArrivalTo], and one every T before and
        // after it.
        least = most = count(w.ArrivalTo);
        constexpr int kLooks = 64;
        for (int k = 0; k < kLooks; ++k) {
            const double x = w.ArrivalFrom + (w.ArrivalTo - w.ArrivalFrom) * (k + 1) / kLooks;
            least = std::min(least, count(x));
            most = std::max(most, count(x));
        }
        likeliest = count((w.ArrivalFrom + w.ArrivalTo) / 2);
        return;
    }
    least = static_cast<int>(std::floor((b - a) / T));
    most = static_cast<int>(std::ceil((b - a) / T));
    likeliest = least;
}

// Whether a count can go from `before` to `after` with `handed` samples taken off and `stored`
// stored meanwhile, in any order, a full store keeping no more than it holds.
bool CountFits(int before, int after, int handed, int stored)
{
    const int unlimited = std::min(kStoreSize, before + stored) - handed; // stored first
    const int takenFirst = std::min(kStoreSize, before - handed + stored);
    return after >= std::min(unlimited, takenFirst) && after <= std::max(unlimited, takenFirst);
}

// A count of test t's one input read right before its next value. `sure` when takenSince is known:
// a value lost on the way that the count could not tell leaves what the unit stored unknown.
void NoteCountBefore(Context& ctx, int t, int count, int takenSince, bool sure)
{
    StoreWatch& w = ctx.sup.Watch[t];
    const double now = ctx.clock.Monotonic();
    // Between the last such count and this one the unit stored count - (Before - takenSince). A
    // span shorter than its sampling time shows where its clock stands: one sample in it, an
    // instant within it; none, an instant between its end and a sampling time after its start.
    if (w.HaveBefore || w.BeforeAt > 0) {
        const int stored = count - (w.Before - takenSince);
        const double T = StoringSeconds(ctx, t);
        const bool belowFull = count < kStoreSize && w.Before < kStoreSize;
        if (w.ArrivalTo >= 0 && belowFull) {
            // Counts that the clock as it was seen cannot give: it has moved, and is seen afresh.
            int least = 0, most = 0, likeliest = 0;
            StoredBetween(ctx, t, w.BeforeAt, now, least, most, likeliest);
            if (stored < least || stored > most) {
                w.ArrivalFrom = -1;
                w.ArrivalTo = -1;
            }
        }
        // Where the count could not tell a lost value, the unit stored as many or one more: a
        // sample shows either way, and only a sure count shows none.
        if (belowFull && stored >= 1)
            w.StoringSeenAt = now;
        // A unit that has stopped sampling stores nothing in any span: a span without a sample
        // says where its clock stands only while its counts show it storing.
        const bool storing = w.StoringSeenAt >= 0 && now - w.StoringSeenAt <= kPaceSpan;
        const bool one = stored == 1;
        const bool none = stored == 0 && sure && storing;
        if (belowFull && (one || none) && now - w.BeforeAt < T) {
            // The counts were read in the moments before BeforeAt and now.
            double from = one ? w.BeforeAt : now - kCountReadSeconds;
            double to = one ? now : w.BeforeAt + T;
            if (w.ArrivalTo >= 0 && w.ArrivalTo - w.ArrivalFrom < T) {
                // Where the instant known before fell, whole numbers of sampling times on, and
                // widened for the clocks' drift since: where both agree the clock stands (both
                // spans may be nearly a sampling time wide, so every whole shift that meets the
                // new span counts, and what they leave is taken whole); where they do not, the
                // clock has moved and the new span holds.
                const double drift = kClockDrift * std::abs(to - w.ArrivalTo);
                double f = to, e = from;
                const double last = std::ceil((to - w.ArrivalFrom + drift) / T);
                for (double k = std::floor((from - w.ArrivalTo - drift) / T); k <= last; ++k) {
                    const double a = std::max(from, w.ArrivalFrom + k * T - drift);
                    const double b = std::min(to, w.ArrivalTo + k * T + drift);
                    if (a < b) {
                        f = std::min(f, a);
                        e = std::max(e, b);
                    }
                }
                if (f < e) {
                    from = f;
                    to = e;
                }
            }
            w.ArrivalFrom = from;
            w.ArrivalTo = to;
        }
    }
    w.HaveBefore = true;
    w.Before = count;
    w.BeforeAt = now;
}

// The value of test t's one input whose answer was lost: the count now against the count before
// it, with the samples the unit stored meanwhile, shows whether the unit handed it out. Where
// both fit, it is counted as unsure: no value that may have come is marked; where the unit did
// hand it out, its sampling clock shows it later (KeepRowsInPlace).
LostFate FateOfLostValue(Context& ctx, int t, int after)
{
    StoreWatch& w = ctx.sup.Watch[t];
    int least = 0, most = 0, likeliest = 0;
    StoredBetween(ctx, t, w.BeforeAt, ctx.clock.Monotonic(), least, most, likeliest);
    bool handed = false, kept = false;
    for (int stored = least; stored <= most; ++stored) {
        handed = handed || CountFits(w.Before, after, 1, stored);
        kept = kept || CountFits(w.Before, after, 0, stored);
    }
    if (handed != kept)
        return handed ? LostFate::Handed : LostFate::Kept;
    ++ctx.sup.ValuesUnsure[t];
    return LostFate::Unknown;
}

} // namespace acquisition
