#include "operation/WorksheetCommands.h"

#include "core/DataFile.h"
#include "core/DataFolder.h"
#include "core/Helpers.h"
#include "core/RecordingFile.h"
#include "core/UnitRequests.h"
#include "link/Link.h"
#include "operation/ProgramFile.h"
#include "platform/Desktop.h"
#include "state/Context.h"

namespace {

TestRecord& Record(Context& ctx)
{
    return ctx.core.TestTable[static_cast<size_t>(ctx.core.CurTest)];
}

// The worksheet's commands exist only for installed tests; a viewed file (slot 0) or a slot out
// of range has no unit to talk to.
bool InstalledTest(const Context& ctx)
{
    return ctx.core.CurTest >= 1 && ctx.core.CurTest <= 12;
}

// Names the test by its slot number and its code.
QString NoDataFileText(int t, const TestRecord& rec)
{
    return QStringLiteral("test %1 (%2): no data file. Make a new data file first.").arg(t).arg(TestCode(rec).trimmed());
}

QString OutsideDataPathText(const Context& ctx, int t, const TestRecord& rec)
{
    return QStringLiteral("test %1 (%2): %3 is in %4, not in the data path %5: the next start would not find it. "
                          "Set the data path back to that folder to record into this file.")
        .arg(t)
        .arg(TestCode(rec).trimmed(), ctx.core.DataFileName[static_cast<size_t>(t)].trimmed(), TestFolder(ctx, t), DataDirectory(ctx));
}

} // namespace

int CtrlModeValue(int index)
{
    switch (index) {
    case 0: return 2;
    case 1: return 3;
    case 2: return 0;
    default: return -1;
    }
}

CtrlOutcome SwitchController(Context& ctx, int index)
{
    const int v = CtrlModeValue(index);
    if (!InstalledTest(ctx) || v < 0)
        return CtrlOutcome::NotAnswered;
    const TestRecord& rec = Record(ctx);
    if (!CheckUnitConnected(ctx, rec.UnitNo))
        return CtrlOutcome::NotConnected;
    if (ctx.core.ProgActive[static_cast<size_t>(ctx.core.CurTest)])
        return CtrlOutcome::ProgramRunning;
    // Each request is asked again while its answer is lost; the next goes only after it went
    // through.
    UnitCommand unit(ctx, rec.UnitNo);
    if (v == 3) {
        // The ramp runs from the present temperature towards the final value at the increment the
        // controller dialog set; without both it would run nowhere.
        if (rec.CtrlIncrement < 1) {
            ShowMessage(ctx, QStringLiteral("increment ?"), QStringLiteral("Check settings:"), MsgOkOnly, MsgExclamation);
            return CtrlOutcome::MissingSetting;
        }
        if (rec.CtrlFinalValue < 1) {
            ShowMessage(ctx, QStringLiteral("final value ?"), QStringLiteral("Check settings:"), MsgOkOnly, MsgExclamation);
            return CtrlOutcome::MissingSetting;
        }
        if (unit.Write('Z', rec.CtrlInput, 3) && unit.Read('Y', rec.CtrlInput))
            unit.Write('W', rec.CtrlInput, ctx.link.CommValue);
    } else {
        // Isothermal and off keep the setpoint the unit has.
        unit.Write('Z', rec.CtrlInput, v);
    }
    if (!unit.Failed())
        return CtrlOutcome::Switched;
    // Tried again and again without getting through: the operator learns what the unit was left
    // with (a ramp switched on without its start value runs from the old setpoint).
    ShowMessage(ctx, QStringLiteral("failed") + CrLf + unit.FailureText(), QStringLiteral("controller"), MsgOkOnly, MsgExclamation);
    return CtrlOutcome::NotAnswered;
}

QString ProgramCaption(const QString& progFile)
{
    return QLatin1Char(' ') + progFile.toLower() + QLatin1Char(' ');
}

ProgOutcome StartProgram(Context& ctx)
{
    if (!InstalledTest(ctx))
        return ProgOutcome::NotChosen;
    const size_t t = static_cast<size_t>(ctx.core.CurTest);
    if (ctx.core.ProgActive[t])
        return ProgOutcome::ProgramRunning;
    TestRecord& rec = Record(ctx);
    if (!rec.ProgName.Text().contains(QLatin1Char('.')))
        rec.ProgName = QString();
    ctx.ui.DlgMode = 0;
    if (!SelectProgFile(ctx))
        return ProgOutcome::NotChosen;
    const ProgFileResult read = LoadProgramTable(ctx, ctx.core.CurTest, ctx.ui.DlgPath, ctx.settings.ProgFile);
    if (!read.ok) {
        ctx.link.ErrText = read.ErrText;
        ShowMessage(ctx, FailureText(read.ErrText, ctx.ui.DlgPath), read.title, MsgOkOnly, MsgExclamation);
        return ProgOutcome::Refused;
    }
    rec.ProgName = ctx.settings.ProgFile;
    rec.ProgTimeLeft = 0;
    rec.ProgStepNo = 0;
    // Nothing of a program run before is sent any more.
    ctx.sup.ProgSend[t] = ProgSending{};
    ctx.core.ProgActive[t] = true;
    ctx.core.HeaderChanged[t] = true;
    // The runner's next pass comes on the next tick and sends step 1 at once.
    ctx.sup.ProgDeadline = ctx.clock.Timer();
    return ProgOutcome::Started;
}

