#pragma once

#include "state/Context.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"

// Test t of two inputs, two tests a unit on units 1, 2, ... (the controller on input 1 or 2, the
// reference on 5 or 6), in a new data file in `dir`: on a fast unit sampling every `every` seconds
// where `every` is above 0, else on a unit as a new record leaves it; recording unless `recording`
// is false.
inline void InstallPairTest(Context& ctx, const QString& dir, int t, int every = 0, bool recording = true)
{
    TestRecord& r = ctx.core.TestTable[t];
    r.UnitNo = static_cast<int16_t>((t - 1) / 2 + 1);
    r.InputCount = 2;
    r.CtrlInput = static_cast<int16_t>((t - 1) % 2 + 1);
    r.RefInput = static_cast<int16_t>(r.CtrlInput + 4);
    r.InputRole[r.CtrlInput] = 1;
    r.InputRole[r.RefInput] = 2;
    if (every > 0) {
        r.FastUnit = 1;
        r.Sampling = static_cast<int16_t>(every);
    }
    r.Designation = QStringLiteral("T%1: bench").arg(t, 2, 10, QLatin1Char('0'));
    r.Recording = recording ? 1 : 0;
    ctx.core.DataFileDir[t] = dir;
    NewDataFile(ctx, t, 1);
}

// Twelve tests so, two on each of units 1..6.
inline void InstallTwelveTests(Context& ctx, const QString& dir, bool recording = true)
{
    for (int t = 1; t <= 12; ++t)
        InstallPairTest(ctx, dir, t, 0, recording);
}

// One test in slot 1 on unit 1 recording `inputs` inputs (1..inputs: the controller on 1, the
// reference on 2, the others measuring), on a fast unit sampling every second (or, when `fast` is
// false, on a unit sampling every 10 s), in a new data file in `dir`.
inline void InstallOneTest(Context& ctx, const QString& dir, int inputs, bool recording = true, bool fast = true)
{
    TestRecord& r = ctx.core.TestTable[1];
    r.UnitNo = 1;
    r.InputCount = static_cast<int16_t>(inputs);
    r.CtrlInput = 1;
    r.RefInput = static_cast<int16_t>(inputs >= 2 ? 2 : 1);
    for (int i = 1; i <= inputs; ++i)
        r.InputRole[static_cast<size_t>(i)] = i == 1 ? 1 : i == 2 ? 2 : 3;
    r.FastUnit = fast ? 1 : 0;
    if (!fast)
        r.Sampling = 1;
    r.Designation = QStringLiteral("T01: bench");
    r.Recording = recording ? 1 : 0;
    ctx.core.DataFileDir[1] = dir;
    NewDataFile(ctx, 1, 1);
}
