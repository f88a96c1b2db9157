#include "CoreFixture.h"
#include "FileFaults.h"

#include "core/DataFile.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

// A test's data file is held by the running copy that records into it, from its opening to the
// moment the test lets go of it, through every header rewrite and reopening; another copy that
// meets a held file does not take it and never writes it.

namespace {

struct DataFileHoldTest : CoreFixture {
    QString dir = tmp.path() + QStringLiteral("/tovdat");

    DataFileHoldTest()
    {
        QDir().mkpath(dir);
        ctx.settings.DefPath = dir;
        for (int t = 0; t <= 12; ++t)
            ctx.core.DataFileDir[t] = dir;
    }

    QString Path(const QString& name) const { return dir + u'/' + name; }

    // A data file of unit 1 with inputs 1 and 2 and `rows` rows.
    void MakeFile(const QString& name, int rows = 0)
    {
        TestRecord r;
        r.UnitNo = 1;
        r.InputCount = 2;
        r.CtrlInput = 1;
        r.RefInput = 2;
        r.InputRole[1] = 1;
        r.InputRole[2] = 2;
        r.Sampling = 10;
        r.Recording = 1;
        r.Designation = QStringLiteral("ABC:Oven");
        QByteArray bytes = RecordToBytes(r);
        bytes.append(QByteArray(4 * rows, '\x01'));
        WriteBytes(Path(name), bytes);
    }

    void Open(int t, const QString& name)
    {
        ctx.core.DataFileName[t] = name;
        OpenDataFile(ctx, t);
    }

    static ino_t Inode(const QString& path)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
    }

    // The next sample of test t as a row; its values, so the test can find them in the file.
    QByteArray AppendRow(int t, int16_t value)
    {
        ctx.core.InputValue[t][1] = value;
        ctx.core.InputValue[t][2] = int16_t(value + 1);
        ctx.core.InputRead[t][1] = ctx.core.InputRead[t][2] = 1;
        EXPECT_TRUE(WriteSampleRow(ctx, t));
        QByteArray row(4, '\0');
        PutWord(row, 0, value);
        PutWord(row, 2, value + 1);
        return row;
    }
};

// Through everything that closes and reopens a test's file the file stays held for another
// process, and the rows always go into the file that the path names: after a header rewrite by a
// new file (which takes the old one's place) and in place (a file with a second name), and after
// the 20-minute reopening. Letting go frees it.
TEST_F(DataFileHoldTest, ATestHoldsItsFileFromOpeningToLettingGo)
{
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "header written in place" : "header written by a new file");
        const QString name = QStringLiteral("M261213A.ABC");
        const QString path = Path(name);
        MakeFile(name, 3);
        if (inPlace) {
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(Path(QStringLiteral("other"))).constData()), 0);
        }
        Open(1, name);
        ASSERT_FALSE(ctx.core.DataFileName[1].isEmpty());
        EXPECT_TRUE(LockedForAnotherProcess(path)) << "opened";
        QByteArray rows = AppendRow(1, 100);

        const ino_t before = Inode(path);
        ctx.core.TestTable[1].Designation = QStringLiteral("ABC:Changed");
        WriteDataHeader(ctx, 1);
        ASSERT_FALSE(ctx.core.DataFileName[1].isEmpty()) << (messages.empty() ? "" : messages[0].text.toStdString());
        EXPECT_EQ(Inode(path) == before, inPlace);
        EXPECT_TRUE(LockedForAnotherProcess(path)) << "after the header rewrite";
        rows += AppendRow(1, 200);

        CloseDataFile(ctx, 1);
        EXPECT_TRUE(LockedForAnotherProcess(path)) << "between closing and reopening";
        OpenDataFile(ctx, 1);
        EXPECT_TRUE(LockedForAnotherProcess(path)) << "reopened";
        ASSERT_TRUE(FlushDataFile(ctx, 1));
        EXPECT_TRUE(LockedForAnotherProcess(path)) << "after the 20-minute reopening";
        rows += AppendRow(1, 300);

        const QByteArray file = ReadBytes(path);
        EXPECT_EQ(RecordFromBytes(file.left(1000)).Designation.Trimmed(), QStringLiteral("ABC:Changed"));
        EXPECT_EQ(file.mid(1000 + 12), rows) << "every row in the file the path names";

        LetGoOfDataFile(ctx, 1);
        EXPECT_FALSE(LockedForAnotherProcess(path)) << "let go";
        EXPECT_TRUE(messages.empty());
        QFile::remove(path);
        QFile::remove(Path(QStringLiteral("other")));
    }
}

