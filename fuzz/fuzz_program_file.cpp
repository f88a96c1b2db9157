// Any bytes as a setpoint-program file: both readers judge it by its length alone, take the
// records as they stand and never change the file; a program the editor read is saved as its
// steps, and that file reads back to the same program and saves to the same bytes. The same bytes
// as entries typed into the editor's cells: a program that the editor saves opens again showing
// every cell as it was.
#include "FuzzSupport.h"

#include "operation/ProgramEditor.h"
#include "operation/ProgramFile.h"
#include "state/Win1252.h"

#include <QStringList>
#include <QtEndian>

namespace {

// Record k (1-based) of the bytes, a short last record filled with zeros.
ProgStep Record(const QByteArray& bytes, int k)
{
    QByteArray rec = bytes.mid(qsizetype(8) * (k - 1), 8);
    rec.append(QByteArray(8 - rec.size(), '\0'));
    return {qFromLittleEndian<qint16>(rec.constData()), qFromLittleEndian<qint16>(rec.constData() + 2),
            qFromLittleEndian<qint16>(rec.constData() + 4), qFromLittleEndian<qint16>(rec.constData() + 6)};
}

// The refusal shows `text` as its first line; a file refused for its size also says the size on the
// line under it (what follows, the largest size, is the reader's own business).
bool Shown(const ProgFileResult& r, const QString& text, bool bySize, size_t size)
{
    const QStringList lines = r.ErrText.split(QStringLiteral("\r\n"));
    if (lines.first() != text)
        return false;
    if (!bySize)
        return lines.size() == 1;
    return lines.size() == 2 && lines[1].startsWith(QString::number(size) + QStringLiteral(" bytes, "));
}

QByteArray SavedForm(const ProgSteps& steps)
{
    QByteArray out(8, '\0');
    for (const ProgStep& s : steps) {
        if (s.StepStatus < 0)
            continue;
        char rec[8];
        qToLittleEndian<qint16>(s.StepStatus, rec);
        qToLittleEndian<qint16>(s.StepIncrement, rec + 2);
        qToLittleEndian<qint16>(s.StepSetpoint, rec + 4);
        qToLittleEndian<qint16>(s.StepMinutes, rec + 6);
        out.append(rec, 8);
    }
    return out;
}

// Entries into the editor from the bytes, four at a time: the step, the column, and for a number
// column the length of the text that follows (a status column takes the list position instead).
// The program starts as complete steps, so that many edits leave something to save.
void CheckTypedProgram(const QByteArray& bytes)
{
    TestClock clock;
    Context ctx(clock);
    PrepareContext(ctx);
    const QString path = FuzzFolder().path() + QStringLiteral("/typed.prg");
    ctx.ui.hooks.FileDialog = [&path](const FileDialogRequest&) { return path; };
    ProgramEditor e(ctx);
    e.ClearProgram();
    const int complete = bytes.isEmpty() ? 1 : 1 + uint8_t(bytes[0]) % kMaxProgSteps;
    for (int s = 1; s <= complete; ++s) {
        e.EnterStatus(s, 2);
        e.EnterNumber(s, ColSetpoint, QStringLiteral("100"));
        e.EnterNumber(s, ColTime, QStringLiteral("10"));
    }
    qsizetype i = 1;
    while (i + 3 <= bytes.size()) {
        const int step = 1 + uint8_t(bytes[i]) % kMaxProgSteps;
        const int col = 1 + uint8_t(bytes[i + 1]) % 4;
        const int len = uint8_t(bytes[i + 2]) % 12;
        i += 3;
        if (col == ColStatus) {
            e.EnterStatus(step, len % 5 - 1);
            continue;
        }
        e.EnterNumber(step, col, FromWin1252(bytes.mid(i, len)));
        i += len;
    }
    if (e.Save() != SaveOutcome::Saved)
        return;
    ProgramEditor back(ctx);
    FUZZ_CHECK(back.Open());
    for (int s = 1; s <= kMaxProgSteps; ++s)
        for (int col = ColTime; col <= ColIncrement; ++col)
            FUZZ_CHECK(back.FormatCell(s, col) == e.FormatCell(s, col));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The editor's commands set the mouse pointer.
    MakeApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString dir = FuzzFolder().path();
    const QString path = dir + QStringLiteral("/in.prg");
    WriteWhole(path, bytes);
    const ProgStep shown{2, 5, 400, 9};
    const ProgStep empty{-1, -1, -1, -1};

    // The editor: 1..51 records open, the steps behind record 1 in order and the rest empty.
    ProgSteps steps;
    steps.fill(shown);
    const ProgFileResult editor = ReadProgramForEditor(path, QStringLiteral("in.prg"), steps);
    const int records = RoundHalfEven(double(size) / 8.0);
    FUZZ_CHECK(editor.ok == (records >= 1 && records <= kMaxProgSteps + 1));
    for (int s = 1; s <= kMaxProgSteps; ++s) {
        const ProgStep& got = steps[size_t(s - 1)];
        FUZZ_CHECK(got == (!editor.ok ? shown : s < records ? Record(bytes, s + 1) : empty));
    }
    if (!editor.ok) {
        FUZZ_CHECK(Shown(editor, QStringLiteral("in.prg  is not a program file !"), records > kMaxProgSteps + 1, size));
        FUZZ_CHECK(editor.title == QStringLiteral("Read  file"));
    }

    // The worksheet: 1..50 steps load into the test's row, anything else leaves the row alone.
    TestClock clock;
    Context ctx(clock);
    PrepareContext(ctx);
    const int t = 3;
    ctx.op.ProgTable[t].fill(shown);
    const ProgFileResult table = LoadProgramTable(ctx, t, path, QStringLiteral("in.prg"));
    const int count = RoundHalfEven(double(size) / 8.0 - 1.0);
    FUZZ_CHECK(table.ok == (count >= 1 && count <= kMaxProgSteps));
    FUZZ_CHECK(ctx.op.ProgStepCount[t] == count);
    for (int s = 1; s <= kMaxProgSteps; ++s)
        FUZZ_CHECK(ctx.op.ProgTable[t][size_t(s)] == (table.ok && s <= count ? Record(bytes, s + 1) : shown));
    if (!table.ok)
        FUZZ_CHECK(Shown(table, count < 1 ? QStringLiteral("in.prg  is damaged !") : QStringLiteral("in.prg  is too big !"),
                         count > kMaxProgSteps, size));
    FUZZ_CHECK(ReadWhole(path) == bytes);

    if (editor.ok) {
        // Saved over a longer program, read again and saved once more: the same bytes.
        const QString out = dir + QStringLiteral("/out.prg");
        WriteWhole(out, QByteArray(408, '\x7f'));
        FUZZ_CHECK(WriteProgramFile(out, QStringLiteral("out.prg"), steps).ok);
        const QByteArray saved = ReadWhole(out);
        FUZZ_CHECK(saved == SavedForm(steps));
        ProgSteps again;
        again.fill(shown);
        FUZZ_CHECK(ReadProgramForEditor(out, QStringLiteral("out.prg"), again).ok);
        FUZZ_CHECK(WriteProgramFile(out, QStringLiteral("out.prg"), again).ok);
        FUZZ_CHECK(ReadWhole(out) == saved);
        int n = 0;
        for (const ProgStep& s : steps)
            if (s.StepStatus >= 0)
                FUZZ_CHECK(again[size_t(n++)] == s);
        for (size_t k = size_t(n); k < again.size(); ++k)
            FUZZ_CHECK(again[k] == empty);
    }

    CheckTypedProgram(bytes);
    return 0;
}
