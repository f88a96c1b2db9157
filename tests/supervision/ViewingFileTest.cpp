/*
 * Exercises the main window's open command from start to end. The fixture replaces the browser and
 * worksheet forms with lambdas and writes old recordings into the default folder. Each test then
 * opens a file and checks row 0, the current test and the supervision flags. The first test lets
 * the real modal browser run and answers it from a zero-delay timer, while the others set the
 * browser's result through Picks. The last test calls ViewingRowTexts directly to pin how row 0's
 * texts are derived.
 */
#include "MainWindowFixture.h"
#include "Records.h"

#include "core/ui/AllOpen.h"
#include "supervision/ViewingFile.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <unistd.h>

namespace {

// The main window's open command: a data file chosen in the browser shown in row 0 and its
// worksheet opened, beside the active tests.
class ViewingFile : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        MakeForm();
        ctx->sup.ActiveFormCode = CodeMain;
        ctx->settings.OpenPath = ctx->settings.DefPath;
        // Each worksheet opening is logged as the current test at that moment, so a test can check
        // both that a worksheet opened and for which test.
        ctx->ui.FormsByCode[CodeWorksheet] = [this] { worksheets.push_back(ctx->core.CurTest); };
    }

    // An old recording of `rows` rows of two inputs on `unit`, sampled every 10 s.
    void Old(const QString& name, int unit, const QString& apparatus, int rows)
    {
        QString error;
        const QString path = ctx->settings.DefPath + u'/' + name;
        ASSERT_TRUE(CreateDataFile(path, RecordOf(unit, {1, 2}, QStringLiteral("OLD: ") + apparatus), error));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Four zero bytes per row follow the record, and the file is closed when f leaves scope.
        f.write(QByteArray(rows * 4, '\0'));
    }
    static void Key(QWidget* w, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
    // The browser stands in by picking `name` in `folder` ("" cancels).
    void Picks(const QString& folder, const QString& name)
    {
        // The open command then reads OpenPath and OpenFile as the chosen folder and file without
        // any dialog, and an empty name is its cancel.
        ctx->ui.FormsByCode[CodeBrowser] = [this, folder, name] {
            ctx->settings.OpenPath = folder;
            ctx->settings.OpenFile = name;
        };
    }

    std::vector<int> worksheets;
};

TEST_F(ViewingFile, TheChosenFileFillsRowZeroOnceAndItsWorksheetOpens)
{
    Install(3, 1, 1, 2);
    Old(QStringLiteral("M240101A.OLD"), 4, QStringLiteral("  Kiln 7 "), 62);
    Old(QStringLiteral("M240102A.OLD"), 5, QStringLiteral("Autoclave"), 2);
    ctx->core.CurTest = 3;
    ctx->sup.OverviewValid = ctx->sup.PartValid = ctx->sup.WorkReady = true;
    ctx->sup.IndexValid = false;
    // This is the last file opened, which the browser is expected to preselect.
    ctx->settings.OpenFile = QStringLiteral("M240102A");

    bool seen = false;
    // The timer fires inside the modal browser's own event loop once click() has shown it. Return
    // on the selected row 1 then closes the browser with that file. `seen` proves the lambda ran,
    // since a failed ASSERT inside it only leaves the lambda.
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<ALL_OPEN*>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr) << "the browser is the modal window";
        seen = true;
        EXPECT_EQ(w->FGrid->rowCount(), 2) << "the active test's file is not listed";
        EXPECT_EQ(w->FGrid->item(w->CurrentRow(), 0)->text(), "M240102A.OLD") << "the last file opened is preselected";
        w->SelectRows(1, 1);
        EXPECT_EQ(w->FGrid->item(1, 0)->text(), "M240101A.OLD");
        Key(w->FGrid, Qt::Key_Return);
    });
    form->cmd_Open->click();
    ASSERT_TRUE(seen);
    // Row 0's file gets its worksheet as test 0, and the overview, part and worksheet flags are
    // cleared.
    EXPECT_EQ(worksheets, std::vector<int>{0});
    EXPECT_EQ(ctx->core.CurTest, 0);
    EXPECT_FALSE(ctx->sup.OverviewValid);
    EXPECT_FALSE(ctx->sup.PartValid);
    EXPECT_FALSE(ctx->sup.WorkReady);
    EXPECT_EQ(ctx->settings.OpenFile, "M240101A.OLD");
    EXPECT_EQ(ctx->core.DataFileName[0], "M240101A.OLD");
    EXPECT_TRUE(Shown(form->Sheet[0]));
    EXPECT_TRUE(Shown(form->cmd_Work[0]));
    EXPECT_EQ(form->lb_TovNo[0]->text(), "4");
    EXPECT_EQ(form->lb_File[0]->text(), "m240101a.old");
    EXPECT_EQ(form->tx_Des[0]->text(), "Kiln 7");
    // Two rows are not counted, as the last test shows: (62 - 2) × 10 s = 600 s = 0.1667 h, shown
    // as 0.17.
    EXPECT_EQ(form->lb_Rec[0]->text(), "0.17") << "60 rows of 10 s";
    EXPECT_EQ(form->lb_Cstat[0]->text(), "");
    EXPECT_EQ(ctx->core.DataFileName[3].isEmpty(), false) << "the active test goes on";
    EXPECT_TRUE(messages.empty());
}

