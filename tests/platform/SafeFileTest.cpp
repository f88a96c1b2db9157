#include "platform/SafeFile.h"

#include "FileFaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// A temporary folder on a disk that the test fills up. The mask for new files is fixed, so a file
// that keeps its own permissions is told apart from one made afresh. The system's temporary folder
// is one of the test's own, open to every user as /tmp is, so that what a writer keeps there can
// be seen.
struct SafeFileTest : ::testing::Test {
    QTemporaryDir tmp;
    SmallDisk disk{tmp.path()};
    // Made before the system's temporary folder is changed, as it must not be in there.
    QTemporaryDir otherTmp;
    QTemporaryDir system;
    const QByteArray systemBefore = qgetenv("TMPDIR");
    const bool hadSystem = qEnvironmentVariableIsSet("TMPDIR");
    const mode_t maskBefore = ::umask(022);

    SafeFileTest()
    {
        ::chmod(QFile::encodeName(system.path()).constData(), 01777);
        qputenv("TMPDIR", QFile::encodeName(system.path()));
    }
    ~SafeFileTest() override
    {
        ::umask(maskBefore);
        if (hadSystem)
            qputenv("TMPDIR", systemBefore);
        else
            qunsetenv("TMPDIR");
    }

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
    static struct stat Stat(const QString& path)
    {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st;
    }
    static struct stat Lstat(const QString& path)
    {
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        return st;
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
    // Names of the same shape that no writer made stay as they are, and so do the new files of
    // other programs.
    WriteBytes(Path(QStringLiteral(".data.tovmar-notes")), "kept");
    WriteBytes(Path(QStringLiteral(".data.tovmar-abc-de")), "kept");
    WriteBytes(Path(QStringLiteral(".data.tmp-a1b2c3")), "kept");
    ASSERT_TRUE(QFile::link(path, Path(QStringLiteral(".data.tovmar-link01"))));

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
        const QRegularExpression made(QStringLiteral("^\\.") + QRegularExpression::escape(name) + QStringLiteral("\\.tovmar-[A-Za-z0-9]{6}$"));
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
    for (const char* kept : {".data.tovmar-notes", ".data.tovmar-abc-de", ".data.tmp-a1b2c3"})
        EXPECT_EQ(ReadBytes(Path(QString::fromLatin1(kept))), "kept") << kept;
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral(".data.tovmar-link01"))).isSymLink());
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

// The files of one case of replacing what a path names, as the case made them.
struct Named {
    Named(QString path_, QString target_, QStringList links_, QStringList others_, QStringList folders_)
        : path(std::move(path_)), target(std::move(target_)), links(std::move(links_)), others(std::move(others_)),
          folders(std::move(folders_))
    {
    }
    QString path;         // what the user names
    QString target;       // the file that must get the content
    QStringList links;    // symbolic links that must stay links, pointing where they did
    QStringList others;   // other names of the target, which must show the new content
    QStringList folders;  // folders in which nothing may be left
    bool asNobody = false;
    bool inPlace = false; // the target keeps its inode
    uid_t uid = 0;        // owner, group and mode the target must have afterwards
    gid_t gid = 0;
    mode_t mode = 0;
    QString refused;      // the reason a save must give when it is refused, leaving all as it was
    // Done by the saver between its start and its commit; the target is at `moved` afterwards.
    std::function<void()> between;
    QString moved;
    std::map<QString, QByteArray> untouched; // files that must keep their content
    QString mounted;      // a mount point that the test takes away at its end
    QString skip;         // why the case cannot be made here
};

// `here` is the test's folder; `there` one on another file system. `needsRoot` says why a case
// needs the superuser, where it does.
struct ReplaceCase {
    const char* what;
    const char* needsRoot;
    bool needsOtherDisk;
    std::function<Named(const QString& here, const QString& there)> make;
};

constexpr const char* kOtherOwners = "only the superuser can give the files other owners";

void Put(const QString& path, const QByteArray& bytes, mode_t mode)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

void Link(const QString& to, const QString& at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()), 0) << qPrintable(at);
}

QString LinkText(const QString& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QStringLiteral("<no link>") : QFile::decodeName(QByteArray(buffer, int(n)));
}

// The owner, group and mode that a file made afresh by this process would get.
Named Fresh(Named n)
{
    n.uid = ::geteuid();
    n.gid = ::getegid();
    n.mode = 0644;
    return n;
}

