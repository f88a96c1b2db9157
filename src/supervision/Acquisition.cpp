#include "supervision/Acquisition.h"

#include "core/Context.h"
#include "core/DataFile.h"
#include "core/SettingsFile.h"
#include "link/Link.h"

#include <QFile>

namespace {

bool Recorded(const TestRecord& r, int i) { return r.InputRole[i] >= 1; }

bool SampleComplete(const Context& ctx, int t)
{
    const TestRecord& r = ctx.core.TestTable[t];
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (Recorded(r, i) && ctx.core.InputRead[t][i] == 0)
            return false;
    }
    return true;
}



} // namespace

void ShowInfo(Context& ctx, const QString& text)
{
    if (ctx.sup.hooks.ShowInfo)
        ctx.sup.hooks.ShowInfo(text);
}

void ReportFileFailure(Context& ctx, int t)
{
    if (ctx.sup.FileFailReported[t])
        return;
    ctx.sup.FileFailReported[t] = true;
    QFile* file = DataFileHandle(ctx, t);
    const QString why = file ? file->errorString() : QStringLiteral("The file cannot be opened.");
    ctx.link.ErrText = ctx.core.DataFileName[t] + QStringLiteral(": ") + why;
    CoreMessage(ctx, ctx.link.ErrText, QStringLiteral("Write  file"), MsgOkOnly, MsgExclamation);
}

QString ContinuationName(const Context& ctx, int t)
{
    const QString old = ctx.core.DataFileName[t];
    if (old.size() < 8)
        return {};
    const QString dir = ctx.core.DataFileDir[t].isEmpty() ? DataDirectory(ctx) : ctx.core.DataFileDir[t];
    return FreeDataFileName(dir, old, old.at(7).unicode() + 1);
}

void HandleFullFile(Context& ctx, int t)
{
    CoreState& core = ctx.core;
    SupervisionState& s = ctx.sup;
    TestRecord& rec = core.TestTable[t];
    rec.Recording = 0;
    WriteDataHeader(ctx, t);
    if (s.PendingTest == t) {
        s.PendingCount = 0;
        ShowInfo(ctx, QString());
    }
    if (rec.StopAction == 1) {
        rec.CtrlMode = 0;
        ctx.link.CommUnit = rec.UnitNo;
        ctx.link.CommIndex = rec.CtrlInput;
        ctx.link.CommAddr = QStringLiteral("Z");
        ctx.link.CommValue = 0;
        WriteUnitVar(ctx);
    } else if (rec.StopAction == 2) {
        const QString name = ContinuationName(ctx, t);
        if (name.isEmpty()) {
            // Every further name is taken by another recording, which must not be written over:
            // recording ends in the full file, which stays the test's file.
            ctx.link.ErrText = core.DataFileName[t] + QStringLiteral(": No free file name is left for this day.");
            CoreMessage(ctx, ctx.link.ErrText, QStringLiteral("Write  file"), MsgOkOnly, MsgExclamation);
            return;
        }
        CloseDataFile(ctx, t);
        core.DataFileName[t] = name;
        ctx.settings.ActiveFile[t] = name;
        WriteSettings(ctx);
        rec.Recording = 1;
        rec.MarkCount = 0;
        WriteDataHeader(ctx, t);
        CloseDataFile(ctx, t);
        OpenDataFile(ctx, t);
        s.IndexValid = false;
        if (t == core.CurTest) {
            s.OverviewValid = false;
            s.PartValid = false;
            if (s.ActiveFormCode == CodeGraph && s.hooks.CloseGraph)
                s.hooks.CloseGraph();
            if (s.hooks.ShowWorksheetFile)
                s.hooks.ShowWorksheetFile(name.toLower());
        }
    }
}

void ReadNextValue(Context& ctx)
{
    CoreState& core = ctx.core;
    SupervisionState& s = ctx.sup;
    if (s.AcqTest < 1 || s.AcqTest > 12)
        s.AcqTest = 1;
    if (s.AcqInput < 1 || s.AcqInput > kMaxInputs)
        s.AcqInput = kMaxInputs;

    bool found = false;
    while (s.AcqTest >= 1) {
        const int t = s.AcqTest;
        if (core.RecState[t] == 2 || core.RecState[t] == 3) {
            if (core.SampleCount[t] > core.MaxSamples[t]) {
                core.RecState[t] = 0;
                HandleFullFile(ctx, t);
            } else if (!DataFileHandle(ctx, t) && !FlushDataFile(ctx, t)) {
                // Nowhere to write: leave the samples in the unit until the file is back.
                core.RecState[t] = 1;
                ReportFileFailure(ctx, t);
            } else {
                const TestRecord& r = core.TestTable[t];
                for (int i = s.AcqInput; i >= 1; --i) {
                    if (Recorded(r, i) && core.InputRead[t][i] == 0) {
                        s.AcqInput = static_cast<int16_t>(i);
                        found = true;
                        break;
                    }
                }
                if (found)
                    break;
            }
        }
        --s.AcqTest;
        s.AcqInput = kMaxInputs;
    }
    if (!found) {
        s.AcqTest = 12;
        s.AcqInput = kMaxInputs;
        return;
    }

    const int t = s.AcqTest;
    const int i = s.AcqInput;
    const int unit = core.TestTable[t].UnitNo;
    ctx.link.CommUnit = static_cast<int16_t>(unit);
    ctx.link.CommAddr = QStringLiteral("X");
    ctx.link.CommIndex = static_cast<int16_t>(i);
    ReadUnitVar(ctx);
    if (!UnitAnswered(ctx, unit)) {
        core.RecState[t] = 1;
        return;
    }
    int16_t value = ctx.link.CommValue;
    if (ctx.link.CommSimulated)
        value = static_cast<int16_t>(i * 10);

    if (value == -32768) {
        core.InputRead[t][i] = 0;
        core.RecState[t] = 1;
    } else {
        core.InputRead[t][i] = 1;
        core.InputValue[t][i] = value;
        if (SampleComplete(ctx, t)) {
            if (AppendSample(ctx, t))
                s.FileFailReported[t] = false;
            else
                ReportFileFailure(ctx, t);
            if (core.RecState[t] == 3)
                core.RecState[t] = 0;
            if (s.PendingTest == t) {
                if (s.PendingCount > 3) {
                    --s.PendingCount;
                    ShowInfo(ctx, QStringLiteral("reading from Tovmar:  ") + QString::number(s.PendingCount));
                } else if (s.PendingCount > 0) {
                    s.PendingCount = 0;
                    ShowInfo(ctx, QString());
                }
            }
        }
    }
    --s.AcqInput;
}
