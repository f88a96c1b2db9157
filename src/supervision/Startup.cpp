#include "supervision/Startup.h"

#include <algorithm>
#include <array>

#include "state/Context.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/Helpers.h"
#include "link/Link.h"
#include "platform/SafeFile.h"
#include "supervision/Acquisition.h"

#include <QFileInfo>

int RestoreActiveTests(Context& ctx)
{
    CoreState& c = ctx.core;
    int restored = 0;
    for (int t = 1; t <= 12; ++t) {
        if (!ctx.settings.ActiveFile[t].isEmpty()) {
            c.DataFileName[t] = ctx.settings.ActiveFile[t];
            // The folder as it is now, also the default one: a later change of the data path
            // leaves the test with its file.
            c.DataFileDir[t] = DataDirectory(ctx);
            OpenDataFile(ctx, t);
        }
        if (!c.DataFileName[t].isEmpty()) {
            ShowTestRow(ctx, t, true);
            ++restored;
        } else {
            ctx.settings.ActiveFile[t].clear();
            ShowTestRow(ctx, t, false);
        }
    }
    return restored;
}

void CreateDefaultTest(Context& ctx)
{
    CoreState& c = ctx.core;
    ctx.settings.ActiveFile[1] = kDefaultTestFile;
    c.DataFileName[1] = kDefaultTestFile;
    c.DataFileDir[1] = DataDirectory(ctx);
    const QString path = DataFilePath(ctx, 1);
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        // A default file from an earlier run (or anything else under that name) is not written
        // over: it is opened when it is a data file, and reported by the opening otherwise.
        OpenDataFile(ctx, 1);
    } else {
        // The default test starts from an empty record, not from whatever slot 1 held.
        TestRecord r{};
        r.UnitNo = 1;
        r.InputCount = 2;
        r.CtrlInput = 1;
        r.RefInput = 2;
        r.InputRole[1] = 1;
        r.InputRole[2] = 2;
        r.InputColor[1] = 2;
        r.InputColor[2] = 4;
        r.Sampling = 10;
        r.YMax = 400;
        r.XMax = 60;
        r.PartX1 = 7600;
        r.PartY1 = 4600;
        r.PartX2 = 10000;
        r.PartY2 = 10000;
        r.Designation = QStringLiteral("NEW: Default");
        r.InputName[1] = QStringLiteral("controller");
        r.InputName[2] = QStringLiteral("reference");
        r.StartTime = QStringLiteral("11-11-2001 / 00:00");
        c.TestTable[1] = r;
        // A failed write has said why and leaves the test without a file.
        BeginDataFile(ctx, 1);
    }
    if (c.DataFileName[1].isEmpty()) {
        ctx.settings.ActiveFile[1].clear();
        ShowTestRow(ctx, 1, false);
    } else {
        ShowTestRow(ctx, 1, true);
    }
    ctx.settings.SettingsChanged = true;
}