bool StopProgram(Context& ctx)
{
    if (!InstalledTest(ctx))
        return false;
    if (ShowMessage(ctx, QStringLiteral("terminate program"), QStringLiteral(" "), MsgOkCancel, MsgQuestion) != MsgAnswerOk)
        return false;
    // The controller keeps the mode and setpoint of the last step sent.
    ctx.core.ProgActive[static_cast<size_t>(ctx.core.CurTest)] = false;
    return true;
}

RecOutcome RecordingCommand(Context& ctx, int index, const std::function<void()>& wait)
{
    if (!InstalledTest(ctx))
        return RecOutcome::Unchanged;
    const int t = ctx.core.CurTest;
    TestRecord& rec = Record(ctx);
    if (!CheckUnitConnected(ctx, rec.UnitNo))
        return RecOutcome::NotConnected;

    if (index == 1 && rec.Recording == 0) {
        // A test whose new file could not be made has nowhere to put a sample: the unit's store is
        // not emptied for it (the samples it holds stay there) and recording is not switched on.
        if (ctx.core.DataFileName[static_cast<size_t>(t)].isEmpty()) {
            ShowMessage(ctx, NoDataFileText(t, rec), QStringLiteral("start recording"), MsgOkOnly, MsgExclamation);
            return RecOutcome::NoDataFile;
        }
        // The settings keep only the file's name, and the next start looks for it in the data
        // path: a recording elsewhere would be dropped there while the unit went on storing.
        if (!SameFolder(ctx, TestFolder(ctx, t), ctx.settings.DefPath)) {
            ShowMessage(ctx, OutsideDataPathText(ctx, t, rec), QStringLiteral("start recording"), MsgOkOnly, MsgExclamation);
            return RecOutcome::OutsideDataPath;
        }
        // The unit may have turned out fast since the file was made: the limits follow the
        // interval the unit is about to be given.
        UpdateSampleLimits(ctx, t);
        if (ctx.core.SampleCount[static_cast<size_t>(t)] >= ctx.core.MaxSamples[static_cast<size_t>(t)]) {
            ShowMessage(ctx, QStringLiteral("max. length of file"), QStringLiteral("Check:"), MsgOkOnly, MsgExclamation);
            return RecOutcome::FileFull;
        }
        SetBusyPointer(true);
        UnitCommand unit(ctx, rec.UnitNo);
        for (int i = 1; i <= kMaxInputs && !unit.Failed(); ++i) {
            if (rec.InputRole[static_cast<size_t>(i)] < 1)
                continue;
            // The sampling interval, then an empty store, so the first sample fetched is one
            // taken at the new interval. A request whose answer is lost is asked again; the
            // emptying only after the count showed that the first did not empty the store.
            if (unit.Write('S', i, rec.Sampling))
                unit.EmptyStore(i, ctx.core.SampleTime[static_cast<size_t>(t)]);
        }
        SetBusyPointer(false);
        if (unit.Failed()) {
            // Nothing is undone: the unit is named with what it was left with.
            ShowMessage(ctx, QStringLiteral("failed") + CrLf + unit.FailureText(), QStringLiteral("start recording"), MsgOkOnly,
                        MsgExclamation);
            return RecOutcome::Failed;
        }
        // The stores are empty now: values of a sample taken before the stop belong to no row of
        // the new start. They were emptied one after the other, and a sample the unit stored in
        // between (a lost acknowledgement's request sent again widens that time) is in the stores
        // emptied first only: they are brought level before the first row.
        ctx.core.InputRead[static_cast<size_t>(t)].fill(0);
        ctx.sup.NeedsLevel[static_cast<size_t>(t)] = RecordedInputs(rec) > 1;
        ctx.sup.Level[static_cast<size_t>(t)] = LevelProgress{};
        ctx.sup.Level[static_cast<size_t>(t)].AtStart = true;
        ctx.sup.Watch[static_cast<size_t>(t)].Doubt = 0;
        if (wait)
            wait();
        rec.Recording = 1;
        ctx.core.RecState[static_cast<size_t>(t)] = RecDue;
        WriteDataHeader(ctx, t);
        return RecOutcome::Started;
    }
    if (index == 2 && rec.Recording == 1) {
        if (ShowMessage(ctx, QStringLiteral("stop acquisition"), QStringLiteral(" "), MsgOkCancel, MsgQuestion) != MsgAnswerOk)
            return RecOutcome::Unchanged;
        rec.Recording = 0;
        ctx.core.RecState[static_cast<size_t>(t)] = RecIdle;
        WriteDataHeader(ctx, t);
        return RecOutcome::Stopped;
    }
    return RecOutcome::Unchanged;
}
