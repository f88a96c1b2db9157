#pragma once

struct Context;

// Who gets the serial line: every rule by which the main timer's tick hands the line to a setpoint
// program's step, the window in front, a service window's step or a test's acquisition is here, and
// so are the rules by which the table, the worksheet, the acquisition and the program runner may
// ask a unit that has lost answers.
//
// The protocol carries nothing that ties an answer to its request, so a request that got no answer
// keeps the whole line quiet for up to about a second (LineReady): a unit that loses answers costs
// every unit on the line. Its share is bounded only where it would cost another unit's samples:
// while a test of a unit that lost nothing this round is due, a unit that lost an answer this
// round comes after it, one over its bound of quiet this round waits for every better one, and a
// unit gone silent waits (also when the mark is near); with nobody else waiting, the free line
// goes to whoever has samples waiting, so the line is never idle while samples wait.
// Control comes before acquisition and display: a program step goes at the next tick with the line
// free, whatever the unit's share.

// How a unit stands with the main timer's routine requests this round.
enum class UnitStanding {
    Free,      // asked as any unit
    Lossy,     // a lost answer of it has kept the line quiet since the mark, less than kQuietBound
    OverShare, // its lost answers have kept the line quiet kQuietBound or more since the mark
    Resting,   // silent to the routine reads (UnitSilent), its last one unanswered in time
};
// A resting unit that has answered anything since (an operator's command) is free again.
UnitStanding Standing(Context& ctx, int unit);

// Whether test t's acquisition may ask its unit now: the line is free, and no test of another unit
// that stands better is due, nor (for a resting unit) does a test of another unit come due sooner
// than a lost answer's quiet would end.
bool AcquisitionMayAsk(Context& ctx, int t);

// Whether the table or the worksheet may ask the unit now: the line is free, the unit is not
// resting, and not over its share while another unit's samples wait. A unit not asked keeps what
// its cells show.
bool RoutineMayAsk(Context& ctx, int unit);

// Whether the request of test t's program step that is due may go now: a step is due, its file is
// open, its last request that got no answer is a moment past, and its unit is not resting, or is
// asked all the same (in the first seconds of the step now and then, later at each mark).
bool ProgramStepMayGo(Context& ctx, int t);

// What the line's next transaction in a tick is.
enum class Turn {
    None,        // nobody: the line is kept quiet, or nobody has work for it
    ProgramStep, // the next request of test `test`'s program step
    Display,     // a row of the main table or the worksheet's refresh
    Service,     // the step of the service window in front
    Acquisition, // a value (or the levelling's count) of test `test`
};
struct LineTurn {
    Turn turn = Turn::None;
    int test = 0;
};

// Whether the tick does the polling part (due marks, the acquisition, the program runner, the
// files): not while the window in front has display work due or the graph draws. To be asked
// before the tick's display work moves the deadlines.
bool PollingTick(const Context& ctx);

// Whose transaction goes next on this tick. `polling` as PollingTick gave it at the tick's start;
// `serviceStepped` once the service window in front has had its step in this tick, after which
// only a program step or the acquisition may follow it.
LineTurn NextTurn(Context& ctx, bool polling, bool serviceStepped = false);

// The due test whose value the acquisition reads next, from the cursor down (on from test 12 below
// test 1), that may ask its unit now; 0 for none.
int NextAcquisitionTest(Context& ctx);
