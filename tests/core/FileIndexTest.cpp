/*
 * Tests the index of data files that BuildFileIndex builds from the listed folder into
 * ctx.files.Rows, together with its count, its selected row and the message it shows when nothing
 * can be listed. The fixture writes files of a chosen size into a data folder, with a designation
 * at offset 200. A test names the folder through ctx.settings.OpenPath, or leaves it empty so that
 * DefPath is used. It then calls BuildFileIndex with an in/out row, and reads the order and the
 * selection back. SortFileIndex and FindIndexRow re-sort and search an index that is already
 * built, and SortAfterHeadingClick and HeadingsFor turn a heading click into the stored order code
 * and its two indicators.
 */
#include "CoreFixture.h"

#include "core/FileIndex.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FileIndexTest : CoreFixture {
    QString folder;

    FileIndexTest()
    {
        folder = tmp.path() + QStringLiteral("/tovdat");
        QDir().mkpath(folder);
        // DefPath is the folder an empty OpenPath falls back to, as the empty-folder test checks.
        ctx.settings.DefPath = folder;
    }

    // A file of `size` bytes whose designation field holds `designation`.
    void Put(const QString& name, int size = 1200, const QByteArray& designation = "ABC:  Oven")
    {
        QByteArray b(size, '\0');
        // Only files of at least 220 bytes get the designation; smaller ones stay all zeros.
        if (size >= 220)
            PutText(b, 200, designation);
        WriteBytes(folder + u'/' + name, b);
    }

    QStringList Names() const
    {
        QStringList out;
        // Rows is kept in the order the last build or sort left it, so Names shows the sort order.
        for (const auto& r : ctx.files.Rows)
            out << r.Name;
        return out;
    }
};

TEST_F(FileIndexTest, ListsOnlyNamesOfTheRuleThatHoldAWholeHeader)
{
    // Test 3's active file is the first case's name, which keeps that file out of the listing.
    ctx.settings.ActiveFile[3] = QStringLiteral("M240101A.ABC");
    struct Case {
        const char* name;
        int size;
        bool listed;
    };
    // The rule as the cases show it: a name starting with M needs digits in characters 2 to 7, a
    // name starting with S may hold anything, and an extension must be one that data files take. A
    // file of 999 bytes is left out while one of 1000 bytes is listed, so this test takes 1000
    // bytes as a whole header.
    const Case cases[] = {
        {"M240101A.ABC", 1200, false}, // an active test's file
        {"M240101B.ABC", 1200, true},
        {"m240101e.abc", 1200, true},  // either case of the first letter, names kept as listed
        {"S-CUT.ABC", 1200, true},
        {"MX40101A.ABC", 1200, false}, // characters 2..7 not all digits
        {"M2401.ABC", 1200, false},
        {"M24.A", 1200, false},        // shorter than seven characters
        {"M240101C.TXT", 1200, false}, // a document type
        {"NOTES", 1200, false},
        {"SNOEXT", 1200, false},       // no extension
        {"X240101A.ABC", 1200, false},
        {"M240101F.ABC", 999, false},  // no whole header
        {"M240101G.ABC", 1000, true},
        {"S OVEN 3.ABC", 1000, true},  // a blank in the name
    };
    for (const auto& c : cases)
        Put(QString::fromLatin1(c.name), c.size);

    int32_t row = 7;
    BuildFileIndex(ctx, row);

    QStringList expected;
    for (const auto& c : cases)
        if (c.listed)
            expected << QString::fromLatin1(c.name);
    QStringList got = Names();
    // The listing order depends on OpenSort and is not what this case checks, so both lists are
    // sorted before they are compared.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(ctx.files.FileCount, expected.size());
    EXPECT_TRUE(ctx.sup.IndexValid);
    EXPECT_TRUE(messages.empty());
}

