#include "platform/SafeFile.h"

#include "FileFaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <ostream>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// A temporary folder on a disk that the test fills up. The mask for new files is fixed, so a file
// that keeps its own permissions is told apart from one made afresh.
struct SafeFileTest : ::testing::Test {
    QTemporaryDir tmp;
    SmallDisk disk{tmp.path()};
    const mode_t maskBefore = ::umask(022);

    ~SafeFileTest() override { ::umask(maskBefore); }

    QString Path(const QString& name) const { return tmp.path() + u'/' + name; }

    static void WriteBytes(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static QByteArray ReadBytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static mode_t Mode(const QString& path)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    // Content that cannot be written: nothing fits at all, or the disk takes the first part of it
    // and then refuses the rest.
    struct Full {
        const char* what;
        qint64 room;
        qint64 size;
    };
    static std::vector<Full> FullCases()
    {
        const qint64 page = ::sysconf(_SC_PAGESIZE);
        return {{"no room at all", 0, 1}, {"room for a part", page, 3 * page}};
    }
};

TEST_F(SafeFileTest, ContentThatDoesNotFitLeavesTheOldFileAndNoTemporaryFile)
{
    const QString path = Path(QStringLiteral("data"));
    const QByteArray previous("previous");
    WriteBytes(path, previous);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    for (const Full& c : FullCases()) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(disk.Fill(c.room));
        QString error;
        bool folderRefused = true;
        EXPECT_FALSE(ReplaceFileContents(path, QByteArray(c.size, 'n'), error, &folderRefused));
        disk.Free();
        EXPECT_FALSE(error.isEmpty());
        // Writing the old file in place is only for a folder that takes no new files.
        EXPECT_FALSE(folderRefused);
        EXPECT_EQ(ReadBytes(path), previous);
        EXPECT_EQ(Mode(path), mode_t(0640));
        EXPECT_EQ(FolderEntries(tmp.path()), QStringList{QStringLiteral("data")});
    }

    // With room again the same content replaces the file, which keeps its permissions.
    const QByteArray next(FullCases().back().size, 'n');
    QString error;
    ASSERT_TRUE(ReplaceFileContents(path, next, error)) << qPrintable(error);
    EXPECT_EQ(ReadBytes(path), next);
    EXPECT_EQ(Mode(path), mode_t(0640));
    EXPECT_EQ(FolderEntries(tmp.path()), QStringList{QStringLiteral("data")});
}

// A writer killed after writing and before renaming leaves the old file byte for byte; the next
// write of the same file removes what the killed one left, and only that.
TEST_F(SafeFileTest, AWriterKilledBeforeTheRenameLeavesTheOldFileAndTheNextWriteClearsUp)
{
    const QString path = Path(QStringLiteral("data"));
    const QString other = Path(QStringLiteral("other"));
    WriteBytes(path, "previous");
    WriteBytes(other, "other");
    // Names of the same shape that no writer made stay as they are.
    WriteBytes(Path(QStringLiteral(".data.tmp-notes")), "kept");
    WriteBytes(Path(QStringLiteral(".data.tmp-abc-de")), "kept");
    ASSERT_TRUE(QFile::link(path, Path(QStringLiteral(".data.tmp-link01"))));

    for (const QString& target : {path, path, other}) {
        const int signal = SignalOfChild([&] {
            FileReplacement file;
            QString error;
            if (file.Begin(target, error) && file.Write(QByteArray(100, 'n'), error))
                ::kill(::getpid(), SIGKILL);
        });
        ASSERT_EQ(signal, SIGKILL);
    }
    EXPECT_EQ(ReadBytes(path), "previous");
    EXPECT_EQ(ReadBytes(other), "other");
    auto leftovers = [&](const QString& name) {
        const QRegularExpression made(QStringLiteral("^\\.") + QRegularExpression::escape(name) + QStringLiteral("\\.tmp-[A-Za-z0-9]{6}$"));
        int n = 0;
        for (const QString& e : FolderEntries(tmp.path()))
            n += made.match(e).hasMatch() && QFileInfo(Path(e)).isFile() && !QFileInfo(Path(e)).isSymLink() && ReadBytes(Path(e)) != "kept";
        return n;
    };
    // The second killed writer of "data" already removed what the first one left.
    ASSERT_EQ(leftovers(QStringLiteral("data")), 1);
    ASSERT_EQ(leftovers(QStringLiteral("other")), 1);

    QString error;
    ASSERT_TRUE(ReplaceFileContents(path, "next", error)) << qPrintable(error);
    EXPECT_EQ(ReadBytes(path), "next");
    EXPECT_EQ(leftovers(QStringLiteral("data")), 0);
    EXPECT_EQ(leftovers(QStringLiteral("other")), 1);
    EXPECT_EQ(ReadBytes(Path(QStringLiteral(".data.tmp-notes"))), "kept");
    EXPECT_EQ(ReadBytes(Path(QStringLiteral(".data.tmp-abc-de"))), "kept");
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral(".data.tmp-link01"))).isSymLink());
}

