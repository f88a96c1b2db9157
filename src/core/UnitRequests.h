#pragma once

#include "state/LinkState.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

struct Context;

// The requests of what the operator does: a worksheet command, a dialog's OK, a dialog's reads as
// it opens, an edit in a viewer. The protocol has no retries of its own and a line may lose an
// answer on its way (a worn cable, a noisy bus), while the unit is there and carried the request
// out. Such a request is put on the line again, a few times, before the command fails; a unit that
// is gone (switched off, unplugged) fails it after those few tries.

// Tries in all of one request. With one answer in ten lost at random, a request fails once in
// 10,000 and a start of fifteen inputs (30 requests) goes through 997 times in 1,000; two tries
// would fail one such start in four.
inline constexpr int kCommandTries = 4;
// Tries of a unit that loses answers on the way while it is there (UnitLosesAnswers): such a unit
// meets four lost answers in a row by chance (once in 10,000 requests at one in ten lost, once in
// 120 at three in ten), enough to fail a command now and then in a day's use. One try more makes
// that once in 100,000 (400). Other units keep four: for a unit that has stopped answering, or
// answers too late every time, each try more only costs about a second's wait.
inline constexpr int kLossyUnitTries = 5;
// How long a unit counts as losing answers after it last answered in time a request that followed
// one it left unanswered: requests put on the line, all units together (a few minutes of use).
inline constexpr uint32_t kLossMemory = 2000;

// Whether the unit has lately answered, in time, a request after one it left unanswered: it is
// there and loses answers on the way (rather than answering late, or being gone).
bool UnitLosesAnswers(const Context& ctx, int unit);
// The tries of one request to the unit: kLossyUnitTries where it loses answers, else kCommandTries.
int CommandTries(const Context& ctx, int unit);

// Whether the unit has answered anything (of any kind, to anybody) among its last kSilentMisses
// requests that went out, and has answered at all since the start: a unit that loses an answer now
// and then has; one switched off or unplugged has not.
bool UnitHeardLately(const Context& ctx, int unit);
// A unit that is not there as far as the program can tell: it did not answer its last request, and
// an operator's request to it (a command's, a dialog's, a window's value) got no answer on any try
// with nothing of any kind answered since (NoteRequestGivenUp); or, never heard since the start,
// it is silent to the main timer's reads. Routine reads lost by chance, several in a row among
// them, make no unit gone. Its requests are tried once: the others' tests are not kept waiting
// for every try.
bool UnitGone(const Context& ctx, int unit);
// An operator's request to the unit went out on every try and got no answer of any kind.
void NoteRequestGivenUp(Context& ctx, int unit);

// Makes one request by `request` (ReadUnitVar, WriteUnitVar, ... of the link, or a window's way to
// it) on the transaction block as the caller filled it, and again while it does not end with
// status 1, up to CommandTries times; once only for a unit that is gone (UnitGone), unless
// `everyTry` (a request that puts the unit back in a safe state, which is worth the wait). A try
// counts only when it went out on the line: one held back for the quiet kept for the unit's late
// answer is made again once the quiet is over. Before a try again the link's quiet for the answer
// that did not come is waited out (at most about 1.1 s after the request): a request to that unit
// would not go out before, and one that went out could take the late answer for its own. The
// window goes on answering meanwhile: events other than the user's input are handled (the main
// timer's ticks among them, which leave the line alone while it is kept quiet). The block's inputs
// are put back before each try. True when the last try ended with status 1; `sent`, when given,
// tells whether any try went out at all.
bool AskAgainWhenLost(Context& ctx, const std::function<void(Context&)>& request, bool everyTry = false, bool* sent = nullptr);

