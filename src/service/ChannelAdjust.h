#pragma once

#include <cstdint>
#include <optional>

// The arithmetic of the channel adjustments, in single precision as the unit's values are kept.

// A float rounded to the nearest integer, halves to the even neighbour.
int32_t RoundHalfEven(float x);

// The divisor J + K / 65536 of a gain: J its integer part, K the fraction in 1/65536 (from 0.5 on
// stored as fraction - 65536). A fraction that rounds to 65536 carries into J. None for a gain
// the unit cannot take: 32767 or more, negative, or so small that J and K are both 0.
struct Divisor {
    int16_t J = 0;
    int16_t K = 0;
};
std::optional<Divisor> EncodeDivisor(float gain);
// What the sheet shows for a divisor: J + K / 65536, and 1 more for a negative K.
float DivisorValue(int16_t j, int16_t k);

// Entry i (1..625) of the correction table of a linearisation mode (3 FeCuNi, 4 NiCrNi); 0 for
// any other entry or mode.
int CorrectionEntry(int mode, int i);

// Turns the reference r (0.01 degC counts) and the final value f (degC, or shown units of a linear
// input) into 0.05 degC counts and looks up their corrections cr and cf. A linear input (mode 1)
// only has f scaled.
void GetLinCorrection(int mode, float& r, float& f, float& cr, float& cf);
