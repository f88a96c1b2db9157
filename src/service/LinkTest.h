#pragma once

#include "service/ServiceFrame.h"

#include <array>
#include <cstdint>

// The link test: a pseudo-random value written into the unit's test variable (V6 on a direct line,
// V7 through an interface board), read back and compared, over and over, one request a step;
// every outcome is counted by link status. Step 0 sends ESC, 1 writes, 2 reads back; -1 after
// closing. After the third timeout in a row the count is held at 1 and the cycle starts again
// with ESC, so a silent unit gets an ESC step and a write attempt in turn.
class LinkTestSteps final : public ServiceMachine {
public:
    LinkTestSteps(Context& ctx, ServiceLink& link);

    // The counters of the writes and the reads, as the window shows them from top to bottom.
    enum WriteCounter { WriteCount, WriteTimeouts, WriteCommErrors, WriteEscChars, WriteCounters };
    enum ReadCounter { ReadCount, ReadTimeouts, ReadCommErrors, ReadEscChars, ReadNonHex, ReadLengthErrors, ReadCounters };
    std::array<int32_t, WriteCounters> Writes{};
    std::array<int32_t, ReadCounters> Reads{};
    int32_t Failures = 0;

    // The value of the last write.
    int16_t TestValue = 0;
    // The last differing pair, as upper-case hexadecimal, and whether it is shown.
    QString IsText;
    QString ShouldText;
    bool PairShown = false;
    // Read-backs that differed, each with a beep: the window beeps when this grows.
    int Beeps = 0;

    // The reset button (and Enter): the cycle starts again with ESC, every counter 0, the pair
    // hidden. The counter labels keep their texts until the next step.
    void CmdReset_Click();
    // The next test value: floor(r * 65535 - 32768) for the next r, 0 <= r < 1, of the context's
    // generator; between -32768 and 32766.
    static int16_t NextTestValue(Context& ctx);
    // The value for 32 random bits: r = bits / 2^32.
    static int16_t TestValueOf(uint32_t bits);
    // A counter as its label shows it after a step: one blank, then the decimal number.
    static QString CounterText(int32_t n);
    // A 16-bit value as upper-case hexadecimal of its pattern, without leading zeros.
    static QString HexPattern(int16_t v);

protected:
    void Start() override;
    void DoStep() override;
    void Closing() override { Step = -1; }
};
