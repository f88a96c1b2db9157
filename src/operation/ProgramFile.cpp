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

// The largest program file: the zero record and kMaxProgSteps steps.
constexpr qint64 kLargestProgFile = 8 * qint64(kMaxProgSteps + 1);

// Only a regular file is read: a named pipe chosen as a program file would hold the program in
// its open, and a device might never end. Nothing beyond the last record a reader can take (and
// a final short one) is read: a larger file is judged by its size alone, which `size` receives.
bool ReadRecords(const QString& path, const QString& progFile, QByteArray& data, qint64& size, ProgFileResult& err)
{
    QString reason;
    qint64 tooLarge = -1;
    if (ReadRegularFile(path, kLargestProgFile + 7, data, reason, &tooLarge)) {
        size = data.size();
        return true;
    }
    if (tooLarge >= 0) {
        data.clear();
        size = tooLarge;
        return true;
    }
    err = Fail(progFile + QStringLiteral(": ") + reason, kReadTitle);
    return false;
}

// A refusal for too many records also says the file's size; the callers name the file under it.
QString TooManyRecords(const QString& text, qint64 size)
{
    return text + CrLf + TooLargeReason(size, kLargestProgFile);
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
    qint64 size = 0;
    ProgFileResult err;
    if (!ReadRecords(path, progFile, data, size, err))
        return err;
    const double r = std::nearbyint(double(size) / 8.0);
    const QString refused = progFile + QStringLiteral("  is not a program file !");
    if (r < 1)
        return Fail(refused, kReadTitle);
    if (r > kMaxProgSteps + 1)
        return Fail(TooManyRecords(refused, size), kReadTitle);
    for (int s = 1; s <= kMaxProgSteps; ++s)
        steps[s - 1] = s < int(r) ? StepAt(data, s + 1) : ProgStep{-1, -1, -1, -1};
    return {true, {}, {}};
}

ProgFileResult LoadProgramTable(Context& ctx, int t, const QString& path, const QString& progFile)
{
    QByteArray data;
    qint64 size = 0;
    ProgFileResult err;
    if (!ReadRecords(path, progFile, data, size, err))
        return err;
    const double n = std::nearbyint(double(size) / 8.0 - 1.0);
    ctx.op.ProgStepCount[t] = static_cast<int16_t>(std::clamp(n, -32768.0, 32767.0));
    if (n < 1)
        return Fail(progFile + QStringLiteral("  is damaged !"), kReadTitle);
    if (n > kMaxProgSteps)
        return Fail(TooManyRecords(progFile + QStringLiteral("  is too big !"), size), kReadTitle);
    for (int s = 1; s <= int(n); ++s)
        ctx.op.ProgTable[t][s] = StepAt(data, s + 1);
    return {true, {}, {}};
}
