/*
 * Tests the browser, the copy and folder dialogs and the settings dialog through their real modal
 * loops. Each test prepares the context, opens the window by its code through Modal, and drives it
 * from inside the loop with clicks, emitted list signals and keys sent straight to widgets. After
 * the window has closed, the test checks the context, the messages recorded by the fixture's hook
 * and the bytes of the settings file. Look saves a picture of each state and checks that no
 * control leaves its frame and that no fixed label is cut.
 */
#include "CoreFixture.h"
#include "ScreenPlacement.h"
#include "Records.h"

#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/Helpers.h"
#include "core/SettingsFile.h"
#include "core/ui/AllCopy.h"
#include "core/ui/AllOpen.h"
#include "core/ui/CoreWindows.h"
#include "core/ui/FolderListViews.h"
#include "core/ui/TovSett.h"
#include "Shots.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

namespace {

// sendEvent delivers the press and the release straight to w, synchronously and whatever has the
// focus. With no text given, only the key code arrives.
void Key(QWidget* w, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

// A picture of the window for looking at, and no control of a frame outside it, and no fixed
// text cut. `shownData` names labels that show a user's path: such a label has the window's fixed
// width whatever the path, so a long path (a long temporary folder here) runs past its edge.
void Look(QWidget& w, const QString& file, const QStringList& shownData = {})
{
    EXPECT_TRUE(w.grab().save(ShotPath(file)));
    // Hidden group boxes are skipped, and only their direct children are checked against the
    // frame's own rectangle.
    for (QGroupBox* frame : w.findChildren<QGroupBox*>()) {
        if (!frame->isVisible())
            continue;
        for (QWidget* c : frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            EXPECT_TRUE(frame->rect().contains(c->geometry())) << c->objectName().toStdString();
    }
    for (QLabel* l : w.findChildren<QLabel*>()) {
        if (l->isVisible() && !l->text().isEmpty() && !shownData.contains(l->objectName())) {
            // A label narrower than its size hint shows its text cut.
            EXPECT_LE(l->sizeHint().width(), l->width()) << l->objectName().toStdString() << " is cut";
        }
    }
}

// Runs `during` inside the modal loop of the window of type W that `open` shows; it must close.
template <class W>
void Modal(const std::function<void()>& open, const std::function<void(W&)>& during)
{
    bool ran = false;
    // A zero-delay timer fires only once an event loop runs. That loop is the modal one open()
    // starts, so the window is the active modal widget when the lambda runs.
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        EXPECT_NE(w, nullptr) << "the window is the modal one";
        if (!w)
            return;
        ran = true;
        during(*w);
        if (w->isVisible()) {
            ADD_FAILURE() << "still open";
            // A window the test left open is closed here, so open() returns and the test ends
            // instead of waiting in the loop.
            w->done(0);
        }
    });
    open();
    // This is checked after open() has returned, so a window that never entered a modal loop
    // counts as a failure.
    EXPECT_TRUE(ran);
}

// The entry of a directory list that shows `label`; the lists are filled anew at every change.
QListWidgetItem* Entry(QListWidget* dirs, const QString& label)
{
    // The labels are compared trimmed. The item pointer is valid only until the list is filled
    // again, so callers look an entry up anew after each change.
    for (int i = 0; i < dirs->count(); ++i)
        if (dirs->item(i)->text().trimmed() == label)
            return dirs->item(i);
    return nullptr;
}

struct CoreWindowsTest : CoreFixture {
    QString data;
    std::unique_ptr<QObject> windows;

    CoreWindowsTest()
    {
        data = tmp.path() + QStringLiteral("/tovdat");
        QDir().mkpath(data);
        ctx.settings.DefPath = data;
        ctx.settings.OpenPath = data;
        // The list starts ordered by file name, descending. The browser test's first expected
        // column relies on this: S-CUT 1.ABC first, M240101A.ABC last.
        ctx.settings.OpenSort = QStringLiteral("FD");
        ctx.settings.HelpLang = QStringLiteral("English");
        ctx.sup.ActiveFormCode = CodeMain;
        // The main window's edges place the dialogs. The browser goes to left 40 and top 30, while
        // the copy and folder dialogs put their right edge by PlacedRight from 900.
        ctx.ui.MainTop = 30;
        ctx.ui.MainLeft = 40;
        ctx.ui.MainRight = 900;
        windows = RegisterCoreWindows(ctx, nullptr);
    }
    ~CoreWindowsTest() override
    {
        // The registration goes first, then the data files still open in the context are closed.
        windows.reset();
        CloseAllDataFiles(ctx);
    }

