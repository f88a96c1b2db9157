#pragma once

#include "state/ProgStep.h"

#include <QString>

#include <array>
#include <cstdint>
#include <random>

// Window codes by which the main timer decides what a tick does.
enum FormCode : int16_t {
    CodeCopy = 65,
    CodeLinkTest = 70,
    CodeDir = 105,
    CodeMemTest = 200,
    CodeUnitNumbers = 240,
    CodeBrowser = 245,
    CodeQuality = 280,
    CodeVariables = 290,
    CodeRegisters = 310,
    CodeSettings = 360,
    CodeTerminal = 390,
    CodeMain = 500,
    CodeWorksheet = 505,
    CodeGraph = 510,
    CodeCoord = 515,
    CodeCtrl = 520,
    CodePid = 525,
    CodeRec = 530,
    CodeWait = 540,
    CodeInstall = 545,
    CodeProgEditor = 555,
    CodeChannels = 560,
    CodeColour = 565,
    CodeOutputs = 570,
    CodeWatchdog = 575,
};

// Where the levelling of a test's stores in its unit stands. A sample the unit stores goes into
// every recorded input at once, so while nothing is taken out and no store is full, how many
// samples an input holds more than the reference input stays the same. A count read between two
// reads of the reference's count that agree gives that difference exactly; between two that
// differ it gives bounds, and the bounds of two such reads meet sooner or later. What is known
// holds at the last read of the reference's count, and every later read of it brings it up to
// date: a full store that drops its oldest sample for a new one, a sample taken off, stores
// emptied by a restart of the unit. It asks one thing per call, so that the main timer's tick
// makes at most one request of the acquisition.
struct LevelProgress {
    int16_t Ref = 0;        // the input the others are measured against; 0 before the first call
    int16_t Group = 0;      // most inputs whose counts are read between two reads of the reference
    bool HaveRef = false;   // RefCount holds the reference's count as last read
    int RefCount = 0;
    uint32_t RefAfter = 0;  // the unit's count of store requests (LinkState::StoreRequests) at that read
    uint16_t Reading = 0;   // bits of the inputs whose counts were read since then
    uint16_t Bounded = 0;   // bits of the inputs whose difference has bounds
    uint16_t Seen = 0;      // bits of the inputs whose count in Counts was read since a sample was taken off them
    uint16_t Taken = 0;     // bits of the inputs a sample was taken off since the reference's last count
    std::array<int, 16> Counts{};
    std::array<int, 16> Low{};  // the difference's bounds
    std::array<int, 16> High{};
    bool Dropping = false;  // a round of taking surplus samples off is under way
    int16_t DropNext = 1;   // the input looked at next in this round
    std::array<int, 16> Surplus{};
    std::array<int, 16> Off{}; // samples taken off each input, for the note
    // Bits of the inputs whose last read went without an answer from stores that were level: the
    // unit may have handed that value out. Where the counts show that input one sample short of
    // the others, the value is known to be lost on the way, and the row keeps its place with no
    // value for it instead of losing the others' values too.
    uint16_t Doubted = 0;
    // Bits of the inputs whose values of a sample that kept its row that way are still to come:
    // they are read in the levelling, and the reference's count after them shows that they are of
    // that sample (the stores were not emptied meanwhile).
    uint16_t Collect = 0;
    // The stores were emptied since the levelling began: values read here are of no sample the
    // unit still holds.
    bool Emptied = false;
    // The levelling after the start of a recording, whose emptyings of the stores go one input
    // after the other: what it takes off was stored before the recording began for every input,
    // and is no sample of it that was dropped.
    bool AtStart = false;
    // Bits of the inputs that answer again after they were given up: their surplus is what their
    // stores kept meanwhile, samples whose rows were written with no value for them. Each goes
    // into its row (RowAt, the row of the sample being collected, less the samples it holds more
    // than the fewest) rather than being dropped.
    uint16_t Returned = 0;
    int32_t RowAt = 0;
};

