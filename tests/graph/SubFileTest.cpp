#include "FileFaults.h"
#include "OutputFixture.h"

#include "core/Helpers.h"
#include "core/RecordingFile.h"
#include "graph/SubFile.h"

#include <QDir>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <QFileInfo>

namespace {

class SubFileTest : public OutputFixture {
protected:
    QString Target(const QString& name) const { return ctx->settings.DefPath + QLatin1Char('/') + name; }

    // A file of the chosen name that a sub-file would replace.
    static void PlaceFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // Row 0 shows a full one-input file of 32,000 rows: a sub-file of it takes long to write.
    void OpenLongOneInputFile()
    {
        CloseDataFile(*ctx, 0);
        OpenFile(OneInputRecord(), FlatRows(1, 32000, 400));
    }
};

const QByteArray kRows = QByteArray::fromHex("9a0190018f01a401910109ffae0192010000b80193011400");

TEST_F(SubFileTest, BytesOfHeaderAndRows)
{
    const QString path = Target(QStringLiteral("S261213A.ABC"));
    AnswerFileDialog(path);
    ctx->sup.IndexValid = true;
    const TestRecord source = Rec();
    WriteSubFile(*ctx, g, host);
    EXPECT_TRUE(asked.empty()) << asked[0];

    const QByteArray bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 1024);
    TestRecord expected = source;
    expected.InputCount = 3;
    expected.InputRole[4] = 0;
    expected.InputName[4] = QString(20, u' ');
    expected.XMax = 1;
    expected.PartX1 = 7689;
    expected.PartX2 = 29211;
    expected.SourceFile = QStringLiteral("M261213A.ABC");
    EXPECT_EQ(bytes.left(1000), RecordToBytes(expected));
    EXPECT_EQ(bytes.mid(1000), kRows);
    EXPECT_EQ(ctx->core.TestTable[13], expected);
    // Recording, marks and the part window's Y codes come along unchanged.
    EXPECT_EQ(ctx->core.TestTable[13].Recording, 1);
    EXPECT_EQ(ctx->core.TestTable[13].MarkCount, 1);
    EXPECT_EQ(ctx->core.TestTable[13].PartY2, 28083);
    EXPECT_FALSE(ctx->sup.IndexValid);
    EXPECT_FALSE(ctx->sup.GraphIdle);
    EXPECT_EQ(timerOffs, 1);
    EXPECT_EQ(timerOns, 1);
    EXPECT_EQ(restores, 1);
    EXPECT_FALSE(BusyPointerShown());

    EXPECT_EQ(lastDialog.title, QStringLiteral("Create a Subfile ..."));
    EXPECT_EQ(lastDialog.fileName, QStringLiteral("S261213A.ABC"));
    EXPECT_EQ(lastDialog.directory, ctx->settings.DefPath);
    EXPECT_EQ(lastDialog.defaultSuffix, QStringLiteral("ABC"));
    EXPECT_TRUE(lastDialog.confirmOverwrite);
    EXPECT_TRUE(lastDialog.save);
    EXPECT_EQ(lastDialog.nameFilters, QStringList{QStringLiteral("(S*.*)  all subfiles (S*.* s*.*)")});

    // The sub-file is a data file like any other.
    ctx->core.DataFileDir[5] = ctx->settings.DefPath;
    ctx->core.DataFileName[5] = QStringLiteral("S261213A.ABC");
    OpenDataFile(*ctx, 5);
    EXPECT_EQ(ctx->core.DataFileName[5], QStringLiteral("S261213A.ABC"));
    EXPECT_EQ(ctx->core.TestTable[5].InputCount, 3);
    CloseDataFile(*ctx, 5);
}

TEST_F(SubFileTest, RowsWithLostValuesAreCopiedAsTheyAre)
{
    // A value lost on the way (-32768, bytes 00 80) stays in its row and column of the sub-file,
    // so its rows stand one sampling time apart as in the source.
    constexpr int16_t lost = -32768;
    const QByteArray rows = RowBytes({400, 400, 399, 1000}) + RowBytes({lost, 400, 399, 1001})
        + RowBytes({420, lost, -247, 1002}) + RowBytes({lost, lost, lost, lost}) + RowBytes({440, 403, 20, 1004});
    CloseDataFile(*ctx, 0);
    OpenFile(Record(), rows);
    const QString path = Target(QStringLiteral("S261213B.ABC"));
    AnswerFileDialog(path);
    WriteSubFile(*ctx, g, host);
    EXPECT_TRUE(asked.empty());
    // Rows 1..4, the kept inputs 1..3 (input 4 is hidden and not the reference).
    EXPECT_EQ(ReadAll(path).mid(1000), RowBytes({lost, 400, 399}) + RowBytes({420, lost, -247})
                                           + RowBytes({lost, lost, lost}) + RowBytes({440, 403, 20}));
}

