#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// Link status codes of a transaction and of a unit.
enum CommStatusCode : int16_t {
    StatusWaiting = 0,   // only while an acknowledgement wait runs
    StatusOk = 1,
    StatusTimeout = 3,
    StatusCommError = 4,
    StatusNotHex = 5,
    StatusBadLength = 6,
    StatusRejected = 7,
};

// The transaction block every caller fills before a request and reads afterwards, the link's own
// state, and the stores that stand in for the units when no port is configured.
// What every controller 1..4 of a unit holds as it leaves the works, in the unit's counts: lower
// limit G and upper limit H, ramp final value M (0.05 degC each), ramp increment I (0.01 degC/s),
// and its tuning inside the ranges the PID dialog takes (a band of 1 ... 500 degC, times of
// 0 ... 10000 s), matching none of the recommended sets: proportional band P (0.05 degC), integral
// time N, derivative time V and setpoint filter T (s). The simulated units and the emulated ones
// hold it, so the controller and PID dialogs take their values as they stand.
struct ShippedController {
    static constexpr int16_t LowerLimit = 0;    // 0 degC
    static constexpr int16_t UpperLimit = 8000; // 400 degC
    static constexpr int16_t FinalValue = 2000; // 100 degC
    static constexpr int16_t Increment = 10;    // 0.1 degC/s
    static constexpr int16_t PropBand = 200;    // 10 degC
    static constexpr int16_t Integral = 300;    // 5 min
    static constexpr int16_t Derivative = 50;
    static constexpr int16_t Filter = 0;
};

// The variables of simulated units as shipped: [unit][index][letter slot], the controllers'
// variables of ShippedController at indices 1..4, everything else 0.
constexpr std::array<std::array<std::array<int16_t, 64>, 16>, 8> ShippedSimVars()
{
    std::array<std::array<std::array<int16_t, 64>, 16>, 8> v{};
    const struct {
        char letter;
        int16_t value;
    } shipped[] = {{'G', ShippedController::LowerLimit}, {'H', ShippedController::UpperLimit},
                   {'M', ShippedController::FinalValue}, {'I', ShippedController::Increment},
                   {'P', ShippedController::PropBand},   {'N', ShippedController::Integral},
                   {'V', ShippedController::Derivative}, {'T', ShippedController::Filter}};
    for (auto& unit : v)
        for (size_t c = 1; c <= 4; ++c)
            for (const auto& s : shipped)
                unit[c][static_cast<size_t>(s.letter - 'G')] = s.value;
    return v;
}

struct LinkState {
    // In.
    int16_t CommUnit = 0;
    QString CommAddr;
    int16_t CommIndex = 0;
    int16_t CommValue = 0; // also out: the value read
    // Out.
    int16_t CommStatus = 0;
    QString CommReply;
    std::array<int16_t, 8> UnitStatus{};

