/*
 * Tests CopySelectedFiles, which asks an OK/Cancel question and then copies the index rows
 * CopyFirst..CopyLast from OpenPath to DestPath, ending with a count message. Select fills the
 * index and writes each source with content of its own. Run starts the copy and counts callback
 * calls in between; the recorded messages, the folders' files and their bytes are then compared.
 * Refusals are checked for the same folder under other spellings and for a destination that is an
 * open data file here or held by another process. Failures of the source or destination are
 * checked with the system's reason.
 */
#include "CoreFixture.h"
#include "FileFaults.h"

#include "core/FileCopy.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FileCopyTest : CoreFixture {
    QString from;
    QString to;
    // One callback per file the run reaches, including a file that fails, as the failure tests
    // count.
    int between = 0;

    FileCopyTest()
    {
        from = tmp.path() + QStringLiteral("/tovdat");
        to = tmp.path() + QStringLiteral("/Stick");
        QDir().mkpath(from);
        QDir().mkpath(to);
        ctx.settings.OpenPath = from;
        ctx.settings.DestPath = to;
    }

    // 1000 filler bytes and then the name, so each file's content differs and a swapped or cut
    // copy shows.
    static QByteArray Content(const QString& name) { return QByteArray(1000, 'h') + name.toLatin1(); }

    // The index rows first..last, each with a file of its own content in the listed folder.
    void Select(const QStringList& names, int first, int last)
    {
        // The rows are replaced, and every named file is written, including those outside the
        // selection.
        ctx.files.Rows.clear();
        for (const auto& n : names) {
            ctx.files.Rows.push_back({n, QString()});
            WriteBytes(from + u'/' + n, Content(n));
        }
        // Both ends are inclusive row indexes, so 0 and 2 select three rows.
        ctx.files.CopyFirst = first;
        ctx.files.CopyLast = last;
    }

    bool Run()
    {
        return CopySelectedFiles(ctx, [this] { ++between; });
    }

    // A failure's message: the system's reason, and under it the file concerned.
    static void ExpectReasonAndPath(const QString& text, const QString& path)
    {
        // The text is split on "\r\n"; the first line must be non-empty and differ from the path.
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        ASSERT_EQ(lines.size(), 2) << qPrintable(text);
        EXPECT_FALSE(lines[0].isEmpty());
        EXPECT_NE(lines[0], path);
        EXPECT_EQ(lines[1], path);
    }

    // Hidden files are listed too, so a temporary file left behind by a copy would show.
    QStringList FilesIn(const QString& dir) const { return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

const QStringList kThree{QStringLiteral("M240101A.ABC"), QStringLiteral("M240102A.ABC"), QStringLiteral("M240103A.ABC")};

TEST_F(FileCopyTest, CopiesTheSelectedRowsAfterTheQuestionAndCountsThem)
{
    // Four rows with rows 0..2 selected, so the fourth file must not be copied.
    Select(kThree + QStringList{QStringLiteral("M240104A.ABC")}, 0, 2);
    ctx.settings.DestPath = to;
    EXPECT_TRUE(Run());
    ASSERT_EQ(messages.size(), 2u);
    // The question shows the destination in lower case.
    EXPECT_EQ(messages[0].text, QStringLiteral("Copy file(s) to:\r") + to.toLower());
    EXPECT_EQ(messages[0].title, QStringLiteral("Copy"));
    EXPECT_EQ(messages[0].buttons, int(MsgOkCancel));
    EXPECT_EQ(messages[0].icon, int(MsgQuestion));
    // The count message has two blanks after the number.
    EXPECT_EQ(messages[1].text, QStringLiteral("3  file(s) copied"));
    EXPECT_EQ(FilesIn(to), kThree);
    for (const auto& n : kThree)
        EXPECT_EQ(ReadBytes(to + u'/' + n), Content(n)) << qPrintable(n);
    EXPECT_EQ(between, 3);
    // CopyName ends on the last file copied.
    EXPECT_EQ(ctx.files.CopyName, kThree[2]);
}

TEST_F(FileCopyTest, CancelledQuestionCopiesNothing)
{
    Select(kThree, 0, 2);
    // Every message is answered with Cancel, so the run ends at the question.
    ctx.ui.hooks.Message = [this](const MessageRequest& r) {
        messages.push_back({r.text, r.title, int(r.buttons), int(r.icon)});
        return MsgAnswer::Cancel;
    };
    EXPECT_FALSE(Run());
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(FilesIn(to).isEmpty());
}

TEST_F(FileCopyTest, TheSameFolderInAnySpellingIsRefusedAndTheSourceStaysWhole)
{
    Select(kThree, 0, 2);
    const QString link = tmp.path() + QStringLiteral("/link");
    ASSERT_EQ(::symlink(QFile::encodeName(from).constData(), QFile::encodeName(link).constData()), 0);
    // A link to the source, a trailing "/./", a doubled separator and a way back through the link
    // all name the source folder.
    const QString spellings[] = {link, from + QStringLiteral("/./"), tmp.path() + QStringLiteral("//tovdat"),
                                 link + QStringLiteral("/../tovdat")};
    for (const auto& dest : spellings) {
        messages.clear();
        ctx.settings.DestPath = dest;
        EXPECT_FALSE(Run()) << qPrintable(dest);
        ASSERT_EQ(messages.size(), 2u) << qPrintable(dest);
        EXPECT_EQ(messages[1].text, QStringLiteral("Cannot copy:\rSource = Destination"));
        EXPECT_EQ(messages[1].title, QStringLiteral("Copy"));
        EXPECT_EQ(FilesIn(from), kThree);
        for (const auto& n : kThree)
            EXPECT_EQ(ReadBytes(from + u'/' + n), Content(n));
    }
}

TEST_F(FileCopyTest, AnExistingDestinationIsReplacedWhole)
{
    Select(kThree, 1, 1);
    // A larger old file must be replaced whole, with none of its tail left.
    WriteBytes(to + u'/' + kThree[1], QByteArray(5000, 'o'));
    EXPECT_TRUE(Run());
    EXPECT_EQ(ReadBytes(to + u'/' + kThree[1]), Content(kThree[1]));
    EXPECT_EQ(FilesIn(to), QStringList{kThree[1]}); // no temporary file left behind
}

TEST_F(FileCopyTest, AVanishedSourceIsSkippedWithoutAMessage)
{
    Select(kThree, 0, 2);
    // A file gone between listing and copying is skipped silently and not counted.
    QFile::remove(from + u'/' + kThree[0]);
    EXPECT_TRUE(Run());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, QStringLiteral("2  file(s) copied"));

    messages.clear();
    Select(kThree, 0, 0);
    QFile::remove(from + u'/' + kThree[0]);
    EXPECT_FALSE(Run()); // nothing copied: no count, the window stays open
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(FileCopyTest, AFailingWriteStopsTheRunAndKeepsWhatWasThere)
{
    // The second file's destination name is taken by a folder, which the copy may not replace.
    Select(kThree, 0, 2);
    // A folder takes the second file's name, so that copy fails.
    QDir().mkpath(to + u'/' + kThree[1]);
    WriteBytes(to + u'/' + kThree[2], QByteArray("old"));
    // True, as one file was copied before the failure.
    EXPECT_TRUE(Run());
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1].title, QStringLiteral("Copy"));
    // The system's reason, and under it the file that could not be written.
    ExpectReasonAndPath(messages[1].text, to + u'/' + kThree[1]);
    EXPECT_EQ(messages[2].text, QStringLiteral("1  file(s) copied"));
    EXPECT_EQ(ReadBytes(to + u'/' + kThree[0]), Content(kThree[0]));
    EXPECT_EQ(ReadBytes(to + u'/' + kThree[2]), QByteArray("old")); // the run stopped before it
    // The callback ran for the first file and for the failing second, not for the third.
    EXPECT_EQ(between, 2);
}

