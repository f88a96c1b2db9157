#include "CoreFixture.h"
#include "FileFaults.h"

#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "platform/FileHold.h"

#include <QFileInfo>

#include <functional>
#include <vector>

#include <fcntl.h>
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

    // A replacement that no other copy holds and that is a data file of this test is taken.
    Open(2, name);
    ASSERT_FALSE(ctx.core.DataFileName[2].isEmpty());
    MakeFile(QStringLiteral("other"), 5);
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(Path(name)).constData()), 0);
    EXPECT_TRUE(FlushDataFile(ctx, 2));
    EXPECT_TRUE(LockedForAnotherProcess(Path(name)));
}

// On a network folder (NFS) the hold is a record lock of the process, which ends when the program
// closes ANY descriptor of the file. Here the holds are such record locks: through the opening
// (its header read), header rewrites by a new file and in place, rows read back as the graph does,
// the 20-minute reopening and a close and reopen, the file stays held for another process. A
// reader elsewhere in the program that opens and closes the file ends the lock; the next look at
// the file before a sample takes it again.
TEST_F(DataFileHoldTest, ARecordLockHoldsThroughEveryReadAndRewrite)
{
    const RecordLockMode recordLocks;
    const QString name = QStringLiteral("M261213A.ABC");
    const QString path = Path(name);
    MakeFile(name, 3);
    {
        // The mode has the network folder's flaw: a second descriptor closed ends the hold.
        FileHold probe;
        QString error;
        ASSERT_EQ(TakeFileHold(path, probe, error), HoldResult::Taken);
        ASSERT_TRUE(RecordLockedForAnotherProcess(path));
        EXPECT_FALSE(LockedForAnotherProcess(path)) << "a record lock, not flock";
        ::close(::open(QFile::encodeName(path).constData(), O_RDONLY));
        ASSERT_FALSE(RecordLockedForAnotherProcess(path));
    }
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(Path(QStringLiteral("other"))).constData()), 0);
    Open(1, name);
    ASSERT_FALSE(ctx.core.DataFileName[1].isEmpty()) << (messages.empty() ? "" : messages[0].text.toStdString());
    EXPECT_TRUE(RecordLockedForAnotherProcess(path)) << "opened";
    QByteArray rows = AppendRow(1, 100);
    QFile* file = DataFileHandle(ctx, 1);
    ASSERT_TRUE(file && file->seek(1000));
    EXPECT_EQ(file->read(16).size(), 16);
    EXPECT_TRUE(RecordLockedForAnotherProcess(path)) << "rows read back";

    ctx.core.TestTable[1].Designation = QStringLiteral("ABC:In place");
    WriteDataHeader(ctx, 1);
    ASSERT_FALSE(ctx.core.DataFileName[1].isEmpty());
    EXPECT_TRUE(RecordLockedForAnotherProcess(path)) << "header written in place (the file has a second name)";
    QFile::remove(Path(QStringLiteral("other")));
    ctx.core.TestTable[1].Designation = QStringLiteral("ABC:New file");
    WriteDataHeader(ctx, 1);
    EXPECT_TRUE(RecordLockedForAnotherProcess(path)) << "header written by a new file";
    rows += AppendRow(1, 200);

    ASSERT_TRUE(FlushDataFile(ctx, 1));
    EXPECT_TRUE(RecordLockedForAnotherProcess(path)) << "after the 20-minute reopening";
    CloseDataFile(ctx, 1);
    OpenDataFile(ctx, 1);
    EXPECT_TRUE(RecordLockedForAnotherProcess(path)) << "closed and opened again";
    rows += AppendRow(1, 300);

    // Another reader of the program (the file index, a copy) opens and closes the file.
    ::close(::open(QFile::encodeName(path).constData(), O_RDONLY));
    ASSERT_FALSE(RecordLockedForAnotherProcess(path));
    EXPECT_TRUE(ReachDataFile(ctx, 1));
    EXPECT_TRUE(RecordLockedForAnotherProcess(path)) << "taken again before the next sample";

    const QByteArray bytes = ReadBytes(path);
    EXPECT_EQ(RecordFromBytes(bytes.left(1000)).Designation.Trimmed(), QStringLiteral("ABC:New file"));
    EXPECT_EQ(bytes.mid(1000 + 12), rows);
    EXPECT_TRUE(messages.empty());
    LetGoOfDataFile(ctx, 1);
    EXPECT_FALSE(RecordLockedForAnotherProcess(path));
}

