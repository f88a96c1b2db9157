#pragma once

#include <QString>

#include <array>
#include <cstdint>

class UnitCommand;
struct Context;
struct Settings;

// The working values of a test's controller as the controller dialog edits them: setpoint, limits,
// ramp increment and ramp final value. Everything here works on the texts of the dialog's six boxes,
// so a test drives it exactly as the operator would, without the window.

// The nearest integer, a half going to the even neighbour (25.125 x 20 = 502.5 gives 502).
int32_t RoundToEven(double value);

// A temperature in the unit's counts of 0.05 degC, with one decimal, or two where the count needs
// them (1145 gives 57.25): read back and times 20 it gives the same count.
QString FormatTwentieths(int16_t count);

// Whether a typed text holds a number at all; a box left at "?" or emptied does not.
bool HoldsNumber(const QString& text);

// Hour mode: the setting VerType begins with an upper-case "H" (exactly; "h" and "Standard" do not).
// It changes the increment's labels, display, coupling and the scale written to the unit.
bool HourMode(const Settings& settings);

// The largest increment in hour mode, in °C/min: 54.6 x 600 = 32760 still fits the unit's signed
// 16-bit increment variable, 54.7 x 600 would not.
inline constexpr float kMaxHourIncrement = 54.6f;

class ControllerValues {
public:
    // The boxes by their index in the dialog.
    enum Box { Upper = 0, Final = 1, PerMinute = 2, PerSecond = 3, Setpoint = 4, Lower = 5 };
    using Texts = std::array<QString, 6>;

    // For the test CurTest and the mode of the settings, as they are now.
    explicit ControllerValues(Context& ctx);

    bool Hour() const { return hour_; }

    // Reads W, H, M, I, G of the test's controller in this order, each again while its answer is
    // lost. A value read is shown and becomes the record's copy; a read that fails on every try
    // shows "?" (both increment boxes for I) and leaves the copy as it was. The sequence always
    // goes on to the end.
    void Read();

    // The operator typed in box `typed` (only the two increment boxes are coupled): the value is
    // turned into counts of the unit's increment and the other box is rewritten from them. A box
    // that holds no number leaves the other one as it is.
    void Couple(int typed);

    // OK: the connection check, the range checks (CheckEntries) and the writes of the values that
    // changed, in the order H, M, I, W, G (a box that holds no number is never written), each again while
    // its acknowledgement is lost; the record is marked for rewriting. False when a check refused
    // (its message has been shown and nothing was written), or when a write got no
    // acknowledgement on any try: the later ones are not sent, the copies hold what the unit
    // acknowledged, "failed" names the unit and what it was left with; the dialog stays open.
    bool Ok();

    // The range checks alone, in their order, of the boxes the operator changed and of those whose
    // range a changed box gives; the first that fails shows its message.
    bool CheckEntries();

    // The dialog's box texts: TBox(0)..TBox(5).
    Texts TBox;

private:
    // The unit's variables of the dialog, in the order of the reads.
    enum Var { W = 0, H, M, I, G };
    // Whether the box differs from what its read showed; a box whose read failed, once it holds a
    // number.
    bool Changed(Box box) const;
    // Writes one value when it changed: n is the box value times its scale in single precision.
    void WriteIfChanged(UnitCommand& unit, Var var, char letter, int16_t& copy, const QString& text, double scale);

    Context& ctx_;
    int test_;
    bool hour_;
    // Reads of this opening that failed: those values are unknown, their copies may be stale.
    std::array<bool, 5> unknown_{};
    // The text each value's box got from its read (the increment's: the box that OK writes from).
    std::array<QString, 5> shown_;
};
