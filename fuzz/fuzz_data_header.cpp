// Any bytes as a data file: opening never crashes and never touches another file; a file that
// opens keeps its rows through a header rewrite and takes samples at the right place.
#include "FuzzSupport.h"

#include "core/DataFile.h"
#include "state/TestRecord.h"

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

        // A header rewrite leaves the rows as they were.
        ctx.core.TestTable[t].YMax = 1234;
        WriteDataHeader(ctx, t);
        FUZZ_CHECK(!ctx.core.DataFileName[t].isEmpty());
        const QByteArray rewritten = ReadWhole(path);
        FUZZ_CHECK(rewritten.mid(kRecordBytes) == bytes.mid(kRecordBytes));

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
