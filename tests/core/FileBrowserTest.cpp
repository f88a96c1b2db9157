/*
 * Drives the data-file browser's parts against real folders under a temporary tree: the folder
 * list, drive roots, the browser's pending folder change, opening a chosen file into slot 0, the
 * copy destination and the folder chooser. Tests make real data files with Make and build the file
 * index through the fixture's counting build callback. They then read the outcome from
 * ctx.files.Rows, the slot arrays in ctx.core, ctx.settings and the messages recorded by
 * CoreFixture. Symbolic and hard links check that a folder or file is recognised under each of its
 * spellings.
 */
#include "CoreFixture.h"
#include "Records.h"

#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/FileBrowser.h"
#include "core/FileCopy.h"
#include "core/FileIndex.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A data folder with real data files, the browser's folder lists and a counter of listings.
struct FileBrowserTest : CoreFixture {
    // The data folder that DefPath and OpenPath start on, under the fixture's temporary folder.
    QString data;
    BrowserFolders b;
    // Counts index builds, so a test can tell whether cancelling or closing listed the folder
    // again.
    int builds = 0;
    // Handed to the browser functions as their way to rebuild the index. The row starts at −1 and
    // is not read afterwards.
    std::function<void()> build = [this] {
        ++builds;
        int32_t row = -1;
        BuildFileIndex(ctx, row);
    };

    FileBrowserTest()
    {
        data = tmp.path() + QStringLiteral("/tovdat");
        QDir().mkpath(data);
        ctx.settings.DefPath = data;
        ctx.settings.OpenPath = data;
    }
    // Runs before the base fixture is destroyed, so files opened by Activate or ChooseDataFile are
    // closed while their folder still exists.
    ~FileBrowserTest() override { CloseAllDataFiles(ctx); }

