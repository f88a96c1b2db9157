#include "CoreFixture.h"

#include "FileFaults.h"
#include "Records.h"

#include "core/DataFile.h"
#include "core/Helpers.h"
#include "core/RecordingFile.h"
#include "core/SettingsFile.h"

#include <QFileInfo>

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kSlot = 5;
const QString kName = QStringLiteral("M261213A.ABC");
constexpr int kRows = 40;
constexpr int kYMaxOffset = 98;

// Data files of two recorded inputs in a folder of their own, and a short account of a slot that
// can cross from a child process.
struct DataFiles : CoreFixture {
    QString dir;

    void UseDataFolder(const QString& folder)
    {
        dir = folder;
        QDir().mkpath(dir);
        ctx.settings.DefPath = dir;
        for (int t = 0; t <= 12; ++t)
            ctx.core.DataFileDir[t] = dir;
    }

    // A record that passes the header checks: unit 1, two recorded inputs, 100 s sampling.
    static TestRecord ValidRecord()
    {
        TestRecord r = RecordOf(1, {1, 2}, QStringLiteral("ABC:Oven"), 10);
        r.YMax = 120;
        return r;
    }

    QString Path() const { return dir + u'/' + kName; }
    QByteArray PathName() const { return QFile::encodeName(Path()); }

    // The header and kRows rows of values that differ from row to row; returns the bytes.
    QByteArray MakeDataFile()
    {
        QByteArray b = RecordToBytes(ValidRecord());
        for (int i = 0; i < 2 * kRows; ++i) {
            b.append(char(i));
            b.append(char(0x40 + i % 7));
        }
        WriteBytes(Path(), b);
        return b;
    }

    void Open(int t)
    {
        ctx.core.DataFileName[t] = kName;
        OpenDataFile(ctx, t);
    }

    // The slot's file name, its handle, how many files are open, and every message shown.
    std::string Describe(int t)
    {
        QString s = QStringLiteral("name=") + ctx.core.DataFileName[t];
        QFile* h = DataFileHandle(ctx, t);
        s += QStringLiteral(" handle=")
            + (!h ? QStringLiteral("none")
                  : h->openMode() & QIODevice::WriteOnly ? QStringLiteral("read-write") : QStringLiteral("read-only"));
        s += QStringLiteral(" files=") + QString::number(ctx.core.Files.size());
        if (h)
            s += QStringLiteral(" rows=") + QString::number(ctx.core.SampleCount[t]);
        for (const Shown& m : messages)
            s += QStringLiteral(" [") + m.title + QStringLiteral("] ") + m.text;
        return s.toStdString();
    }