// A new file is held from its making on; the one it follows is let go. The file opened for viewing
// is never held; the end of the program lets every file go.
TEST_F(DataFileHoldTest, NewFilesAreHeldAndTheViewedFileIsNot)
{
    MakeFile(QStringLiteral("M261213A.ABC"));
    Open(1, QStringLiteral("M261213A.ABC"));
    NewDataFile(ctx, 1, 10);
    ASSERT_EQ(ctx.core.DataFileName[1], QStringLiteral("M261213B.ABC"));
    EXPECT_TRUE(LockedForAnotherProcess(Path(QStringLiteral("M261213B.ABC"))));
    EXPECT_FALSE(LockedForAnotherProcess(Path(QStringLiteral("M261213A.ABC")))) << "the old file let go";

    MakeFile(QStringLiteral("M261212A.ABC"));
    Open(0, QStringLiteral("M261212A.ABC"));
    ASSERT_FALSE(ctx.core.DataFileName[0].isEmpty());
    EXPECT_FALSE(LockedForAnotherProcess(Path(QStringLiteral("M261212A.ABC"))));
    WriteDataHeader(ctx, 0);
    EXPECT_FALSE(LockedForAnotherProcess(Path(QStringLiteral("M261212A.ABC")))) << "held only while written";

    CloseAllDataFiles(ctx);
    EXPECT_FALSE(LockedForAnotherProcess(Path(QStringLiteral("M261213B.ABC"))));
    EXPECT_TRUE(messages.empty());
}

// A file that another running copy records into is not taken by a test, neither when it is opened
// nor when its header would be written, and the program says so once, naming the file. It can
// still be opened for viewing, but its header is not written from there either. Its bytes stay.
TEST_F(DataFileHoldTest, AFileThatAnotherCopyRecordsIntoIsNotTaken)
{
    const QString name = QStringLiteral("M261213A.ABC");
    MakeFile(name, 2);
    const QByteArray bytes = ReadBytes(Path(name));
    const LockingProcess otherCopy(Path(name));
    ASSERT_TRUE(otherCopy.Holds());

    Open(1, name);
    EXPECT_TRUE(ctx.core.DataFileName[1].isEmpty()) << "the test is not taken";
    EXPECT_FALSE(DataFileHandle(ctx, 1));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Read  file"));
    EXPECT_EQ(messages[0].text, name + QStringLiteral(": another running copy of the program records into this file\r\n") + Path(name));

    // Met again (the default test of the same name, another slot): no second message.
    Open(2, name);
    EXPECT_TRUE(ctx.core.DataFileName[2].isEmpty());
    ctx.core.DataFileName[3] = name;
    ctx.core.TestTable[3] = ctx.core.TestTable[1];
    WriteDataHeader(ctx, 3);
    EXPECT_TRUE(ctx.core.DataFileName[3].isEmpty());
    EXPECT_EQ(messages.size(), 1u);

    // Viewing works; writing its header from there does not.
    Open(0, name);
    ASSERT_EQ(ctx.core.DataFileName[0], name);
    EXPECT_EQ(ctx.core.SampleCount[0], 2);
    WriteDataHeader(ctx, 0);
    EXPECT_TRUE(ctx.core.DataFileName[0].isEmpty());
    EXPECT_EQ(ReadBytes(Path(name)), bytes);
    EXPECT_TRUE(IsDataFileInUse(ctx, Path(name)));
    EXPECT_FALSE(IsOpenDataFile(ctx, Path(name)));
}

// The 20-minute reopening finds another file in place of the test's own, which another running
// copy records into: the test lets go of its file and stops recording, and that file is never
// written. Without another copy behind it, a file put in its place is simply taken.
TEST_F(DataFileHoldTest, TheReopeningNeverWritesAFileThatAnotherCopyRecordsInto)
{
    const QString name = QStringLiteral("M261213A.ABC");
    MakeFile(name, 1);
    Open(1, name);
    ASSERT_EQ(ctx.core.RecState[1], RecDue);

    const QString other = Path(QStringLiteral("other"));
    MakeFile(QStringLiteral("other"), 5);
    const QByteArray bytes = ReadBytes(other);
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(Path(name)).constData()), 0);
    {
        const LockingProcess otherCopy(Path(name));
        ASSERT_TRUE(otherCopy.Holds());
        EXPECT_FALSE(FlushDataFile(ctx, 1));
        EXPECT_EQ(ctx.core.RecState[1], RecIdle) << "the test stops recording";
        EXPECT_EQ(ctx.core.DataFileError[1], HeldElsewhereText());
        EXPECT_FALSE(DataFileHandle(ctx, 1));
        EXPECT_FALSE(FlushDataFile(ctx, 1)) << "and is not taken again";
        EXPECT_EQ(ReadBytes(Path(name)), bytes);
    }
    EXPECT_FALSE(LockedForAnotherProcess(Path(name))) << "the test holds nothing";

    // A replacement that no other copy holds is the test's file by name.
    Open(2, name);
    ASSERT_FALSE(ctx.core.DataFileName[2].isEmpty());
    MakeFile(QStringLiteral("other"), 5);
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(Path(name)).constData()), 0);
    EXPECT_TRUE(FlushDataFile(ctx, 2));
    EXPECT_TRUE(LockedForAnotherProcess(Path(name)));
}

} // namespace