// What is known of one input's store between its count reads: its count at the last read (or 0 at
// an empty read of its store), between From and To (monotonic seconds: the request went out, the
// answer came), and the samples handed out of it since; and where its unit's sampling clock may
// stand, so that the samples it stored between two moments are known. A value whose answer was
// lost can then be told handed out or not by its input's count, once another input's count has
// shown the clock right.
struct InputClock {
    // Bit k set: a sample instant of the input may lie in [k, k + 1) * T / 128 after a whole
    // multiple of its sampling time T (counted from monotonic 0). All set while nothing is known.
    std::array<uint64_t, 2> Phase{~uint64_t{0}, ~uint64_t{0}};
    double WidenedAt = -1; // the phase was last widened for the clock's drift
    // How late after its instant a sample may be stored (a unit that samples its inputs one after
    // the other, or when it gets to it): doubled whenever the counts contradict what was known.
    // Agreed: counts in a row that fit what was known; only a clock that held for several is
    // relied on.
    double Jitter = 0.02;
    int Agreed = 0;
    bool Known = false;    // a count (Count, From, To, HandedAt) to go on from
    bool Pending = false;  // a read of its store went without an answer since: one sample in doubt
    int Count = 0;
    double From = 0;
    double To = 0;
    uint32_t HandedAt = 0;
    uint32_t Resets = 0;   // the unit's LinkState::StoreResets at that count
    uint32_t Handed = 0;   // samples the unit handed out of the store and that arrived, ever
};

// What the program knows of how many samples a test's inputs hold in its unit. A full store
// drops its oldest sample for a new one, or refuses the new one (units may do either): a sample
// stored while some of a row's values are read and others not would then join two sampling times
// in that row. So a row taken from stores that may be full is checked by counts before it is
// written. A test with one input reads its count before each value, so that a value whose answer
// was lost shows by the count and the unit's sampling clock.
struct StoreWatch {
    // The reference's count read at At (monotonic seconds) and the samples taken off it since.
    // While CountKnown is false the stores are taken for empty when the test began (the start
    // counts them; MustCount when it could not, so that they are counted before the next row).
    bool CountKnown = false;
    bool MustCount = false;
    int Count = 0;
    double At = 0;
    int Taken = 0;
    int AstrayAtCount = 0; // AstrayTotal at that count: the reads lost since may have taken one each
    // A check of the row being read: RowIdle, or where the counts around it stand. BeforeFirst and
    // BeforeLast are the counts of the first and the last input the row reads, read before it.
    int16_t Step = 0;
    int BeforeFirst = 0;
    int BeforeLast = 0;
    // The first count read (FirstCount at FirstAt) and every sample of the reference taken off
    // since: what the unit stored since, by its sampling clock, and did not keep, its full stores
    // lost.
    bool HaveFirst = false;
    int FirstCount = 0;
    double FirstAt = 0;
    int TakenTotal = 0;
    // Of the reference since the first count: the values read, and the reads whose answer was
    // lost, each of which the unit may have handed out. A full store's losses are reckoned from
    // these, so that a value lost on the line is not told as one the unit lost.
    int ReadTotal = 0;
    int AstrayTotal = 0;
    // A value was lost on its way while the stores may have been full: a sample stored meanwhile
    // may have left the inputs one sampling time apart in the unit, in a way no count shows, until
    // the stores are emptied (read empty, or all at once by a restart). Till then only SureInput's
    // values are written.
    bool Unsure = false;
    int16_t SureInput = 0;
    // A count since showed the stores emptied, all at once (the unit restarted): they are level
    // again, and the doubt ends once no row is half read.
    bool EmptiedInDoubt = false;
    // A value lost in a row counted before from stores that may be full: its input (ProbeInput)
    // and its count read after it (ProbeCount, -1 while still to be read). Read before the unit's
    // next sample, with the first input's count to show that none came, it tells whether the unit
    // handed the value out, whatever its full stores do. ProbeMisses: its counts not answered.
    int16_t ProbeInput = 0;
    int ProbeCount = -1;
    int16_t ProbeMisses = 0;
    // The stores were found full before anything was known of them: older samples may be lost.
    bool FullWhenFirstCounted = false;
    bool FullSaid = false; // the note has said so
    // The unit stored a sample in the middle of a row taken from full stores. Its newest sample
    // then may hold another sampling time in the inputs read before that moment than in the last
    // input read (SuspectInput): where it comes up, only that input's value is written. SuspectLeft
    // counts that input's samples before it; -1 none.
    int SuspectLeft = -1;
    int16_t SuspectInput = 0;
    bool SuspectRow = false;
    // One input: the count read right before its next value (Before, at BeforeAt), a value whose
    // answer was lost waiting for the count after it, and the span in which one of the unit's
    // sample instants is known to lie (ArrivalFrom, ArrivalTo; ArrivalTo < 0 none), which shows
    // where its sampling clock stands. StoringSeenAt: when its counts last showed it storing.
    bool Careful = false;         // since its first value lost on the way: a count before each value
    bool HaveBefore = false;
    bool TookSinceBefore = false; // a value was read since that count
    int Before = 0;
    double BeforeAt = 0;
    bool LostPending = false;
    double ArrivalFrom = -1;
    double ArrivalTo = -1;
    double StoringSeenAt = -1;
    // An input of several whose value's answer was lost from stores that were level, while its
    // count and its unit's sampling clock were known: its count tells whether the unit handed the
    // value out. 0 none. DoubtSince: when the line was free for it (after the lost answer or its
    // last count read), -1 until then.
    int16_t Doubt = 0;
    double DoubtSince = 0;
    bool Lossy = false; // a value of the test was lost on the way: its inputs' clocks are followed
    // How fast the unit stores samples, as its counts show it while its stores are not full: from
    // a count (RateCount at RateFrom, the reference's samples taken so far RateTaken) to the last
    // count since, RateStored samples stored by RateAt. A unit whose sampling time was set
    // otherwise than the test's (from the terminal, say) fills its stores sooner, and what they
    // lose is reckoned by what it does. FirstValueAt: when the test took its first value, for a
    // first count once it has recorded a while.
    double RateFrom = -1;
    int RateCount = 0;
    int RateTaken = 0;
    double RateAt = -1;
    int RateStored = 0;
    double Pace = 0; // seconds from one sample to the next as last measured; 0 none yet
    double FirstValueAt = -1;
    // ValuesUnsure of the test when an input was last given up: rows written since then stand in
    // their places only while no value of them was in doubt, and only then do the samples that
    // input's store kept go into them once it answers again.
    int32_t UnsureAtAway = -1;
    // Before that count, another input's count is read and must be just what its own count before
    // and the clock give: a sample the unit stored late would show there. VerifiedFrom: when that
    // read went out; -1 while it is still to be read.
    double VerifiedFrom = -1;
};