    void Make(const QString& name, const QString& apparatus)
    {
        QString error;
        // Each made file holds one record whose text starts with "ABC: ". The browser's second
        // column shows only what follows that prefix.
        ASSERT_TRUE(CreateDataFile(data + u'/' + name, RecordOf(1, {1, 2}, QStringLiteral("ABC: ") + apparatus), error));
    }
    static QStringList Column(const QTableWidget* grid, int column)
    {
        QStringList out;
        for (int r = 0; r < grid->rowCount(); ++r)
            out << (grid->item(r, column) ? grid->item(r, column)->text() : QString());
        return out;
    }
    // The cast gives null once the registration is gone, as the registration test checks.
    ALL_OPEN* Browser() { return dynamic_cast<ALL_OPEN*>(ctx.views.browser); }
    void ShowBrowser(const std::function<void(ALL_OPEN&)>& during)
    {
        Modal<ALL_OPEN>([this] { ShowFormByCode(ctx, CodeBrowser); }, during);
    }
};

// ---- the browser ----

TEST_F(CoreWindowsTest, TheBrowserListsSortsAndHandsBackTheChosenFileAndKeepsItsIndex)
{
    Make(QStringLiteral("M240101A.ABC"), QStringLiteral("Oven 3"));
    Make(QStringLiteral("M240102A.ABC"), QStringLiteral("Autoclave"));
    Make(QStringLiteral("M240103A.ABC"), QString::fromUtf8("Härteofen Süd"));
    Make(QStringLiteral("M240104B.ABC"), QStringLiteral("Kiln 12"));
    Make(QStringLiteral("S-CUT 1.ABC"), QStringLiteral("Oven 3, part"));
    // This file is 999 bytes, one short of the 1000 a made file has. It is not listed, so the
    // count is 5 of the six files.
    WriteBytes(data + QStringLiteral("/M240105A.ABC"), QByteArray(999, ' '));
    // The current file is named without its suffix and still selects M240103A.ABC, which is row 2
    // in descending name order.
    ctx.sup.CurFile = QStringLiteral("M240103");

    ASSERT_NE(Browser(), nullptr) << "the browser is made at once, hidden";
    EXPECT_FALSE(Browser()->isVisible());
    ctx.views.Browser().BuildFileIndex(); // as start-up does
    EXPECT_EQ(Browser()->GridFills, 1);

    ShowBrowser([&](ALL_OPEN& w) {
        EXPECT_EQ(ctx.sup.ActiveFormCode, CodeBrowser);
        EXPECT_EQ(w.windowTitle(), " Files");
        EXPECT_EQ(w.pos(), QPoint(40, 30)) << "left edge on the main window's";
        EXPECT_EQ(w.GridFills, 1) << "a current index is not built again";
        EXPECT_EQ(w.noFiles->text(), "5");
        EXPECT_EQ(Column(w.FGrid, 0), (QStringList{"S-CUT 1.ABC", "M240104B.ABC", "M240103A.ABC", "M240102A.ABC", "M240101A.ABC"}));
        EXPECT_EQ(Column(w.FGrid, 1)[2], QString::fromUtf8("Härteofen Süd"));
        EXPECT_EQ(w.CurrentRow(), 2) << "the current file's row";
        EXPECT_TRUE(w.FGrid->isVisible());
        EXPECT_TRUE(w.cmdOpen->isVisible());
        EXPECT_FALSE(w.cmdNew->isVisible());
        Look(w, QStringLiteral("all_open.png"));

        // The first click on the file column gives ascending order, FA. Switching to the product
        // column starts descending, PD, and a second click gives PA. One fill at start plus three
        // sorts makes 4 fills.
        w.cmdFile->click();
        EXPECT_EQ(ctx.settings.OpenSort, "FA");
        EXPECT_EQ(Column(w.FGrid, 0).first(), "M240101A.ABC");
        w.cmdProduct->click();
        EXPECT_EQ(ctx.settings.OpenSort, "PD");
        EXPECT_EQ(Column(w.FGrid, 1).first(), "Oven 3, part");
        w.cmdProduct->click();
        EXPECT_EQ(ctx.settings.OpenSort, "PA");
        EXPECT_EQ(Column(w.FGrid, 1).first(), "Autoclave");
        EXPECT_EQ(w.GridFills, 4) << "one filling per sort, never row by row";
        EXPECT_FALSE(ctx.settings.SettingsChanged) << "a sort is no reason to write the settings";
        Look(w, QStringLiteral("all_open-by-contents.png"));

        // In PA order the rows are Autoclave, Härteofen Süd, Kiln 12, Oven 3, Oven 3 part. Row 3
        // is therefore M240101A.ABC, the file expected after Enter.
        w.SelectRows(3, 3); // Autoclave, Härteofen Süd, Kiln 12, Oven 3, ...
        Key(w.FGrid, Qt::Key_Return);
    });
    // Enter hands the file back and marks the settings changed, while the index stays valid. Esc,
    // in the second run below, does neither and leaves the index invalid.
    EXPECT_EQ(ctx.settings.OpenFile, "M240101A.ABC");
    EXPECT_TRUE(ctx.settings.SettingsChanged);
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain);
    EXPECT_TRUE(messages.empty());
    ASSERT_NE(Browser(), nullptr) << "hidden, not gone";
    EXPECT_TRUE(ctx.sup.IndexValid);

