// Any bytes as a data file: opening never crashes and never touches another file; a file that
// opens keeps its rows through a header rewrite and takes samples at the right place. The same
// bytes as a text typed into a field of the record: whatever the record's text fields take comes
// back from a header written and read again as it was (without the blanks around it, which the
// format pads and its readers trim).
#include "FuzzSupport.h"

#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/ui/RecordTextField.h"
#include "state/TestRecord.h"
#include "state/Win1252.h"

namespace {

// The bytes as a typed text: as the file's own code page, or as UTF-8 for letters it lacks; the
// fields hold at most 20 characters.
QString TypedText(const QByteArray& bytes)
{
    const bool utf8 = !bytes.isEmpty() && (uint8_t(bytes[0]) & 1);
    return (utf8 ? QString::fromUtf8(bytes.mid(1)) : FromWin1252(bytes)).left(Text20::Size);
}

// Whether a record text field takes the text.
bool FieldTakes(const QString& text)
{
    const RecordTextValidator validator;
    QString copy = text;
    int pos = 0;
    return validator.validate(copy, pos) == QValidator::Acceptable;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString dir = FuzzFolder().path() + QStringLiteral("/tovdat");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/M261213A.ABC");
    const QString other = dir + QStringLiteral("/M261213B.ABC");
    const QByteArray otherBytes("another recording");
    WriteWhole(path, bytes);
    WriteWhole(other, otherBytes);

    // The record survives a read and a write whatever it holds.
    if (bytes.size() >= kRecordBytes)
        FUZZ_CHECK(RecordToBytes(RecordFromBytes(bytes)) == bytes.left(kRecordBytes));

    // A text the fields take comes back; one they refuse is one that would not.
    const QString typed = TypedText(bytes);
    const bool taken = FieldTakes(typed);
    FUZZ_CHECK(taken == FitsWin1252(typed));
    {
        TestRecord r;
        r.InputName[7] = typed;
        r.InputComment[15] = typed;
        r.MarkText[5] = typed;
        const TestRecord back = RecordFromBytes(RecordToBytes(r));
        const bool same = back.InputName[7].Trimmed() == TrimBlanks(typed)
            && back.InputComment[15].Trimmed() == TrimBlanks(typed) && back.MarkText[5].Trimmed() == TrimBlanks(typed);
        FUZZ_CHECK(same == taken);
    }

    TestClock clock;
    Context ctx(clock);
    PrepareContext(ctx);
    ctx.settings.DefPath = dir;
    const int t = 1;
    ctx.core.DataFileDir[t] = dir;
    ctx.core.DataFileName[t] = QStringLiteral("M261213A.ABC");
    OpenDataFile(ctx, t);

    if (!ctx.core.DataFileName[t].isEmpty()) {
        const TestRecord& rec = ctx.core.TestTable[t];
        FUZZ_CHECK(rec.InputCount >= 1 && rec.InputCount <= 15);
        FUZZ_CHECK(ctx.core.SampleTime[t] >= 1);
        FUZZ_CHECK(ctx.core.MaxSamples[t] <= 32000 / rec.InputCount);
        const qint64 rowBytes = 2 * qint64(rec.InputCount);
        FUZZ_CHECK(ctx.core.SampleCount[t] == (bytes.size() - kRecordBytes) / rowBytes);

        // A header rewrite leaves the rows as they were, and gives back a name the field took.
        ctx.core.TestTable[t].YMax = 1234;
        if (taken)
            ctx.core.TestTable[t].InputName[1] = typed;
        WriteDataHeader(ctx, t);
        FUZZ_CHECK(!ctx.core.DataFileName[t].isEmpty());
        const QByteArray rewritten = ReadWhole(path);
        FUZZ_CHECK(rewritten.mid(kRecordBytes) == bytes.mid(kRecordBytes));
        if (taken)
            FUZZ_CHECK(RecordFromBytes(rewritten).InputName[1].Trimmed() == TrimBlanks(typed));

        // A sample lands right behind the complete rows, or is not counted.
        for (int i = 1; i <= 15; ++i)
            ctx.core.InputValue[t][i] = int16_t(i);
        const int32_t before = ctx.core.SampleCount[t];
        const bool written = AppendSample(ctx, t);
        const qint64 length = QFileInfo(path).size();
        if (written) {
            FUZZ_CHECK(ctx.core.SampleCount[t] > before);
            FUZZ_CHECK(length == kRecordBytes + rowBytes * ctx.core.SampleCount[t]);
        } else {
            FUZZ_CHECK(ctx.core.SampleCount[t] == before);
        }
        CloseDataFile(ctx, t);
    }
    FUZZ_CHECK(ReadWhole(other) == otherBytes);
    FUZZ_CHECK(QDir(dir).entryList(QDir::Files).size() == 2);
    return 0;
}