Named Kept(Named n)
{
    struct stat st {};
    ::stat(QFile::encodeName(n.target).constData(), &st);
    n.uid = st.st_uid;
    n.gid = st.st_gid;
    n.mode = st.st_mode & 07777;
    return n;
}

const QByteArray kOld = "previous content";
const QByteArray kNew = "the new content, longer than the old";

void PrintTo(const ReplaceCase& c, std::ostream* os)
{
    *os << c.what;
}

std::vector<ReplaceCase> ReplaceCases()
{
    return {
        {"LinkInItsFolder", nullptr, false,
         [](const QString& here, const QString&) {
             Put(here + "/data", kOld, 0640);
             Link("data", here + "/link");
             return Kept({here + "/link", here + "/data", {here + "/link"}, {}, {here}});
         }},
        // A chain of relative links, each read from its own folder.
        {"LinkIntoAnotherFolder", nullptr, false,
         [](const QString& here, const QString&) {
             QDir(here).mkpath("a");
             QDir(here).mkpath("b");
             Put(here + "/b/data", kOld, 0600);
             Link("../step", here + "/a/link");
             Link("b/data", here + "/step");
             return Kept({here + "/a/link", here + "/b/data", {here + "/a/link", here + "/step"}, {}, {here, here + "/a", here + "/b"}});
         }},
        {"LinkOntoAnotherFileSystem", nullptr, true,
         [](const QString& here, const QString& there) {
             Put(there + "/data", kOld, 0640);
             Link(there + "/data", here + "/link");
             return Kept({here + "/link", there + "/data", {here + "/link"}, {}, {here, there}});
         }},
        {"DanglingLink", nullptr, false,
         [](const QString& here, const QString&) {
             QDir(here).mkpath("b");
             Link("b/new", here + "/link");
             return Fresh({here + "/link", here + "/b/new", {here + "/link"}, {}, {here, here + "/b"}});
         }},
        {"HardLink", nullptr, false,
         [](const QString& here, const QString&) {
             QDir(here).mkpath("b");
             Put(here + "/data", kOld, 0640);
             EXPECT_EQ(::link(QFile::encodeName(here + "/data").constData(), QFile::encodeName(here + "/b/other").constData()), 0);
             Named n = Kept({here + "/data", here + "/data", {}, {here + "/b/other"}, {here, here + "/b"}});
             n.inPlace = true;
             return n;
         }},
        // Group "daemon" of the system's own users.
        {"FileOfAnotherOwnerAndGroup", kOtherOwners, false,
         [](const QString& here, const QString&) {
             Put(here + "/data", kOld, 0640);
             EXPECT_EQ(::chown(QFile::encodeName(here + "/data").constData(), 1, 1), 0);
             return Kept({here + "/data", here + "/data", {}, {}, {here}});
         }},
        // The unprivileged user may write the file of "daemon" through its group, and make files in
        // its folder, but may not give a file away: a new one would be the saver's own, which the
        // owner could no longer read. The file is written in place and stays the owner's.
        {"FileOfAnotherUserWrittenThroughItsGroup", kOtherOwners, false,
         [](const QString& here, const QString&) {
             ::chmod(QFile::encodeName(here).constData(), 0777);
             Put(here + "/data", kOld, 0660);
             EXPECT_EQ(::chown(QFile::encodeName(here + "/data").constData(), 1, 65534), 0);
             Named n = Kept({here + "/data", here + "/data", {}, {}, {here}});
             n.asNobody = true;
             n.inPlace = true;
             return n;
         }},
        // A shared folder (as /tmp) that keeps its users from removing or renaming each other's
        // files: a file of "daemon" that everybody may write is written in place.
        {"WritableFileOfAnotherUserInASharedFolder", kOtherOwners, false,
         [](const QString& here, const QString&) {
             ::chmod(QFile::encodeName(here).constData(), 0755);
             QDir(here).mkpath("shared");
             EXPECT_EQ(::chmod(QFile::encodeName(here + "/shared").constData(), 01777), 0);
             Put(here + "/shared/data", kOld, 0666);
             EXPECT_EQ(::chown(QFile::encodeName(here + "/shared/data").constData(), 1, 1), 0);
             Named n = Kept({here + "/shared/data", here + "/shared/data", {}, {}, {here + "/shared"}});
             n.asNobody = true;
             n.inPlace = true;
             return n;
         }},
        // A file mounted over another cannot be renamed over (the system says it is busy).
        {"FileMountedOverAnother", "only the superuser can mount a file", false,
         [](const QString& here, const QString&) {
             Put(here + "/source", kOld, 0640);
             Put(here + "/data", "under the mount", 0600);
             Named n = Kept({here + "/data", here + "/data", {}, {here + "/source"}, {here}});
             if (::mount(QFile::encodeName(here + "/source").constData(), QFile::encodeName(here + "/data").constData(),
                         nullptr, MS_BIND, nullptr)
                 != 0)
                 n.skip = QStringLiteral("no bind mount here: ") + qt_error_string(errno);
             n = Kept(n);
             n.mounted = here + "/data";
             n.inPlace = true;
             return n;
         }},
        {"FolderThatTakesNoNewFiles", nullptr, false,
         [](const QString& here, const QString&) {
             ::chmod(QFile::encodeName(here).constData(), 0755);
             QDir(here).mkpath("locked");
             Put(here + "/locked/data", kOld, 0666);
             Link("data", here + "/locked/link");
             EXPECT_EQ(::chmod(QFile::encodeName(here + "/locked").constData(), 0555), 0);
             Named n = Kept({here + "/locked/link", here + "/locked/data", {here + "/locked/link"}, {}, {here + "/locked"}});
             n.asNobody = true;
             n.inPlace = true;
             return n;
         }},
        // A save in place of shared/x/notes, where x takes no new files; while it runs, x is renamed
        // and a link to the saver's private folder put in its place. The file found at the start
        // gets the content, not the private one that the path names by then.
        {"FolderSwappedDuringAnInPlaceSave", nullptr, false,
         [](const QString& here, const QString&) {
             ::chmod(QFile::encodeName(here).constData(), 0777);
             QDir(here).mkpath("x");
             QDir(here).mkpath("private");
             Put(here + "/x/notes", kOld, 0666);
             Put(here + "/private/notes", "private content", 0600);
             if (::geteuid() == 0) {
                 for (const char* own : {"/private", "/private/notes"})
                     EXPECT_EQ(::chown(QFile::encodeName(here + own).constData(), 65534, 65534), 0);
             }
             EXPECT_EQ(::chmod(QFile::encodeName(here + "/private").constData(), 0700), 0);
             EXPECT_EQ(::chmod(QFile::encodeName(here + "/x").constData(), 0555), 0);
             Named n = Kept({here + "/x/notes", here + "/x/notes", {}, {}, {here + "/private"}});
             n.asNobody = true;
             n.inPlace = true;
             n.between = [here] {
                 EXPECT_EQ(::rename(QFile::encodeName(here + "/x").constData(), QFile::encodeName(here + "/y").constData()), 0);
                 EXPECT_EQ(::symlink(QFile::encodeName(here + "/private").constData(), QFile::encodeName(here + "/x").constData()), 0);
             };
             n.moved = here + "/y/notes";
             n.untouched[here + "/private/notes"] = "private content";
             return n;
         }},
        // Only a regular file is written: a named pipe (with a reader, which a write would reach at
        // once) and a device node behind a link are refused and stay what they are.
        {"NamedPipe", nullptr, false,
         [](const QString& here, const QString&) {
             EXPECT_EQ(::mkfifo(QFile::encodeName(here + "/pipe").constData(), 0666), 0);
             Named n{here + "/pipe", here + "/pipe", {}, {}, {here}};
             n.refused = QStringLiteral("Is a named pipe, not a file");
             return n;
         }},
        {"DeviceBehindALink", "only the superuser can make a device node", false,
         [](const QString& here, const QString&) {
             // The numbers of the null device, on a file system whose devices do not open.
             EXPECT_EQ(::mknod(QFile::encodeName(here + "/device").constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
             Link("device", here + "/link");
             Named n{here + "/link", here + "/device", {here + "/link"}, {}, {here}};
             n.refused = QStringLiteral("Is a device, not a file");
             return n;
         }},
    };
}

struct ReplaceWhatIsNamed : SafeFileTest, ::testing::WithParamInterface<ReplaceCase> {
    SmallDisk otherDisk{otherTmp.path()};

    static std::string As(bool nobody, const std::function<std::string()>& body)
    {
        return nobody ? RunUnprivileged(body) : body();
    }
    static std::map<QString, QStringList> Entries(const QStringList& folders)
    {
        std::map<QString, QStringList> all;
        for (const QString& f : folders)
            all[f] = FolderEntries(f);
        return all;
    }
};

// The file the user named gets the content, whatever stands in the way: links stay links, other
// names see the new content, the file keeps its owner, group and mode where the system allows it,
// and a writer killed between its write and its commit leaves the old content whole. Nothing is
// left beside any of the files, nor in the system's temporary folder.
TEST_P(ReplaceWhatIsNamed, TheNamedFileGetsTheContent)
{
    const ReplaceCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << c.needsRoot;
    if (c.needsOtherDisk && !otherDisk.Mounted())
        GTEST_SKIP() << "no tmpfs could be mounted for a second file system";
    const Named n = c.make(tmp.path(), otherTmp.path());
    ASSERT_FALSE(HasFailure());
    if (!n.skip.isEmpty())
        GTEST_SKIP() << n.skip.toStdString();
    struct Unmount {
        QString at;
        ~Unmount()
        {
            if (!at.isEmpty())
                ::umount2(QFile::encodeName(at).constData(), MNT_DETACH);
        }
    } unmount{n.mounted};
    const bool existed = QFileInfo::exists(n.target);
    const struct stat found = Lstat(n.target);
    std::map<QString, QString> links;
    for (const QString& l : n.links)
        links[l] = LinkText(l);
    std::map<QString, QStringList> entries = Entries(n.folders);
    auto unchanged = [&](const QString& target, const QByteArray& content, bool present) {
        EXPECT_EQ(ReadBytes(target), present ? content : QByteArray("<missing>"));
        for (const QString& o : n.others)
            EXPECT_EQ(ReadBytes(o), content) << qPrintable(o);
        for (const auto& [l, text] : links)
            EXPECT_EQ(LinkText(l), text) << qPrintable(l);
        for (const auto& [f, kept] : n.untouched)
            EXPECT_EQ(ReadBytes(f), kept) << qPrintable(f);
    };

    if (!n.refused.isEmpty()) {
        // A reader on a named pipe: a save that opened it would not wait, and would write into it.
        const int reader = ::open(QFile::encodeName(n.target).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        for (const bool byName : {false, true}) {
            SCOPED_TRACE(byName ? "by name" : "through the replacement");
            EXPECT_EQ(As(n.asNobody, [&] {
                          FileReplacement file;
                          QString error;
                          const bool begun = byName ? file.BeginByName(n.path, error) : file.Begin(n.path, error);
                          return begun && file.Write(kNew, error) && file.Commit(error) ? std::string("written")
                                                                                        : error.toStdString();
                      }),
                      n.refused.toStdString());
        }
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0);
            ::close(reader);
        }
        const struct stat now = Lstat(n.target);
        EXPECT_EQ(now.st_ino, found.st_ino);
        EXPECT_EQ(now.st_mode, found.st_mode);
        EXPECT_EQ(now.st_rdev, found.st_rdev);
        for (const auto& [l, text] : links)
            EXPECT_EQ(LinkText(l), text) << qPrintable(l);
        EXPECT_EQ(Entries(n.folders), entries);
        EXPECT_EQ(FolderEntries(system.path()), QStringList());
        return;
    }

    // Killed after the write, before the commit.
    EXPECT_EQ(As(n.asNobody, [&] {
                  return std::to_string(SignalOfChild([&] {
                      FileReplacement file;
                      QString error;
                      if (file.Begin(n.path, error) && file.Write(kNew, error))
                          ::kill(::getpid(), SIGKILL);
                  }));
              }),
              std::to_string(SIGKILL));
    unchanged(n.target, kOld, existed);

    EXPECT_EQ(As(n.asNobody, [&] {
                  FileReplacement file;
                  QString error;
                  if (!file.Begin(n.path, error) || !file.Write(kNew, error))
                      return error.toStdString();
                  if (n.between)
                      n.between();
                  return file.Commit(error) ? std::string("written") : error.toStdString();
              }),
              "written");
    const QString target = n.moved.isEmpty() ? n.target : n.moved;
    unchanged(target, kNew, true);
    if (n.moved.isEmpty()) {
        EXPECT_EQ(ReadBytes(n.path), kNew);
    }
    for (const QString& o : n.others)
        EXPECT_EQ(Stat(o).st_ino, Stat(target).st_ino) << qPrintable(o);
    if (n.inPlace) {
        EXPECT_EQ(Stat(target).st_ino, found.st_ino);
    }
    const struct stat st = Stat(target);
    EXPECT_EQ(st.st_uid, n.uid);
    EXPECT_EQ(st.st_gid, n.gid);
    EXPECT_EQ(st.st_mode & 07777, n.mode);
    if (!existed) {
        QStringList& in = entries[QFileInfo(n.target).path()];
        in.append(QFileInfo(n.target).fileName());
        in.sort();
    }
    EXPECT_EQ(Entries(n.folders), entries);
    EXPECT_EQ(FolderEntries(system.path()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceWhatIsNamed, ::testing::ValuesIn(ReplaceCases()),
                         [](const ::testing::TestParamInfo<ReplaceCase>& info) { return std::string(info.param.what); });

// A file written in place whose new content finds no room is left as it was: the room is taken
// before its first byte is overwritten.
TEST_F(SafeFileTest, AFileWrittenInPlaceThatDoesNotFitStaysWhole)
{
    const QString path = Path(QStringLiteral("data"));
    const QByteArray previous(100, 'p');
    WriteBytes(path, previous);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(Path(QStringLiteral("other"))).constData()), 0);
    const ino_t inode = Stat(path).st_ino;
    // The old file has a page of its own already: the new content needs more.
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    for (const Full& c : {Full{"no room at all", 0, 2 * page}, Full{"room for a part", page, 3 * page}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(disk.Fill(c.room));
        QString error;
        EXPECT_FALSE(ReplaceFileContents(path, QByteArray(c.size, 'n'), error));
        disk.Free();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(ReadBytes(path), previous);
        EXPECT_EQ(Stat(path).st_ino, inode);
    }
    QString error;
    const QByteArray next(FullCases().back().size, 'n');
    ASSERT_TRUE(ReplaceFileContents(path, next, error)) << qPrintable(error);
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("other"))), next);
    EXPECT_EQ(FolderEntries(tmp.path()), (QStringList{QStringLiteral("data"), QStringLiteral("other")}));
}

