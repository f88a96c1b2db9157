#include "operation/ProgramFile.h"

#include "platform/RegularFile.h"
#include "platform/SafeFile.h"
#include "state/Context.h"

#include <QFile>
#include <QtEndian>

#include <cmath>

namespace {

const QString kReadTitle = QStringLiteral("Read  file");
const QString kWriteTitle = QStringLiteral("Write file");

ProgFileResult Fail(const QString& text, const QString& title) { return {false, text, title}; }

// Record k (1-based) of the file; a final record shorter than 8 bytes reads with zeros after its end.
ProgStep StepAt(const QByteArray& data, int k)
{
    char rec[8] = {};
    const qsizetype from = qsizetype(8) * (k - 1);
    for (int i = 0; i < 8 && from + i < data.size(); ++i)
        rec[i] = data.at(from + i);
    ProgStep s;
    s.StepStatus = qFromLittleEndian<qint16>(rec + 0);
    s.StepIncrement = qFromLittleEndian<qint16>(rec + 2);
    s.StepSetpoint = qFromLittleEndian<qint16>(rec + 4);
    s.StepMinutes = qFromLittleEndian<qint16>(rec + 6);
    return s;
}

// Only a regular file is read: a named pipe chosen as a program file would hold the program in
// its open, and a device might never end.
bool ReadWhole(const QString& path, const QString& progFile, QByteArray& data, ProgFileResult& err)
{
    QString reason;
    if (!ReadRegularFile(path, data, reason)) {
        err = Fail(progFile + QStringLiteral(": ") + reason, kReadTitle);
        return false;
    }
    return true;
}

} // namespace

int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

ProgFileResult WriteProgramFile(const QString& path, const QString& progFile, const ProgSteps& steps)
{
    QByteArray out(8, '\0');
    for (const ProgStep& s : steps) {
        if (s.StepStatus < 0)
            continue;
        char rec[8];
        qToLittleEndian<qint16>(s.StepStatus, rec + 0);
        qToLittleEndian<qint16>(s.StepIncrement, rec + 2);
        qToLittleEndian<qint16>(s.StepSetpoint, rec + 4);
        qToLittleEndian<qint16>(s.StepMinutes, rec + 6);
        out.append(rec, 8);
    }
    // The new program is written beside the old file and takes its place only when it is complete
    // on the disk: a full disk or a crash half way leaves the old program whole.
    QString error;
    if (!ReplaceFileContents(path, out, error))
        return Fail(progFile + QStringLiteral(": ") + error, kWriteTitle);
    return {true, {}, {}};
}

ProgFileResult ReadProgramForEditor(const QString& path, const QString& progFile, ProgSteps& steps)
{
    QByteArray data;
    ProgFileResult err;
    if (!ReadWhole(path, progFile, data, err))
        return err;
    const int r = RoundHalfEven(data.size() / 8.0);
    if (r < 1 || r > kMaxProgSteps + 1)
        return Fail(progFile + QStringLiteral("  is not a program file !"), kReadTitle);
    for (int s = 1; s <= kMaxProgSteps; ++s)
        steps[s - 1] = s < r ? StepAt(data, s + 1) : ProgStep{-1, -1, -1, -1};
    return {true, {}, {}};
}

ProgFileResult LoadProgramTable(Context& ctx, int t, const QString& path, const QString& progFile)
{
    QByteArray data;
    ProgFileResult err;
    if (!ReadWhole(path, progFile, data, err))
        return err;
    const int n = RoundHalfEven(data.size() / 8.0 - 1.0);
    ctx.op.ProgStepCount[t] = static_cast<int16_t>(std::clamp(n, -32768, 32767));
    if (n < 1)
        return Fail(progFile + QStringLiteral("  is damaged !"), kReadTitle);
    if (n > kMaxProgSteps)
        return Fail(progFile + QStringLiteral("  is too big !"), kReadTitle);
    for (int s = 1; s <= n; ++s)
        ctx.op.ProgTable[t][s] = StepAt(data, s + 1);
    return {true, {}, {}};
}