TEST_F(SubFileTest, WidthInWholeMinutes)
{
    struct Case {
        float width;
        int16_t xmax;
    } cases[] = {{0.4f, 1}, {0.0f, 1}, {1.0f, 1}, {2.5f, 2}, {3.5f, 4}, {59.6f, 60}, {40000.0f, 32767}};
    for (const Case& c : cases)
        EXPECT_EQ(SubFileHeader(Rec(), c.width, QStringLiteral("x")).XMax, c.xmax) << c.width;
}

TEST_F(SubFileTest, HiddenReferenceStaysAndOnlyHiddenMeasuringInputsGo)
{
    const TestRecord h = SubFileHeader(Rec(), 1, QStringLiteral("M261213A.ABC"));
    EXPECT_EQ(h.InputRole[2], 2);
    EXPECT_EQ(h.InputColor[2], 0);
    EXPECT_EQ(h.InputName[2].Trimmed(), QStringLiteral("Ref"));
    EXPECT_EQ(h.InputRole[3], 3);
    EXPECT_EQ(h.InputRole[4], 0);
    EXPECT_EQ(h.SourceFile.Text(), QStringLiteral("M261213A.ABC        "));
}

TEST_F(SubFileTest, NamesRefusedAndAccepted)
{
    // A lower-case s is accepted.
    const QString lower = Target(QStringLiteral("s_lower.abc"));
    AnswerFileDialog(lower);
    WriteSubFile(*ctx, g, host);
    EXPECT_EQ(ReadAll(lower).size(), 1024);

    // Any other first letter: the message, no file.
    const QString wrong = Target(QStringLiteral("X261213A.ABC"));
    AnswerFileDialog(wrong);
    WriteSubFile(*ctx, g, host);
    EXPECT_EQ(asked, std::vector<std::string>{"Subfile|Filename must start with 'S'"});
    EXPECT_FALSE(QFile::exists(wrong));

    // No shown curve: the dialog first, then the message.
    asked.clear();
    g.CurveCount = 0;
    const QString none = Target(QStringLiteral("Snone.ABC"));
    AnswerFileDialog(none);
    dialogs = 0;
    WriteSubFile(*ctx, g, host);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(asked, std::vector<std::string>{"Subfile|no colors selected"});
    EXPECT_FALSE(QFile::exists(none));

    // Cancelled: nothing; the timer is back in every case.
    asked.clear();
    AnswerFileDialog(QString());
    WriteSubFile(*ctx, g, host);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(timerOffs, 4);
    EXPECT_EQ(timerOns, 4);
}

TEST_F(SubFileTest, ExistingFileReplacedOpenDataFileRefused)
{
    const QString path = Target(QStringLiteral("S261213A.ABC"));
    PlaceFile(path, QByteArray(5000, 'x'));
    AnswerFileDialog(path);
    WriteSubFile(*ctx, g, host);
    EXPECT_EQ(ReadAll(path).size(), 1024);

    // A sub-file name that is the open data file itself, through a link: refused, nothing deleted.
    const QString link = Target(QStringLiteral("Slink.ABC"));
    ASSERT_TRUE(QFile::link(FilePath(), link));
    const QByteArray before = ReadAll(FilePath());
    ctx->core.DataFileName[0] = QStringLiteral("S261213A.ABC"); // the name is no help: the file is
    AnswerFileDialog(link);
    WriteSubFile(*ctx, g, host);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], ("Subfile|" + link + CrLf + QStringLiteral("is an open data file")).toStdString());
    EXPECT_EQ(ReadAll(FilePath()), before);
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    // A file that another running copy records into: refused the same way, its bytes kept.
    asked.clear();
    const QString held = Target(QStringLiteral("S261213B.ABC"));
    const QByteArray recording(1200, 'r');
    PlaceFile(held, recording);
    const LockingProcess otherCopy(held);
    ASSERT_TRUE(otherCopy.Holds());
    AnswerFileDialog(held);
    WriteSubFile(*ctx, g, host);
    EXPECT_EQ(asked, std::vector<std::string>{("Subfile|" + held + CrLf + QStringLiteral("is an open data file")).toStdString()});
    EXPECT_EQ(ReadAll(held), recording);
}

