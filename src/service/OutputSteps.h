#pragma once

#include "service/ServiceFrame.h"

#include <QString>

#include <array>
#include <cstdint>

struct Context;

// The step machine of the output test: it saves the four controllers' statuses, puts their outputs
// into the neutral test state, then writes only what the operator changes, channel by channel, one
// request per tick; closing switches the outputs off and puts the saved statuses back before the
// window goes.
//
// Options of a channel: 0 off, 1 heater, 2 safety. Arrays are indexed by channel 1..4 (0 unused).
// Tries in a row that went out on the line and were not acknowledged before the closing gives a
// unit up: a line losing three answers in ten loses eight in a row once in 15,000 tries, while a
// unit that is gone costs about ten seconds of "Please wait ...".
inline constexpr int kRestoreTries = 8;

class OutputSteps final : public ServiceMachine {
public:
    OutputSteps(Context& ctx, ServiceLink& link);

    // The controller statuses read at the start; 0 until read.
    std::array<int16_t, 5> SavedZ{};
    // The status of the channel has been read: only then is it put back on closing, so a window
    // closed early never switches off a controller it did not touch.
    std::array<bool, 5> ZRead{};
    std::array<int16_t, 5> WantedMode{};
    std::array<int16_t, 5> AppliedMode{};
    // The option buttons as the operator left them; the window keeps them up to date.
    std::array<int16_t, 5> Chosen{};
    // Lamp 1 (beside "Heater") and lamp 2 (beside "Safety") of each channel lit.
    std::array<bool, 5> Lamp1{};
    std::array<bool, 5> Lamp2{};
    // "Please wait ..." shown while the window closes.
    bool WaitShown = false;
    // While closing: the monotonic second after which the window gives up on a silent unit, so the
    // wrap of the time of day at midnight does not prolong the wait.
    double Deadline = 0;
    // While closing: the tries on the line without an acknowledgement since the last one that was
    // acknowledged. The window gives up on the unit only after several, and the wait above.
    int CloseTries = 0;

    // Esc and the close box: (re)start the closing sequence with a fresh wait.
    void BeginClose();
    // The sequence has ended: the active-window code is given back and the window is to unload.
    bool Finished() const { return Step == -1; }
    // The program ends: the closing sequence runs to its end at once (a sequence already running
    // goes on where it is), so no output is left switched on with nobody watching.
    void RestoreUnit() override;
    // While closing: what is still to be put back, naming the unit and the controllers (empty when
    // nothing is left). Told as a notice when the window gives the unit up.
    QString LeftText() const;

protected:
    void Start() override;
    void DoStep() override;

private:
    void StartStep();
    void LoopStep();
    void CloseStep();
    void Finish();
    void ReportLeft();

    // Tries in a row on the line without an acknowledgement after which the closing gives up.
    int giveUpTries_ = kRestoreTries;
};