    // The copy button takes a selection made upwards in order.
    int32_t first = -1, last = -1;
    // The copy window's entry is replaced by a recorder, so the copy button only records the range
    // it set.
    ctx.ui.FormsByCode[CodeCopy] = [&] {
        first = ctx.files.CopyFirst;
        last = ctx.files.CopyLast;
    };
    ShowBrowser([&](ALL_OPEN& w) {
        // The selection is made from row 3 up to row 1; the copy range still comes out as 1 to 3.
        w.SelectRows(3, 1);
        w.cmdCopy->click();
        EXPECT_TRUE(w.isVisible()) << "the browser stays open after copying";
        Key(w.FGrid, Qt::Key_Escape);
    });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(ctx.settings.OpenFile, "") << "Esc takes no file";
    EXPECT_FALSE(ctx.sup.IndexValid);
}

TEST_F(CoreWindowsTest, EscWithAPendingFolderChangeCancelsOnlyTheChange)
{
    Make(QStringLiteral("M240101A.ABC"), QStringLiteral("Oven 3"));
    QDir(data).mkpath(QStringLiteral("old runs"));
    ShowBrowser([&](ALL_OPEN& w) {
        const int fills = w.GridFills;
        QListWidget* dirs = w.lists->DirList;
        QListWidgetItem* sub = Entry(dirs, QStringLiteral("old runs"));
        ASSERT_NE(sub, nullptr);
        // Emitting itemClicked stands in for a mouse click. The folder change becomes pending: the
        // file frame hides, and the new and back buttons appear.
        emit dirs->itemClicked(sub);
        EXPECT_TRUE(w.folders.DirPending);
        EXPECT_TRUE(w.cmdNew->isVisible());
        EXPECT_TRUE(w.cmdBack->isVisible());
        EXPECT_FALSE(w.frFiles->isVisible());
        Look(w, QStringLiteral("all_open-pending.png"));

        Key(dirs, Qt::Key_Escape);
        EXPECT_FALSE(w.folders.DirPending);
        EXPECT_TRUE(w.frFiles->isVisible());
        EXPECT_TRUE(w.isVisible()) << "the first Esc only cancels the change";
        EXPECT_EQ(w.GridFills, fills) << "still the default folder: nothing listed again";

        // Enter into the highlighted folder, then Enter again takes it.
        emit dirs->itemClicked(Entry(dirs, QStringLiteral("old runs")));
        // The first Return enters the highlighted folder and leaves the change pending. The second
        // Return takes the folder as the open path.
        Key(dirs, Qt::Key_Return);
        EXPECT_TRUE(w.folders.DirPending);
        EXPECT_EQ(w.folders.lists.dirs.Path(), data + QStringLiteral("/old runs"));
        Key(dirs, Qt::Key_Return);
        EXPECT_FALSE(w.folders.DirPending);
        EXPECT_EQ(ctx.settings.OpenPath, data + QStringLiteral("/old runs"));
        EXPECT_FALSE(w.FGrid->isVisible()) << "no data files there";
        EXPECT_EQ(w.noFiles->text(), "0");
        // With no change pending, Esc closes the window. The one message recorded is the
        // empty-folder notice from taking the folder.
        Key(&w, Qt::Key_Escape);
    });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("No data-files in  ...\r") + data + QStringLiteral("/old runs"));
    EXPECT_EQ(messages[0].title, "Open");
    // Leaving the browser sets the open path back to the default folder, whatever folder was
    // browsed.
    EXPECT_EQ(ctx.settings.OpenPath, data) << "leaving returns to the default folder";
    EXPECT_EQ(ctx.settings.OpenFile, "");
}

