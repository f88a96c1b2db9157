#pragma once

#include "service/ServiceFrame.h"

#include <cstdint>

// The watchdog test, run once and repeated on request: G0 := 10 starts it, the unit sets G0 back
// to 0 when done and reports the measured period in G8, in units of 10 ms. Step 0 start, 1 wait
// for the end (at most 3 s on the monotonic clock, then the command is withdrawn and "> 3000"
// shown), 2 read the result, 3 result shown (idle).
class WatchdogSteps final : public ServiceMachine {
public:
    WatchdogSteps(Context& ctx, ServiceLink& link);

    // The accepted period in ms, both ends included.
    static constexpr int32_t kMinPeriod = 1000;
    static constexpr int32_t kMaxPeriod = 2250;

    // Monotonic seconds 3 s after the command was written.
    double Deadline = 0;
    // What the window shows: the period, the error text, the repeat button and whether it is
    // to take the focus (once, after a result).
    QString Delay = QStringLiteral("?");
    bool ErrorShown = false;
    bool AgainEnabled = false;
    bool AgainFocus = false;

    // The period in ms for G8, in 32 bits, as its label shows it: a blank before a positive
    // number, the minus sign before a negative one.
    static int32_t Period(int16_t g8) { return 10 * static_cast<int32_t>(g8); }
    static QString PeriodText(int32_t period);
    static bool InLimits(int32_t period) { return period >= kMinPeriod && period <= kMaxPeriod; }

    // "repeat", and Enter whether the button is enabled or not: the test starts again.
    void Cmd_again_Click();
    // The program ends while the unit runs the test: the command is withdrawn (G0 := 0) as the
    // window does when the unit does not end it in time, repeated until acknowledged for at most
    // 3 s.
    void RestoreUnit() override;

protected:
    void DoStep() override;
    void Closing() override;
};