    // A valid data file on unit `unit` with an apparatus and `rows` rows of two inputs.
    void Make(const QString& dir, const QString& name, int unit, const QString& apparatus, int rows = 0)
    {
        QString error;
        // The designation starts with the code and colon that the header test reads back at its
        // field.
        TestRecord r = RecordOf(unit, {1, 2}, QStringLiteral("ABC: ") + apparatus);
        ASSERT_TRUE(CreateDataFile(dir + u'/' + name, r, error)) << error.toStdString();
        QFile f(dir + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Rows are appended as raw bytes, four per row of two inputs: 7 rows add 28 bytes, which
        // the opening test reads back as SampleCount 7.
        f.write(QByteArray(rows * 4, '\1'));
    }
    // Test slot t active on `name` in the data folder.
    void Activate(int t, const QString& name)
    {
        ctx.core.DataFileName[t] = name;
        ctx.core.DataFileDir[t] = data;
        // The slot's file and ActiveFile are both set, as for a running test, before the file is
        // opened.
        ctx.settings.ActiveFile[t] = name;
        OpenDataFile(ctx, t);
        // The name still in place after OpenDataFile is taken as a successful open.
        ASSERT_EQ(ctx.core.DataFileName[t], name);
    }
    QStringList Names() const
    {
        QStringList out;
        for (const auto& r : ctx.files.Rows)
            out << r.Name;
        return out;
    }
};

// ---- the lists ----

TEST_F(FileBrowserTest, DirectoryListShowsTheFoldersAboveAndInsideAndKeepsTheSpellingOfLinks)
{
    QDir(data).mkpath(QStringLiteral("b"));
    QDir(data).mkpath(QStringLiteral("a b"));
    // tmp/link points at the data folder, to check that the list keeps the link's spelling rather
    // than the resolved target.
    ASSERT_EQ(::symlink(QFile::encodeName(data).constData(), QFile::encodeName(tmp.path() + QStringLiteral("/link")).constData()), 0);

    DirList d;
    // The doubled separator, the "." and the trailing separator are cleaned away, giving tmp/link.
    ASSERT_TRUE(d.SetPath(tmp.path() + QStringLiteral("//link/./")));
    EXPECT_EQ(d.Path(), tmp.path() + QStringLiteral("/link")) << "cleaned, but the link is not resolved";
    const auto& e = d.Entries();
    ASSERT_GE(e.size(), 3u);
    // The list begins at the root and reaches the current folder at CurrentIndex. Its subfolders
    // follow in name order, so "a b" comes before "b".
    EXPECT_EQ(e[0].path, "/");
    EXPECT_EQ(e[size_t(d.CurrentIndex())].path, d.Path());
    EXPECT_EQ(e[size_t(d.CurrentIndex()) + 1].label, "a b");
    EXPECT_EQ(e[size_t(d.CurrentIndex()) + 2].path, d.Path() + QStringLiteral("/b"));
    // With nothing highlighted, the highlighted path is the current folder.
    EXPECT_EQ(d.HighlightedPath(), d.Path()) << "nothing highlighted: the current folder";
    d.Highlight(d.CurrentIndex() + 2);
    EXPECT_EQ(d.HighlightedPath(), d.Path() + QStringLiteral("/b"));
    // An index past the end also falls back to the current folder.
    d.Highlight(99);
    EXPECT_EQ(d.HighlightedPath(), d.Path());

    const QString before = d.Path();
    EXPECT_FALSE(d.SetPath(tmp.path() + QStringLiteral("/gone")));
    // A missing folder and an empty path both return false.
    EXPECT_FALSE(d.SetPath(QString()));
    EXPECT_EQ(d.Path(), before) << "a folder that cannot be listed leaves the list where it was";

    EXPECT_EQ(WithoutTrailingSeparator(QStringLiteral("/media/stick/")), "/media/stick");
    // Only separators after the root are dropped.
    EXPECT_EQ(WithoutTrailingSeparator(QStringLiteral("/")), "/") << "the root keeps its one separator";
}

// Only folders are listed: a symbolic link to a device (as /dev/fd holds links to terminals), to a
// file or to nothing is not a folder; a link to a folder is one.
TEST_F(FileBrowserTest, DirectoryListListsFoldersOnlyAndLinksThatLeadToFolders)
{
    QDir(data).mkpath(QStringLiteral("real"));
    QFile(data + QStringLiteral("/plain")).open(QIODevice::WriteOnly);
    const struct {
        const char* link;
        QString target;
    } links[] = {
        {"to-device", QStringLiteral("/dev/null")},
        {"to-terminal", QStringLiteral("/dev/tty")},
        {"to-file", data + QStringLiteral("/plain")},
        {"to-nothing", data + QStringLiteral("/gone")},
        {"to-folder", data + QStringLiteral("/real")},
    };
    // Each link is made inside the data folder. Of the targets, only "real" is an existing folder.
    for (const auto& l : links)
        ASSERT_EQ(::symlink(QFile::encodeName(l.target).constData(), QFile::encodeName(data + u'/' + QLatin1String(l.link)).constData()), 0);

    DirList d;
    ASSERT_TRUE(d.SetPath(data));
    QStringList inside;
    for (size_t i = size_t(d.CurrentIndex()) + 1; i < d.Entries().size(); ++i)
        inside << d.Entries()[i].label;
    // Only the real folder and the link to it are listed; the plain file and the other four links
    // are left out.
    EXPECT_EQ(inside, (QStringList{"real", "to-folder"}));

    // The same for the copy window's and the folder chooser's lists, which are this list.
    FolderLists lists;
    // FolderLists fills its dirs list the same way, so both listings have the same length.
    ASSERT_TRUE(lists.SetBoth(data));
    EXPECT_EQ(lists.dirs.Entries().size(), d.Entries().size());
}

TEST_F(FileBrowserTest, TheDriveOfAPathIsTheLongestRootAboveIt)
{
    const QStringList roots{QStringLiteral("/"), QStringLiteral("/home/lab"), QStringLiteral("/media/lab/STICK")};
    // A root counts only at a separator boundary, and the longest matching root wins:
    // "/home/lab/tovdat" falls under "/home/lab", not "/".
    EXPECT_EQ(DriveOf(roots, QStringLiteral("/home/lab/tovdat")), "/home/lab");
    EXPECT_EQ(DriveOf(roots, QStringLiteral("/home/lab")), "/home/lab");
    EXPECT_EQ(DriveOf(roots, QStringLiteral("/home/laboratory")), "/") << "a name that only begins alike";
    EXPECT_EQ(DriveOf(roots, QStringLiteral("/media/lab/STICK/a")), "/media/lab/STICK") << "names as listed, no case change";
    // This machine's roots must start with "/" and each must be an existing folder.
    const QStringList here = DriveRoots();
    ASSERT_FALSE(here.isEmpty());
    EXPECT_EQ(here.first(), "/");
    for (const QString& r : here)
        EXPECT_TRUE(QFileInfo(r).isDir()) << r.toStdString();
}

// ---- the browser's folder change ----

TEST_F(FileBrowserTest, AChangeIsPendingUntilOkOrCancelAndCancelReturnsToTheDefaultFolder)
{
    const QString other = tmp.path() + QStringLiteral("/old");
    QDir().mkpath(other + QStringLiteral("/sub"));
    Make(other, QStringLiteral("M240101A.ABC"), 1, QStringLiteral("Oven 1"));
    Make(other + QStringLiteral("/sub"), QStringLiteral("M240202A.ABC"), 1, QStringLiteral("Oven 2"));

    // The lists start on OpenPath, here the data folder, with no change pending.
    LoadBrowserFolders(ctx, b);
    EXPECT_FALSE(b.DirPending);
    EXPECT_EQ(b.lists.dirs.Path(), data);

    // The operator goes to another folder through the list and takes it.
    b.lists.dirs.SetPath(other);
    // Moving the lists makes the change pending; OpenPath and the index stay as they were until
    // OK.
    BrowserListsChanged(b);
    EXPECT_TRUE(b.DirPending);
    // On OK, OpenPath takes the lists' folder and the index is rebuilt there. Only the file
    // directly in "old" is listed, not the one in "sub".
    AcceptBrowserFolder(ctx, b, build);
    EXPECT_FALSE(b.DirPending);
    EXPECT_EQ(ctx.settings.OpenPath, other);
    EXPECT_EQ(Names(), QStringList{"M240101A.ABC"});

    // Enter on a highlighted subfolder moves into it and the change stays pending; Enter again takes it.
    BrowserListsChanged(b);
    const auto& e = b.lists.dirs.Entries();
    const auto sub = std::find_if(e.begin(), e.end(), [](const DirList::Entry& x) { return x.label == u"sub"; });
    ASSERT_NE(sub, e.end());
    b.lists.dirs.Highlight(int(sub - e.begin()));
    // The first Enter, with a subfolder highlighted, moves the lists into it and returns true
    // while the change stays pending. The second Enter, with nothing highlighted, takes the
    // folder, returns false and lists it.
    EXPECT_TRUE(BrowserFolderEnter(ctx, b, build));
    EXPECT_TRUE(b.DirPending);
    EXPECT_EQ(ctx.settings.OpenPath, other) << "nothing listed yet";
    EXPECT_FALSE(BrowserFolderEnter(ctx, b, build));
    EXPECT_FALSE(b.DirPending);
    EXPECT_EQ(ctx.settings.OpenPath, other + QStringLiteral("/sub"));
    EXPECT_EQ(Names(), QStringList{"M240202A.ABC"});

    // A pending change cancelled: the lists go back, and a folder other than DefPath gives way to it.
    builds = 0;
    b.lists.dirs.SetPath(tmp.path());
    BrowserListsChanged(b);
    // Cancel drops the pending move, so the lists go back to the folder last taken. OpenPath
    // returns to DefPath with exactly one rebuild.
    CancelBrowserFolder(ctx, b, build);
    EXPECT_FALSE(b.DirPending);
    EXPECT_EQ(b.lists.dirs.Path(), other + QStringLiteral("/sub")) << "the lists keep showing the previous folder";
    EXPECT_EQ(ctx.settings.OpenPath, data);
    EXPECT_EQ(builds, 1);
    // OpenPath already equals DefPath, so a second cancel builds nothing.
    CancelBrowserFolder(ctx, b, build);
    EXPECT_EQ(builds, 1) << "already in DefPath: nothing listed again";

    // Changes the window makes itself are not the operator's.
    b.lists.Syncing = true;
    // While Syncing is set, list changes never set DirPending.
    BrowserListsChanged(b);
    EXPECT_FALSE(b.DirPending);
}

TEST_F(FileBrowserTest, LeavingTakesNoFileReturnsToTheDefaultFolderAndMarksTheIndexStale)
{
    Make(data, QStringLiteral("M240101A.ABC"), 1, QStringLiteral("Oven"));
    build();
    ASSERT_TRUE(ctx.sup.IndexValid);
    // Taking row 0 sets OpenFile to its name and marks the settings as changed.
    AcceptIndexRow(ctx, 0);
    EXPECT_EQ(ctx.settings.OpenFile, "M240101A.ABC");
    EXPECT_TRUE(ctx.settings.SettingsChanged);

    ctx.settings.OpenPath = tmp.path();
    LoadBrowserFolders(ctx, b);
    // Closing forgets the chosen file, brings OpenPath back from elsewhere to DefPath and marks
    // the index invalid.
    CloseBrowser(ctx, b, build);
    EXPECT_EQ(ctx.settings.OpenFile, "");
    EXPECT_EQ(ctx.settings.OpenPath, data);
    EXPECT_FALSE(ctx.sup.IndexValid);

    // A stored folder that is gone: the list's folder is taken.
    ctx.settings.OpenPath = tmp.path() + QStringLiteral("/gone");
    BrowserFolders fresh;
    LoadBrowserFolders(ctx, fresh);
    // The lists cannot stand on the missing folder, so OpenPath takes the folder they show, which
    // exists.
    EXPECT_EQ(ctx.settings.OpenPath, fresh.lists.dirs.Path());
    EXPECT_TRUE(QFileInfo(ctx.settings.OpenPath).isDir());
}

// A data folder that held no file at the start empties DefPath, and the data files are then made
// in the program's own data folder: the browser lists, opens from and copies out of that folder,
// also after Esc, and never lists "" (which the system answers with "No such file or directory").
TEST_F(FileBrowserTest, AnEmptyDefPathListsTheProgramsOwnDataFolder)
{
    ctx.settings.DefPath.clear();
    ctx.settings.OpenPath.clear();
    // With DefPath empty, DataDirectory gives the program's own data folder, here the fixture's
    // data folder.
    ASSERT_EQ(DataDirectory(ctx), data);

    build();
    ASSERT_EQ(messages.size(), 1u);
    // The empty folder is reported once under the Open title, with the folder after the "\r".
    EXPECT_EQ(messages[0].title, QStringLiteral("Open")) << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].text, QStringLiteral("No data-files in  ...\r") + data);
    messages.clear();

    Make(data, QStringLiteral("M240101A.ABC"), 2, QStringLiteral("Oven 1"));
    build();
    EXPECT_EQ(Names(), QStringList{"M240101A.ABC"});
    EXPECT_TRUE(messages.empty());

    LoadBrowserFolders(ctx, b);
    // The lists show the data folder, but OpenPath stays empty rather than taking its path.
    EXPECT_EQ(b.lists.dirs.Path(), data) << "the lists stand on the folder listed";
    EXPECT_EQ(ctx.settings.OpenPath, "");

    // Esc after a visit elsewhere: back to the data folder, listed without a complaint.
    ctx.settings.OpenPath = tmp.path();
    // OpenPath was elsewhere; Esc brings it back to the empty DefPath and lists the data folder
    // without a message.
    CloseBrowser(ctx, b, build);
    EXPECT_EQ(ctx.settings.OpenPath, "");
    EXPECT_EQ(Names(), QStringList{"M240101A.ABC"});
    // The streamed text is only built when the check fails, that is when messages holds an entry,
    // so front() always has one to read.
    EXPECT_TRUE(messages.empty()) << messages.front().title.toStdString() << ": " << messages.front().text.toStdString();

    // The callback plays the operator picking the file, which opens into slot 0 from the data
    // folder with unit 2 from its header.
    ChooseDataFile(ctx, [&] { ctx.settings.OpenFile = QStringLiteral("M240101A.ABC"); });
    EXPECT_EQ(ctx.core.DataFileName[0], "M240101A.ABC");
    EXPECT_EQ(ctx.core.TestTable[0].UnitNo, 2);

    const QString stick = tmp.path() + QStringLiteral("/stick");
    QDir().mkpath(stick);
    ctx.settings.DestPath = stick;
    CopyRun run;
    // The copy also reads from the data folder while OpenPath is empty.
    CopyOneFile(ctx, QStringLiteral("M240101A.ABC"), run);
    EXPECT_EQ(run.CopyCount, 1);
    EXPECT_TRUE(QFileInfo::exists(stick + QStringLiteral("/M240101A.ABC")));
    EXPECT_TRUE(messages.empty());
}

