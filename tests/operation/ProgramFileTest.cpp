/*
 * Tests the program file functions directly, with no editor around them. WriteProgramFile saves
 * steps; ReadProgramForEditor fills a ProgSteps; LoadProgramTable fills one slot of
 * ctx.op.ProgTable and sets its ProgStepCount. The editor reader and the table reader judge a file
 * by its size but accept different lengths and word their refusals differently. Both leave the
 * steps they already held when they refuse a file. Files live in a QTemporaryDir and are written
 * with Put and read back with Get.
 */
#include "state/Context.h"
#include "operation/ProgramFile.h"
#include "platform/Clock.h"

#include "FileFaults.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Each int is narrowed to char, so the byte table can list values such as 0xFF as plain numbers.
QByteArray Bytes(std::initializer_list<int> b)
{
    QByteArray out;
    for (int v : b)
        out.append(static_cast<char>(v));
    return out;
}

// Iso at 100 degC for 30 minutes without increment, then a ramp at 0.5 degC/s to 200 degC for an hour.
const QByteArray kTwoSteps = Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0xFF, 0xFF, 0xD0, 0x07, 0x1E, 0x00,
                                    0x03, 0x00, 0x32, 0x00, 0xA0, 0x0F, 0x3C, 0x00});

class ProgramFile : public ::testing::Test {
protected:
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void Put(const char* name, const QByteArray& data) const
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QByteArray Get(const char* name) const
    {
        QFile f(Path(name));
        // Unlike the editor test's Get, a file that fails to open reads as empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Every field is -1, the value the code treats as an empty step.
    static ProgSteps Empty()
    {
        ProgSteps s;
        s.fill({-1, -1, -1, -1});
        return s;
    }

    QTemporaryDir dir;
    TestClock clock;
    Context ctx{clock};
};

TEST_F(ProgramFile, WritesTheFileByteForByte)
{
    ProgSteps steps = Empty();
    steps[0] = {2, -1, 2000, 30};
    steps[1] = {3, 50, 4000, 60};
    ASSERT_TRUE(WriteProgramFile(Path("two.prg"), "two.prg", steps).ok);
    EXPECT_EQ(Get("two.prg").toHex(' '), kTwoSteps.toHex(' '));
}

TEST_F(ProgramFile, ShorterProgramLeavesNothingOfALongerOne)
{
    ProgSteps steps = Empty();
    for (int s = 0; s < 10; ++s)
        steps[s] = {2, 0, int16_t(100 * s), 5};
    ASSERT_TRUE(WriteProgramFile(Path("p.prg"), "p.prg", steps).ok);
    steps = Empty();
    for (int s = 0; s < 3; ++s)
        steps[s] = {0, 1, 20, 1};
    ASSERT_TRUE(WriteProgramFile(Path("p.prg"), "p.prg", steps).ok);
    // 32 bytes is 8 + 3 * 8, so nothing of the ten-step file survives after the three-step write.
    EXPECT_EQ(Get("p.prg").size(), 32);
}

// A program saved under a symbolic link goes into the file the link names, in another folder; the
// link stays a link.
TEST_F(ProgramFile, ASaveUnderALinkWritesTheFileItNames)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("programs"));
    Put("programs/heat.prg", kTwoSteps);
    ASSERT_EQ(::symlink("programs/heat.prg", qPrintable(Path("heat.prg"))), 0);
    ProgSteps steps = Empty();
    steps[0] = {0, 1, 20, 1};
    ASSERT_TRUE(WriteProgramFile(Path("heat.prg"), "heat.prg", steps).ok);
    // 16 bytes is the 8-byte leading record plus one step, written into the link's target.
    EXPECT_EQ(Get("programs/heat.prg").size(), 16);
    EXPECT_TRUE(QFileInfo(Path("heat.prg")).isSymLink());
    EXPECT_EQ(QFileInfo(Path("heat.prg")).symLinkTarget(), Path("programs/heat.prg"));
    // The write left no temporary file beside the target.
    EXPECT_EQ(FolderEntries(Path("programs")), QStringList{"heat.prg"});
}

TEST_F(ProgramFile, FiftyStepsRoundTripThroughEditorAndProgramTable)
{
    ProgSteps steps = Empty();
    for (int s = 0; s < 50; ++s)
        steps[s] = {int16_t(s % 2 ? 3 : 2), int16_t(s), int16_t(20 * s + 1), int16_t(s + 1)};
    ASSERT_TRUE(WriteProgramFile(Path("full.prg"), "full.prg", steps).ok);
    EXPECT_EQ(Get("full.prg").size(), 408);

    ProgSteps back = Empty();
    ASSERT_TRUE(ReadProgramForEditor(Path("full.prg"), "full.prg", back).ok);
    EXPECT_EQ(back, steps);

    ASSERT_TRUE(LoadProgramTable(ctx, 4, Path("full.prg"), "full.prg").ok);
    EXPECT_EQ(ctx.op.ProgStepCount[4], 50);
    for (int s = 1; s <= 50; ++s)
        EXPECT_EQ(ctx.op.ProgTable[4][s], steps[s - 1]);
}

