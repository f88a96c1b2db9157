#pragma once

#include <QString>

#include <array>
#include <cstdint>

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
    // After a request that got no answer in time the line is kept quiet for its late answer,
    // counted from when that request went out (seconds since midnight): the main timer sends
    // nothing until the answer has come in or could no longer come; a request of another caller
    // to another unit waits a short time only, and one to the unit that gave no answer fails at
    // once. What came in meanwhile is kept apart to tell when the late answer is in.
    bool LineQuiet = false;
    float QuietFrom = 0;
    std::array<bool, 8> UnitQuiet{};
    std::array<float, 8> UnitQuietFrom{};
    QString LateReceived;
    // The last request was not put on the line (its unit is kept quiet): its wait fails at once.
    bool RequestHeld = false;
    float RequestSentAt = 0;
    // Requests put on the line so far: lets a caller see whether a step of its own used the line.
    uint32_t RequestsSent = 0;

    int16_t ErrNo = 0;
    QString ErrText;

    // Simulated units: [unit][index][letter slot], registers and memory cells.
    std::array<std::array<std::array<int16_t, 64>, 16>, 8> SimVar{};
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
