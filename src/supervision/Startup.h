#pragma once

#include <QString>

struct Context;

// What the main window's first activation does, cut into the steps a test can call one by one.
// The window calls MainFirstActivation; the hooks in ctx.sup.hooks show what these steps show.

// The data-file name of the default test, used when no test could be restored.
inline const QString kDefaultTestFile = QStringLiteral("M011111A.NEW");

// Restores the tests named in ACTIVE01..ACTIVE12 from their data files, showing each restored
// row and hiding the others. Returns how many were restored.
int RestoreActiveTests(Context& ctx);

// Makes test 1 the default test in the data folder (a fresh record with the default fields). An
// existing M011111A.NEW is opened when it is a valid data file and is never written over.
void CreateDefaultTest(Context& ctx);

// Reads how many samples the unit of every active test holds and starts the countdown of the
// recording test with the most ("reading from Tovmar:  " and the count) when it is above 3. The
// stores of each recording test that needs it are brought level right after its count, as far as
// a few requests go; a unit that gave no answer in time is not asked again.
void CountStoredSamples(Context& ctx);

// Switches off (Z := 0) every controller of an answering unit that no active test uses.
void SwitchOffUnusedControllers(Context& ctx);

// The whole first activation: file index, restore or default test, stored samples, unused
// controllers, the active-window code CodeMain, the timer on and the first flush 20 minutes ahead.
// Does nothing when the code is CodeMain already.
void MainFirstActivation(Context& ctx);
