/*
 * Tests the worksheet window against emulated units connected through the link fixture. Test 3
 * sits on unit 2 with inputs 1, 2, 11 and 15 recorded, together with names, comments and colours.
 * Each test opens the modal sheet through a zero-delay timer that runs inside ShowTovWork's loop,
 * then closes it with Esc if it is still open. Checks read back the sheet's drawn picture through
 * its user-to-pixel mapping, the widgets' texts and geometry, and the record fields that edits
 * write. Slot 0 stands for a file opened for viewing, which hides every live-unit part of the
 * sheet.
 */
#include "FakeViews.h"
#include "ScreenPlacement.h"
#include "LinkFixture.h"
#include "Records.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/Helpers.h"
#include "operation/ui/TovColor.h"
#include "operation/ui/TovWork.h"
#include "platform/DrawSurface.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// The worksheet against emulated units, with its tests' files in a temporary data folder.
class Worksheet : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ASSERT_TRUE(tmp.isValid());
        UseProgramFolder(*ctx, tmp.path());
        // Every message is answered Ok, so no test blocks on a dialog.
        ctx->ui.hooks.Message = [](const MessageRequest&) { return MsgAnswer::Ok; };
        ctx->ui.MainTop = 20;
        ctx->ui.MainRight = 900;
        ctx->sup.ActiveFormCode = CodeMain;
        // Unit 2 is the one the installed tests use, so it must answer on the emulated link.
        emu->SetPresent(2);
    }
    void TearDown() override
    {
        // The worksheet is destroyed before the link fixture tears down the context it was built
        // on.
        work.reset();
        LinkFixture::TearDown();
    }

    // Test t on unit 2 with inputs 1, 2, 11 and 15 recorded, names, comments and colours.
    void Install(int t)
    {
        // The inputs are given out of order (1, 11, 15, 2), so the sheet must place them by input
        // number rather than by list position.
        TestRecord r = RecordOf(2, {1, 11, 15, 2}, QStringLiteral("ABC: Oven 3"));
        r.InputName[1] = QStringLiteral("controller");
        r.InputName[2] = QStringLiteral("reference");
        r.InputName[11] = QStringLiteral("top");
        r.InputName[15] = QStringLiteral("bottom");
        r.InputComment[1] = QStringLiteral("inside");
        r.InputComment[7] = QStringLiteral("spare"); // a comment on an input that is not recorded
        r.InputColor[1] = 2;
        r.InputColor[2] = 4;
        // Colour 0 means no curve, so that cell is drawn empty (white) rather than in a palette
        // colour.
        r.InputColor[11] = 0; // curve not shown: an empty cell
        r.InputColor[15] = 9;
        ctx->core.TestTable[t] = r;
        ctx->core.DataFileDir[t] = ctx->settings.DefPath;
        NewDataFile(*ctx, t, 1);
        ASSERT_FALSE(ctx->core.DataFileName[t].isEmpty());
    }

    // Opens the worksheet of CurTest; `during` runs inside its modal loop, then Esc closes it.
    void RunOpen(const std::function<void(TovWork&)>& during)
    {
        // The timer runs inside ShowTovWork's modal loop, which blocks until the sheet closes. Esc
        // is sent only if `during` left the sheet open.
        QTimer::singleShot(0, [&] {
            auto* w = qobject_cast<TovWork*>(QApplication::activeModalWidget());
            EXPECT_NE(w, nullptr) << "the worksheet is the modal window";
            if (!w)
                return;
            during(*w);
            if (w->isVisible()) {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(w, &esc);
            }
        });
        // `work` holds the window across calls, which lets the reopen tests check whether the
        // sheet is rebuilt.
        ShowTovWork(*ctx, work);
    }

    // The colour of the sheet's picture at a point of its user coordinates.
    static QColor At(const TovWork& w, double x, double y)
    {
        const QPointF p = w.Sheet->ToPixel(x, y);
        // The pixel is read from the sheet's picture, not the screen, so the check does not depend
        // on the window being visible.
        return w.Sheet->Picture().pixelColor(int(p.x()), int(p.y()));
    }
    // Whether any pixel of the band x0..x1 of row i is dark (text printed there).
    static bool Ink(const TovWork& w, double x0, double x1, int i)
    {
        // Row i spans user y from i - 1 to i. The band is shrunk by 0.05 at each end so the row
        // lines are never counted as ink.
        const QPointF a = w.Sheet->ToPixel(x0, i - 0.95);
        const QPointF b = w.Sheet->ToPixel(x1, i - 0.05);
        for (int x = int(a.x()); x < int(b.x()); ++x)
            for (int y = int(a.y()); y < int(b.y()); ++y)
                if (w.Sheet->Picture().pixelColor(x, y).lightness() < 100)
                    return true;
        return false;
    }
    static void ReleaseOnSheet(TovWork& w, double x, double y)
    {
        const QPointF p = w.Sheet->ToPixel(x, y);
        // Only a release is sent, which is the event the sheet reacts to when opening the colour
        // picker.
        QMouseEvent up(QEvent::MouseButtonRelease, p, w.Sheet->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w.Sheet, &up);
    }

    QTemporaryDir tmp;
    std::unique_ptr<TovWork> work;
};