TEST_F(FileBrowserTest, ASelectionMadeUpwardsCopiesTheSameRows)
{
    // A selection from row 4 up to row 1 is stored low to high, like one made downwards.
    TakeCopySelection(ctx, 4, 1);
    EXPECT_EQ(ctx.files.CopyFirst, 1);
    EXPECT_EQ(ctx.files.CopyLast, 4);
    TakeCopySelection(ctx, 1, 4);
    EXPECT_EQ(ctx.files.CopyFirst, 1);
    EXPECT_EQ(ctx.files.CopyLast, 4);
}

// ---- opening for viewing ----

TEST_F(FileBrowserTest, TheChosenFileIsOpenedIntoSlotZeroAndCancelLeavesItAsItWas)
{
    Make(data, QStringLiteral("M240101A.ABC"), 2, QStringLiteral("Oven 1"), 5);
    Make(data, QStringLiteral("M240102A.ABC"), 3, QStringLiteral("Oven 2"), 7);
    // CurFile lacks the extension, yet the browser must still preselect the matching row.
    ctx.sup.CurFile = QStringLiteral("M240101A");
    build();

    int shown = 0;
    // The callback stands in for the shown browser. It runs once, with SelectedRow on the current
    // file's row, and picks the second file.
    ChooseDataFile(ctx, [&] {
        ++shown;
        EXPECT_EQ(ctx.files.Rows[size_t(ctx.files.SelectedRow)].Name, "M240101A.ABC") << "the current file's row";
        ctx.settings.OpenFile = QStringLiteral("M240102A.ABC");
    });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(ctx.settings.OpenFile, "M240102A.ABC");
    EXPECT_EQ(ctx.sup.CurFile, "M240102A.ABC");
    EXPECT_EQ(ctx.core.DataFileName[0], "M240102A.ABC");
    EXPECT_EQ(ctx.core.DataFileDir[0], data);
    // A positive number marks the file as open. Unit 3 and the 7 appended rows come from the
    // second file.
    EXPECT_GT(ctx.core.DataFileNo[0], 0);
    EXPECT_EQ(ctx.core.TestTable[0].UnitNo, 3);
    EXPECT_EQ(ctx.core.SampleCount[0], 7);
    EXPECT_TRUE(ctx.settings.SettingsChanged);

    const int16_t number = ctx.core.DataFileNo[0];
    // An empty OpenFile is a cancel, so slot 0 keeps its file and number.
    ChooseDataFile(ctx, [&] { ctx.settings.OpenFile.clear(); });
    EXPECT_EQ(ctx.core.DataFileName[0], "M240102A.ABC") << "cancelled: slot 0 as it was";
    EXPECT_EQ(ctx.core.DataFileNo[0], number);
    EXPECT_EQ(ctx.sup.CurFile, "M240102A.ABC");
}