TEST_F(FileIndexTest, ShowsTheApparatusWithoutTheCodeAndItsBlanks)
{
    // The code "ABC:" and the blanks on both sides of "Oven 3" are stripped from what the row
    // shows.
    Put(QStringLiteral("M240101A.ABC"), 1000, "ABC:  Oven 3       ");
    int32_t row = -1;
    BuildFileIndex(ctx, row);
    ASSERT_EQ(ctx.files.Rows.size(), 1u);
    EXPECT_EQ(ctx.files.Rows[0].Designation, QStringLiteral("Oven 3"));
    // No current file is set, so a given row of -1 becomes 0, the first row.
    EXPECT_EQ(row, 0);
}

TEST_F(FileIndexTest, FilesThatCannotBeReadOrAreNoRegularFilesAreLeftOutAndNothingBlocks)
{
    Put(QStringLiteral("M240101A.ABC"));
    // A FIFO would block an ordinary open; a dangling link cannot be opened; a folder is no file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/M240101B.ABC")).constData(), 0644), 0);
    ASSERT_EQ(::symlink("/nonexistent/x", QFile::encodeName(folder + QStringLiteral("/M240101C.ABC")).constData()), 0);
    // A folder that bears a data file's name is no regular file either.
    QDir().mkpath(folder + QStringLiteral("/M240101D.ABC"));

    int32_t row = -1;
    BuildFileIndex(ctx, row);
    EXPECT_EQ(Names(), QStringList{QStringLiteral("M240101A.ABC")});
    EXPECT_EQ(ctx.files.FileCount, 1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(FileIndexTest, AFolderWithoutDataFilesSaysSoWithTheFolderOnTheSecondLine)
{
    Put(QStringLiteral("NOTES.TXT"));
    // An empty OpenPath makes the build list DefPath and store that folder back into OpenPath.
    ctx.settings.OpenPath = QString();
    int32_t row = 3;
    BuildFileIndex(ctx, row);
    EXPECT_EQ(ctx.settings.OpenPath, folder);
    ASSERT_EQ(messages.size(), 1u);
    // The folder follows a lone "\r" on the second line of the message.
    EXPECT_EQ(messages[0].text, QStringLiteral("No data-files in  ...\r") + folder);
    EXPECT_EQ(messages[0].title, QStringLiteral("Open"));
    // An empty index resets the row to -1 and hides the grid, yet still marks the index as valid.
    EXPECT_EQ(row, -1);
    EXPECT_EQ(ctx.files.FileCount, 0);
    EXPECT_FALSE(ctx.files.GridShown);
    EXPECT_TRUE(ctx.sup.IndexValid);
}

// A folder whose data files all belong to installed tests lists nothing, and the message names
// those files and how one is copied. Only the tests' own files count: one that merely bears an
// installed test's name, in another folder, is a name that the listing keeps out, not a test's file.
TEST_F(FileIndexTest, AFolderHoldingOnlyTheFilesOfInstalledTestsSaysSoAndHowToCopyOne)
{
    const QString other = tmp.path() + QStringLiteral("/other");
    const QString alias = tmp.path() + QStringLiteral("/alias");
    QDir().mkpath(other);
    // The alias is a symbolic link to the data folder, so it names the same files in another
    // spelling.
    ASSERT_EQ(::symlink(QFile::encodeName(folder).constData(), QFile::encodeName(alias).constData()), 0);
    // Test 1 and test 4 record into their files in the data folder.
    for (const auto& [t, name] : {std::pair{1, "M011111A.NEW"}, std::pair{4, "M241205A.ABC"}}) {
        ctx.settings.ActiveFile[t] = QString::fromLatin1(name);
        ctx.core.DataFileName[t] = QString::fromLatin1(name);
        // Active file, data file name and data file folder together make a file a test's own,
        // which the message names.
        ctx.core.DataFileDir[t] = folder;
        Put(QString::fromLatin1(name));
    }
    Put(QStringLiteral("NOTES.TXT"));
    QByteArray copy(1200, '\0');
    // This file only bears test 1's file name: it sits in another folder, so the third case gets
    // the short message.
    WriteBytes(other + QStringLiteral("/M011111A.NEW"), copy);
    const QString howToCopy = QStringLiteral(
        "Their curves are on the tests' worksheets and graphs. To copy one here, first give its test a new data file "
        "(the worksheet's button \"create a new data-file\") or remove the test in the installation: the old file is "
        "then listed. Or copy it with the desktop's file manager.");
    const struct {
        QString listed;
        QString message;
    } cases[] = {
        {folder, QStringLiteral("No data-files in  ...\r") + folder
                     + QStringLiteral("\r\n\r\nIt holds only the data files of installed tests:  M011111A.NEW, M241205A.ABC\r\n")
                     + howToCopy},
        // Another spelling of the data folder holds the same files.
        {alias, QStringLiteral("No data-files in  ...\r") + alias
                    + QStringLiteral("\r\n\r\nIt holds only the data files of installed tests:  M011111A.NEW, M241205A.ABC\r\n")
                    + howToCopy},
        {other, QStringLiteral("No data-files in  ...\r") + other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listed.toStdString());
        messages.clear();
        ctx.settings.OpenPath = c.listed;
        int32_t row = 3;
        BuildFileIndex(ctx, row);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.message);
        EXPECT_EQ(messages[0].title, QStringLiteral("Open"));
        EXPECT_EQ(ctx.files.FileCount, 0);
        EXPECT_EQ(row, -1);
    }

    // With one file of its own, the folder is listed as before and nothing is said.
    messages.clear();
    // A single file that belongs to no test is enough to list the folder without a message.
    Put(QStringLiteral("M240101B.ABC"));
    ctx.settings.OpenPath = folder;
    int32_t row = -1;
    BuildFileIndex(ctx, row);
    EXPECT_EQ(Names(), QStringList{QStringLiteral("M240101B.ABC")});
    EXPECT_TRUE(messages.empty());
}

TEST_F(FileIndexTest, AFolderThatCannotBeListedGivesTheSystemsReasonAndAnEmptyIndex)
{
    // A missing subfolder cannot be listed; the title here is "Creation of Index", not "Open".
    ctx.settings.OpenPath = folder + QStringLiteral("/gone");
    int32_t row = 3;
    BuildFileIndex(ctx, row);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Creation of Index"));
    EXPECT_FALSE(messages[0].text.isEmpty());
    EXPECT_EQ(row, -1);
    EXPECT_EQ(ctx.files.FileCount, 0);
    EXPECT_FALSE(ctx.files.GridShown);
    EXPECT_TRUE(ctx.sup.IndexValid);
}

TEST_F(FileIndexTest, SortsByEachOrderAndSelectsTheRowOfTheCurrentFile)
{
    Put(QStringLiteral("M240102A.ABC"), 1000, "ABC:Beta");
    Put(QStringLiteral("M240101A.ABC"), 1000, "ABC:Gamma");
    // Designations run against the dates: M240101A holds Gamma and M240103A holds Alpha, so
    // ascending designation order is the reverse of ascending name order.
    Put(QStringLiteral("M240103A.ABC"), 1000, "ABC:Alpha");
    struct Case {
        const char* sort;
        const char* stored;
        QStringList names;
    };
    const QStringList byNameUp{QStringLiteral("M240101A.ABC"), QStringLiteral("M240102A.ABC"),
                               QStringLiteral("M240103A.ABC")};
    const QStringList byNameDown{byNameUp[2], byNameUp[1], byNameUp[0]};
    const QStringList byDesUp{QStringLiteral("M240103A.ABC"), QStringLiteral("M240102A.ABC"),
                              QStringLiteral("M240101A.ABC")};
    const QStringList byDesDown{byDesUp[2], byDesUp[1], byDesUp[0]};
    // " pa " is trimmed and upper-cased to "PA"; an unknown code and the empty string fall back to
    // "FD", which is stored back.
    const Case cases[] = {
        {"FA", "FA", byNameUp}, {"FD", "FD", byNameDown}, {" pa ", "PA", byDesUp},
        {"PD", "PD", byDesDown}, {"xx", "FD", byNameDown}, {"", "FD", byNameDown},
    };
    for (const auto& c : cases) {
        ctx.settings.OpenSort = QString::fromLatin1(c.sort);
        // CurFile holds only a piece of the name, and it still finds the row of M240102A.ABC in
        // each order.
        ctx.sup.CurFile = QStringLiteral("0102A");
        int32_t row = -1;
        BuildFileIndex(ctx, row);
        EXPECT_EQ(ctx.settings.OpenSort, QString::fromLatin1(c.stored)) << c.sort;
        EXPECT_EQ(Names(), c.names) << c.sort;
        EXPECT_EQ(row, c.names.indexOf(QStringLiteral("M240102A.ABC"))) << c.sort;
        EXPECT_EQ(ctx.files.SelectedRow, row);
    }
}

TEST_F(FileIndexTest, DesignationsThatAreNumbersSortAsNumbers)
{
    Put(QStringLiteral("M240101A.ABC"), 1000, "ABC:10");
    Put(QStringLiteral("M240102A.ABC"), 1000, "ABC:9");
    // As text "10" would come before "9"; as numbers the order is 9, 10, 100.
    Put(QStringLiteral("M240103A.ABC"), 1000, "ABC:100");
    ctx.settings.OpenSort = QStringLiteral("PA");
    int32_t row = -1;
    BuildFileIndex(ctx, row);
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("M240102A.ABC"), QStringLiteral("M240101A.ABC"),
                                    QStringLiteral("M240103A.ABC")}));
}