// Routine reads of the main timer in a row that a unit leaves without an answer before it counts as
// silent. Fewer are answers lost on the way (a worn cable, a noisy bus): the unit is asked again as
// soon as the line is free, and its test keeps its turn. On a line that loses one answer in five,
// three in a row come about once in a hundred reads, and then cost no sample, which waits in the
// unit for the next round; two in a row came often enough there that a test of many inputs fell
// behind for good. Each read more costs the line another second of quiet, once, for a unit that
// is switched off or unplugged while the program runs; the count goes on across rounds, so later
// rounds find it silent at its first read.
constexpr int8_t kSilentMisses = 3;
// How long a unit that loses answers on the way may leave the routine reads unanswered before the
// displays show it as not answering. At one answer in three lost, three in a row come every few
// dozen reads and rest the unit until the next 10-s mark, whose read may be lost too: silences of
// 20 s came several times an hour, 35 s at most in hours. A unit that loses answers and is then
// switched off shows so after this long; one that lost none, at once.
constexpr double kLossyHoldSeconds = 60;

// The quiet that one unit's lost answers may cost the line in a round (10-s mark to mark) while
// other units have work: a lost answer keeps the line quiet for about 1.1 s, so the first one of a
// round puts its unit over, and the unit waits while the others' samples wait (core/Scheduler.h).
// Without it a unit that loses a share of its answers takes the line from the others without
// bound: at one answer in ten, a unit read four times a second kept it quiet almost half the time.
constexpr double kQuietBound = 1.0;
// How long a lost answer's quiet lasts at most (the link's bound for a late answer, and a little):
// a resting unit is not asked this near the next mark while other units' tests record.
constexpr float kQuietSpan = 1.2f;

// A setpoint-program step on its way to the unit. The program's minutes go on from when the step
// was due, whenever it gets through; the worksheet shows the step in force until then.
struct ProgSending {
    int16_t Step = 0;       // the step being written, 0 when none is due
    int16_t Left = 0;       // its minutes, counted from when it was due
    int16_t Next = 0;       // its next request, 0 the first
    int16_t RampStart = 0;  // the controller input's value that a ramp starts from
    double DueAt = 0;       // monotonic clock when it became due
    double FailedAt = -1;   // monotonic clock of its last request that got no answer, -1 none
    bool Reported = false;  // that it has not reached the unit for a minute
    double ProbedAt = -1;   // monotonic clock of its last request to a unit resting after a silence
    ProgStep Values{};      // the step as it is being written
};