TEST_F(CoreWindowsTest, WindowsAreKnownByTheirCodesUntilTheirRegistrationGoes)
{
    for (int code : {CodeBrowser, CodeCopy, CodeDir})
        EXPECT_TRUE(ctx.ui.FormsByCode.count(code)) << code;
    // Dropping the returned object removes every code it registered and clears the browser view.
    windows.reset();
    for (int code : {CodeBrowser, CodeCopy, CodeDir})
        EXPECT_FALSE(ctx.ui.FormsByCode.count(code)) << code;
    EXPECT_EQ(ctx.views.browser, nullptr);
}

// ---- copy and folder dialogs ----

TEST_F(CoreWindowsTest, CopyShowsTheDestinationInLowerCaseCopiesAndCloses)
{
    const QString stick = tmp.path() + QStringLiteral("/Stick");
    QDir().mkpath(stick + QStringLiteral("/Oven Runs"));
    for (const char* n : {"M240101A.ABC", "M240102A.ABC", "M240103A.ABC"}) {
        Make(QString::fromLatin1(n), QStringLiteral("Oven"));
        // Rows 0 to 2 of the file list are the three made files. CopyFirst and CopyLast select all
        // of them.
        ctx.files.Rows.push_back({QString::fromLatin1(n), QStringLiteral("Oven")});
    }
    ctx.files.CopyFirst = 0;
    ctx.files.CopyLast = 2;
    ctx.settings.DestPath = stick;
    ctx.sup.ActiveFormCode = CodeBrowser;
    Modal<ALL_COPY>([this] { ShowFormByCode(ctx, CodeCopy); }, [&](ALL_COPY& w) {
        EXPECT_EQ(ctx.sup.ActiveFormCode, CodeCopy);
        EXPECT_EQ(w.windowTitle(), " Copy");
        EXPECT_EQ(w.x() + w.width(), PlacedRight(900, w));
        EXPECT_EQ(w.noFiles->text(), "3");
        // The label shows the destination in lower case, while DestPath keeps its case.
        EXPECT_EQ(w.lbPath->text(), stick.toLower());
        EXPECT_EQ(w.lblCopyTo->text(), "Copy to:");
        EXPECT_TRUE(w.cmdCopy->isVisible());
        // lbPath is exempt from the cut check because it shows a temporary path of any length.
        Look(w, QStringLiteral("all_copy.png"), {QStringLiteral("lbPath")});

        // The operator highlights a folder of the stick.
        QListWidget* dirs = w.lists->DirList;
        for (int i = 0; i < dirs->count(); ++i)
            if (dirs->item(i)->text().trimmed() == u"Oven Runs")
                emit dirs->itemClicked(dirs->item(i));
        EXPECT_EQ(ctx.settings.DestPath, stick + QStringLiteral("/Oven Runs"));
        EXPECT_EQ(w.lbPath->text(), (stick + QStringLiteral("/oven runs")).toLower());
        // In this dialog Return in the folder list neither copies nor closes.
        Key(w.lists->DirList, Qt::Key_Return); // Enter does nothing here
        EXPECT_TRUE(w.isVisible());
        w.cmdCopy->click();
    });
    // Two messages are recorded: the question before copying, answered OK by the hook, and the
    // count of files copied.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Copy file(s) to:\r") + (stick + QStringLiteral("/Oven Runs")).toLower());
    EXPECT_EQ(messages[0].title, "Copy");
    EXPECT_EQ(messages[1].text, "3  file(s) copied");
    EXPECT_EQ(QDir(stick + QStringLiteral("/Oven Runs")).entryList(QDir::Files).size(), 3);
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeBrowser);
    EXPECT_TRUE(ctx.settings.SettingsChanged) << "the destination is kept";
}

TEST_F(CoreWindowsTest, ACopyThatCopiedNothingLeavesTheWindowOpenForAnotherDestination)
{
    Make(QStringLiteral("M240101A.ABC"), QStringLiteral("Oven"));
    ctx.files.Rows = {{QStringLiteral("M240101A.ABC"), QString()}};
    ctx.files.CopyFirst = ctx.files.CopyLast = 0;
    // The destination is the source folder, so the copy is refused. The window stays open, and the
    // source file keeps its full 1000 bytes.
    ctx.settings.DestPath = data; // the same folder
    Modal<ALL_COPY>([this] { ShowFormByCode(ctx, CodeCopy); }, [&](ALL_COPY& w) {
        w.cmdCopy->click();
        EXPECT_TRUE(w.isVisible());
        Key(&w, Qt::Key_Escape);
    });
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, "Cannot copy:\rSource = Destination");
    EXPECT_EQ(ReadBytes(data + QStringLiteral("/M240101A.ABC")).size(), 1000) << "the source is whole";
}

