#pragma once

#include <QString>

#include <array>
#include <cstdint>

#include "state/ProgStep.h"

struct Context;

// The editor's 50 working steps; a step whose status is below 0 is empty.
using ProgSteps = std::array<ProgStep, kMaxProgSteps>;

// What a program-file operation ended with: on failure the text and title of its message.
struct ProgFileResult {
    bool ok = false;
    QString ErrText;
    QString title;
};

// Writes the steps that have a status as records 2.. behind a zero first record; a shorter
// program leaves nothing of a longer one behind. The old file stays whole until the new one is
// complete on the disk; on failure the file is as it was. `progFile` names the file in messages.
ProgFileResult WriteProgramFile(const QString& path, const QString& progFile, const ProgSteps& steps);

// Reads a program file for the editor: steps beyond the file are empty (all -1).
ProgFileResult ReadProgramForEditor(const QString& path, const QString& progFile, ProgSteps& steps);

// Reads a program file into the program table of test t; ProgStepCount(t) holds the count found
// even when the file is refused, as before.
ProgFileResult LoadProgramTable(Context& ctx, int t, const QString& path, const QString& progFile);

// Rounds half to even, as every count of this program does.
int RoundHalfEven(double v);
