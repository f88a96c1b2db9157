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
#include <cmath>
#include <limits>

namespace {


bool Recorded(const TestRecord& r, int i) { return r.InputRole[i] >= 1; }

// The mark of a value that did not come: rows keep their place with it.
constexpr int16_t kNoValue = -32768;

// A unit keeps this many samples of an input; a full store drops its oldest for each new one (or,
// on some units, refuses the new one), so its count stays while the others grow.
constexpr int kStoreSize = 896;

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

// Where the check of a row taken from stores that may be full stands.
enum RowStep : int16_t {
    RowIdle = 0,
    RowCounted = 1,    // the first input's count read before the row: the stores are full, or nearly
    RowCheckFirst = 2, // the row is read: the first input's count after it comes next
    RowCheckLast = 3,  // it shows a sample stored since the row began: the last input's count, when
    RowWait = 5,       // a sample came in the middle of the row: its inputs wait for the next one
    RowPlain = 6,      // the count before the row shows room in the stores: the row is read as usual
};

bool Bit(uint16_t bits, int i) { return (bits >> i) & 1U; }

// Reads of one input's store in a row left unanswered, each while its unit answered the reads of
// the test's other inputs around it and lost none of them, before that input is given up: its
// values are written as no value and the test goes on with the other inputs. Six for a unit that
// loses few answers (a channel that never answers on a punctual unit is given up as soon as
// before); for one that loses a share p of the test's reads, as many as make such a run by chance
// rarer than once in a million (twelve at three in ten, twenty at every other one).
constexpr int kInputMisses = 6;
constexpr int kInputMissesMost = 24;
// How fast the share of the others' reads lost follows the unit: about the last thirty reads.
constexpr double kLostShareWeight = 1.0 / 32;

int MissesToGiveUp(double lostShare)
{
    const double p = std::clamp(lostShare, 0.1, 0.9);
    const int n = static_cast<int>(std::ceil(std::log(1e-6) / std::log(p)));
    return std::clamp(n, kInputMisses, kInputMissesMost);
}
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

// ---- Each input's count and its unit's sampling clock ----

constexpr int kPhaseBins = 128;
// How far a unit's sampling clock may run from the program's, as a share of the time: what is
// known of its phase is widened by it as time goes by.
constexpr double kClockDrift = 5e-4;
constexpr std::array<uint64_t, 2> kAnyPhase{~uint64_t{0}, ~uint64_t{0}};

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

// Counts that fit the clock known, in a row, before it is relied on to tell a lost value; and the
// most lateness of its samples it is relied on with (of a sampling time, and at all): a unit whose
// counts keep contradicting its clock does not sample as the program takes it to.
constexpr int kClockAgreed = 8;
constexpr double kJitterShare = 1.0 / 16;
constexpr double kJitterMost = 0.08;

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
        if (w.HaveFirst && i == LevelReference(LevelledRecord(ctx, t))) {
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
    if (RecordedInputs(LevelledRecord(ctx, t)) == 1 && !w.Careful) {
        // A test of one input from now on: its count is read before each value at once, so that
        // its first value lost on the way already has a count before it.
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

// ---- Stores that may be full, and tests of one input ----


// How long a row's reads, with what comes between them (other tests' turns, the table's refresh),
// take at most: a store that may fill up within it is counted before the row.
constexpr double kRowSpan = 20.0;

double SampleSeconds(const Context& ctx, int t)
{
    return std::max<int32_t>(1, ctx.core.SampleTime[t]);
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
        const double stored = (now - w.FirstAt) / SampleSeconds(ctx, t);
        const int handed = w.ReadTotal + w.AstrayTotal;
        const auto lost = static_cast<int32_t>(std::floor(stored + w.FirstCount - handed - count + 0.5));
        if (lost > s.SamplesLostFull[t]) {
            s.SamplesLostFull[t] = lost;
            SayStoresFull(ctx, t);
        }
    }
    w.CountKnown = true;
    w.MustCount = false;
    w.Count = count;
    w.At = now;
    w.Taken = 0;
}

// The unit handed out a sample of input i of test t; `kept` when it goes into a row.
void NoteTaken(Context& ctx, int t, int i, bool kept)
{
    StoreWatch& w = ctx.sup.Watch[t];
    if (i == LevelReference(LevelledRecord(ctx, t))) {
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
    const double T = SampleSeconds(ctx, t);
    const double most = w.Count - w.Taken + (ctx.clock.Monotonic() - w.At + kRowSpan) / T + 1;
    return most >= kStoreSize;
}

// Only `keep`'s value of test t's collected sample is sure: the others are written as no value.
void KeepOnly(Context& ctx, int t, int keep)
{
    const TestRecord& r = ctx.core.TestTable[t];
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (Recorded(r, i) && i != keep && ctx.core.InputRead[t][i] != 0)
            ctx.core.InputValue[t][i] = kNoValue;
    }
}

// How many samples the unit stored between the moments a and b (monotonic seconds), at least, at
// most, and likeliest: from where its sampling clock was last seen, else from the time alone.
void StoredBetween(const Context& ctx, int t, double a, double b, int& least, int& most, int& likeliest)
{
    const StoreWatch& w = ctx.sup.Watch[t];
    const double T = SampleSeconds(ctx, t);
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

// A count of test t's one input read right before its next value.
void NoteCountBefore(Context& ctx, int t, int count, int takenSince)
{
    StoreWatch& w = ctx.sup.Watch[t];
    const double now = ctx.clock.Monotonic();
    // Between the last such count and this one the unit stored count - (Before - takenSince): one
    // sample in a span shorter than its sampling time shows where its clock stands.
    if (w.HaveBefore || w.BeforeAt > 0) {
        const int stored = count - (w.Before - takenSince);
        const double T = SampleSeconds(ctx, t);
        if (w.ArrivalTo >= 0 && count < kStoreSize && w.Before < kStoreSize) {
            // Counts that the clock as it was seen cannot give: it has moved, and is seen afresh.
            int least = 0, most = 0, likeliest = 0;
            StoredBetween(ctx, t, w.BeforeAt, now, least, most, likeliest);
            if (stored < least || stored > most) {
                w.ArrivalFrom = -1;
                w.ArrivalTo = -1;
            }
        }
        if (stored == 1 && count < kStoreSize && w.Before < kStoreSize && now - w.BeforeAt < T) {
            double from = w.BeforeAt, to = now;
            if (w.ArrivalTo >= 0 && w.ArrivalTo - w.ArrivalFrom < T) {
                // Where the sample before fell, a whole number of sampling times back, and widened
                // for the clocks' drift since: where both agree the clock stands; where they do not,
                // the clock has moved and the new span holds.
                const double drift = kClockDrift * (to - w.ArrivalTo);
                const double back = std::round((to - w.ArrivalTo) / T) * T;
                const double f = std::max(from, w.ArrivalFrom + back - drift);
                const double e = std::min(to, w.ArrivalTo + back + drift);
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
// it, with the samples the unit stored meanwhile, shows whether the unit handed it out. True when
// it did (or likely did): its row keeps its place with no value.
bool LostValueWasHandedOut(Context& ctx, int t, int after)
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
        return handed;
    // Both readings fit: the count says so. No value that may have come is marked: where the unit
    // did hand it out, its sampling clock shows it later (KeepRowsInPlace).
    ++ctx.sup.ValuesUnsure[t];
    return false;
}

bool StoreRow(Context& ctx, int t);
bool ResolveDoubt(Context& ctx, int t);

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
    const double T = SampleSeconds(ctx, t);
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
    if (RecordedInputs(r) == 1) {
        w.Step = RowIdle;
        // A count read before the test last waited for its mark says too little of what the unit
        // stored since: it is read again.
        const bool stale = w.HaveBefore && ctx.clock.Monotonic() - w.BeforeAt >= SampleSeconds(ctx, t);
        if (w.LostPending || (w.Careful && (!w.HaveBefore || stale))) {
            if (!ReadInput(ctx, t, "R", first)) {
                UnitDidNotAnswer(ctx, t);
                return true;
            }
            const int count = ctx.link.CommValue;
            int takenSince = 0;
            if (w.LostPending && !w.HaveBefore) {
                // No count before it: the unit's clock tells later (KeepRowsInPlace).
                w.LostPending = false;
                ++ctx.sup.ValuesUnsure[t];
            } else if (w.LostPending) {
                w.LostPending = false;
                if (LostValueWasHandedOut(ctx, t, count)) {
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
            NoteCountBefore(ctx, t, count, takenSince);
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
    if (w.Step == RowIdle && MayBeFull(ctx, t)) {
        if (!ReadInput(ctx, t, "R", first)) {
            UnitDidNotAnswer(ctx, t);
            return true;
        }
        const int count = ctx.link.CommValue;
        Anchor(ctx, t, count);
        // Stores that may fill up while the row is read are checked after it.
        const double T = SampleSeconds(ctx, t);
        w.Step = count + 1 + static_cast<int>(std::ceil(kRowSpan / T)) >= kStoreSize ? RowCounted : RowPlain;
        w.BeforeFirst = count;
        w.BeforeLast = count;
        w.BeforeAt = ctx.clock.Monotonic();
        return true;
    }
    return false;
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
    // A row of full stores is written once the counts after it have shown how it stands.
    StoreWatch& w = s.Watch[t];
    if (SampleComplete(ctx, t) && (w.Step == RowCheckFirst || w.Step == RowCheckLast)) {
        // One request a call: the row, once written, lets the test go on at its next turn.
        CheckFullRow(ctx, t);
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

} // namespace

void ShowInfo(Context& ctx, const QString& text)
{
    // The last word on dropped samples stays in the line once the countdown has gone.
    ctx.views.Main().ShowInfo(text.isEmpty() ? ctx.sup.InfoNote : text);
}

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

// Whether the count of input i of test t, read after a value whose answer is lost, tells whether
// the unit handed that value out: its last count and its sampling clock are known, the count was
// read clear of the unit's sampling, nothing in doubt since (but the value just lost, where
// `pendingNow`), and its store is far from full.
bool CountTells(const Context& ctx, int t, int i, bool pendingNow = false)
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

// How long a count read takes when answered, at most; how long two on two ticks take; and how
// long a value in doubt waits for moments clear of the unit's sampling, at most.
constexpr double kCountReadSeconds = 0.03;
constexpr double kPairSeconds = 0.12;
constexpr double kDoubtWaitSeconds = 1.5;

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
    StoreWatch& w = s.Watch[t];
    const bool single = RecordedInputs(LevelledRecord(ctx, t)) == 1;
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
                if (step == RowCounted || (step == RowIdle && MayBeFull(ctx, t))) {
                    w.Unsure = true;
                    w.SureInput = static_cast<int16_t>(LevelReference(LevelledRecord(ctx, t)));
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
            if (w.Unsure && RecordedInputs(LevelledRecord(ctx, t)) > 1) {
                // A store read empty: whatever differs between the inputs now shows by their
                // counts, and the levelling brings them level before the next value.
                w.Unsure = false;
                for (int k = 1; k <= kMaxInputs; ++k)
                    core.InputRead[t][k] = 0;
                s.NeedsLevel[t] = true;
            }
        }
    } else {
        core.InputRead[t][i] = 1;
        core.InputValue[t][i] = value;
        if (!ctx.link.CommSimulated) {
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
