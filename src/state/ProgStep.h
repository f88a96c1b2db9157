#pragma once

#include <cstdint>

// One step of a setpoint program: controller state, ramp increment (0.01 degC/s), setpoint or
// final value (0.05 degC) and duration in minutes. On disk: four little-endian 16-bit words.
struct ProgStep {
    int16_t StepStatus = 0;
    int16_t StepIncrement = 0;
    int16_t StepSetpoint = 0;
    int16_t StepMinutes = 0;
    bool operator==(const ProgStep&) const = default;
};

constexpr int kMaxProgSteps = 50;