TEST_F(Worksheet, SheetOfAnInstalledTestAndItsLiveValues)
{
    Open(0);
    Install(3);
    ctx->core.CurTest = 3;
    // The emulated unit's variables give the refresh something to show for the controller and for
    // each recorded input.
    emu->SetVar(2, 'Z', 1, 2);
    emu->SetVar(2, 'W', 1, 1000);
    emu->SetVar(2, 'Y', 1, 500);
    emu->SetVar(2, 'Y', 2, -3);
    emu->SetVar(2, 'Y', 11, 1234);
    emu->SetVar(2, 'Y', 15, 4000);
    // Screenshots are saved only when TOVMAR_SHOTS names a folder, so ordinary runs write nothing.
    const QString shots = qEnvironmentVariable("TOVMAR_SHOTS");
    RunOpen([&](TovWork& w) {
        EXPECT_EQ(ctx->sup.ActiveFormCode, CodeWorksheet);
        EXPECT_EQ(w.PrevFormCode, CodeMain);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Oven 3"));
        EXPECT_EQ(w.x() + w.width(), PlacedRight(900, w)) << "its right edge lines up with the main window's";
        EXPECT_EQ(w.TovFile->text(), ctx->core.DataFileName[3].toLower());
        EXPECT_EQ(w.Prod[1]->text(), QStringLiteral("controller"));
        EXPECT_EQ(w.Prod[11]->text(), QStringLiteral("top"));
        EXPECT_TRUE(w.Prod[15]->isEnabled());
        // Input 7 is not recorded, so its name field is empty and disabled, while its comment
        // stays editable.
        EXPECT_EQ(w.Prod[7]->text(), QString());
        EXPECT_FALSE(w.Prod[7]->isEnabled()) << "an input that is not recorded gets no name";
        EXPECT_EQ(w.Comments[7]->text(), QStringLiteral("spare"));
        EXPECT_TRUE(w.Comments[7]->isEnabled());
        EXPECT_EQ(At(w, 2, 4.5), QColor(0xFF, 0xFF, 0xC0)) << "the number column";
        EXPECT_TRUE(Ink(w, 0.5, 11.5, 11)) << "B for input 11";
        EXPECT_FALSE(Ink(w, 0.5, 11.5, 7)) << "no number for an input that is not recorded";
        EXPECT_EQ(At(w, 100, 0.5), PaletteColor(ColorToPalette(2)));
        EXPECT_EQ(At(w, 100, 14.5), PaletteColor(ColorToPalette(9)));
        EXPECT_EQ(At(w, 100, 10.5), QColor(Qt::white)) << "colour 0: an empty cell";
        EXPECT_FALSE(w.frProg->isVisible());
        EXPECT_TRUE(w.frController->isVisible());

        // The main timer's refresh while the worksheet is in front.
        ctx->views.Worksheet().Refresh();
        EXPECT_EQ(w.TovcNo->text(), QStringLiteral("Tovmar-2"));
        EXPECT_EQ(w.Lbl_setpoint->text(), QStringLiteral("50.0"));
        EXPECT_EQ(TovWork::PictureOf(w.cmd_Ctrl[0]), ButtonPicture::Pd_iso);
        EXPECT_EQ(TovWork::PictureOf(w.cmd_Ctrl[2]), ButtonPicture::Pu_off);
        EXPECT_TRUE(Ink(w, 13, 30, 11)) << "the value of input 11";
        // Ink up to x = 30 but none from 30.5 on shows that the value ends at x = 30.
        EXPECT_FALSE(Ink(w, 30.5, 34, 11)) << "right-aligned at x = 30";
        EXPECT_FALSE(Ink(w, 13, 34, 7));
        EXPECT_FALSE(w.Indicator->isVisible());
        if (!shots.isEmpty())
            w.grab().save(shots + QStringLiteral("/tovwork.png"));
    });
    EXPECT_FALSE(work->isVisible());
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeMain) << "Esc gave the code back";
}