    static ino_t Inode(const QByteArray& path)
    {
        struct stat st {};
        return ::stat(path.constData(), &st) == 0 ? st.st_ino : 0;
    }
    static mode_t Mode(const QByteArray& path)
    {
        struct stat st {};
        return ::stat(path.constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
};

// ---- A full disk --------------------------------------------------------------------------------

// The program folder and its data folder lie on a disk that the test fills up.
struct FullDiskTest : DataFiles {
    SmallDisk disk{tmp.path()};

    FullDiskTest() { UseDataFolder(tmp.path() + QStringLiteral("/tovdat")); }
};

TEST_F(FullDiskTest, AHeaderThatDoesNotFitLeavesTheDataFileAsItWas)
{
    const QByteArray before = MakeDataFile();
    Open(kSlot);
    ASSERT_NE(DataFileHandle(ctx, kSlot), nullptr);
    ctx.core.TestTable[kSlot].YMax = 250;

    ASSERT_TRUE(disk.Fill());
    WriteDataHeader(ctx, kSlot);
    disk.Free();

    EXPECT_EQ(ReadBytes(Path()), before);
    EXPECT_EQ(FolderEntries(dir), QStringList{kName});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Write  file");
    EXPECT_TRUE(messages[0].text.startsWith(kName + QStringLiteral(": "))) << qPrintable(messages[0].text);
    EXPECT_GT(messages[0].text.size(), kName.size() + 2);
    EXPECT_EQ(ctx.core.DataFileName[kSlot], kName) << "the test keeps its file";
    EXPECT_TRUE(ctx.core.HeaderChanged[kSlot]) << "and the change";
    EXPECT_EQ(DataFileHandle(ctx, kSlot), nullptr);

    // With room again the same header is written and the rows behind it stay.
    messages.clear();
    WriteDataHeader(ctx, kSlot);
    EXPECT_TRUE(messages.empty());
    const QByteArray after = ReadBytes(Path());
    EXPECT_EQ(GetWord(after, kYMaxOffset), 250);
    EXPECT_EQ(after.mid(kRecordBytes), before.mid(kRecordBytes));
    EXPECT_NE(DataFileHandle(ctx, kSlot), nullptr);
}

TEST_F(FullDiskTest, SettingsThatDoNotFitLeaveTheOldSettingsFile)
{
    const QString usr = App(QStringLiteral("TOVMAR.USR"));
    SetDefaultSettings(ctx);
    QString error;
    ASSERT_TRUE(SaveSettings(ctx, error)) << qPrintable(error);
    const QByteArray before = ReadBytes(usr);
    MakeDataFile();
    Open(kSlot);
    ASSERT_NE(DataFileHandle(ctx, kSlot), nullptr);
    std::vector<Shown> notices;
    ctx.ui.hooks.Message = [this, &notices](const MessageRequest& r) {
        (r.waits ? messages : notices).push_back({r.text, r.title, int(r.buttons), int(r.icon)});
        return MsgAnswer::Ok;
    };
    ctx.settings.Plant = QStringLiteral("Another plant");

    ASSERT_TRUE(disk.Fill());
    error.clear();
    EXPECT_FALSE(SaveSettings(ctx, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadBytes(usr), before);

    // Inside the main timer's tick the program goes on recording and writes the settings later.
    {
        NoWaitScope tick(ctx);
        ctx.settings.SettingsChanged = false;
        WriteSettings(ctx);
    }
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(ctx.settings.SettingsChanged);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "TOVMAR.USR");
    EXPECT_NE(DataFileHandle(ctx, kSlot), nullptr);

    // Anywhere else the program ends at once, its data files closed first.
    WriteSettings(ctx);
    disk.Free();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(openFilesAtEnd, 0);
    ASSERT_EQ(messages.size(), 1u);
    // The text it always had, and under it the file and the system's reason.
    EXPECT_EQ(messages[0].text, QStringLiteral("Cannot write file.\r\n") + usr + QStringLiteral("\r\n") + qt_error_string(ENOSPC));
    EXPECT_EQ(messages[0].title, "TOVMAR.USR");
    EXPECT_EQ(ReadBytes(usr), before);
    EXPECT_EQ(FolderEntries(tmp.path()), (QStringList{QStringLiteral("TOVMAR.USR"), QStringLiteral("tovdat")}));

    ASSERT_TRUE(SaveSettings(ctx, error)) << qPrintable(error);
    EXPECT_TRUE(ReadBytes(usr).contains("\"PLANT:: Another plant\"\r\n"));
}

// ---- Write protection ---------------------------------------------------------------------------

// Root writes wherever it likes, so these cases run as an unprivileged user (RunUnprivileged),
// who must be able to reach the folder.
struct WriteProtectionTest : DataFiles {
    WriteProtectionTest()
    {
        UseDataFolder(tmp.path() + QStringLiteral("/tovdat"));
        ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
        ::chmod(QFile::encodeName(dir).constData(), 0755);
    }
    ~WriteProtectionTest() override
    {
        // Lets the temporary folder be removed by whoever runs the tests.
        ::chmod(QFile::encodeName(dir).constData(), 0755);
        ::chmod(PathName().constData(), 0644);
    }

    static std::string Denied() { return qt_error_string(EACCES).toStdString(); }
};

TEST_F(WriteProtectionTest, OnlyTheViewedFileOpensReadOnly)
{
    const QByteArray before = MakeDataFile();
    ASSERT_EQ(::chmod(PathName().constData(), 0444), 0);
    const std::string refused = "name= handle=none files=0 [Read  file] " + kName.toStdString() + ": " + Denied();
    const struct {
        int slot;
        std::string expected;
    } cases[] = {
        {1, refused},
        {12, refused},
        {0, "name=" + kName.toStdString() + " handle=read-only files=1 rows=" + std::to_string(kRows)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(RunUnprivileged([&] {
                      Open(c.slot);
                      return Describe(c.slot);
                  }),
                  c.expected);
        messages.clear();
        CloseAllDataFiles(ctx);
    }
    EXPECT_EQ(ReadBytes(Path()), before);
}

TEST_F(WriteProtectionTest, AFolderThatTakesNoNewFilesGetsTheHeaderWrittenInPlace)
{
    const QByteArray before = MakeDataFile();
    // A field at each end of the header changes, so a header written only in part shows.
    TestRecord changed = ValidRecord();
    changed.YMax = 250;
    changed.SourceFile = QStringLiteral("RAMP.PRG");
    const QByteArray expected = RecordToBytes(changed) + before.mid(kRecordBytes);
    const ino_t inode = Inode(PathName());
    ASSERT_EQ(::chmod(PathName().constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0555), 0);

    EXPECT_EQ(RunUnprivileged([&] {
                  Open(kSlot);
                  ctx.core.TestTable[kSlot].YMax = 250;
                  ctx.core.TestTable[kSlot].SourceFile = QStringLiteral("RAMP.PRG");
                  WriteDataHeader(ctx, kSlot);
                  return Describe(kSlot);
              }),
              "name=" + kName.toStdString() + " handle=read-write files=1 rows=" + std::to_string(kRows));
    EXPECT_EQ(ReadBytes(Path()), expected);
    EXPECT_EQ(Inode(PathName()), inode);
    EXPECT_EQ(FolderEntries(dir), QStringList{kName});
}

// A write-protected file keeps its bytes; the test keeps the file and the change for a later write.
TEST_F(WriteProtectionTest, AWriteProtectedFileIsNotReplacedByANewHeader)
{
    const QByteArray before = MakeDataFile();
    const ino_t inode = Inode(PathName());
    // The unprivileged user owns the file, so it may protect it, and may make files in the folder.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(PathName().constData(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0777), 0);

    EXPECT_EQ(RunUnprivileged([&] {
                  Open(kSlot);
                  const std::string opened = Describe(kSlot);
                  ::chmod(PathName().constData(), 0444);
                  ctx.core.TestTable[kSlot].YMax = 250;
                  WriteDataHeader(ctx, kSlot);
                  return opened + " | " + Describe(kSlot);
              }),
              "name=" + kName.toStdString() + " handle=read-write files=1 rows=" + std::to_string(kRows)
                  + " | name=" + kName.toStdString() + " handle=none files=0 [Write  file] " + kName.toStdString() + ": "
                  + Denied() + "\r\n" + Path().toStdString()
                  + "\r\nIts header is not written: the change is kept and written later, at the latest at the end.");
    EXPECT_EQ(ReadBytes(Path()), before);
    EXPECT_EQ(Inode(PathName()), inode);
    EXPECT_EQ(Mode(PathName()), mode_t(0444));
    EXPECT_EQ(FolderEntries(dir), QStringList{kName});
}

// A recording test's file made read-only while it records (its writes still work through the
// descriptor opened before) takes no more rows from the 20-minute reopening on, and takes them
// again once it can be written.
TEST_F(WriteProtectionTest, AFileMadeReadOnlyWhileRecordingTakesNoRowsUntilItCanBeWrittenAgain)
{
    MakeDataFile();
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(PathName().constData(), 65534, 65534), 0);
    }
    const auto row = [this] {
        ctx.core.InputValue[kSlot][1] = 7;
        ctx.core.InputValue[kSlot][2] = 8;
        ctx.core.InputRead[kSlot][1] = ctx.core.InputRead[kSlot][2] = 1;
        return WriteSampleRow(ctx, kSlot) ? std::string("row") : std::string("no row");
    };
    EXPECT_EQ(RunUnprivileged([&] {
                  Open(kSlot);
                  std::string out = row();
                  ::chmod(PathName().constData(), 0444);
                  out += FlushDataFile(ctx, kSlot) ? " reopened" : " not reopened";
                  out += " " + row();
                  out += ReachDataFile(ctx, kSlot) ? " reached" : " not reached";
                  ::chmod(PathName().constData(), 0644);
                  out += ReachDataFile(ctx, kSlot) ? " reached" : " not reached";
                  out += " " + row();
                  out += " " + Describe(kSlot);
                  return out;
              }),
              "row not reopened no row not reached reached row name=" + kName.toStdString() + " handle=read-write files=1 rows="
                  + std::to_string(kRows + 2));
    EXPECT_EQ(QFileInfo(Path()).size(), kRecordBytes + 4 * (kRows + 2));
}

} // namespace