// A writer by name (the printer) gets a file to write also where the target is written in place:
// a private one outside the target's folder, whose content the commit puts into the target. A
// shorter content leaves nothing of the longer old one behind it.
TEST_F(SafeFileTest, AWriterByNameWritesAFileInPlaceThroughAPrivateFile)
{
    const QString path = Path(QStringLiteral("data"));
    WriteBytes(path, "a longer previous content");
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(Path(QStringLiteral("other"))).constData()), 0);
    const ino_t inode = Stat(path).st_ino;
    QString error;
    FileReplacement file;
    ASSERT_TRUE(file.BeginByName(path, error)) << qPrintable(error);
    const QString temp = file.TemporaryPath();
    EXPECT_EQ(QFileInfo(temp).path(), system.path());
    EXPECT_EQ(Mode(temp), mode_t(0600));
    WriteBytes(temp, "by name");
    EXPECT_EQ(ReadBytes(path), "a longer previous content");
    // What the writer says it wrote must be what its file holds.
    {
        FileReplacement other;
        ASSERT_TRUE(other.BeginByName(path, error)) << qPrintable(error);
        WriteBytes(other.TemporaryPath(), "abc");
        EXPECT_FALSE(other.Commit(error, 4));
        EXPECT_FALSE(error.isEmpty());
    }
    ASSERT_TRUE(file.Commit(error, -1)) << qPrintable(error);
    EXPECT_EQ(ReadBytes(path), "by name");
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("other"))), "by name");
    EXPECT_EQ(Stat(path).st_ino, inode);
    EXPECT_EQ(FolderEntries(system.path()), QStringList());
}