// What a lossy line or full stores cost one test's rows, as the windows show it.
struct TestLosses {
    int32_t ValuesLost = 0;
    int32_t SamplesDropped = 0;
    int32_t LostFull = 0;
    int32_t Unsure = 0;
    int32_t SetAside = 0;
    bool operator==(const TestLosses&) const = default;
};

// State of the main loop: the active-window code, the deadlines, the graph flags and the
// acquisition cursor.
struct SupervisionState {
    int16_t ActiveFormCode = 0;

    // Deadlines in seconds since midnight; a deadline has passed when the clock is greater.
    float PollDeadline = 0;
    float ProgDeadline = 0;
    float RefreshDeadline = 0;
    float FlushDeadline = 0;
    float WaitDeadline = 0;
    float TriggerTime = 0;
    // Steps in a row of the service window in front that ended in a timeout; one count shared by
    // all the service windows.
    int16_t TimeoutCount = 0;
    // Clock reading of the last tick that ran past the unit-number branch; -1 before the first.
    float LastTickClock = -1;

    bool GraphIdle = true;
    bool OverviewValid = false;
    bool PartValid = false;
    bool IndexValid = false;

    // The unit chosen on the main window, on which the service windows work; 0 = none yet.
    int16_t SelectedUnit = 0;
    // The main table: row refreshed next (0 = a pass begins) and whether its row caches are set.
    int16_t RowCursor = 0;
    bool TableReady = false;
    // The shutdown work has run; the program only ends after it.
    bool ExitPrepared = false;
    // The shutdown's work is under way. The program ended again meanwhile (a signal, the end of
    // the session) finds it waiting on one of its boxes: nothing else in it lets an event through.
    bool ShutdownRunning = false;
    // The shutdown's work is being done again without waiting for a person, and the program ends.
    bool EndingWithoutWaiting = false;
    // The start was refused (another copy runs, the program folder cannot be used, the installation
    // is incomplete): however the program then ends, also by a signal while the refusal is shown,
    // its exit status says so.
    bool StartRefused = false;
    // The display is lost and the program ends without it.
    bool EndingWithoutDisplay = false;
    // The worksheet has been built for CurTest.
    bool WorkReady = false;
    // The last data file picked in the browser, which the browser preselects.
    QString CurFile;

    // Acquisition cursor, both running downwards.
    int16_t AcqTest = 0;
    int16_t AcqInput = 0;
    // Start-up countdown of stored samples.
    int16_t PendingTest = 0;
    int16_t PendingCount = 0;
    // What the main window's info line shows when nothing else is to be shown: the last word on
    // samples dropped to keep a test's inputs in step.
    QString InfoNote;

    // What a lossy line cost each test's rows since the program started: values written as no value
    // (-32768) because their answer was lost after the unit had handed them out, and samples dropped
    // from every input to bring the inputs' stores in the unit level again. Shown with the test.
    std::array<int32_t, 13> ValuesLost{};
    std::array<int32_t, 13> SamplesDropped{};
    // Samples each test lost because its unit's stores were full (reckoned from the unit's count
    // and its sampling clock), and values of a test with one input whose lost answer neither the
    // count nor the clock could settle (its row was kept or left out by the likelier reading).
    std::array<int32_t, 13> SamplesLostFull{};
    std::array<int32_t, 13> ValuesUnsure{};
    // Values that did reach the program and were written as no value all the same, because the
    // counts could not tell which sampling time they belong to (stores full after a lost answer,
    // a sample stored in the middle of a row): part of ValuesLost, said apart from it. (Values in
    // hand whose whole sample the levelling drops count with SamplesDropped instead.)
    std::array<int32_t, 13> ValuesSetAside{};
    std::array<StoreWatch, 13> Watch{};
    std::array<std::array<InputClock, 16>, 13> Clocks{};
    // When the acquisition's last read went out and when it ended (monotonic seconds).
    double ReadFrom = 0;
    double ReadTo = 0;

