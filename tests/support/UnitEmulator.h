#pragma once

#include "state/LinkState.h"

#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Up to six measuring units on one line, seen from the units' side: they serve the master side of
// a pseudo-terminal, so the program opens the slave side with its own serial code. Both request
// forms are understood (the plug-in board's "n..." form and the direct form); replies are
// hexadecimal with a carriage return, writes are acknowledged with ".". Faults come on demand.
class UnitEmulator {
public:
    enum class Fault {
        None,
        Silent,      // no answer at all
        Reject,      // "?"
        Escape,      // ESC
        WrongLength, // three digits
        NotHex,      // four characters, one of them not a hexadecimal digit
        Late,        // the answer is held back until ReleaseLate()
    };

    struct Unit {
        bool present = false;
        // Variables G..Z (slot = letter - 'G') x index 0..15.
        std::array<std::array<int16_t, 16>, 20> var{};
        std::array<uint8_t, 128> reg{};
        std::map<int, int16_t> mem;
        std::array<std::deque<int16_t>, 16> store; // samples not fetched yet, oldest first
        // What a full store does with a new sample: drop its oldest (false) or refuse the new one.
        bool refuseWhenFull = false;
        // Samples a full store dropped or refused so far, all channels together, and each channel's.
        size_t lostFull = 0;
        std::array<size_t, 16> lostFullOf{};
        Fault fault = Fault::None;
        int faultCount = -1; // requests the fault applies to; -1 for ever
        std::deque<std::string> scripted;
        int refusedWrite = -1; // slot * 16 + index, -1 none
        int silentRead = -1;
        int replyDelayMs = 0;
        // Answers lost on their way (see LoseAnswers): a share in percent drawn at random, or every
        // n-th; and how many were lost so far.
        double losePercent = 0;
        int loseEvery = 0;
        int loseCountdown = 0;
        size_t lost = 0;
        std::vector<std::pair<std::string, std::string>> lostLog; // each lost answer with its request
        std::vector<long long> lostMs;                            // when each of those requests came
        // Of the answers drawn as lost, every lateEvery-th comes late instead, lateMs[k] after its
        // request (the delays taken in turn); each such answer with its delay, in order.
        int lateEvery = 0;
        int lostSinceLate = 0;
        std::vector<int> lateMs;
        size_t lateNext = 0;
        std::vector<std::pair<std::string, int>> lateLog;
        // Requests lost on their way to the unit (see LoseRequests): a share in percent drawn at
        // random, and how many were lost so far.
        double loseRequestPercent = 0;
        size_t lostRequests = 0;

        // The command written into G0 that is under way (6 RAM test, 9 EPROM test, 10 watchdog
        // test; 0 none), and the reads of G0 it still answers before it ends (-1: it never ends).
        int16_t command = 0;
        int commandReadsLeft = 0;
        // Per command: G8 when it ends, and the reads of G0 it takes (0: it ends at once).
        std::map<int, std::pair<int16_t, int>> commandOutcome{{6, {0, 0}}, {9, {0, 0}}, {10, {160, 0}}};
    };

    // What every controller 1..4 of a unit holds at the start: what it is shipped with.
    static constexpr int16_t kLowerLimit = ShippedController::LowerLimit;
    static constexpr int16_t kUpperLimit = ShippedController::UpperLimit;
    static constexpr int16_t kFinalValue = ShippedController::FinalValue;
    static constexpr int16_t kIncrement = ShippedController::Increment;
    static constexpr int16_t kPropBand = ShippedController::PropBand;
    static constexpr int16_t kIntegral = ShippedController::Integral;
    static constexpr int16_t kDerivative = ShippedController::Derivative;
    static constexpr int16_t kFilter = ShippedController::Filter;

    UnitEmulator();
    ~UnitEmulator();
    UnitEmulator(const UnitEmulator&) = delete;
    UnitEmulator& operator=(const UnitEmulator&) = delete;

    // Path of the slave side, for the program's port.
    QString SlavePath() const { return slave_; }