// The tries of the values a window's step machine asks one per step or tick (a service window, a
// viewer, the channel window): a value that did not come is asked again on a later step, as a
// command asks it, and after its tries it ends, shown as failed, and the window goes on. The tries
// are the value's own: an answer to another value (the divisor's integer part read again with its
// fraction) does not start them again. A value given up gets one try the next times it comes up
// until it answers, so a value the unit never answers costs the line one request a pass, not every
// try of every pass. A value that comes up while the unit seems not to be there (it has answered
// nothing lately, UnitGone, or nothing since the value given up before) gets one try, and when that
// fails the window may leave the rest of its cycle: a unit switched off costs the line one value's
// tries and one try more, not every value's. Many tries of one value in a row look like a unit
// gone; only the next value tells them apart.
class ValueTries {
public:
    enum class Outcome {
        Again,  // ask it again on a later step
        Failed, // given up; the window shows it as failed and goes on
        Away,   // given up, and the unit seems not to be there: the rest of the cycle may go too
    };
    // A new cycle of the window's values (its opening, a refresh, a new pass).
    void Begin();
    // After a try of the value `key` that went out and did not end with status 1. A try held back
    // for a quiet or not sent says nothing of the unit: the caller asks again without counting.
    Outcome Lost(Context& ctx, int unit, int key);
    // The value came: it gets every try again.
    void Answered(int key);

private:
    int key_ = -1;
    int lost_ = 0;
    bool oneTry_ = false;
    bool seemedAway_ = false;
    bool gaveUp_ = false;
    uint32_t heardAtGiveUp_ = 0;
    uint32_t heardAtFirst_ = 0;
    std::vector<int> givenUp_;
};

// The requests of one command to one unit's variables, each asked again while its answer is lost.
// It keeps what the unit acknowledged, so that a command that fails half-way can tell what it
// left changed.
class UnitCommand {
public:
    // `everyTry`: every request gets every try, also of a unit that seems gone (the requests that
    // put a unit back in a safe state).
    UnitCommand(Context& ctx, int unit, bool everyTry = false) : ctx_(ctx), unit_(unit), everyTry_(everyTry) {}

    // Reads the variable (letter G..Z, index 0..15); the value is in ctx.link.CommValue.
    bool Read(char letter, int index);
    // Writes the value; acknowledged writes are kept as changed.
    bool Write(char letter, int index, int value);
    // Empties the store of input `index` (R := 0). A write of R that went out and whose
    // acknowledgement was lost may have emptied the store already, and a second one would drop
    // the samples taken since: before it is sent again the count is read (once), and a store that holds
    // no more than the unit can have taken since the write (one sample per `sampleSeconds`,
    // counted from the write) counts as emptied.
    bool EmptyStore(int index, double sampleSeconds);

    int Unit() const { return unit_; }
    // A request of the command failed on every try.
    bool Failed() const { return !failedAt_.isEmpty(); }
    // What the unit acknowledged so far: "S01 = 6", in their order.
    const QStringList& Changed() const { return changed_; }
    // Names the unit, the request that failed and how, and what the command left changed:
    //   Tovmar-1 does not answer:  R02 := 0
    //   changed in Tovmar-1:  S01 = 6, R01 = 0, S02 = 6
    //   R02 = 0 may have been taken
    // (the last line for a write whose acknowledgement did not come: the unit may have carried it
    // out); "nothing changed in Tovmar-1" when nothing was acknowledged. A request that never got
    // onto the line (the port is not open) is "not sent", never "does not answer". Empty while
    // nothing failed.
    QString FailureText() const;

private:
    // Write with `taken` asked before a try again after a lost acknowledgement (see EmptyStore).
    bool WriteChecked(char letter, int index, int value, const std::function<bool(const SavedTransaction&)>& taken);

    Context& ctx_;
    const int unit_;
    const bool everyTry_;
    QStringList changed_;
    QString failedAt_;      // "R02 := 0" or "Y01"
    QString mayHaveTaken_;  // "R02 = 0" for a write without an answer
    int16_t failedStatus_ = 0;
    bool failedSent_ = true; // some try of the failed request went out
};

// A unit variable as the messages name it: the letter and the index in two digits ("S01").
QString VarPosition(char letter, int index);