// A writer that writes the new file by its name (as the printer does) and one that writes through
// the replacement: nothing replaces the target before Commit, and an abandoned one leaves nothing.
TEST_F(SafeFileTest, ANewFileTakesThePlaceOnlyWhenCommitted)
{
    const QString path = Path(QStringLiteral("data"));
    WriteBytes(path, "previous");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    QString error;
    {
        FileReplacement file;
        ASSERT_TRUE(file.Begin(path, error)) << qPrintable(error);
        WriteBytes(file.TemporaryPath(), "by name");
        EXPECT_EQ(ReadBytes(path), "previous");
        EXPECT_EQ(Mode(file.TemporaryPath()), mode_t(0640));
    }
    EXPECT_EQ(ReadBytes(path), "previous");
    EXPECT_EQ(FolderEntries(tmp.path()), QStringList{QStringLiteral("data")});

    FileReplacement file;
    ASSERT_TRUE(file.Begin(path, error)) << qPrintable(error);
    WriteBytes(file.TemporaryPath(), "by name");
    ASSERT_TRUE(file.Commit(error, -1)) << qPrintable(error);
    EXPECT_EQ(ReadBytes(path), "by name");
    EXPECT_EQ(Mode(path), mode_t(0640));

    // The size the writer meant must be what is on the disk.
    ASSERT_TRUE(file.Begin(path, error)) << qPrintable(error);
    ASSERT_TRUE(file.Write("abc", error));
    EXPECT_FALSE(file.Commit(error, 4));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadBytes(path), "by name");
    EXPECT_EQ(FolderEntries(tmp.path()), QStringList{QStringLiteral("data")});
}

TEST_F(SafeFileTest, ADirectoryIsNeverReplaced)
{
    ASSERT_TRUE(QDir(tmp.path()).mkdir(QStringLiteral("folder")));
    WriteBytes(Path(QStringLiteral("folder/inside")), "kept");
    QString error;
    EXPECT_FALSE(ReplaceFileContents(Path(QStringLiteral("folder")), "content", error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("folder"))).isDir());
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("folder/inside"))), "kept");
    EXPECT_EQ(FolderEntries(tmp.path()), QStringList{QStringLiteral("folder")});
}

TEST_F(SafeFileTest, ANewFileNeverWritesOverOneThatExists)
{
    const QString path = Path(QStringLiteral("data"));
    WriteBytes(path, "previous");
    QString error;
    EXPECT_FALSE(CreateNewFile(path, "new", error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadBytes(path), "previous");
}

TEST_F(SafeFileTest, ANewFileThatDoesNotFitIsNotLeftBehind)
{
    const QString path = Path(QStringLiteral("new"));
    for (const Full& c : FullCases()) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(disk.Fill(c.room));
        QString error;
        EXPECT_FALSE(CreateNewFile(path, QByteArray(c.size, 'n'), error));
        disk.Free();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(FolderEntries(tmp.path()), QStringList());
    }

    const QByteArray content(FullCases().back().size, 'n');
    QString error;
    ASSERT_TRUE(CreateNewFile(path, content, error)) << qPrintable(error);
    EXPECT_EQ(ReadBytes(path), content);
}

} // namespace