    // Problems of each test that have been reported and have not cleared since (TestProblem
    // bits), so each is reported once.
    std::array<uint8_t, 13> ProblemsReported{};
    // Tests whose inputs' stores in the unit may be out of step (after a start or a value lost on
    // the way): they are brought level before the next value is taken.
    std::array<bool, 13> NeedsLevel{};
    std::array<LevelProgress, 13> Level{};
    // Units that went silent to the main timer's routine reads, the last of them without an answer
    // in time: each such read costs the line a second of quiet, so they are not asked again by the
    // table, the worksheet or the acquisition before the next 10-s mark.
    std::array<bool, 8> UnitRests{};
    // Reads of each test's inputs' stores (X) in a row that went without an answer while the unit
    // answered others, and the inputs given up for it: a unit that never answers one of them is
    // not taken for silent, that input's values are written as no value, and it is asked again
    // once in a while (InputTriedAt, monotonic clock).
    std::array<std::array<int8_t, 16>, 13> InputMisses{};
    // Per test and input: whether, since that input's last read of its store, the unit answered a
    // read of another input of the test (OthersAnswered) and lost one (OthersLost). A miss counts
    // towards giving an input up only where the others were answered around it and none was lost:
    // a unit that loses answers at random loses some of every input's. And the share of the reads
    // of the test's other inputs that the unit left unanswered lately: the more it loses, the
    // longer a run of misses must be before it says more than chance.
    std::array<uint16_t, 13> OthersAnswered{};
    std::array<uint16_t, 13> OthersLost{};
    std::array<std::array<double, 16>, 13> OthersLostShare{};
    std::array<uint16_t, 13> InputsAway{};
    std::array<std::array<double, 16>, 13> InputTriedAt{};
    // Each unit's LinkState::QuietFor at the last 10-s mark: what its quiet cost the line since
    // is the difference.
    std::array<double, 8> QuietAtMark{};
    // Routine reads in a row that each unit left without an answer, counted up to kSilentMisses.
    // A unit not heard from yet counts as one that missed all but one, so that a unit switched off
    // before the start is found silent by its first read, as it was before a lost answer kept the
    // turn; one switched off later costs the line the other reads once.
    std::array<int8_t, 8> UnitMisses = [] {
        std::array<int8_t, 8> misses{};
        misses.fill(kSilentMisses - 1);
        return misses;
    }();
    // Monotonic clock when each unit last answered a routine read; never: far in the past.
    std::array<double, 8> UnitAnsweredAt = [] {
        std::array<double, 8> at{};
        at.fill(-1e30);
        return at;
    }();
    // Whether a unit is there, as a command asks it (CheckUnitConnected). Per unit: the operator's
    // requests put on the line (the tries of AskAgainWhenLost: commands, dialogs, edits), never
    // reset; LinkState::AnswersHeard and OperatorRequests when a command last asked; and its
    // AnswersHeard when the command before asked, the last one that was followed by requests of
    // the operator's (a stop, or a command refused by its own checks, sends none; the routine reads
    // after it do not make it the command before). A unit that has answered nothing since is
    // refused.
    std::array<uint32_t, 8> OperatorRequests{};
    std::array<uint32_t, 8> AnswersAtLastCheck{};
    std::array<uint32_t, 8> OperatorRequestsAtLastCheck{};
    std::array<uint32_t, 8> AnswersAtCommand{};
    // Per unit: an operator's request (a command's, a dialog's, a window's value) went out on every
    // try and got no answer at all, and the unit's LinkState::AnswersHeard then. While it has
    // answered nothing since, the unit is taken for gone (UnitGone): the next requests are tried
    // once.
    std::array<bool, 8> RequestGivenUp{};
    std::array<uint32_t, 8> AnswersAtGiveUp{};
    // The step of each test's setpoint program that is due and not yet written into the unit: its
    // requests go out one a tick, each as soon as the line is free for the unit, and one that got
    // no answer goes again.
    std::array<ProgSending, 13> ProgSend{};
    // Monotonic clock when each unit of a running program was last seen to have answered: a unit
    // that answers a share of its requests counts as silent now and then, and holds its program
    // only once it has answered nothing for a minute.
    std::array<double, 8> ProgUnitHeard = [] {
        std::array<double, 8> heard{};
        heard.fill(-1e9);
        return heard;
    }();

    // The pseudo-random numbers of the link test's values. Never reseeded, so every run of the
    // program writes the same sequence; a test may put a generator of its own here.
    std::mt19937 TestValueRandom;
};

inline TestLosses LossesOf(const SupervisionState& s, int t)
{
    const size_t i = static_cast<size_t>(t);
    return {s.ValuesLost[i], s.SamplesDropped[i], s.SamplesLostFull[i], s.ValuesUnsure[i], s.ValuesSetAside[i]};
}