    void SetPresent(int unit, bool present = true);
    void SetVar(int unit, char letter, int index, int16_t value);
    int16_t Var(int unit, char letter, int index) const;
    void SetReg(int unit, int address, uint8_t value);
    uint8_t Reg(int unit, int address) const;
    int16_t Mem(int unit, int address) const;
    void PushSamples(int unit, int channel, const std::vector<int16_t>& values);
    size_t Stored(int unit, int channel) const;
    // What the unit's full stores do with a new sample: by default each drops its oldest; with
    // `refuse` it keeps what it holds and the new sample is lost. Either way the sample is counted.
    void RefuseWhenFull(int unit, bool refuse = true);
    // Samples the unit's full stores dropped or refused so far, all channels together, or one
    // channel's.
    size_t LostWhenFull(int unit) const;
    size_t LostWhenFull(int unit, int channel) const;
    // The unit stores one sample `value` on each of the channels right after it has answered the
    // `requests`-th request from now, as a unit sampling in the middle of a conversation does.
    void SampleAfterRequests(size_t requests, int unit, const std::vector<int>& channels, int16_t value);
    // The unit restarts right after it has answered the `requests`-th request from now: the stores
    // of all its channels are empty, and it samples on from there.
    void EmptyAfterRequests(size_t requests, int unit);
    // Direct register and memory requests carry no unit number; this unit answers them.
    void SetDirectUnit(int unit);

    void SetFault(int unit, Fault fault, int count = -1);
    // The unit sends every answer `ms` real milliseconds after its request came, from the units'
    // own thread, whatever the program is doing meanwhile: a slow unit, whose answer can come after
    // the program has given up on it. 0 answers at once again; answers already under way still
    // come when they are due.
    void SetReplyDelay(int unit, int ms);
    // A unit on a worn cable or a noisy bus: it carries out every request, and `percent` of its
    // answers, drawn at random (repeatably from `seed`), never reach the line. 0 ends it.
    void LoseAnswers(int unit, double percent, unsigned seed = 1);
    // Of the answers that LoseAnswers or LoseEveryNthAnswer draw as lost, every `every`-th comes
    // after all, late: the delays in milliseconds after its request are taken in turn from
    // `delaysMs`. Such an answer does not count as lost. 0 ends it.
    void SendSomeLostLate(int unit, int every, const std::vector<int>& delaysMs);
    // Those answers, each with its delay, in order.
    std::vector<std::pair<std::string, int>> LateSentLog(int unit) const;
    // The same, but every n-th answer is lost (2: every other one, the first of them kept).
    void LoseEveryNthAnswer(int unit, int n);
    // A unit on a noisy bus that misses requests: `percent` of the requests to it, drawn at
    // random (repeatably from `seed`), never reach it, so it neither carries them out nor answers
    // them. The request log still holds them (they were on the line). 0 ends it. Besides
    // LoseAnswers, whose unit has acted on a request whose answer is lost.
    void LoseRequests(int unit, double percent, unsigned seed = 1);
    // Requests the unit missed that way so far.
    size_t LostRequests(int unit) const;
    // Answers the unit lost that way so far.
    size_t LostAnswers(int unit) const;
    // Those answers, each after its request: {request, answer}, in order.
    std::vector<std::pair<std::string, std::string>> LostAnswerLog(int unit) const;
    // When each request of the log came in, and when each request whose answer the unit lost came
    // in (milliseconds of the steady clock): how long the line stood after each lost answer.
    std::vector<long long> RequestTimesMs() const;
    std::vector<long long> LostAnswerTimesMs(int unit) const;
    // The unit answers its next request with exactly this text (the request is carried out).
    void Script(int unit, const std::string& raw);
    // ESC characters received so far. Each also goes into the request log as "\x1b".
    int EscCount() const;
    // One variable of a unit (letter G..Z, index 0..15) whose writes are refused with "?" (the
    // value stays), or whose reads get no answer at all; letter 0 ends it.
    void RefuseWrites(int unit, char letter, int index);
    void SilentOnRead(int unit, char letter, int index);
    // A request log without its ESCs.
    static std::vector<std::string> WithoutEsc(const std::vector<std::string>& requests);
    // How a unit carries out a command written into G0 (6 RAM test, 9 EPROM test, 10 watchdog
    // test): it ends after `reads` reads of G0 that still see the command (0: at once, -1: never),
    // then G8 := `result` (0 passed, or the failing address; the watchdog's period in 10 ms, 160 by
    // default) and G0 := 0. Writing G0 again withdraws a command under way.
    void SetCommandOutcome(int unit, int command, int16_t result, int reads = 0);
    // The firmware version the unit shows in G9.
    void SetVersion(int unit, int16_t version);
    // A unit answers under the number in its memory cell "8000" plus 1 (its own slot number until
    // a write there renumbers it, from the next request on). The number unit `slot` answers to now.
    int NumberOf(int slot) const;