TEST_F(CoreWindowsTest, TheFolderChooserReturnsTheHighlightedFolderOrNothingOnEsc)
{
    QDir(data).mkpath(QStringLiteral("Run 2"));
    // DirPath is both where the chooser starts and where its answer comes back.
    ctx.files.DirPath = data;
    ctx.sup.ActiveFormCode = CodeSettings;
    Modal<ALL_DIR>([this] { ShowFormByCode(ctx, CodeDir); }, [&](ALL_DIR& w) {
        EXPECT_EQ(ctx.sup.ActiveFormCode, CodeDir);
        EXPECT_EQ(w.windowTitle(), " Select ...");
        EXPECT_EQ(w.x() + w.width(), PlacedRight(900, w));
        QListWidget* dirs = w.lists->DirList;
        for (int i = 0; i < dirs->count(); ++i)
            if (dirs->item(i)->text().trimmed() == u"Run 2")
                emit dirs->itemClicked(dirs->item(i));
        Look(w, QStringLiteral("all_dir.png"));
        // Esc closes the chooser without touching DirPath and returns the active code to the
        // settings.
        Key(dirs, Qt::Key_Escape);
    });
    EXPECT_EQ(ctx.files.DirPath, data) << "Esc leaves DirPath";
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeSettings);

    Modal<ALL_DIR>([this] { ShowFormByCode(ctx, CodeDir); }, [&](ALL_DIR& w) {
        QListWidget* dirs = w.lists->DirList;
        for (int i = 0; i < dirs->count(); ++i)
            if (dirs->item(i)->text().trimmed() == u"Run 2")
                emit dirs->itemClicked(dirs->item(i));
        // Return takes the highlighted folder, just as CmdOK does below.
        Key(dirs, Qt::Key_Return);
    });
    EXPECT_EQ(ctx.files.DirPath, data + QStringLiteral("/Run 2"));

    Modal<ALL_DIR>([this] { ShowFormByCode(ctx, CodeDir); }, [&](ALL_DIR& w) {
        // The root of the file system keeps its one separator.
        QListWidget* dirs = w.lists->DirList;
        emit dirs->itemClicked(dirs->item(0));
        w.CmdOK->click();
    });
    EXPECT_EQ(ctx.files.DirPath, "/");
}

// ---- the settings dialog ----

struct SettingsWindowTest : CoreWindowsTest {
    SettingsWindowTest()
    {
        // The test starts from the default settings, then sets each value the dialog is expected
        // to show.
        SetDefaultSettings(ctx);
        ctx.settings.DefPath = data;
        ctx.settings.CommPort = QStringLiteral("COM12");
        ctx.settings.HelpLang = QStringLiteral("English");
        ctx.settings.CommMode = 1;
        ctx.settings.PFontName = QStringLiteral("Arial");
        ctx.settings.PFontSize = 8;
        ctx.settings.PDrawWidth = 3;
        ctx.settings.Plant = QStringLiteral("ACME");
        ctx.settings.Lab = QStringLiteral("Lab");
        ctx.sup.ActiveFormCode = CodeMain;
    }
    void Run(const std::function<void(TOVSETT&)>& during)
    {
        Modal<TOVSETT>([this] { ShowTovSett(ctx); }, during);
    }
    // The settings file is read back raw. It is empty when the file was never written, as the Esc
    // test checks.
    QByteArray Stored() const { return ReadBytes(ctx.core.AppPath + QStringLiteral("TOVMAR.USR")); }
};