TEST_F(FileIndexTest, ACurrentFileThatIsNotListedKeepsTheGivenRowOrTheFirst)
{
    Put(QStringLiteral("M240101A.ABC"));
    Put(QStringLiteral("M240102A.ABC"));
    int32_t row = -1;
    BuildFileIndex(ctx, row);

    struct Case {
        const char* cur;
        int32_t given;
        int32_t selected;
    };
    // Under FD the rows are M240102A, then M240101A. A current file that is not found keeps a
    // given row inside the index (1) and turns one outside it (-1, -5) into 0. "0101" is found in
    // row 1 and overrides the given 0.
    const Case cases[] = {{"", 1, 1}, {"", -1, 0}, {"M999", 1, 1}, {"M999", -5, 0}, {"0101", 0, 1}};
    ctx.settings.OpenSort = QStringLiteral("FD");
    for (const auto& c : cases) {
        ctx.sup.CurFile = QString::fromLatin1(c.cur);
        row = c.given;
        SortFileIndex(ctx, row);
        EXPECT_EQ(row, c.selected) << c.cur << " " << c.given;
    }
    ctx.sup.CurFile.clear();
    EXPECT_EQ(FindIndexRow(ctx, ctx.sup.CurFile), -1);
    EXPECT_EQ(FindIndexRow(ctx, QStringLiteral("m240101a")), -1); // the comparison keeps letter case
}