// The worksheet says between the unit and the file what a lossy line cost the test's rows, whole
// also for large counts, and nothing for a file opened for viewing.
TEST_F(Worksheet, ValuesLostAndSamplesDroppedStandWholeBetweenTheUnitAndTheFile)
{
    Open(0);
    Install(3);
    ctx->core.CurTest = 3;
    // The first case has only two counts set. The second has all five at 32000 and checks the
    // longest text, which must still fit unclipped.
    const struct {
        TestLosses losses;
        const char* text;
    } cases[] = {
        {{123456, 12345, 0, 0, 0}, "no value: 123456   dropped: 12345"},
        {{32000, 32000, 32000, 32000, 32000}, "no value: 32000 (32000 set aside)   dropped: 32000   lost when full: 32000   unsure: 32000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ctx->sup.ValuesLost[3] = c.losses.ValuesLost;
        ctx->sup.SamplesDropped[3] = c.losses.SamplesDropped;
        ctx->sup.SamplesLostFull[3] = c.losses.LostFull;
        ctx->sup.ValuesUnsure[3] = c.losses.Unsure;
        ctx->sup.ValuesSetAside[3] = c.losses.SetAside;
        // Clearing WorkReady puts the sheet back to its state before the first refresh for each
        // case.
        ctx->sup.WorkReady = false;
        RunOpen([&](TovWork& w) {
            ctx->views.Worksheet().Refresh();
            const QString text = QString::fromLatin1(c.text);
            EXPECT_EQ(w.Lbl_lost->text(), text);
            EXPECT_LE(w.Lbl_lost->fontMetrics().horizontalAdvance(text), w.Lbl_lost->contentsRect().width()) << "not cut";
            EXPECT_GE(QFontInfo(w.Lbl_lost->font()).pixelSize(), 6) << "readable";
            EXPECT_LE(w.TovcNo->x() + w.TovcNo->fontMetrics().horizontalAdvance(w.TovcNo->text()), w.Lbl_lost->x());
            EXPECT_LE(w.Lbl_lost->geometry().right(), w.TovFile->x() + w.TovFile->width() - w.TovFile->fontMetrics().horizontalAdvance(w.TovFile->text()));
            EXPECT_FALSE(w.Lbl_lost->toolTip().isEmpty());
        });
    }
    ctx->core.CurTest = 0;
    // Slot 0 holds a copy of test 3's record, so the sheet becomes a viewed file and the loss
    // label must stay empty.
    ctx->core.TestTable[0] = ctx->core.TestTable[3];
    ctx->sup.WorkReady = false;
    RunOpen([&](TovWork& w) {
        ctx->views.Worksheet().Refresh();
        EXPECT_TRUE(w.Lbl_lost->text().isEmpty());
    });
}

// A font with higher lines than the tests' own (a desktop's Noto Sans) still shows whole letters
// in the name and comment fields, descenders included, and each field stays within its row.
TEST_F(Worksheet, NameAndCommentFieldsHoldALineOfAHigherFont)
{
    // The destructor restores the application font when the test ends, including when an assertion
    // fails first.
    struct FontBack {
        QFont font = QApplication::font();
        ~FontBack() { QApplication::setFont(font); }
    } original;
    QFont higher = original.font;
    higher.setPointSize(10);
    QApplication::setFont(higher);
    Open(0);
    Install(3);
    ctx->core.CurTest = 3;
    RunOpen([&](TovWork& w) {
        for (int i = 1; i <= 15; ++i) {
            SCOPED_TRACE(i);
            for (const QLineEdit* f : {w.Prod[static_cast<size_t>(i)], w.Comments[static_cast<size_t>(i)]}) {
                // The line edit keeps its frame and a pixel above and below the text.
                const int frame = f->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, f);
                // The field's height minus its frame and one pixel above and below must still hold
                // the font's full line height.
                EXPECT_GE(f->height() - 2 * (frame + 1), f->fontMetrics().height()) << "a whole line of the font";
                const QRect inSheet(f->mapTo(w.Sheet, QPoint(0, 0)), f->size());
                // Field i must lie inside row i, between user y = i - 1 and y = i.
                EXPECT_GE(inSheet.top(), int(w.Sheet->ToPixel(0, i - 1).y()));
                EXPECT_LE(inSheet.bottom(), int(w.Sheet->ToPixel(0, i).y()));
            }
        }
    });
}