TEST_F(ProgramFile, EditorAndProgramTableRefuseByLength)
{
    const struct {
        int bytes;
        const char* editor;   // nullptr: accepted
        int editorSteps;
        const char* table;    // nullptr: accepted
        int tableSteps;
    } rows[] = {
        {0, "  is not a program file !", 0, "  is damaged !", -1},
        {8, nullptr, 0, "  is damaged !", 0},
        {12, nullptr, 1, "  is damaged !", 0}, // 1.5 records round to 2; 0.5 steps to 0
        {24, nullptr, 2, nullptr, 2},
        {408, nullptr, 50, nullptr, 50},
        {412, "  is not a program file !", 0, nullptr, 50}, // 51.5 records round to 52; 50.5 steps to 50
        {416, "  is not a program file !", 0, "  is too big !", 51},
        // A damaged file, or another under the name: judged by its size alone, nothing of it read.
        {1610612736, "  is not a program file !", 0, "  is too big !", 32767},
    };
    // The table's step count is (bytes - 8) / 8 with halves rounded to even. An empty file gives
    // -1, and the largest file gives 201326591, which the row expects to be capped at 32767.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.bytes);
        // Only up to 4096 bytes are built in memory, and the resize below stretches the file to
        // its full length.
        QByteArray data(std::min(r.bytes, 4096), '\0');
        if (r.bytes >= 24)
            data.replace(0, 24, kTwoSteps);
        Put("x.prg", data);
        ASSERT_TRUE(QFile::resize(Path("x.prg"), r.bytes)); // the rest a hole: no disk is used
        // A refusal for too many records says the size on its second line.
        const QString tooMany = CrLf + QStringLiteral("%1 bytes, more than a file of this kind can hold (408 bytes)").arg(r.bytes);

        ProgSteps ed = Empty();
        ed[0] = {2, 5, 5, 5};
        const ProgSteps before = ed;
        const auto e = ReadProgramForEditor(Path("x.prg"), "x.prg", ed);
        if (r.editor) {
            EXPECT_FALSE(e.ok);
            // The editor adds the size line only for files over 408 bytes.
            EXPECT_EQ(e.ErrText, QStringLiteral("x.prg") + QString::fromLatin1(r.editor) + (r.bytes > 408 ? tooMany : QString()));
            EXPECT_EQ(e.title, QStringLiteral("Read  file"));
            EXPECT_EQ(ed, before) << "a refused file leaves the editor's program";
        } else {
            EXPECT_TRUE(e.ok);
            int n = 0;
            for (const auto& s : ed)
                n += s.StepStatus >= 0;
            EXPECT_EQ(n, r.editorSteps);
        }

        ctx.op.ProgTable[2][1] = {2, 7, 7, 7};
        const auto t = LoadProgramTable(ctx, 2, Path("x.prg"), "x.prg");
        // The step count is set even when the table refuses the file.
        EXPECT_EQ(ctx.op.ProgStepCount[2], r.tableSteps);
        if (r.table) {
            EXPECT_FALSE(t.ok);
            // The table adds the size line only when the file would hold more than 50 steps.
            EXPECT_EQ(t.ErrText, QStringLiteral("x.prg") + QString::fromLatin1(r.table) + (r.tableSteps > 50 ? tooMany : QString()));
            EXPECT_EQ(t.title, QStringLiteral("Read  file"));
            EXPECT_EQ(ctx.op.ProgTable[2][1], (ProgStep{2, 7, 7, 7})) << "old steps stay";
        } else {
            EXPECT_TRUE(t.ok);
        }
        EXPECT_EQ(QFileInfo(Path("x.prg")).size(), r.bytes) << "reading changes nothing";
    }
}

TEST_F(ProgramFile, MissingFileAndFirstRecordThatIsNotZero)
{
    ProgSteps ed = Empty();
    const auto e = ReadProgramForEditor(Path("none.prg"), "none.prg", ed);
    EXPECT_FALSE(e.ok);
    EXPECT_TRUE(e.ErrText.startsWith(QStringLiteral("none.prg: ")));
    EXPECT_EQ(e.title, QStringLiteral("Read  file"));

    QByteArray data = kTwoSteps;
    // A first record that is not all zeros does not stop the table from loading.
    data[0] = 0x55;
    Put("odd.prg", data);
    ASSERT_TRUE(LoadProgramTable(ctx, 1, Path("odd.prg"), "odd.prg").ok);
    EXPECT_EQ(ctx.op.ProgTable[1][2], (ProgStep{3, 50, 4000, 60}));

    // Every folder on the path is missing, so the write must fail, with the title "Write file".
    const auto w = WriteProgramFile(dir.filePath(QStringLiteral("no/such/dir/p.prg")), "p.prg", Empty());
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.title, QStringLiteral("Write file"));
}

// A named pipe chosen as a program file is refused at once by both readers, with the reason; it
// never holds the program in its open, and nothing of the test's program changes.
TEST_F(ProgramFile, ANamedPipeIsRefusedAtOnce)
{
    const QString fifo = Path("pipe.prg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ctx.op.ProgTable[1][1] = ProgStep{2, -1, 2000, 30};
    ProgSteps ed = Empty();
    ProgFileResult editor, table;
    // Opening a FIFO for reading blocks until a writer appears, so each reader is wrapped in
    // ReturnsWithin, which must report that the call came back.
    EXPECT_TRUE(ReturnsWithin([&] { editor = ReadProgramForEditor(fifo, "pipe.prg", ed); }, fifo));
    EXPECT_TRUE(ReturnsWithin([&] { table = LoadProgramTable(ctx, 1, fifo, "pipe.prg"); }, fifo));
    for (const ProgFileResult* r : {&editor, &table}) {
        EXPECT_FALSE(r->ok);
        EXPECT_EQ(r->ErrText, QStringLiteral("pipe.prg: Is a named pipe, not a file"));
        EXPECT_EQ(r->title, QStringLiteral("Read  file"));
    }
    // Both the editor's steps and the table slot keep what they held before.
    EXPECT_EQ(ed, Empty());
    EXPECT_EQ(ctx.op.ProgTable[1][1], (ProgStep{2, -1, 2000, 30}));
}

} // namespace