TEST_F(FileIndexTest, HeadingClicksTurnTheOrderAndItsIndicators)
{
    using M = SortMark;
    struct Case {
        const char* before;
        bool nameHeading;
        const char* after;
        M file;
        M product;
    };
    // A click on the heading already sorted flips its direction. A click on the other heading
    // starts that column descending, so PA then the name heading gives FD. Only the sorted column
    // carries an indicator.
    const Case cases[] = {
        {"FA", true, "FD", M::Descending, M::None}, {"FD", true, "FA", M::Ascending, M::None},
        {"PA", true, "FD", M::Descending, M::None}, {"FD", false, "PD", M::None, M::Descending},
        {"PD", false, "PA", M::None, M::Ascending}, {"PA", false, "PD", M::None, M::Descending},
        {"FA", false, "PD", M::None, M::Descending},
    };
    for (const auto& c : cases) {
        const QString after = SortAfterHeadingClick(QString::fromLatin1(c.before), c.nameHeading);
        EXPECT_EQ(after, QString::fromLatin1(c.after)) << c.before << c.nameHeading;
        const SortHeadings h = HeadingsFor(after);
        EXPECT_EQ(h.file, c.file) << c.before << c.nameHeading;
        EXPECT_EQ(h.product, c.product) << c.before << c.nameHeading;
    }
}

} // namespace
