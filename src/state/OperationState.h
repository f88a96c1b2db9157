#pragma once

#include "state/ProgStep.h"

#include <array>
#include <cstdint>

// The tests' setpoint programs as loaded for running (steps 1..50 of tests 1..12, index 0 unused),
// and what the windows of the tests hand each other.
struct OperationState {
    std::array<std::array<ProgStep, kMaxProgSteps + 1>, 13> ProgTable{};
    std::array<int16_t, 13> ProgStepCount{};

    // The colour picker's result: a colour was picked (the worksheet clears it before it opens the
    // picker), its number 1..14 or 0 for no colour, and its index in the 16-colour palette or -1.
    bool ColorPicked = false;
    int16_t PickedColor = 0;
    int16_t PickedPaletteIndex = -1;

    // The mode the recording dialog opens in: a new data file (true) or the recording's stop
    // time and action (false). The worksheet sets it before it opens the dialog.
    bool NewFileMode = false;
};