TEST_F(FileBrowserTest, AnEditedDesignationOfTheFileShownIsWrittenBeforeTheNextIsOpened)
{
    Make(data, QStringLiteral("M240101A.ABC"), 2, QStringLiteral("Oven 1"));
    Make(data, QStringLiteral("M240102A.ABC"), 3, QStringLiteral("Oven 2"));
    ctx.core.DataFileName[0] = QStringLiteral("M240101A.ABC");
    ctx.core.DataFileDir[0] = data;
    OpenDataFile(ctx, 0);
    // HeaderChanged marks the edited designation. Opening another file must first write it into
    // the file shown.
    SetApparatus(ctx.core.TestTable[0], QStringLiteral("  Kiln 7 "));
    ctx.core.HeaderChanged[0] = true;

    ChooseDataFile(ctx, [&] { ctx.settings.OpenFile = QStringLiteral("M240102A.ABC"); });
    EXPECT_EQ(ctx.core.DataFileName[0], "M240102A.ABC");
    // The code and its colon, then the typed text without its blanks.
    const QByteArray header = ReadBytes(data + QStringLiteral("/M240101A.ABC")).mid(200, 20);
    // The field checked is the 20 bytes from offset 200; after the text it is filled with blanks.
    EXPECT_EQ(header, QByteArray("ABC:Kiln 7          "));
}