// A file that holds fewer rows than the test counted (cut short under its name, a row cut in
// the middle) goes on at its own end, at every write and at the 20-minute reopening: never a row
// of zeros, never a gap.
TEST_F(DataFileHoldTest, ARowNeverGoesPastTheEndOfTheFile)
{
    const QString name = QStringLiteral("M261213A.ABC");
    const QString path = Path(name);
    struct Case {
        const char* what;
        qint64 length; // the file cut to this many bytes
        int rowsLeft;
        bool reopen;
    };
    for (const Case& c : {Case{"two rows left", 1000 + 8, 2, false}, Case{"a row cut in the middle", 1000 + 4 + 3, 1, false},
                          Case{"the header alone", 1000, 0, false}, Case{"two rows left, then the reopening", 1000 + 8, 2, true}}) {
        SCOPED_TRACE(c.what);
        MakeFile(name, 5);
        Open(1, name);
        ASSERT_EQ(ctx.core.SampleCount[1], 5);
        const QByteArray kept = ReadBytes(path).left(1000 + 4 * c.rowsLeft);
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), c.length), 0);
        if (c.reopen) {
            ASSERT_TRUE(FlushDataFile(ctx, 1));
            EXPECT_EQ(ctx.core.SampleCount[1], c.rowsLeft);
        }
        const QByteArray row = AppendRow(1, 700);
        EXPECT_EQ(ctx.core.SampleCount[1], c.rowsLeft + 1);
        EXPECT_EQ(ReadBytes(path), kept + row);
        LetGoOfDataFile(ctx, 1);
        QFile::remove(path);
    }
    EXPECT_TRUE(messages.empty());
}

