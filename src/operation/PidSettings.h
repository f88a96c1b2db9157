#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

struct Context;

// The four tuning parameters of a test's controller as the PID dialog edits them: proportional
// band P (0.05 °C per count), integral time N, derivative time V and setpoint filter T (seconds).

// A recommended parameter set for a kind of apparatus in the lab; P in the unit's counts.
struct PidPreset {
    const char* text;
    int16_t P;
    int16_t N;
    int16_t V;
    int16_t T;
    int Sum() const { return P + N + V + T; }
};

// The list rows in their order; row 0 "   ---" stands for no preset.
inline constexpr std::array<PidPreset, 6> kPidPresets{{
    {"   ---", 0, 0, 0, 0},
    {"   WEX - oven", 2000, 900, 160, 0},
    {"   Dorvel - oven", 260, 400, 20, 0},
    {"   Pannet - oven", 240, 600, 30, 0},
    {"   Hot storage - oven", 500, 780, 40, 0},
    {"   Mini-autoclave", 1800, 1050, 180, 1300},
}};

class PidValues {
public:
    // The parameters by their box: TBox(1) P .. TBox(4) T.
    enum Param { P = 0, N, V, T };

    // For the test CurTest as it is now.
    explicit PidValues(Context& ctx);

    // Row 0 and zeros first, then P, N, V, T read in this order: a value read is shown and held, a
    // read that fails shows "?". A preset whose sum equals the sum of the values read is then
    // selected as if the operator had chosen it; failed reads add nothing to that sum.
    void Read();

    // The operator (or the recognition) chose list row `row`: the boxes show its values.
    void Select(int row);

    // Which boxes differ from what the unit holds: a value read and left as it was shown is no
    // change; a box whose read failed is a change once it holds a number.
    std::array<bool, 4> Changed() const;

    // The range checks of the changed boxes in their order; the first that fails shows its message.
    bool CheckEntries(const std::array<bool, 4>& changed);

    // OK: the connection check and the range checks of the changed boxes (false when one refuses:
    // the dialog stays open), then the question "new parameters". Answered OK: the controller's
    // status is read and, when that read worked, the controller is switched off, the changed
    // parameters are written in the order P, N, V, T, `wait` holds the operator while the unit
    // settles, and the old status is written back. Every request is asked again while its answer is lost; one that never gets
    // through ends the writes (without the wait), the old status still goes back, and "failed"
    // names the unit and what it was left with. True when the dialog closes.
    bool Ok(const std::function<void()>& wait);

    // The list row shown and the texts of TBox(1)..TBox(4) (element 0 unused).
    int Row = 0;
    std::array<QString, 5> TBox;

    // The parameters in the unit's counts as read this opening or as taken over by OK.
    std::array<int16_t, 4> Cur{};

private:
    Context& ctx_;
    int test_;
    // What box `param` holds, in the unit's counts.
    double Counts(int param) const;

    // Parameters not read successfully in this opening: their value is unknown.
    std::array<bool, 4> unknown_{true, true, true, true};
};