TEST_F(Worksheet, ViewedFileShowsNoControllerRecordingOrActualValue)
{
    Install(3);
    ctx->core.DataFileName[0] = ctx->core.DataFileName[3];
    ctx->core.DataFileDir[0] = ctx->core.DataFileDir[3];
    // Opening test 3's file into slot 0 makes it a viewed file with no unit behind it.
    OpenDataFile(*ctx, 0);
    ASSERT_FALSE(ctx->core.DataFileName[0].isEmpty());
    ctx->core.CurTest = 0;
    const QString shots = qEnvironmentVariable("TOVMAR_SHOTS");
    RunOpen([&](TovWork& w) {
        for (QWidget* hidden : {static_cast<QWidget*>(w.frController), static_cast<QWidget*>(w.frProg),
                                static_cast<QWidget*>(w.head[1]), static_cast<QWidget*>(w.cmd_New),
                                static_cast<QWidget*>(w.cmd_Rec[1]), static_cast<QWidget*>(w.cmd_Rec[2]),
                                static_cast<QWidget*>(w.cmd_SetRec), w.Indicator})
            EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
        // A viewed file has no actual-value column, so that spot shows the button colour, while
        // the row line at y = 4.0 stays white.
        EXPECT_EQ(At(w, 20, 4.5), QApplication::palette().color(QPalette::Button)) << "no actual values for a file";
        EXPECT_EQ(At(w, 20, 4.0), QColor(Qt::white)) << "white row lines";
        emu->ClearRequests();
        ctx->views.Worksheet().Refresh();
        // A refresh of a viewed file must send no requests to the unit.
        EXPECT_TRUE(emu->Requests().empty());
        if (!shots.isEmpty())
            w.grab().save(shots + QStringLiteral("/tovwork-file.png"));
    });
}

// Names and comments reach the record once the first refresh has run; reopening the same test
// keeps the sheet as it was, another test rebuilds it.
TEST_F(Worksheet, EditsReachTheRecordOnlyWhenTheSheetIsReadyAndReopeningKeepsIt)
{
    Install(3);
    Install(4);
    ctx->core.CurTest = 3;
    RunOpen([&](TovWork& w) {
        // Filling the sheet's fields when it opens must not write back into the record.
        EXPECT_FALSE(ctx->core.HeaderChanged[3]) << "building the sheet writes nothing into the record";
        w.Prod[2]->setText(QStringLiteral("early"));
        EXPECT_EQ(ctx->core.TestTable[3].InputName[2].Trimmed(), QStringLiteral("reference"));
        // Once WorkReady is set, edits go into the record and mark the header changed.
        ctx->sup.WorkReady = true; // the first refresh
        w.Comments[7]->setText(QStringLiteral("a comment"));
        // The name field takes at most 20 characters, so the 21st "X" is dropped.
        w.Prod[2]->setText(QStringLiteral("12345678901234567890X"));
        EXPECT_EQ(w.Prod[2]->text().size(), 20) << "a 21st character is refused";
    });
    EXPECT_TRUE(ctx->core.HeaderChanged[3]);
    // The stored comment is space-padded to 20 characters: "a comment" plus 11 spaces.
    EXPECT_EQ(ctx->core.TestTable[3].InputComment[7].Text(), QStringLiteral("a comment           "));
    EXPECT_EQ(ctx->core.TestTable[3].InputName[2].Text(), QStringLiteral("12345678901234567890"));

    ctx->core.TestTable[3].InputName[1] = QStringLiteral("changed meanwhile");
    // Reopening the same test keeps the sheet, so the name changed in the record in the meantime
    // is not shown.
    RunOpen([&](TovWork& w) { EXPECT_EQ(w.Prod[1]->text(), QStringLiteral("controller")) << "not rebuilt"; });
    ctx->core.CurTest = 4;
    // Clearing WorkReady together with the switch to test 4 makes the sheet rebuild from test 4's
    // record.
    ctx->sup.WorkReady = false;
    ctx->core.TestTable[4].InputName[1] = QStringLiteral("fourth");
    RunOpen([&](TovWork& w) { EXPECT_EQ(w.Prod[1]->text(), QStringLiteral("fourth")); });
}