TEST_F(SettingsWindowTest, OkStoresTheEditsAndWritesTheSettingsFileAtOnce)
{
    const QString longPath = tmp.path() + QStringLiteral("/Messdaten/Prüfstand Nord/Tovdat");
    QDir().mkpath(longPath);
    // The folder chooser is replaced by a hook that checks it starts at the default folder and
    // answers with the long path.
    ctx.ui.FormsByCode[CodeDir] = [&] {
        EXPECT_EQ(ctx.files.DirPath, data);
        ctx.files.DirPath = longPath;
    };
    ctx.ui.hooks.FontDialog = [](const FontDialogRequest& r) -> std::optional<FontChoice> {
        EXPECT_EQ(r.font.name, "Arial");
        return FontChoice{QStringLiteral("Courier New"), 10};
    };
    ctx.sup.IndexValid = true;
    Run([&](TOVSETT& w) {
        EXPECT_EQ(ctx.sup.ActiveFormCode, CodeSettings);
        EXPECT_EQ(w.windowTitle(), " Settings");
        EXPECT_EQ(w.cboCom->count(), 31);
        EXPECT_EQ(w.cboCom->currentText(), " COM12");
        EXPECT_EQ(w.cboHelp->currentText(), " English");
        EXPECT_EQ(w.cboMode->currentText(), " plug-in  ZKT232");
        EXPECT_EQ(w.cboDia->currentText(), " no");
        EXPECT_EQ(w.CboWidth->currentText(), "   3 pt");
        EXPECT_EQ(w.CmdFont->text(), "Arial,  8");
        EXPECT_EQ(w.cmdPath->text(), ShortenPath(data));
        EXPECT_EQ(w.cboCom->toolTip(), " (----) = Tovmar will be simulated ");
        Look(w, QStringLiteral("tovsett.png"));

        // German chosen: the tool-tips follow at once, the setting only with OK.
        w.cboHelp->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt sends only on user choice, so the test
        // emits it to get the handler's tool-tip change.
        emit w.cboHelp->activated(1);
        EXPECT_EQ(w.cboCom->toolTip(), " (----) = Tovmar wird simuliert ");
        EXPECT_EQ(w.CmdOK->toolTip(), " Einstellungen speichern  (Eingabe-Taste) ");
        EXPECT_EQ(ctx.settings.HelpLang, "English");

        w.cmdPath->click();
        // A long path is shown as "... " followed by the last 28 characters of its lower-case
        // form.
        EXPECT_EQ(w.cmdPath->text(), QStringLiteral("... ") + longPath.toLower().right(28));
        w.CmdFont->click();
        EXPECT_EQ(w.CmdFont->text(), "Courier New,  10");
        EXPECT_EQ(w.cboHelp->currentIndex(), 1) << "the other edits stay";
        w.cboCom->setCurrentIndex(0);
        w.cboDia->setCurrentIndex(1);
        w.CboWidth->setCurrentIndex(4);
        w.Txt_Plant->setText(QStringLiteral("  Acme Ltd  "));
        Look(w, QStringLiteral("tovsett-german.png"));
        // Return in the last text box acts as OK.
        Key(w.Txt_Lab, Qt::Key_Return);
    });
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain);
    EXPECT_FALSE(ctx.sup.IndexValid) << "the default folder may have changed";
    const QByteArray file = Stored();
    // Each value is stored as a quoted "KEY:: value" line ending in CRLF. The company is trimmed,
    // port index 0 is stored as ----, width index 4 as 5, and diagnostics index 1 as 1.
    for (const char* line : {"\"PLANT:: Acme Ltd\"\r\n", "\"LAB:: Lab\"\r\n", "\"HELPLANG:: German\"\r\n",
                             "\"DIAGNOSTIC:: 1\"\r\n", "\"COMMPORT:: ----\"\r\n", "\"COMMODE:: 1\"\r\n",
                             "\"PFONTNAME:: Courier New\"\r\n", "\"PFONTSIZE:: 10\"\r\n", "\"PDRAWWIDTH:: 5\"\r\n"})
        EXPECT_TRUE(file.contains(line)) << line;
    // Either byte encoding of the path is accepted; only its case is checked.
    EXPECT_TRUE(file.contains("\"DEFPATH:: " + longPath.toUtf8() + "\"\r\n")
                || file.contains("\"DEFPATH:: " + longPath.toLatin1() + "\"\r\n"))
        << "the stored path keeps its case";
    EXPECT_EQ(ctx.settings.DefPath, longPath);
}