TEST_F(FileBrowserTest, AnActiveTestsFileIsNeitherListedNorOpenedThroughAnotherSpellingOfItsFolder)
{
    Make(data, QStringLiteral("M240101A.ABC"), 1, QStringLiteral("Oven 1"));
    Make(data, QStringLiteral("M240102A.ABC"), 1, QStringLiteral("Oven 2"));
    // Test slot 3 records into the first file.
    Activate(3, QStringLiteral("M240101A.ABC"));
    // Another name of the same file, and the folder through a link and odd spellings.
    ASSERT_EQ(::link(QFile::encodeName(data + QStringLiteral("/M240101A.ABC")).constData(),
                     QFile::encodeName(data + QStringLiteral("/M240101B.ABC")).constData()), 0);
    // A hard link gives the active file a second name, and view is a symbolic link to the data
    // folder.
    const QString linked = tmp.path() + QStringLiteral("/view");
    ASSERT_EQ(::symlink(QFile::encodeName(data).constData(), QFile::encodeName(linked).constData()), 0);

    // Under each spelling of the folder, both names of the active file are hidden and only the
    // other file is listed.
    for (const QString& folder : {data, linked, linked + QStringLiteral("/."), tmp.path() + QStringLiteral("//tovdat")}) {
        ctx.settings.OpenPath = folder;
        build();
        EXPECT_EQ(Names(), QStringList{"M240102A.ABC"}) << folder.toStdString();
    }

    // Picked all the same (an index from before the test started): not opened, slot 0 untouched.
    for (const QString& name : {QStringLiteral("M240101A.ABC"), QStringLiteral("M240101B.ABC")}) {
        // Picked by either name, the active file is not opened: OpenFile is cleared, slot 0 stays
        // empty and no message is shown.
        ctx.settings.OpenPath = linked + QStringLiteral("/./");
        ChooseDataFile(ctx, [&] { ctx.settings.OpenFile = name; });
        EXPECT_EQ(ctx.settings.OpenFile, "") << name.toStdString();
        EXPECT_EQ(ctx.core.DataFileName[0], "");
        EXPECT_EQ(ctx.core.DataFileNo[0], 0);
    }
    EXPECT_TRUE(messages.empty());
    // The check sees through the folder link: the active file reached through view counts, the
    // other file does not.
    EXPECT_TRUE(IsActiveTestFile(ctx, linked + QStringLiteral("/M240101A.ABC")));
    EXPECT_FALSE(IsActiveTestFile(ctx, linked + QStringLiteral("/M240102A.ABC")));

    // The other file in the same linked folder opens.
    ChooseDataFile(ctx, [&] { ctx.settings.OpenFile = QStringLiteral("M240102A.ABC"); });
    EXPECT_EQ(ctx.core.DataFileName[0], "M240102A.ABC");
}

