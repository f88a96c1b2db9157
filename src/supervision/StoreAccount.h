#pragma once

#include "state/Context.h"

#include <QString>

#include <array>
#include <cstdint>

// The acquisition's own parts, shared by its files: what it knows of each input's store in its unit
// (StoreAccount.cpp), the rows it writes (AcquisitionRows.cpp), the levelling of the stores
// (StoreLevelling.cpp) and the order of its reads (Acquisition.cpp). The program's other parts use
// supervision/Acquisition.h only.
namespace acquisition {

inline bool Recorded(const TestRecord& r, int i) { return r.InputRole[i] >= 1; }

// The mark of a value that did not come: rows keep their place with it.
inline constexpr int16_t kNoValue = -32768;

// A unit keeps this many samples of an input; a full store drops its oldest for each new one (or,
// on some units, refuses the new one), so its count stays while the others grow.
inline constexpr int kStoreSize = 896;

// Where the check of a row taken from stores that may be full stands.
enum RowStep : int16_t {
    RowIdle = 0,
    RowCounted = 1,    // the first input's count read before the row: the stores are full, or nearly
    RowCheckFirst = 2, // the row is read: the first input's count after it comes next
    RowCheckLast = 3,  // it shows a sample stored since the row began: the last input's count, when
    RowWait = 5,       // a sample came in the middle of the row: its inputs wait for the next one
    RowPlain = 6,      // the count before the row shows room in the stores: the row is read as usual
    RowLostProbe = 7,  // a value of the counted row was lost: the counts tell what became of it
};

inline bool Bit(uint16_t bits, int i) { return (bits >> i) & 1U; }

// Reads of one input's store in a row left unanswered, each while its unit answered the reads of
// the test's other inputs around it and lost none of them, before that input is given up: its
// values are written as no value and the test goes on with the other inputs. Six for a unit that
// loses few answers (a channel that never answers on a punctual unit is given up as soon as
// before); for one that loses a share p of the test's reads, as many as make such a run by chance
// rarer than once in a million (twelve at three in ten, twenty at every other one).
inline constexpr int kInputMisses = 6;

inline constexpr int kInputMissesMost = 24;

// How fast the share of the others' reads lost follows the unit: about the last thirty reads.
inline constexpr double kLostShareWeight = 1.0 / 32;

// How often an input given up is asked again: each try costs the line a second of quiet.
inline constexpr double kInputRetrySeconds = 60.0;

// The unit's sampling clock as the counts show it:
inline constexpr int kPhaseBins = 128;

// How far a unit's sampling clock may run from the program's, as a share of the time: what is
// known of its phase is widened by it as time goes by.
inline constexpr double kClockDrift = 5e-4;

inline constexpr std::array<uint64_t, 2> kAnyPhase{~uint64_t{0}, ~uint64_t{0}};

// Counts that fit the clock known, in a row, before it is relied on to tell a lost value; and the
// most lateness of its samples it is relied on with (of a sampling time, and at all): a unit whose
// counts keep contradicting its clock does not sample as the program takes it to.
inline constexpr int kClockAgreed = 8;

inline constexpr double kJitterShare = 1.0 / 16;

inline constexpr double kJitterMost = 0.08;

// How long a row's reads, with what comes between them (other tests' turns, the table's refresh),
// take at most: a store that may fill up within it is counted before the row.
inline constexpr double kRowSpan = 20.0;

// How long a count read takes when answered, at most; how long two on two ticks take; and how
// long a value in doubt waits for moments clear of the unit's sampling, at most.
inline constexpr double kCountReadSeconds = 0.03;

inline constexpr double kPairSeconds = 0.12;

inline constexpr double kDoubtWaitSeconds = 1.5;

// Counts not answered before the value lost from full stores is left in doubt: a count read takes
// nothing from the unit, and a sample stored meanwhile shows in the first input's count.
inline constexpr int kProbeMisses = 3;

// ---- The account of each recorded input's store: its count and when it was read, the samples
// handed out since, its unit's sampling clock as far as it is known, and whether the input is
// given up ----

int LevelReference(const TestRecord& r);

int MissesToGiveUp(double lostShare);

bool InputAway(const Context& ctx, int t, int i);

TestRecord LevelledRecord(const Context& ctx, int t);

// LevelReference and RecordedInputs of LevelledRecord, without a copy of the record: they are asked
// at every value.
int ActiveReference(const Context& ctx, int t);
int ActiveInputs(const Context& ctx, int t);

double SamplingSeconds(const Context& ctx, int t);

// How far apart test t's unit stores its samples, as far as the program can tell: the test's
// sampling time, or less where the unit's counts, over a while with its stores below full, have
// shown it storing faster (its sampling time set otherwise, from the terminal say). Whether its
// stores may fill and what full stores lost are reckoned by it.
double StoringSeconds(const Context& ctx, int t);

// A count of a recording test is read at least this often (seconds of the clock), so that a unit
// storing faster than its test takes samples shows before its stores are full; the pace is relied
// on over at least kPaceSpan and kPaceSamples, and only where it is clearly faster.
inline constexpr double kCountEverySeconds = 120.0;
inline constexpr double kPaceSpan = 60.0;
inline constexpr int kPaceSamples = 20;
inline constexpr double kFasterShare = 0.8;

bool PhaseBit(const std::array<uint64_t, 2>& phase, int k);

int InstantsIn(double x, double T, double a, double b);

void StoredInBin(int k, double T, double jitter, double a0, double a1, double b0, double b1, int& least, int& most);

void Widen(InputClock& c, double T, double now);

void StoredWithin(const InputClock& c, double T, double a0, double a1, double b0, double b1, int& least, int& most);

void NarrowPhase(InputClock& c, double T, double a0, double a1, double b0, double b1, int stored);

bool MomentClear(const InputClock& c, double T, double from, double to);

void NoteCount(Context& ctx, int t, int i, int count);

bool ReadInput(Context& ctx, int t, const char* letter, int i);

uint32_t StoreRequestsOf(const Context& ctx, int t);

void GiveUpInput(Context& ctx, int t, int i);

void UnitDidNotAnswer(Context& ctx, int t);

bool StaysAway(const Context& ctx, int t, int i);

int FirstOfRow(const TestRecord& r);

int LastOfRow(const TestRecord& r);

void SayStoresFull(Context& ctx, int t);

void Anchor(Context& ctx, int t, int count);

void NoteTaken(Context& ctx, int t, int i, bool kept);

bool MayBeFull(const Context& ctx, int t);

void StoredBetween(const Context& ctx, int t, double a, double b, int& least, int& most, int& likeliest);

bool CountFits(int before, int after, int handed, int stored);

void NoteCountBefore(Context& ctx, int t, int count, int takenSince, bool sure);

// What the count after a value of a test of one input whose answer was lost shows of it.
enum class LostFate { Handed, Kept, Unknown };

LostFate FateOfLostValue(Context& ctx, int t, int after);

// ---- The rows: a sample complete, written, checked where the stores may be full ----

bool SampleComplete(const Context& ctx, int t);

bool PartlyRead(const Context& ctx, int t);

void CountDown(Context& ctx, int t);

int NoValues(const Context& ctx, int t);

void KeepOnly(Context& ctx, int t, int keep);

void KeepRowsInPlace(Context& ctx, int t, int count);

bool AppendCountedSample(Context& ctx, int t);

bool StoreRow(Context& ctx, int t);

void CheckFullRow(Context& ctx, int t);

void LostInDoubt(Context& ctx, int t, int i);

void EndDoubt(Context& ctx, int t);

void ProbeLostValue(Context& ctx, int t);

void ContinueInNewFile(Context& ctx, int t);

// ---- Levelling the stores, and telling what became of a value lost on the way ----

bool Known(const LevelProgress& p, int i);

void MeasureAgain(LevelProgress& p);

void NarrowBounds(LevelProgress& p, int i, int low, int high);

void FullReference(const TestRecord& r, LevelProgress& p);

bool ReadReference(Context& ctx, int t, LevelProgress& p);

int FirstHeld(const Context& ctx, int t, int not_);

bool FillReturned(Context& ctx, int t, const LevelProgress& p, int i, int surplus, int16_t value);

void MoveReference(const TestRecord& r, LevelProgress& p, int next);

bool PlanDrops(Context& ctx, int t, LevelProgress& p);

void DoubtInput(Context& ctx, int t, int i);

bool CountTells(const Context& ctx, int t, int i, bool pendingNow = false);

int Verifier(const Context& ctx, int t, int i);

bool ResolveDoubt(Context& ctx, int t);

// ---- The order of reads: what comes before a test's next value ----

bool WatchStores(Context& ctx, int t);

bool FindDueInput(Context& ctx, int t);

} // namespace acquisition