// A test's file emptied, cut inside its header, written over by another file or added to where it
// stands keeps its inode. The row (and the look before a sample) finds that it is not the test's
// file any more: nothing goes into it, neither a row nor a header written meanwhile, and the report
// says what happened and where. Its own file copied back over it takes the header and the rows
// again, at its own end; an older copy of it is taken at once.
TEST_F(DataFileHoldTest, AFileChangedWhereItStandsTakesNothingUntilTheTestsFileIsBack)
{
    const QString name = QStringLiteral("M261213A.ABC");
    const QString path = Path(name);
    struct Case {
        const char* what;
        std::function<QByteArray(const QByteArray& own)> changed; // the file's bytes after the change
        const char* reason;                                       // in the report; null: the file is taken
    };
    const auto otherTest = [](const QByteArray& own, int rows) {
        TestRecord r = RecordFromBytes(own.left(1000));
        r.Designation = QStringLiteral("XYZ:Other test");
        return RecordToBytes(r) + QByteArray(4 * rows, '\x07');
    };
    const std::vector<Case> cases = {
        {"emptied", [](const QByteArray&) { return QByteArray(); }, "The file was emptied."},
        {"cut inside its header", [](const QByteArray& own) { return own.left(500); }, "The file was cut inside its header."},
        {"another test's file with more rows", [&](const QByteArray& own) { return otherTest(own, 9); }, "The file was written over"},
        {"another test's file with fewer rows", [&](const QByteArray& own) { return otherTest(own, 1); }, "The file was written over"},
        {"rows added by another writer", [](const QByteArray& own) { return own + QByteArray(8, '\x09'); },
         "Rows that the test did not write were added to the file."},
        {"an older copy of its own file", [](const QByteArray& own) { return own.left(1000 + 4 * 2); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        MakeFile(name, 3);
        Open(1, name);
        AppendRow(1, 100);
        const QByteArray own = ReadBytes(path);
        const ino_t inode = Inode(path);
        const QByteArray changed = c.changed(own);
        WriteBytes(path, changed);
        ASSERT_EQ(Inode(path), inode) << "changed where it stands";

        if (!c.reason) {
            const QByteArray row = AppendRow(1, 200);
            EXPECT_EQ(ReadBytes(path), changed + row) << "on at the copy's end";
            EXPECT_TRUE(messages.empty());
            LetGoOfDataFile(ctx, 1);
            QFile::remove(path);
            continue;
        }
        ctx.core.InputRead[1][1] = ctx.core.InputRead[1][2] = 1;
        EXPECT_FALSE(WriteSampleRow(ctx, 1)) << "no row";
        EXPECT_FALSE(ReachDataFile(ctx, 1)) << "nor a sample taken";
        EXPECT_TRUE(ctx.core.DataFileError[1].contains(QString::fromLatin1(c.reason))) << qPrintable(ctx.core.DataFileError[1]);
        EXPECT_TRUE(ctx.core.DataFileError[1].contains(path));
        ctx.core.TestTable[1].Designation = QStringLiteral("ABC:Changed");
        WriteDataHeader(ctx, 1);
        EXPECT_EQ(ReadBytes(path), changed) << "nothing written into it";
        EXPECT_EQ(ctx.core.DataFileName[1], name);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, QStringLiteral("Write  file"));
        EXPECT_TRUE(messages[0].text.startsWith(name + QStringLiteral(": ") + QString::fromLatin1(c.reason))) << qPrintable(messages[0].text);
        EXPECT_TRUE(messages[0].text.contains(path));
        EXPECT_FALSE(ReachDataFile(ctx, 1));

        // The test's own file copied back: the header changed meanwhile goes in, then the row.
        WriteBytes(path, own);
        EXPECT_TRUE(ReachDataFile(ctx, 1));
        const QByteArray row = AppendRow(1, 200);
        const QByteArray now = ReadBytes(path);
        EXPECT_EQ(RecordFromBytes(now.left(1000)).Designation.Trimmed(), QStringLiteral("ABC:Changed"));
        EXPECT_EQ(now.mid(1000), own.mid(1000) + row);
        EXPECT_FALSE(ctx.core.HeaderChanged[1]);
        EXPECT_EQ(messages.size(), 1u);
        LetGoOfDataFile(ctx, 1);
        QFile::remove(path);
    }
}

// A header rewrite while the test's file is renamed away goes into a copy of the file put under its
// name, but never into another test's file there: that stays as it was, and the write is refused
// with the path; the test keeps its file for when it is back.
TEST_F(DataFileHoldTest, AHeaderIsWrittenOnlyIntoADataFileOfTheTest)
{
    const QString name = QStringLiteral("M261213A.ABC");
    const QString path = Path(name);
    MakeFile(name, 2);
    const QByteArray own = ReadBytes(path);
    Open(1, name);
    ASSERT_EQ(::rename(QFile::encodeName(path).constData(), QFile::encodeName(Path(QStringLiteral("away"))).constData()), 0);

    WriteBytes(path, own);
    ctx.core.TestTable[1].Designation = QStringLiteral("ABC:Copy");
    WriteDataHeader(ctx, 1);
    ASSERT_EQ(ctx.core.DataFileName[1], name);
    EXPECT_EQ(RecordFromBytes(ReadBytes(path).left(1000)).Designation.Trimmed(), QStringLiteral("ABC:Copy"));
    EXPECT_EQ(ReadBytes(path).mid(1000), own.mid(1000));
    EXPECT_TRUE(messages.empty());

    ASSERT_EQ(::rename(QFile::encodeName(path).constData(), QFile::encodeName(Path(QStringLiteral("copy"))).constData()), 0);
    TestRecord other = RecordFromBytes(own.left(1000));
    other.Designation = QStringLiteral("XYZ:Other test");
    const QByteArray foreign = RecordToBytes(other) + QByteArray(8, '\x07');
    WriteBytes(path, foreign);
    WriteDataHeader(ctx, 1);
    EXPECT_EQ(ctx.core.DataFileName[1], name) << "the test keeps its file";
    EXPECT_FALSE(DataFileHandle(ctx, 1));
    EXPECT_EQ(ReadBytes(path), foreign);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Write  file"));
    EXPECT_TRUE(messages[0].text.contains(path)) << qPrintable(messages[0].text);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("not a data file of this test"))) << qPrintable(messages[0].text);
}

} // namespace