    bool CommOpen = false;
    bool CommSimulated = false;
    bool CommDirect = false;
    QString CommSettings;
    QString CommText;
    QString CommRequest;
    QString CommReceived;
    QString CommBank;
    int16_t LastCommEvent = 0;
    bool TermOpen = false;
    // The protocol carries nothing that ties an answer to its request. After a request that got
    // no answer in time the line is kept quiet for its late answer: the requests whose answer may
    // still come are kept in the order they went out (seconds since midnight). Each whole answer
    // that comes is counted for the oldest of them still missing an answer of its kind (a reply a
    // read's, a "." a write's, a rejection either's): a write's "." never stands for a read's
    // reply, which may still come. The quiet ends when every request has its answer or could no
    // longer get one. Meanwhile the main timer
    // sends nothing; a request of another caller to another unit waits a short time only, waits
    // its whole deadline for the answers that may come besides its own, and itself joins the
    // requests owed an answer; one to a unit that gave no answer fails at once.
    struct OwedRequest {
        float sentAt = 0;
        int16_t unit = 0;
        bool timedOut = false; // nothing came within its wait; else it took an answer that may be another's
        bool read = true;      // a read, answered by a reply; else a write, answered by "."
        bool answered = false; // an answer of its kind has been counted for it
        float hold = 1.1f;     // seconds after sentAt that the line is kept quiet for its answer
    };
    std::vector<OwedRequest> Owed;
    // A unit whose answers go astray rather than come late is kept quiet for a short time only
    // after a request it did not answer; the rest of the time its late answer could take (up to
    // 1.1 s after the request) that request is watched: anything that arrives between two
    // requests then is its late answer, and a request sent meanwhile takes an answer only where
    // no second one came in its wait. A late answer puts the unit back to the whole quiet. Per
    // unit, the unanswered requests whose whole time passed without a late answer, since the last
    // long run of answers in time; and the answers in time in a row (counted up to that run).
    struct WatchedRequest {
        float sentAt = 0;
        int16_t unit = 0;
    };
    std::vector<WatchedRequest> Watched;
    std::array<uint16_t, 8> LostOutright{};
    std::array<uint16_t, 8> InTimeInRow{};
    // Late answers seen so far (counted for a request that got none in time, or arriving while
    // one was watched), all units together.
    uint32_t LateAnswers = 0;
    // Whole answers counted so far, for the requests owed one.
    uint32_t OwedAnswers = 0;
    // An answer has begun to come in (characters after the last whole answer), since AnswerBegunAt;
    // AnswerText holds them, so that only a whole reply of hexadecimal digits counts when its
    // carriage return comes.
    bool AnswerBegun = false;
    float AnswerBegunAt = 0;
    QString AnswerText;
    // The quiet under way began with a request to QuietUnit sent at QuietFrom. Each quiet's time,
    // from that request until the line is free, is added to its unit's QuietFor when it ends: what
    // the line has lost on behalf of each unit since the start (seconds, never reset).
    bool QuietOpen = false;
    int16_t QuietUnit = 0;
    float QuietFrom = 0;
    float QuietSpan = 0; // from QuietFrom to the furthest end of a request's hold in it
    std::array<double, 8> QuietFor{};
    // The last whole answer was "?" or ESC: a carriage return right after it is part of it.
    bool RejectOpen = false;
    // The last request was not put on the line (its unit is kept quiet): its wait fails at once.
    bool RequestHeld = false;
    // The last request went out while earlier requests were still owed an answer; while a request
    // was watched.
    bool SentOwing = false;
    bool SentWatching = false;
    float RequestSentAt = 0;
    // Requests put on the line so far: lets a caller see whether a step of its own used the line.
    uint32_t RequestsSent = 0;
    // The last request was put on the line (in simulated mode: was carried out); and it was held
    // back for its unit's quiet, so that nobody could answer it: a try that never was one.
    bool LastRequestSent = false;
    bool LastRequestHeld = false;
    // Per unit: requests put on the line in a row that got no answer of any kind (a reply, an
    // acknowledgement, a rejection, a garbled reply, or a late answer counted for one of them),
    // since the unit's last answer; and whether it has answered anything since the start. Requests
    // held back or never sent do not count: they say nothing about the unit.
    std::array<uint8_t, 8> UnansweredInRow{};
    std::array<bool, 8> AnsweredEver{};
    // Per unit: answers of any kind counted so far, never reset (the same answers as above):
    // whether a unit answered anything between two moments is whether this changed.
    std::array<uint32_t, 8> AnswersHeard{};
    // Per unit: how long its answers in time have lately taken, at most (seconds from the start of
    // the wait, 0 for an answer in at the first look; a slower answer raises it at once, sooner ones
    // let it down slowly), once AnswerTimed.
    std::array<float, 8> AnswerSeconds{};
    std::array<bool, 8> AnswerTimed{};
    // Per unit: RequestsSent when it last answered in time a request that came after one it left
    // unanswered (a late answer counted for that one does not count); 0 never.
    std::array<uint32_t, 8> AnsweredAfterLoss{};
    // Requests put on the line to each unit that may change what its stores hold (reads of X,
    // writes of R, S or G, memory writes): a count of a store read before and after none of them
    // still holds, whatever else went to the unit meanwhile.
    std::array<uint32_t, 8> StoreRequests{};
    // Of those, the ones that may empty the stores or restart the unit's sampling (all but the
    // reads of X): a store's count and its sampling clock known before none of them still hold.
    std::array<uint32_t, 8> StoreResets{};

    int16_t ErrNo = 0;
    QString ErrText;

    // Simulated units: [unit][index][letter slot], registers and memory cells. Their controllers
    // hold what a unit is shipped with (ShippedController).
    std::array<std::array<std::array<int16_t, 64>, 16>, 8> SimVar = ShippedSimVars();
    std::array<int16_t, 128> SimReg{};
    std::array<int16_t, 321> SimMem{};
};

// The part of the transaction block that the main timer keeps across its own requests.
struct SavedTransaction {
    int16_t CommUnit = 0;
    QString CommAddr;
    int16_t CommIndex = 0;
    int16_t CommValue = 0;
};