// A default folder, company or name that the settings file cannot keep is refused with the
// program-file dialog's message; the old value stays (a data folder stored as "??????" would drop
// its tests at the next start).
TEST_F(SettingsWindowTest, ChoicesTheSettingsFileCannotKeepAreRefused)
{
    const QString cyrillic = tmp.path() + QStringLiteral("/Опыты");
    QDir().mkpath(cyrillic);
    ctx.ui.FormsByCode[CodeDir] = [&] { ctx.files.DirPath = cyrillic; };
    std::vector<QString> shown;
    ctx.ui.hooks.Message = [&](const MessageRequest& r) {
        shown.push_back(r.title + u'|' + r.text);
        return MsgAnswer::Ok;
    };
    Run([&](TOVSETT& w) {
        w.cmdPath->click();
        // After the refusal, the path button still shows the old folder.
        EXPECT_EQ(w.cmdPath->text(), ShortenPath(data));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], QStringLiteral("check|") + NotStorableText(cyrillic));

        w.Txt_Plant->setText(QStringLiteral("Завод"));
        w.CmdOK->click();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1], QStringLiteral("check|") + NotStorableText(QStringLiteral("Завод"), false));
        EXPECT_TRUE(w.isVisible()) << "the dialog stays open";
        // The refused company box is set back to the stored value, and the dialog stays open.
        EXPECT_EQ(w.Txt_Plant->text(), QStringLiteral("ACME"));

        w.Txt_Lab->setText(QStringLiteral("Ελένη"));
        w.CmdOK->click();
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_EQ(w.Txt_Lab->text(), QStringLiteral("Lab"));
        Look(w, QStringLiteral("tovsett-refused.png"));
        // With both refused boxes set back, OK stores and closes without a further message.
        w.CmdOK->click();
    });
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_EQ(ctx.settings.DefPath, data);
    EXPECT_EQ(ctx.settings.Plant, QStringLiteral("ACME"));
    EXPECT_EQ(ctx.settings.Lab, QStringLiteral("Lab"));
    EXPECT_TRUE(Stored().contains("\"DEFPATH:: " + data.toLatin1() + "\"\r\n"));
}

// Another data path while a test records in this one is refused with a message naming the test
// and its file: the next start looks for the test's file in the data path only. The path button
// keeps the old folder, and the other edits are stored by OK as always.
TEST_F(SettingsWindowTest, AnotherDataPathIsRefusedWhileATestRecordsHereAndTheOtherEditsAreStored)
{
    const QString other = tmp.path() + QStringLiteral("/elsewhere");
    QDir().mkpath(other);
    // Slot 4 holds a recording test whose file lies in the current data folder. This holds the
    // data path.
    ctx.core.TestTable[4] = RecordOf(1, {1, 2}, QStringLiteral("ABC: oven"), 1, true);
    ctx.core.DataFileName[4] = QStringLiteral("M240101A.ABC");
    ctx.core.DataFileDir[4] = data;
    ctx.ui.FormsByCode[CodeDir] = [&] { ctx.files.DirPath = other; };
    std::vector<QString> shown;
    ctx.ui.hooks.Message = [&](const MessageRequest& r) {
        shown.push_back(r.title + u'|' + r.text);
        return MsgAnswer::Ok;
    };
    Run([&](TOVSETT& w) {
        w.cmdPath->click();
        EXPECT_EQ(w.cmdPath->text(), ShortenPath(data));
        ASSERT_EQ(shown.size(), 1u);
        // The message starts with the refused folder and lists the test number and its file.
        EXPECT_TRUE(shown[0].startsWith(QStringLiteral("check|") + other)) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(QStringLiteral("   test 4:  M240101A.ABC\r\n"))) << shown[0].toStdString();
        w.Txt_Plant->setText(QStringLiteral("Acme Ltd"));
        // The path refusal does not block OK, which stores the company edit.
        w.CmdOK->click();
    });
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(ctx.settings.DefPath, data);
    EXPECT_EQ(ctx.settings.Plant, QStringLiteral("Acme Ltd"));
    EXPECT_TRUE(Stored().contains("\"DEFPATH:: " + data.toLatin1() + "\"\r\n"));
    EXPECT_TRUE(Stored().contains("\"PLANT:: Acme Ltd\"\r\n"));

    // Stopped, the test no longer holds the path.
    ctx.core.TestTable[4].Recording = 0;
    Run([&](TOVSETT& w) {
        w.cmdPath->click();
        EXPECT_EQ(w.cmdPath->text(), ShortenPath(other));
        w.CmdOK->click();
    });
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(ctx.settings.DefPath, other);
}