TEST_F(FileCopyTest, ADestinationFolderThatIsGoneIsReportedAndNothingCounted)
{
    Select(kThree, 0, 2);
    ctx.settings.DestPath = to + QStringLiteral("/gone");
    // The first file already fails, which stops the run: the message names its path in the missing
    // folder, and no count follows.
    EXPECT_FALSE(Run());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].title, QStringLiteral("Copy"));
    ExpectReasonAndPath(messages[1].text, to + QStringLiteral("/gone/") + kThree[0]);
    EXPECT_EQ(between, 1);
}

TEST_F(FileCopyTest, ASourceThatCannotBeReadIsNamedWithTheReason)
{
    Select(kThree, 0, 2);
    const QString source = from + u'/' + kThree[0];
    const QByteArray name = QFile::encodeName(source);
    int err = EACCES;
    // The superuser reads files whatever their mode, so a link to itself yields ELOOP instead. For
    // other users, mode 0 yields EACCES.
    if (::geteuid() == 0) {
        // The superuser reads every file, but not through a link that points at itself.
        ASSERT_EQ(::unlink(name.constData()), 0);
        ASSERT_EQ(::symlink(name.constData(), name.constData()), 0);
        err = ELOOP;
    } else {
        ASSERT_EQ(::chmod(name.constData(), 0), 0);
    }
    EXPECT_FALSE(Run());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].title, QStringLiteral("Copy"));
    // The exact system text for err, then "\r\n" and the source path; nothing reaches the
    // destination.
    EXPECT_EQ(messages[1].text, qt_error_string(err) + QStringLiteral("\r\n") + source);
    EXPECT_TRUE(FilesIn(to).isEmpty());
}

} // namespace

