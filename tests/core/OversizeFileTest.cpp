#include "CoreFixture.h"

#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/FileCopy.h"
#include "core/SettingsFile.h"
#include "state/TestRecord.h"

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 1.5 GB, made in an instant and without using the disk: the length of a damaged file, or of
// another file put under the name.
constexpr qint64 kHuge = qint64(1536) * 1024 * 1024;

struct OversizeFileTest : CoreFixture {
    QString data;

    OversizeFileTest()
    {
        data = tmp.path() + QStringLiteral("/tovdat");
        QDir().mkpath(data);
        ctx.settings.DefPath = data;
        for (int t = 0; t <= 12; ++t)
            ctx.core.DataFileDir[t] = data;
    }

    // A file that begins with `start` and goes on, as a hole, to `length` bytes.
    static void Sparse(const QString& path, const QByteArray& start, qint64 length)
    {
        WriteBytes(path, start);
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), off_t(length)), 0);
    }

    static struct stat Status(const QString& path)
    {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st;
    }

    static QByteArray Start(const QString& path, int bytes)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.read(bytes) : QByteArray();
    }

    // A header that passes every check: unit 1, two recorded inputs, 100 s sampling.
    static TestRecord Header()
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
        return r;
    }
};

// Every reader of a file that the operator or a damaged disk can make as large as it likes refuses
// one of 1.5 GB from its size: nothing of it is read or copied, the file stays exactly as it was
// (a sparse file stays sparse), and the message names the path and the size.
TEST_F(OversizeFileTest, EveryReaderRefusesAHugeFileFromItsSizeAndLeavesItAlone)
{
    struct Case {
        const char* what;
        QString path;                     // the huge file
        QByteArray start;                 // what it begins with
        std::function<void()> arrange;    // anything else the reader needs
        std::function<void()> run;
        QString firstLine;                // the message's first line
        QString title;
        std::function<void()> after;      // what the refusal leaves
    };
    const QString usr = App(QStringLiteral("TOVMAR.USR"));
    const QString def = App(QStringLiteral("TOVDEF.USR"));
    const QString dataFile = data + QStringLiteral("/M261213A.ABC");
    const QString stick = tmp.path() + QStringLiteral("/Stick");
    const QString huge = QString::number(kHuge) + QStringLiteral(" bytes");

    const std::vector<Case> cases = {
        {"settings file", usr, "\"VERSION:: 6.1\"\r\n\"PLANT:: Lab 7\"\r\n", [] {},
         [this] { ReadSettings(ctx); },
         QStringLiteral("The settings file cannot be read: the default settings are used."), QStringLiteral("Read  file"),
         [this] {
             // As if there were none: the defaults, and the settings dialog at start.
             EXPECT_EQ(ctx.settings.Plant, "?");
             EXPECT_TRUE(ctx.settings.SettingsDefaulted);
         }},
        {"older settings file to import", def, "\"V5\",\"M261213A.ABC\"",
         [&] { WriteBytes(usr, "\"no version\"\r\n"); },
         [this] { ReadSettings(ctx); },
         QStringLiteral("The settings file cannot be read: the default settings are used."), QStringLiteral("Read  file"),
         [this] {
             EXPECT_EQ(ctx.settings.ActiveFile[1], "");
             EXPECT_TRUE(ctx.settings.SettingsDefaulted);
         }},
        {"data file of a test at start", dataFile, RecordToBytes(Header()),
         [this] { ctx.core.DataFileName[3] = QStringLiteral("M261213A.ABC"); },
         [this] { OpenDataFile(ctx, 3); },
         QStringLiteral("M261213A.ABC  is damaged !"), QStringLiteral("Read  file"),
         [this] {
             EXPECT_EQ(ctx.core.DataFileName[3], "");
             EXPECT_EQ(DataFileHandle(ctx, 3), nullptr);
         }},
        {"header write", dataFile, RecordToBytes(Header()),
         [this] {
             ctx.core.DataFileName[3] = QStringLiteral("M261213A.ABC");
             ctx.core.TestTable[3] = Header();
             ctx.core.TestTable[3].Recording = 0;
             ctx.core.HeaderChanged[3] = true;
         },
         [this] { WriteDataHeader(ctx, 3); },
         QStringLiteral("M261213A.ABC  is damaged !"), QStringLiteral("Write  file"),
         [this] {
             EXPECT_EQ(ctx.core.DataFileName[3], "");
             EXPECT_EQ(DataFileHandle(ctx, 3), nullptr);
         }},
        {"copy of a listed file", dataFile, RecordToBytes(Header()),
         [&] {
             QDir().mkpath(stick);
             ctx.settings.OpenPath = data;
             ctx.settings.DestPath = stick;
             ctx.files.Rows = {{QStringLiteral("M261213A.ABC"), QStringLiteral("Oven")}};
             ctx.files.CopyFirst = 0;
             ctx.files.CopyLast = 0;
         },
         [this] { EXPECT_FALSE(CopySelectedFiles(ctx, {})); },
         QStringLiteral("M261213A.ABC  is damaged !"), QStringLiteral("Copy"),
         [&] { EXPECT_TRUE(QDir(stick).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "nothing copied"; }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(tmp.path()).removeRecursively();
        QDir().mkpath(data);
        ctx.settings = Settings{};
        ctx.settings.DefPath = data;
        messages.clear();
        c.arrange();
        Sparse(c.path, c.start, kHuge);
        const struct stat before = Status(c.path);

        c.run();

        ASSERT_FALSE(messages.empty());
        const Shown& m = messages.back();
        const QStringList lines = m.text.split(CrLf);
        EXPECT_EQ(lines.first().left(c.firstLine.size()), c.firstLine);
        // The path and the size come under the message's own text.
        ASSERT_GE(lines.size(), 2);
        EXPECT_TRUE(lines[1].startsWith(c.path + QStringLiteral(": ") + huge + QStringLiteral(", more than")))
            << qPrintable(m.text);
        EXPECT_EQ(m.title, c.title);
        EXPECT_EQ(ended, 0);
        c.after();

        const struct stat now = Status(c.path);
        EXPECT_EQ(now.st_size, kHuge);
        EXPECT_EQ(now.st_blocks, before.st_blocks) << "a sparse file stays sparse";
        EXPECT_EQ(now.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(now.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(Start(c.path, c.start.size()), c.start);
    }
}

// The longest data file that is read (32000 rows of 15 inputs) is a data file like any other: it
// opens, and a header write keeps all its rows. One byte more is a damaged file.
TEST_F(OversizeFileTest, TheLargestDataFileOpensAndKeepsItsRowsOneByteMoreIsDamaged)
{
    const QString path = data + QStringLiteral("/M261213A.ABC");
    QByteArray bytes = RecordToBytes(Header());
    for (qint64 i = kRecordBytes; i < kLargestDataFile; ++i)
        bytes.append(char(i * 7));
    WriteBytes(path, bytes);
    ctx.core.DataFileName[2] = QStringLiteral("M261213A.ABC");
    OpenDataFile(ctx, 2);
    ASSERT_EQ(ctx.core.DataFileName[2], "M261213A.ABC");
    EXPECT_EQ(ctx.core.SampleCount[2], (kLargestDataFile - kRecordBytes) / 4);
    ctx.core.TestTable[2].Recording = 0;
    WriteDataHeader(ctx, 2);
    ASSERT_EQ(ctx.core.DataFileName[2], "M261213A.ABC");
    const QByteArray back = ReadBytes(path);
    EXPECT_EQ(back.size(), kLargestDataFile);
    EXPECT_EQ(back.mid(kRecordBytes), bytes.mid(kRecordBytes));
    EXPECT_EQ(GetWord(back, 40), 0);
    EXPECT_TRUE(messages.empty());
    CloseDataFile(ctx, 2);

    bytes.append('x');
    WriteBytes(path, bytes);
    OpenDataFile(ctx, 2);
    EXPECT_EQ(ctx.core.DataFileName[2], "");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("M261213A.ABC  is damaged !") + CrLf + path + QStringLiteral(": ")
                                    + QStringLiteral("961001 bytes, more than a file of this kind can hold (961000 bytes)"));
    EXPECT_EQ(ReadBytes(path), bytes);
}

} // namespace