// Two saves of one target at once (two copies of the program, or one that holds its new file open
// while it reads a silent unit): neither takes the other's new file for a leftover, both report
// what happened, the target holds one complete content and nothing is left beside it.
TEST_F(SafeFileTest, TwoOverlappingReplacementsBothComplete)
{
    const QString path = Path(QStringLiteral("data"));
    for (const bool hardLinked : {false, true}) {
        SCOPED_TRACE(hardLinked ? "written in place" : "written beside");
        WriteBytes(path, "previous");
        if (hardLinked) {
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(Path(QStringLiteral("other"))).constData()), 0);
        }
        const QStringList entries = FolderEntries(tmp.path());
        QString error;
        FileReplacement first;
        ASSERT_TRUE(first.Begin(path, error)) << qPrintable(error);
        ASSERT_TRUE(first.Write("first, ", error)) << qPrintable(error);

        // The other one begins and ends in a process of its own.
        EXPECT_EQ(SignalOfChild([&] {
                      QString e;
                      if (!ReplaceFileContents(path, "second content", e))
                          ::kill(::getpid(), SIGTERM);
                  }),
                  0);
        EXPECT_EQ(ReadBytes(path), "second content");

        EXPECT_TRUE(first.Write("the first content", error)) << qPrintable(error);
        EXPECT_TRUE(first.Commit(error)) << qPrintable(error);
        EXPECT_EQ(ReadBytes(path), "first, the first content");
        if (hardLinked) {
            EXPECT_EQ(ReadBytes(Path(QStringLiteral("other"))), "first, the first content");
        }
        EXPECT_EQ(FolderEntries(tmp.path()), entries);
        QFile::remove(Path(QStringLiteral("other")));
    }
}

