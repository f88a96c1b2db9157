#pragma once

#include "state/ProgStep.h"

#include <array>
#include <cstdint>

// The tests' setpoint programs as loaded for running: steps 1..50 of tests 1..12 (index 0 unused).
struct OperationState {
    std::array<std::array<ProgStep, kMaxProgSteps + 1>, 13> ProgTable{};
    std::array<int16_t, 13> ProgStepCount{};
};