// A double quote ends a value in the settings file: a company `Lab "North" GmbH` or a data folder
// da"ta would come back cut at the quote, and with the folder every test kept in it. Both are
// refused; the old values stay, and what is stored reads back as it was.
TEST_F(SettingsWindowTest, AQuoteInTheCompanyOrTheDataFolderIsRefused)
{
    const QString quoted = tmp.path() + QStringLiteral("/da\"ta");
    QDir().mkpath(quoted);
    ctx.ui.FormsByCode[CodeDir] = [&] { ctx.files.DirPath = quoted; };
    std::vector<QString> shown;
    ctx.ui.hooks.Message = [&](const MessageRequest& r) {
        shown.push_back(r.title + u'|' + r.text);
        return MsgAnswer::Ok;
    };
    Run([&](TOVSETT& w) {
        w.cmdPath->click();
        EXPECT_EQ(w.cmdPath->text(), ShortenPath(data));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], QStringLiteral("check|") + NotStorableText(quoted));

        w.Txt_Plant->setText(QStringLiteral("Lab \"North\" GmbH"));
        w.CmdOK->click();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1], QStringLiteral("check|") + NotStorableText(QStringLiteral("Lab \"North\" GmbH"), false));
        EXPECT_EQ(w.Txt_Plant->text(), QStringLiteral("ACME"));
        Look(w, QStringLiteral("tovsett-quote-refused.png"));

        // This name has no quote, so it is kept, trimmed of its spaces, and OK closes the dialog.
        w.Txt_Lab->setText(QStringLiteral("  Dr. Weiß  "));
        w.CmdOK->click();
    });
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(ctx.settings.Plant, QStringLiteral("ACME"));
    EXPECT_EQ(ctx.settings.Lab, QStringLiteral("Dr. Weiß"));

    // The next start finds the data folder, which holds a test's file.
    WriteBytes(data + QStringLiteral("/M261213A.ABC"), QByteArray(1000, '\0'));
    TestClock otherClock;
    Context next(otherClock);
    next.core.AppPath = ctx.core.AppPath;
    ReadSettings(next);
    EXPECT_EQ(next.settings.DefPath, data);
    EXPECT_EQ(next.settings.Plant, QStringLiteral("ACME"));
    EXPECT_EQ(next.settings.Lab, QStringLiteral("Dr. Weiß"));
}

TEST_F(SettingsWindowTest, EscAsksOnlyAfterAChangeAndCancelKeepsTheEdits)
{
    // Esc with nothing changed closes at once without asking.
    Run([&](TOVSETT& w) { Key(w.cboCom, Qt::Key_Escape); });
    EXPECT_TRUE(messages.empty()) << "nothing changed: no question";
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain);

    // Answers are used in order. The Esc question gets Cancel and keeps the dialog; the question
    // that close() raises gets OK.
    std::vector<MsgAnswer> answers{MsgAnswer::Cancel, MsgAnswer::Ok};
    ctx.ui.hooks.Message = [&](const MessageRequest& r) {
        messages.push_back({r.text, r.title, int(r.buttons), int(r.icon)});
        const MsgAnswer a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    Run([&](TOVSETT& w) {
        w.Txt_Lab->setText(QStringLiteral("Someone else"));
        Key(w.Txt_Lab, Qt::Key_Escape);
        EXPECT_TRUE(w.isVisible()) << "Cancel keeps the dialog";
        EXPECT_EQ(w.Txt_Lab->text(), "Someone else");
        w.close();
    });
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "Parameters changed !\rQuit anyway ?");
    EXPECT_EQ(messages[0].title, "Settings");
    // The dialog was left without OK, so the settings are unchanged and no file is written.
    EXPECT_EQ(ctx.settings.Lab, "Lab") << "left without OK: the old settings";
    EXPECT_TRUE(Stored().isEmpty()) << "and no settings file written";
}

TEST_F(SettingsWindowTest, StoredValuesOutsideTheListsStillOpenAndReadBackSafely)
{
    // These are values no list holds. The port is shown as ----, the mode and width boxes select
    // nothing, and a lower-case language matches no entry and shows German. OK then stores ----,
    // mode 0, width 2 and German.
    ctx.settings.CommPort = QStringLiteral("COM99");
    ctx.settings.CommMode = 7;
    ctx.settings.PDrawWidth = 9;
    ctx.settings.HelpLang = QStringLiteral("english");
    Run([&](TOVSETT& w) {
        EXPECT_EQ(w.cboCom->currentText(), " ----");
        EXPECT_EQ(w.cboMode->currentIndex(), -1);
        EXPECT_EQ(w.CboWidth->currentIndex(), -1);
        EXPECT_EQ(w.cboHelp->currentText(), " German") << "not an upper-case E";
        w.CmdOK->click();
    });
    EXPECT_EQ(ctx.settings.CommPort, "----");
    EXPECT_EQ(ctx.settings.CommMode, 0);
    EXPECT_EQ(ctx.settings.PDrawWidth, 2);
    EXPECT_EQ(ctx.settings.HelpLang, "German");
}

} // namespace