// A caller that holds the writers' lock of its target (a recording and its data file) keeps the
// target held through a replacement: by a new file, whose descriptor it takes over still locked
// while the path already names it, and in place, where its own lock is not taken for a second
// writer's. Another process finds the file held at every moment.
TEST_F(SafeFileTest, ACallerThatHoldsTheTargetKeepsItHeldThroughTheReplacement)
{
    const QString path = Path(QStringLiteral("data"));
    for (const bool hardLinked : {false, true}) {
        SCOPED_TRACE(hardLinked ? "written in place" : "written beside");
        WriteBytes(path, "previous");
        if (hardLinked) {
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(Path(QStringLiteral("other"))).constData()), 0);
        }
        const int held = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        QString error;
        if (hardLinked) {
            // Without the hook the writer meets the caller's own lock.
            EXPECT_FALSE(ReplaceFileContents(path, "refused", error));
            EXPECT_EQ(ReadBytes(path), "previous");
        }

        FileReplacement file;
        file.SetTargetHeld(true);
        ASSERT_TRUE(file.Begin(path, error)) << qPrintable(error);
        ASSERT_TRUE(file.Write("new content", error)) << qPrintable(error);
        ASSERT_TRUE(file.Commit(error)) << qPrintable(error);
        EXPECT_EQ(ReadBytes(path), "new content");
        EXPECT_TRUE(LockedForAnotherProcess(path));
        const int taken = file.TakeLockedFile();
        EXPECT_EQ(file.TakeLockedFile(), -1) << "taken over once";
        struct stat st {};
        if (hardLinked) {
            EXPECT_EQ(taken, -1) << "the caller's own lock holds the same file";
            ASSERT_EQ(::fstat(held, &st), 0);
        } else {
            ASSERT_GE(taken, 0);
            ASSERT_EQ(::fstat(taken, &st), 0);
        }
        EXPECT_EQ(st.st_ino, Stat(path).st_ino) << "the lock is on the file the path names";
        ::close(held);
        if (taken >= 0) {
            EXPECT_TRUE(LockedForAnotherProcess(path)) << "held by the new file's descriptor alone";
            ::close(taken);
        }
        EXPECT_FALSE(LockedForAnotherProcess(path)) << "let go with the last descriptor";
        QFile::remove(Path(QStringLiteral("other")));
    }
}