TEST_F(FileCopyTest, ADestinationThatIsAnOpenDataFileIsRefusedAndKept)
{
    Select(kThree, 0, 2);
    // Test 2 records into the destination's second file (its handle is not open here: the name
    // alone is where its rows go).
    const QByteArray recording(1200, 'r');
    WriteBytes(to + u'/' + kThree[1], recording);
    // Slot 2's folder and name point at the destination's second file.
    ctx.core.DataFileDir[2] = to;
    ctx.core.DataFileName[2] = kThree[1];
    // The result is not checked; the messages and files show the outcome.
    Run();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1].text, to + u'/' + kThree[1] + QStringLiteral("\r\nis an open data file"));
    // The count of 1 shows the run stopped at the refusal, before the third file.
    EXPECT_EQ(messages[2].text, QStringLiteral("1  file(s) copied"));
    EXPECT_EQ(messages[1].title, QStringLiteral("Copy"));
    EXPECT_EQ(ReadBytes(to + u'/' + kThree[1]), recording);
    EXPECT_EQ(ReadBytes(to + u'/' + kThree[0]), Content(kThree[0])) << "the file before it was copied";
}

// A file that another running copy of the program records into (it holds the file) is refused as
// a destination as this copy's own open data file is, and keeps its bytes.
TEST_F(FileCopyTest, ADestinationThatAnotherCopyRecordsIntoIsRefusedAndKept)
{
    Select(kThree, 0, 2);
    const QByteArray recording(1200, 'r');
    const QString held = to + u'/' + kThree[1];
    WriteBytes(held, recording);
    // A separate process holds the file; Holds confirms the hold is in place before the run.
    const LockingProcess otherCopy(held);
    ASSERT_TRUE(otherCopy.Holds());
    Run();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1].title, QStringLiteral("Copy"));
    // The refusal text is the same as for this program's own open data file.
    EXPECT_EQ(messages[1].text, held + QStringLiteral("\r\nis an open data file"));
    EXPECT_EQ(messages[2].text, QStringLiteral("1  file(s) copied"));
    EXPECT_EQ(ReadBytes(held), recording);
}