void CountStoredSamples(Context& ctx)
{
    CoreState& c = ctx.core;
    SupervisionState& s = ctx.sup;
    s.PendingCount = 0;
    // A unit that gave no answer in time is not asked again for its other tests: every such
    // request costs the start a second of quiet line.
    std::array<bool, 8> silent{};
    for (int t = 1; t <= 12; ++t) {
        if (c.DataFileName[t].isEmpty())
            continue;
        const TestRecord& r = c.TestTable[t];
        if (r.UnitNo >= 0 && r.UnitNo <= 7 && silent[static_cast<size_t>(r.UnitNo)]) {
            if (c.RecState[t] == RecDue)
                NoteStoreCount(ctx, t, -1);
            continue;
        }
        ctx.link.CommUnit = r.UnitNo;
        ctx.link.CommIndex = r.RefInput;
        ctx.link.CommAddr = QStringLiteral("R");
        ReadUnitVar(ctx);
        // Counted as the main timer's reads are: a unit switched off is found silent by it.
        NoteRoutineRead(ctx, r.UnitNo);
        if (r.UnitNo >= 0 && r.UnitNo <= 7 && ctx.link.CommStatus == StatusTimeout)
            silent[static_cast<size_t>(r.UnitNo)] = true;
        if (c.RecState[t] != RecDue)
            continue;
        if (!UnitAnswered(ctx, r.UnitNo)) {
            NoteStoreCount(ctx, t, -1);
            continue;
        }
        const int16_t count = ctx.link.CommValue;
        NoteStoreCount(ctx, t, count);
        if (count > s.PendingCount) {
            s.PendingCount = count;
            s.PendingTest = static_cast<int16_t>(t);
        }
        // The stores are brought level here, right after the reference's count, while nothing
        // else uses the line: a few more counts, so a sample stored in between is rare, and the
        // ticks are left for the values. What a sample stored in between leaves open, the ticks
        // finish.
        if (s.NeedsLevel[t]) {
            const int inputs = std::max<int>(1, r.InputCount);
            if (LevelStoresAtStart(ctx, t, r.RefInput, count, 3 * (inputs + 1)) == LevelStep::Failed
                && r.UnitNo >= 0 && r.UnitNo <= 7 && ctx.link.CommStatus == StatusTimeout)
                silent[static_cast<size_t>(r.UnitNo)] = true;
        }
    }
    if (s.PendingCount > 3)
        ShowInfo(ctx, QStringLiteral("reading from Tovmar:  ") + QString::number(s.PendingCount));
}

void SwitchOffUnusedControllers(Context& ctx)
{
    const CoreState& c = ctx.core;
    for (int unit = 1; unit <= 6; ++unit) {
        if (!UnitAnswered(ctx, unit))
            continue;
        bool marked[5] = {false, true, true, true, true};
        for (int t = 1; t <= 12; ++t) {
            const TestRecord& r = c.TestTable[t];
            if (!c.DataFileName[t].isEmpty() && r.UnitNo == unit && r.CtrlInput >= 1 && r.CtrlInput <= 4)
                marked[r.CtrlInput] = false;
        }
        for (int k = 1; k <= 4; ++k) {
            if (!marked[k])
                continue;
            ctx.link.CommUnit = static_cast<int16_t>(unit);
            ctx.link.CommAddr = QStringLiteral("Z");
            ctx.link.CommIndex = static_cast<int16_t>(k);
            ctx.link.CommValue = 0;
            WriteUnitVar(ctx);
        }
    }
}

void MainFirstActivation(Context& ctx)
{
    SupervisionState& s = ctx.sup;
    if (s.ActiveFormCode == CodeMain)
        return;
    s.CurFile = ctx.settings.OpenFile;
    // A fresh program folder has no data folder yet; the default test is made in it, and the index
    // lists it: a folder that is not there yet would be reported as an error.
    EnsureDefaultDataDirectory(ctx, ctx.settings.DefPath);
    // New files that writers killed in an earlier run left beside the settings and the data files,
    // and the private ones of killed printouts, are cleared away; those that another running copy
    // is writing stay, and so does every file of another program or another user.
    RemoveLeftoverFiles(ctx.core.AppPath);
    RemoveLeftoverFiles(DataDirectory(ctx));
    RemoveLeftoverPrivateFiles();
    {
        // What the listing has to say (no data files yet, a folder that is not there yet) must not
        // hold the start: the active tests are restored and recorded unattended.
        NoWaitScope unattended(ctx);
        ctx.views.Browser().BuildFileIndex();
    }
    if (RestoreActiveTests(ctx) == 0)
        CreateDefaultTest(ctx);
    // A program that ended between the reads of one sample left its units' stores out of step:
    // each recording test is brought level before its first value is taken.
    for (int t = 1; t <= 12; ++t)
        s.NeedsLevel[t] = !ctx.link.CommSimulated && ctx.core.RecState[t] == RecDue && !ctx.core.DataFileName[t].isEmpty();
    CountStoredSamples(ctx);
    SwitchOffUnusedControllers(ctx);
    // The passes above count with the worksheet's slot; it ends one past the last test.
    ctx.core.CurTest = 13;
    s.ActiveFormCode = CodeMain;
    ctx.views.Program().SetMainTimer(true);
    s.FlushDeadline = ctx.clock.Timer() + 1200;
}