// ---- copy and folder dialogs ----

TEST_F(FileBrowserTest, TheCopyDestinationFallsBackToTheListsFolderWhenItCannotBeReached)
{
    FolderLists lists;
    ctx.settings.DestPath.clear();
    // An empty DestPath cannot be listed, so it takes the lists' folder and marks the settings
    // changed; Syncing is off again afterwards.
    LoadCopyDestination(ctx, lists);
    EXPECT_TRUE(ctx.settings.SettingsChanged);
    EXPECT_EQ(ctx.settings.DestPath, lists.dirs.Path()) << "\"A:\" is no folder here";
    EXPECT_FALSE(lists.Syncing);

    const QString stick = tmp.path() + QStringLiteral("/Stick");
    QDir().mkpath(stick + QStringLiteral("/Sub"));
    ctx.settings.DestPath = stick;
    ctx.settings.SettingsChanged = false;
    // A reachable destination is kept as is, without marking the settings changed.
    LoadCopyDestination(ctx, lists);
    EXPECT_EQ(ctx.settings.DestPath, stick);
    EXPECT_FALSE(ctx.settings.SettingsChanged);
    EXPECT_EQ(lists.dirs.Path(), stick);

    // The entry after the current folder is its first subfolder, Sub, which then becomes DestPath.
    lists.dirs.Highlight(lists.dirs.CurrentIndex() + 1);
    CopyDestinationChosen(ctx, lists);
    EXPECT_EQ(ctx.settings.DestPath, stick + QStringLiteral("/Sub"));
    EXPECT_TRUE(ctx.settings.SettingsChanged);
}

TEST_F(FileBrowserTest, TheFolderChooserStartsOnDirPathOrTheListsFolder)
{
    FolderLists lists;
    ctx.files.DirPath = data;
    EXPECT_EQ(LoadChooserFolder(ctx, lists), data);
    ctx.files.DirPath = tmp.path() + QStringLiteral("/gone");
    // A missing DirPath gives the lists' folder as the start instead, and DirPath itself is left
    // as it was.
    EXPECT_EQ(LoadChooserFolder(ctx, lists), lists.dirs.Path());
    EXPECT_EQ(ctx.files.DirPath, tmp.path() + QStringLiteral("/gone")) << "DirPath changes only by OK";
}

} // namespace