    // Every byte received so far, exactly as it came (ESC, unfinished and unknown requests included).
    std::string Received() const;
    void ClearReceived();
    // Text the units send by themselves, without a request.
    void SendUnprompted(const std::string& raw);
    // Sends the answers held back by Fault::Late.
    void ReleaseLate();
    // Closes the master side: the program's port loses its device, as when an adapter is pulled.
    // The line's number stays taken until the units are gone and no port of this process has the
    // line open, so the old name reaches no other units and no other line gets that number while
    // the port still holds its lock.
    void HangUp();

    // Every request received, as text, in order; and the number of requests so far.
    std::vector<std::string> Requests() const;
    void ClearRequests();
    size_t RequestCount() const;
    // Waits (real time) until at least n requests have arrived; the bound is only met when they
    // never come.
    bool WaitForRequests(size_t n, int timeoutMs = 10000) const;

    // Takes in and answers at once, on the caller's thread, everything the program has written so
    // far, as the units' own thread would have, and sends the answers of slow units that are due.
    // Once it returns, every answer to what was sent is on the line (a slow unit's once it is due),
    // and the program's port finds it there without waiting (the kernel hands a pseudo-terminal's
    // pending input over before a read or poll reports none). A test's clock calls it before each
    // wait for input, so that no wait depends on when the units' thread gets a processor: a reply
    // is never taken for silence on a loaded machine.
    void CatchUp();

    // Advances the emulated units by `seconds`: live values drift slowly about 22 degC, a controller
    // input follows its setpoint while the controller runs, and a channel with a sampling interval S
    // (10 s per count, 1 s on a fast unit) stores a sample each whole interval after its recording
    // start (the write of S, or of R = 0, which also empties its store). Used by the stand-alone
    // emulator.
    void Run(double seconds);

private:
    void Serve();
    // Reads and answers everything waiting on the master side; m_ is held.
    void TakeInput();
    // Locks the units once they have taken in everything the program has sent so far, so that
    // what a test sets or reads of them comes after every request already on the line, as it
    // would on a real line, whenever the units' own thread got to it.
    std::unique_lock<std::mutex> Caught() const;
    // Answers one request into `out`; `unit` is the slot that answered, -1 when nobody did.
    void Handle(const std::string& request, std::string& out, int& unit);
    // Sends the delayed answers that are due; m_ is held. Milliseconds until the next one is due,
    // -1 when none is waiting.
    int SendDue();
    // The variable a request addresses (slot * 16 + index) and whether it reads; -1 for none.
    int VarOf(const std::string& request, bool& isRead) const;
    std::string Answer(Unit& u, const std::string& reply);
    bool ParseAndExecute(const std::string& req, int& unit, std::string& reply, bool& isRead);
    static std::string Hex(int value, int digits);
    // The present unit that answers under `number` now; -1 for none.
    int SlotOf(int number) const;
    // A write of G0 starts or withdraws a command; a read of G0 counts towards its end.
    void StartCommand(Unit& u, int16_t value);
    void CountCommandRead(Unit& u);

    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::array<Unit, 8> units_{};
    int directUnit_ = 1;
    int escCount_ = 0;
    std::string buffer_;
    std::string held_;
    // Answers of slow units, in the order they are due (steady-clock milliseconds).
    std::deque<std::pair<long long, std::string>> delayed_;
    std::vector<std::string> requests_;
    std::vector<long long> requestMs_; // when each of requests_ came in
    std::string received_; // raw, every byte
    struct TimedSamples {
        size_t afterRequest;
        int unit;
        std::vector<int> channels; // none: the unit empties every store
        int16_t value;
    };
    std::deque<TimedSamples> timed_;
    // Stores one sample in a channel as the unit does, full or not; m_ is held.
    static void StoreSample(Unit& u, int channel, int16_t value);
    // Puts a sample or a restart among those to come; m_ is held.
    void Schedule(TimedSamples event);
    // Whether the answer of unit `u` that is on its way now is lost; m_ is held.
    bool Loses(Unit& u);
    std::mt19937 lossRandom_{1};
    std::mt19937 requestLossRandom_{1};
    std::array<std::array<double, 16>, 8> sampleClock_{};
    double time_ = 0;

    int master_ = -1;
    int slaveKeep_ = -1;
    int wake_[2] = {-1, -1};
    QString slave_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