TEST_F(SubFileTest, FailuresAreReportedAndTheOldFileStays)
{
    // The data file lost its last two rows: the copy stops at the first missing one with the
    // reason; a file of the chosen name stays as it was, and nothing is left beside it.
    QFile::resize(FilePath(), 1000 + 8 * 3);
    const QString path = Target(QStringLiteral("Sshort.ABC"));
    PlaceFile(path, "old sub-file");
    const QStringList entries = FolderEntries(ctx->settings.DefPath);
    AnswerFileDialog(path);
    WriteSubFile(*ctx, g, host);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("write subfile|" + FilePath().toStdString() + ": \r\n", 0), 0u) << asked[0];
    EXPECT_EQ(ReadAll(path), "old sub-file");
    EXPECT_EQ(FolderEntries(ctx->settings.DefPath), entries);

    // A directory as target: the path and the system's reason.
    asked.clear();
    const QString dir = Target(QStringLiteral("Sdir"));
    QDir().mkpath(dir);
    AnswerFileDialog(dir);
    WriteSubFile(*ctx, g, host);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("write subfile|" + dir.toStdString() + ": \r\n", 0), 0u) << asked[0];
    EXPECT_TRUE(QFileInfo(dir).isDir());
    EXPECT_EQ(timerOns, timerOffs);
    EXPECT_FALSE(BusyPointerShown());
}

TEST_F(SubFileTest, ReadOnlyFolder)
{
    const QString dir = ctx->core.AppPath + QStringLiteral("ro");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/Sro.ABC");
    // The unprivileged user may pass through the folders but not write into this one.
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    ::chmod(QFile::encodeName(ctx->settings.DefPath).constData(), 0755);
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
    const std::string result = RunUnprivileged([&] {
        AnswerFileDialog(path);
        WriteSubFile(*ctx, g, host);
        return (asked.size() == 1 ? asked[0] : std::string("none")) + (QFile::exists(path) ? "|exists" : "|absent");
    });
    EXPECT_EQ(result.rfind("write subfile|" + path.toStdString() + ": \r\n", 0), 0u) << result;
    EXPECT_NE(result.find("|absent"), std::string::npos) << result;
}

} // namespace

namespace {

TEST_F(SubFileTest, AFullDiskStopsTheRowCopyWithTheReason)
{
    OpenLongOneInputFile();
    const QString dir = tmp.path() + QStringLiteral("/full");
    QDir().mkpath(dir);
    SmallDisk disk(dir);
    const QString path = dir + QStringLiteral("/Sfull.ABC");
    PlaceFile(path, "old sub-file");
    AnswerFileDialog(path);
    ASSERT_TRUE(disk.Fill(8192));
    WriteSubFile(*ctx, g, host);
    disk.Free();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("write subfile|" + path.toStdString() + ": \r\n", 0), 0u) << asked[0];
    EXPECT_GT(asked[0].size(), ("write subfile|" + path.toStdString() + ": \r\n").size());
    // The old file stays byte for byte, and nothing half written is left beside it.
    EXPECT_EQ(ReadAll(path), "old sub-file");
    EXPECT_EQ(FolderEntries(dir), QStringList{QStringLiteral("Sfull.ABC")});
    EXPECT_EQ(timerOns, timerOffs);
    EXPECT_FALSE(BusyPointerShown());
}

// Killed in the middle of writing the rows: the old file stays; the next sub-file of that name
// takes its place and removes what the killed writer left.
TEST_F(SubFileTest, AKillWhileWritingLeavesTheOldFile)
{
    OpenLongOneInputFile();
    const QString dir = tmp.path() + QStringLiteral("/kill");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/Skill.ABC");
    PlaceFile(path, "old sub-file");
    AnswerFileDialog(path);
    const int signal = SignalOfChild([&] {
        KillAtFileSize(20000);
        WriteSubFile(*ctx, g, host);
    });
    ASSERT_EQ(signal, SIGXFSZ);
    EXPECT_EQ(ReadAll(path), "old sub-file");
    EXPECT_EQ(FolderEntries(dir).size(), 2);

    AnswerFileDialog(path);
    WriteSubFile(*ctx, g, host);
    EXPECT_TRUE(asked.empty()) << asked[0];
    EXPECT_GT(ReadAll(path).size(), 20000);
    EXPECT_EQ(FolderEntries(dir), QStringList{QStringLiteral("Skill.ABC")});
}

// A write-protected sub-file of another user is refused with the reason, not deleted and
// written anew, although the folder would let it be replaced.
TEST_F(SubFileTest, AWriteProtectedFileIsRefused)
{
    const QString dir = ctx->core.AppPath + QStringLiteral("shared");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/Sprot.ABC");
    PlaceFile(path, "protected");
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    ::chmod(QFile::encodeName(ctx->settings.DefPath).constData(), 0755);
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    const std::string result = RunUnprivileged([&] {
        AnswerFileDialog(path);
        WriteSubFile(*ctx, g, host);
        return asked.size() == 1 ? asked[0] : std::string("none");
    });
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    EXPECT_EQ(result, "write subfile|" + path.toStdString() + ": \r\n" + qt_error_string(EACCES).toStdString());
    EXPECT_EQ(ReadAll(path), "protected");
    EXPECT_EQ(FolderEntries(dir), QStringList{QStringLiteral("Sprot.ABC")});
}

} // namespace