TEST_F(ViewingFile, CancelInTheBrowserLeavesRowZeroAndTheCurrentTest)
{
    Old(QStringLiteral("M240101A.OLD"), 4, QStringLiteral("Kiln 7"), 10);
    Picks(ctx->settings.DefPath, QStringLiteral("M240101A.OLD"));
    form->cmd_Open_Click();
    ASSERT_EQ(ctx->core.DataFileName[0], "M240101A.OLD");
    // These are set apart from what the first open left, so any change made by the cancel shows.
    ctx->core.CurTest = 5;
    ctx->sup.OverviewValid = true;
    worksheets.clear();

    Picks(ctx->settings.DefPath, QString());
    form->cmd_Open_Click();
    EXPECT_EQ(ctx->core.CurTest, 5);
    EXPECT_TRUE(ctx->sup.OverviewValid);
    EXPECT_TRUE(worksheets.empty());
    EXPECT_EQ(ctx->core.DataFileName[0], "M240101A.OLD");
    EXPECT_GT(ctx->core.DataFileNo[0], 0) << "still open for viewing";
    EXPECT_EQ(form->lb_File[0]->text(), "m240101a.old");
}

TEST_F(ViewingFile, AnActiveTestsFileReachedThroughALinkedFolderIsNotOpenedASecondTime)
{
    Install(3, 1, 1, 2);
    const QString active = ctx->core.DataFileName[3];
    const QString linked = tmp.path() + QStringLiteral("/same");
    // The link gives a second path to the default folder. Together with `/.` and a doubled slash,
    // it makes three spellings that must each be seen as leading to the active test's file.
    ASSERT_EQ(::symlink(QFile::encodeName(ctx->settings.DefPath).constData(), QFile::encodeName(linked).constData()), 0);
    ctx->core.CurTest = 3;
    ctx->sup.IndexValid = true; // an index from before: nothing to list
    for (const QString& folder : {linked, linked + QStringLiteral("/."), tmp.path() + QStringLiteral("//tovdat")}) {
        Picks(folder, active);
        form->cmd_Open_Click();
        EXPECT_EQ(ctx->core.DataFileName[0], "") << folder.toStdString();
        EXPECT_EQ(ctx->core.DataFileNo[0], 0);
        EXPECT_EQ(ctx->core.CurTest, 3);
        EXPECT_FALSE(Shown(form->Sheet[0]));
    }
    EXPECT_TRUE(worksheets.empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(ViewingFile, AnEditedDesignationInRowZeroReachesItsFileBeforeTheNextOpens)
{
    Old(QStringLiteral("M240101A.OLD"), 4, QStringLiteral("Kiln 7"), 10);
    Old(QStringLiteral("M240102A.OLD"), 5, QStringLiteral("Autoclave"), 10);
    Picks(ctx->settings.DefPath, QStringLiteral("M240101A.OLD"));
    form->cmd_Open_Click();
    QLineEdit* field = form->tx_Des[0];
    field->setText(QStringLiteral("Kiln 8 "));
    form->tx_Des_KeyUp(0, Qt::Key_8, 0);
    EXPECT_FALSE(ctx->sup.IndexValid) << "the index shows designations";

    // Opening the next file must first write row 0's edited designation into the file it holds.
    Picks(ctx->settings.DefPath, QStringLiteral("M240102A.OLD"));
    form->cmd_Open_Click();
    EXPECT_EQ(ctx->core.DataFileName[0], "M240102A.OLD");
    EXPECT_EQ(form->tx_Des[0]->text(), "Autoclave");
    QFile f(ctx->settings.DefPath + QStringLiteral("/M240101A.OLD"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The designation sits at offset 200 in 20 bytes: "OLD:" plus the text with its trailing space
    // dropped, padded with spaces.
    EXPECT_EQ(f.readAll().mid(200, 20), QByteArray("OLD:Kiln 8          "));
}

TEST_F(ViewingFile, RowZeroTextsFollowTheRecordAndTheRows)
{
    ctx->core.DataFileName[0] = QStringLiteral("M240101ABCDEFG.OLD");
    ctx->core.TestTable[0].UnitNo = 6;
    ctx->core.TestTable[0].Designation = QStringLiteral("OLD:   Oven 3   ");
    ctx->core.SampleTime[0] = 3600;
    ctx->core.SampleCount[0] = 1;
    ViewingRow r = ViewingRowTexts(*ctx);
    EXPECT_EQ(r.unit, "6");
    // The 18-character name shows only its first 12 characters, lowercased.
    EXPECT_EQ(r.file, "m240101abcde");
    // The "OLD:" prefix and the spaces around the text are dropped.
    EXPECT_EQ(r.designation, "Oven 3");
    EXPECT_EQ(r.hours, "0.00") << "fewer than two rows count as none";
    ctx->core.SampleCount[0] = 26;
    // (26 - 2) × 3600 s = 86400 s = 24 h.
    EXPECT_EQ(ViewingRowTexts(*ctx).hours, "24.00");
}

} // namespace