// At start-up the hidden files that killed writers left are removed from a folder, of whatever
// target, and the private files that killed writers by name left in the system's temporary folder;
// only files that bear this program's mark and that this user owns. The one that a running writer
// holds stays and still takes its place, and so do the files of other programs (a user's own
// documents may be in the data folder) and of other users.
TEST_F(SafeFileTest, TheStartUpSweepRemovesOnlyWhatKilledWritersOfThisProgramLeft)
{
    for (const char* name : {"data", "settings"}) {
        WriteBytes(Path(QString::fromLatin1(name)), "previous");
        EXPECT_EQ(SignalOfChild([&] {
                      FileReplacement file;
                      QString error;
                      if (file.Begin(Path(QString::fromLatin1(name)), error) && file.Write("killed", error))
                          ::kill(::getpid(), SIGKILL);
                  }),
                  SIGKILL);
    }
    // A printout into a file with another name, written in place through a private file.
    const QString linked = Path(QStringLiteral("linked"));
    WriteBytes(linked, "previous");
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(), QFile::encodeName(Path(QStringLiteral("other"))).constData()), 0);
    EXPECT_EQ(SignalOfChild([&] {
                  FileReplacement file;
                  QString error;
                  if (file.BeginByName(linked, error)) {
                      WriteBytes(file.TemporaryPath(), "killed");
                      ::kill(::getpid(), SIGKILL);
                  }
              }),
              SIGKILL);
    ASSERT_EQ(FolderEntries(system.path()).size(), 1);
    EXPECT_TRUE(FolderEntries(system.path()).front().startsWith(QStringLiteral(".linked.tovmar-")));

    // Empty, as the small disk has room for few files. Names like those of other programs' new
    // files, and the names of this program's own in the shape that others could give their files.
    const QStringList others{QStringLiteral(".readme.tmp-2024v1"), QStringLiteral(".bashrc.tmp-a1b2c3"),
                             QStringLiteral(".thesis.tmp-backup"), QStringLiteral(".notes"),
                             QStringLiteral(".data.tovmar-abcde"), QStringLiteral("data.tovmar-abcdef")};
    for (const QString& name : others) {
        WriteBytes(Path(name), "");
        WriteBytes(system.path() + u'/' + name, "");
    }
    // One of this program's marked files that another user owns: not ours to judge.
    const bool root = ::geteuid() == 0;
    if (root) {
        WriteBytes(Path(QStringLiteral(".shared.tovmar-x1y2z3")), "");
        ASSERT_EQ(::chown(QFile::encodeName(Path(QStringLiteral(".shared.tovmar-x1y2z3"))).constData(), 65534, 65534), 0);
    }
    const QString live = Path(QStringLiteral("live"));
    WriteBytes(live, "previous");
    FileReplacement file;
    QString error;
    ASSERT_TRUE(file.Begin(live, error)) << qPrintable(error);
    ASSERT_TRUE(file.Write("live", error));
    ASSERT_EQ(FolderEntries(tmp.path()).size(), 8 + others.size() + (root ? 1 : 0));

    RemoveLeftoverFiles(tmp.path());
    RemoveLeftoverPrivateFiles();
    QStringList expected = others;
    expected << QStringLiteral(".live.tovmar-") << QStringLiteral("data") << QStringLiteral("linked")
             << QStringLiteral("live") << QStringLiteral("other") << QStringLiteral("settings");
    if (root)
        expected << QStringLiteral(".shared.tovmar-x1y2z3");
    expected.sort();
    QStringList found = FolderEntries(tmp.path());
    for (QString& e : found)
        if (e.startsWith(QStringLiteral(".live.tovmar-")))
            e.truncate(13);
    EXPECT_EQ(found, expected);
    QStringList othersSorted = others;
    othersSorted.sort();
    EXPECT_EQ(FolderEntries(system.path()), othersSorted);
    EXPECT_EQ(ReadBytes(file.TemporaryPath()), "live");
    ASSERT_TRUE(file.Commit(error)) << qPrintable(error);
    EXPECT_EQ(ReadBytes(live), "live");
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("data"))), "previous");
    EXPECT_EQ(ReadBytes(linked), "previous");
}

// A save in place that meets another one writing the same file (it holds the file's lock while it
// writes) says so, naming the file, and leaves the file to it.
TEST_F(SafeFileTest, ASecondSaveInPlaceSaysAnotherSaveOfTheFileIsUnderWay)
{
    const QString path = Path(QStringLiteral("notes.var"));
    WriteBytes(path, "previous");
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(Path(QStringLiteral("other"))).constData()), 0);
    const int running = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(running, 0);
    ASSERT_EQ(::flock(running, LOCK_EX | LOCK_NB), 0);
    QString error;
    EXPECT_FALSE(ReplaceFileContents(path, "second", error));
    EXPECT_EQ(error, QStringLiteral("Another save of notes.var is under way"));
    EXPECT_EQ(ReadBytes(path), "previous");

    // Once it is done, the file is saved again.
    ::close(running);
    ASSERT_TRUE(ReplaceFileContents(path, "second", error)) << qPrintable(error);
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("other"))), "second");
    EXPECT_EQ(FolderEntries(tmp.path()), (QStringList{QStringLiteral("notes.var"), QStringLiteral("other")}));
}

} // namespace