TEST_F(Worksheet, ColourCellOpensThePickerAndOnlyAPickChangesTheRecord)
{
    Install(3);
    ctx->core.CurTest = 3;
    int pickers = 0;
    // In the picker: pick `colour` (or cancel when it is negative).
    auto answerPicker = [&](int colour) {
        // The answer is armed before the release that opens the picker, so it fires inside the
        // picker's own modal loop. A pick is passed through ColorPicked and PickedColor, and the
        // picker is then closed with its cancel button.
        QTimer::singleShot(0, [&, colour] {
            auto* picker = qobject_cast<TovColor*>(QApplication::activeModalWidget());
            if (!picker)
                return;
            ++pickers;
            EXPECT_EQ(ctx->sup.ActiveFormCode, CodeColour);
            if (colour >= 0) {
                ctx->op.ColorPicked = true;
                ctx->op.PickedColor = static_cast<int16_t>(colour);
            }
            picker->CmdCancel_Click();
        });
    };
    RunOpen([&](TovWork& w) {
        answerPicker(-1);
        // x = 100 is the colour column, and y = 1.5 is row 2, which belongs to input 2.
        ReleaseOnSheet(w, 100, 1.5); // input 2's cell: cancelled
        EXPECT_EQ(pickers, 1);
        EXPECT_EQ(ctx->core.TestTable[3].InputColor[2], 4);
        EXPECT_FALSE(ctx->core.HeaderChanged[3]);
        EXPECT_EQ(At(w, 100, 1.5), PaletteColor(ColorToPalette(4))) << "the mark is drawn again";

        // Setting both flags first shows that an accepted pick clears them again.
        ctx->sup.OverviewValid = ctx->sup.PartValid = true;
        answerPicker(5);
        ReleaseOnSheet(w, 100, 1.5);
        EXPECT_EQ(ctx->core.TestTable[3].InputColor[2], 5);
        EXPECT_TRUE(ctx->core.HeaderChanged[3]);
        EXPECT_FALSE(ctx->sup.OverviewValid || ctx->sup.PartValid);
        EXPECT_EQ(At(w, 100, 1.5), PaletteColor(ColorToPalette(5)));

        // Outside the colour column, below the rows or on an input that is not recorded: nothing.
        for (const auto& [x, y] : std::vector<std::pair<double, double>>{{93, 1.5}, {114, 1.5}, {100, 15.2}, {100, 6.5}}) {
            answerPicker(7);
            ReleaseOnSheet(w, x, y);
        }
        EXPECT_EQ(pickers, 2);
        // The answers armed for these four clicks run now, find no modal picker and return without
        // counting.
        QApplication::processEvents(); // the armed answers find no picker
    });
    EXPECT_EQ(ctx->core.TestTable[3].InputColor[2], 5);
}

TEST_F(Worksheet, EnterOpensTheGraphAndTheCloseBoxClosesAsEscDoes)
{
    Install(3);
    ctx->core.CurTest = 3;
    int graphs = 0;
    // The graph form is replaced by a counter so that Enter's effect can be seen without opening a
    // real graph.
    ctx->ui.FormsByCode[CodeGraph] = [&] { ++graphs; };
    RunOpen([&](TovWork& w) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(w.Comments[3], &enter);
        EXPECT_EQ(graphs, 1) << "Enter in a comment field opens the graph";
        // close() must end the modal loop and hand the form code back, just as Esc does.
        w.close();
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeMain);
    // The window is only hidden, so `work` still holds it for the next open.
    EXPECT_NE(work, nullptr) << "hidden, not destroyed";
}

} // namespace
