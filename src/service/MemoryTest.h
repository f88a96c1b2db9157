#pragma once

#include "service/ServiceFrame.h"

#include <QColor>

#include <array>
#include <cstdint>

// The memory test: the unit tests its RAM (G0 := 6) and then its EPROM (G0 := 9), each ending
// when the unit sets G0 back to 0 and reporting in G8 (0 passed, else the failing address); then
// the firmware version is read from G9 and the pass counted, and the next pass follows after a
// pause of 0.2 s. Steps 0..6 as below; G0 is polled without a limit.
class MemoryTestSteps final : public ServiceMachine {
public:
    MemoryTestSteps(Context& ctx, ServiceLink& link);

    // The four values the window shows beside "RAM:", "EPROM:", "Version:" and "Tests:".
    enum Value { Ram, Eprom, Version, Passes, Values };
    struct Shown {
        QString text = QStringLiteral("?");
        QColor color; // invalid: the label's own colour
    };
    std::array<Shown, Values> Label2{};
    int16_t PassCount = 0;

    // A test result: "passed" in dark green, or "Failure at " and the address in dark red.
    static Shown ResultText(int16_t result);
    static const QColor kPassed;
    static const QColor kFailed;

protected:
    void Start() override;
    void DoStep() override;
    void Closing() override;

private:
    void PollCommand(int16_t next);
    void ReadResult(Value which, int16_t next);
};
