/*
 * Drives the main window, a Tovmar form, over emulated units and checks what it shows and does.
 * The areas covered are the table refresh (one row per RefreshRow call, a pass ending when
 * RowCursor is back at 0), the rows, tool-tips and menus, the table's commands, the end of the
 * program, and the settings loop around a port that will not open. Every test builds on
 * MainWindowFixture, which records message boxes, opened documents, timer switches and program
 * ends instead of letting them happen, so the tests assert on those records. A typical test calls
 * Open or OpenPort, installs tests with Install, runs Pass and reads the cells back through Text
 * and Fill.
 */
#include "MainWindowFixture.h"
#include "operation/ui/TovWork.h"
#include "supervision/MainLoop.h"

#include "core/Helpers.h"
#include "core/SettingsFile.h"
#include "core/ui/TovSett.h"
#include "link/Link.h"
#include "supervision/MainTable.h"
#include "supervision/Shutdown.h"
#include "platform/Signals.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QtEndian>

#include <csignal>

namespace {

using Fault = UnitEmulator::Fault;

// Adds a constructed main window to MainWindowFixture. The form is made only after the base SetUp
// has set the program folder and help language, so it is built on those settings.
class MainWindow : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        MakeForm();
    }

    // Each cell array has 13 entries, one per table row 0 to 12. The int row is cast to size_t to
    // index the std::array. Fill reads a cell's background through CellFill.
    QString Text(const std::array<QLabel*, 13>& cells, int row) const { return cells[static_cast<size_t>(row)]->text(); }
    static QColor Fill(const std::array<QWidget*, 13>& cells, int row) { return CellFill(cells[static_cast<size_t>(row)]); }
};

// ---- the table refresh ----

TEST_F(MainWindow, PassAsksAnAnsweringUnitThreeTimesAndASilentUnitOnceAndFillsTheCells)
{
    // Test 1 is on unit 1 with controller input 1 and reference input 2; test 3 is on unit 2,
    // which the emulator does not answer.
    Open(0);
    Install(1, 1, 1, 2);
    Install(3, 2, 2, 5); // unit 2 is not on the line
    // Readings are shown as twentieths with one decimal. -3 is -0.15, shown as -0.2, and 24691 is
    // 1234.55, shown as 1234.6; Z = 2 is shown as iso.
    emu->SetVar(1, 'Y', 2, -3);
    emu->SetVar(1, 'Y', 1, 24691);
    emu->SetVar(1, 'Z', 1, 2);
    // From here on only the requests of this refresh are counted.
    emu->ClearRequests();

    form->RefreshRow();
    EXPECT_TRUE(Shown(form->Indicator)) << "the lamp is lit while the pass runs";
    // The single RefreshRow above already handled row 1, so Pass needs two more calls, three in
    // all.
    EXPECT_EQ(Pass() + 1, 3) << "row 1, row 3, then the search to row 12";

    // The answering unit gets three requests (reference, controller, state); the silent unit gets
    // one.
    EXPECT_EQ(emu->Requests(), (std::vector<std::string>{"Y02?", "Y01?", "Z01?", "Y15?"}));
    EXPECT_FALSE(Shown(form->Indicator));
    EXPECT_EQ(ctx->sup.RowCursor, 0);
    // The end of a pass puts the next refresh five seconds after the present tick time.
    EXPECT_FLOAT_EQ(ctx->sup.RefreshDeadline, clock.Timer() + 5);

    // The answering unit.
    EXPECT_EQ(Text(form->lb_TovNo, 1), "1");
    EXPECT_EQ(Fill(form->sh_TovNo, 1), QColor(0xFF, 0xFF, 0xC0));
    EXPECT_EQ(Text(form->lb_Ref, 1), "-0.2");
    EXPECT_EQ(Text(form->lb_Ctrl, 1), "1234.6");
    EXPECT_EQ(Text(form->lb_Cstat, 1), "iso");
    EXPECT_EQ(Fill(form->sh_Cstat, 1), QColor(0x80, 0xFF, 0x80));
    EXPECT_EQ(Text(form->lb_File, 1), "m260302a.abc");
    EXPECT_EQ(Text(form->lb_Rstat, 1), "on");
    EXPECT_EQ(Fill(form->sh_Rstat, 1), QColor(0x80, 0xFF, 0x80));
    EXPECT_EQ(Text(form->lb_Rec, 1), "0.00");

    // The silent unit: its cell warns, its values are blank, the PC side still shows.
    EXPECT_EQ(Text(form->lb_TovNo, 3), "2");
    // The unit cell of the silent row takes a different fill from the answering row's.
    EXPECT_EQ(Fill(form->sh_TovNo, 3), QColor(0xFF, 0xE0, 0xC0));
    EXPECT_EQ(Text(form->lb_Ref, 3), "");
    EXPECT_EQ(Text(form->lb_Ctrl, 3), "");
    EXPECT_EQ(Text(form->lb_Cstat, 3), "");
    EXPECT_EQ(Fill(form->sh_Cstat, 3), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_EQ(Text(form->lb_File, 3), "m260302b.abc");
    EXPECT_EQ(Text(form->lb_Rstat, 3), "on");

    // The first unit written becomes the selected one.
    EXPECT_EQ(ctx->sup.SelectedUnit, 1);
    EXPECT_TRUE(Shown(form->imgTovSel[1]));
    EXPECT_FALSE(Shown(form->imgTovSel[3]));
}

TEST_F(MainWindow, CellIsRewrittenOnlyWhenItsValueChangesUnlessTheCachesAreReset)
{
    Open(0);
    Install(2, 1, 1, 2);
    emu->SetVar(1, 'Y', 2, 400);
    Pass();
    ASSERT_EQ(Text(form->lb_Ref, 2), "20.0");
    // The hand-set texts survive a pass whose values are unchanged. That shows the pass compares
    // each new value with the value it last wrote, not with the label's current text.
    form->lb_Ref[2]->setText(QStringLiteral("kept"));
    form->lb_File[2]->setText(QStringLiteral("kept"));
    Pass();
    EXPECT_EQ(Text(form->lb_Ref, 2), "kept");
    EXPECT_EQ(Text(form->lb_File, 2), "kept");

    // 401 is 20.05, shown as 20.1. Only the reference cell is rewritten; the file cell keeps its
    // hand-set text.
    emu->SetVar(1, 'Y', 2, 401);
    Pass();
    EXPECT_EQ(Text(form->lb_Ref, 2), "20.1");
    EXPECT_EQ(Text(form->lb_File, 2), "kept");

    // With TableReady cleared, the remembered values are forgotten and every cell is written
    // again, the file cell included.
    ctx->sup.TableReady = false; // as after the installation of tests
    Pass();
    EXPECT_EQ(Text(form->lb_File, 2), "m260302a.abc");
}

// A value that changes is painted with its new text in the cell it always had; the row under it
// is not asked to lay itself out again (the cells have fixed places and sizes).
TEST_F(MainWindow, ChangedValueIsRepaintedInItsCellWithoutANewLayoutOfTheRow)
{
    Open(0);
    Install(2, 1, 1, 2);
    emu->SetVar(1, 'Y', 1, 400);
    form->QMainWindow::show();
    Pass();
    QCoreApplication::processEvents();
    QLabel* cell = form->lb_Ctrl[2];
    ASSERT_EQ(cell->text(), "20.0");
    const QRect place = cell->geometry();

    // Counts paint and layout-request events on the widget it watches; returning false lets every
    // event through unchanged.
    struct Counter : QObject {
        int paints = 0;
        int layouts = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            paints += e->type() == QEvent::Paint;
            layouts += e->type() == QEvent::LayoutRequest;
            return false;
        }
    } onCell, onRow;
    cell->installEventFilter(&onCell);
    form->Sheet[2]->installEventFilter(&onRow);

    // 12346 twentieths is 617.3.
    emu->SetVar(1, 'Y', 1, 12346);
    Pass();
    QCoreApplication::processEvents();
    EXPECT_EQ(cell->text(), "617.3");
    // The cell keeps its geometry, and no layout request reaches the row widget.
    EXPECT_EQ(cell->geometry(), place);
    EXPECT_GE(onCell.paints, 1) << "the new value is painted";
    EXPECT_EQ(onRow.layouts, 0);

    // A value that stays as it is paints nothing.
    onCell.paints = 0;
    Pass();
    QCoreApplication::processEvents();
    EXPECT_EQ(onCell.paints, 0);
}

TEST_F(MainWindow, ControllerStateCellFollowsZAndAUnitThatFallsSilentIsBlanked)
{
    Open(0);
    Install(4, 3, 2, 3);
    // Unit 3 is made to answer; test 4 uses its inputs 2 and 3.
    emu->SetPresent(3);
    const struct {
        int z;
        const char* text;
        QColor fill;
    } rows[] = {
        {0, "off", {0xE0, 0xE0, 0xE0}}, {1, "fail", {0xFF, 0xE0, 0xC0}}, {2, "iso", {0x80, 0xFF, 0x80}},
        {3, "dyn", {0x80, 0xFF, 0x80}}, {4, "dyn-", {0x80, 0xFF, 0x80}}, {5, "test", {0xFF, 0xE0, 0xC0}},
        {7, "?", {0xFF, 0xE0, 0xC0}},   {-1, "", {0xE0, 0xE0, 0xE0}},    {3, "dyn", {0x80, 0xFF, 0x80}},
    };
    // For each Z value the state text and fill are checked in turn. -1 blanks the cell, and the
    // last entry puts the row back at dyn so the fault part below starts from a known text.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.z);
        emu->SetVar(3, 'Z', 2, static_cast<int16_t>(r.z));
        Pass();
        EXPECT_EQ(Text(form->lb_Cstat, 4), r.text);
        EXPECT_EQ(Fill(form->sh_Cstat, 4), r.fill);
    }
    // One answer missing may be lost on the way: the row keeps what it shows. Three in a row make
    // the unit silent: then its cell warns and its values are blank; each pass asks it once.
    emu->SetFault(3, Fault::Silent);
    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE(pass);
        // After WaitOutQuiet, each pass is expected to send the silent unit exactly one request.
        // The first two passes keep the last text and the answering fill; the third blanks the
        // row.
        WaitOutQuiet(*ctx);
        emu->ClearRequests();
        Pass();
        EXPECT_EQ(emu->RequestCount(), 1u);
        if (pass < 3) {
            EXPECT_EQ(Text(form->lb_Cstat, 4), "dyn");
            EXPECT_EQ(Fill(form->sh_TovNo, 4), QColor(0xFF, 0xFF, 0xC0));
        }
    }
    EXPECT_EQ(Text(form->lb_Cstat, 4), "");
    EXPECT_EQ(Fill(form->sh_Cstat, 4), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_EQ(Text(form->lb_Ctrl, 4), "");
    EXPECT_EQ(Fill(form->sh_TovNo, 4), QColor(0xFF, 0xE0, 0xC0));
}

// A unit that loses answers is not shown as unplugged: one that is over its share of the line while
// another unit's samples wait is not asked and keeps its colour and its last values, and so does
// one whose answer went astray. Once asked again it shows what it answers.
TEST_F(MainWindow, ALossyUnitKeepsItsColourAndItsValues)
{
    Open(0);
    emu->SetPresent(3);
    Install(1, 1, 1, 2);
    Install(2, 3, 1, 2);
    emu->SetVar(3, 'Y', 1, 600);
    emu->SetVar(3, 'Y', 2, 400);
    emu->SetVar(3, 'Z', 1, 2);
    Pass();
    const auto shows = [&](const char* ctrl) {
        EXPECT_EQ(Fill(form->sh_TovNo, 2), QColor(0xFF, 0xFF, 0xC0));
        EXPECT_EQ(Text(form->lb_Ref, 2), "20.0");
        EXPECT_EQ(Text(form->lb_Ctrl, 2), ctrl);
        EXPECT_EQ(Text(form->lb_Cstat, 2), "iso");
    };
    shows("30.0");

    // Over its share this round, while unit 1 has samples due: not asked.
    ctx->link.QuietFor[3] = 1.5;
    ctx->core.RecState[1] = RecDue;
    emu->SetVar(3, 'Y', 1, 700);
    emu->ClearRequests();
    Pass();
    for (const std::string& r : emu->Requests())
        EXPECT_FALSE(r.size() > 1 && r[1] == '2') << "unit 3 asked: " << r;
    shows("30.0");

    // Nobody else waits (the next mark some seconds away): asked, and one answer lost on the way.
    ctx->core.RecState[1] = RecRecording;
    ctx->sup.PollDeadline = clock.Timer() + 5;
    // The fault with a count of 1 loses a single answer. The unit is not marked silent and the row
    // keeps 30.0; after WaitOutQuiet the next pass reads 700, shown as 35.0.
    emu->SetFault(3, Fault::Silent, 1);
    Pass();
    EXPECT_FALSE(UnitSilent(*ctx, 3));
    shows("30.0");
    WaitOutQuiet(*ctx);
    Pass();
    shows("35.0");
}

TEST_F(MainWindow, RecordingAndHoursCells)
{
    ctx->settings.CommPort = QStringLiteral("----");
    OpenPort(*ctx);
    // Test 5 is installed with recording 0; each table row then sets the recording flag, the
    // sample count and the maximum.
    Install(5, 1, 1, 2, "ABC", 0);
    const struct {
        int recording;
        int count;
        int max;
        const char* state;
        QColor fill;
        const char* hours;
    } rows[] = {
        {1, 0, 100, "on", {0x80, 0xFF, 0x80}, "0.00"},    {1, 2, 100, "on", {0x80, 0xFF, 0x80}, "0.00"},
        {0, 362, 400, "off", {0xE0, 0xE0, 0xE0}, "1.00"}, {0, 400, 400, "end", {0xFF, 0xFF, 0xC0}, "1.11"},
        {2, 1, 400, "", {0xE0, 0xE0, 0xE0}, "0.00"},
    };
    // Hours are count times sample time over 3600, and the expected texts match a sample time of
    // 10. 362 gives 1.005, shown as 1.00; 400 gives 1.11. A count equal to the maximum shows end,
    // and recording 2 leaves the state blank.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.state);
        ctx->core.TestTable[5].Recording = static_cast<int16_t>(r.recording);
        ctx->core.SampleCount[5] = r.count;
        ctx->core.MaxSamples[5] = r.max;
        // Clearing TableReady makes the pass rewrite the PC-side cells even when the flag alone
        // changed.
        ctx->sup.TableReady = false;
        Pass();
        EXPECT_EQ(Text(form->lb_Rstat, 5), r.state);
        EXPECT_EQ(Fill(form->sh_Rstat, 5), r.fill);
        EXPECT_EQ(Text(form->lb_Rec, 5), r.hours);
    }
}

// What a lossy line and full stores cost a test's rows stands in its hours cell, apart from the
// hours and whole at any size: the values written as no value, the samples dropped, the samples the
// unit lost because its stores were full, and the values whose loss the counts could not settle;
// the cell coloured to ask for a look and the tool-tip in words. A row that lost nothing shows
// nothing there. A change is shown at the next pass.
TEST_F(MainWindow, ValuesLostAndSamplesDroppedStandInTheTestsRow)
{
    ctx->settings.CommPort = QStringLiteral("----");
    OpenPort(*ctx);
    Install(5, 1, 1, 2, "ABC", 1);
    const struct {
        int lost, dropped, full, unsure, count;
        const char* text;
        QColor fill;
        int aside;
    } rows[] = {
        {0, 0, 0, 0, 0, "", {0xE0, 0xE0, 0xE0}, 0},
        {7, 0, 0, 0, 0, "7/0", {0xFF, 0xE0, 0xC0}, 0},
        {7, 2, 0, 0, 0, "7/2", {0xFF, 0xE0, 0xC0}, 0},
        {99, 12, 0, 0, 0, "99/12", {0xFF, 0xE0, 0xC0}, 0},
        {0, 1, 0, 0, 0, "0/1", {0xFF, 0xE0, 0xC0}, 0},
        {1234, 156, 0, 0, 0, "1234/156", {0xFF, 0xE0, 0xC0}, 0},
        {99, 93, 984, 0, 7400, "99/93/984", {0xFF, 0xE0, 0xC0}, 0},
        {3, 0, 0, 2, 0, "3/0 ?2", {0xFF, 0xE0, 0xC0}, 0},
        {412, 0, 35, 0, 7400, "412(290)/0/35", {0xFF, 0xE0, 0xC0}, 290},
        {32000, 32000, 32000, 32000, 32000, "32000(32000)/32000/32000 ?32000", {0xFF, 0xE0, 0xC0}, 32000},
    };
    // The counts read lost/dropped. The full-store count is added as a third field only when
    // nonzero, the set-aside count goes in brackets after the lost count, and " ?" with the unsure
    // count goes at the end. So 412 lost, 290 set aside and 35 full gives 412(290)/0/35.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        ctx->sup.ValuesLost[5] = r.lost;
        ctx->sup.SamplesDropped[5] = r.dropped;
        ctx->sup.SamplesLostFull[5] = r.full;
        ctx->sup.ValuesUnsure[5] = r.unsure;
        ctx->sup.ValuesSetAside[5] = r.aside;
        ctx->core.SampleCount[5] = r.count;
        Pass();
        EXPECT_EQ(Text(form->lb_Lost, 5), r.text);
        EXPECT_EQ(Fill(form->sh_Rec, 5), r.fill);
        const QString tip = form->lb_Lost[5]->toolTip();
        const QLabel* lost = form->lb_Lost[5];
        const QLabel* hours = form->lb_Rec[5];
        // A row with text expects the tool-tip to name each count in words. The bracketed clause
        // must appear exactly when something was set aside.
        if (*r.text) {
            EXPECT_TRUE(tip.contains(QStringLiteral("%1 value(s) written as no value").arg(r.lost))) << tip.toStdString();
            EXPECT_TRUE(tip.contains(QStringLiteral("%1 sample(s) dropped").arg(r.dropped))) << tip.toStdString();
            if (r.full) {
                EXPECT_TRUE(tip.contains(QStringLiteral("%1 sample(s) lost in the unit because its stores were full").arg(r.full)));
            }
            EXPECT_EQ(tip.contains(QStringLiteral("(%1 of them came, but the counts could not tell").arg(r.aside)), r.aside != 0)
                << tip.toStdString();
            // The counts and the hours apart, each whole: neither text covers the other nor is cut.
            const QRect counts(lost->mapTo(form->Sheet[5], QPoint(0, 0)), lost->size());
            const QRect time(hours->mapTo(form->Sheet[5], QPoint(0, 0)), hours->size());
            const QRect countsText = lost->fontMetrics().boundingRect(lost->text());
            const QRect hoursText = hours->fontMetrics().boundingRect(hours->text());
            EXPECT_GE(counts.width(), lost->fontMetrics().horizontalAdvance(lost->text())) << "the counts whole";
            EXPECT_GE(time.width(), hours->fontMetrics().horizontalAdvance(hours->text())) << "the hours whole";
            // countsAt and hoursAt are the spans the two texts are taken to occupy. Each is as
            // wide as its text's advance, ends at its label's right edge, and is no taller than
            // the label.
            const QRect countsAt(counts.right() - lost->fontMetrics().horizontalAdvance(lost->text()), counts.y(),
                                 lost->fontMetrics().horizontalAdvance(lost->text()), std::min(counts.height(), countsText.height()));
            const QRect hoursAt(time.right() - hours->fontMetrics().horizontalAdvance(hours->text()), time.y(),
                                hours->fontMetrics().horizontalAdvance(hours->text()), std::min(time.height(), hoursText.height()));
            // The labels count as side by side when their vertical spans overlap. In that case the
            // counts' text must end left of where the hours' text begins; otherwise the two spans
            // must not intersect.
            const bool sideBySide = counts.bottom() >= time.top() && time.bottom() >= counts.top();
            if (sideBySide)
                EXPECT_LT(counts.x() + lost->fontMetrics().horizontalAdvance(lost->text()), hoursAt.x()) << "beside each other";
            else
                EXPECT_FALSE(countsAt.intersects(hoursAt)) << "one above the other";
            // A negative pixelSize means the font is sized in points; the check then takes 9 as
            // the size.
            EXPECT_GE(lost->font().pixelSize() < 0 ? 9 : lost->font().pixelSize(), 6) << "readable";
            EXPECT_TRUE(form->Sheet[5]->rect().contains(time)) << "the hours inside the row";
        } else {
            EXPECT_TRUE(tip.isEmpty());
        }
        // The hours text is expected to be exactly what RecordedHoursText gives for this count,
        // whatever the loss counts are.
        EXPECT_EQ(Text(form->lb_Rec, 5), RecordedHoursText(float(r.count), ctx->core.SampleTime[5])) << "the hours stay";
    }
    // With true, LossDescription gives the German wording. The fifth field, the set-aside count,
    // adds a bracketed clause after the lost count.
    EXPECT_EQ(LossDescription({7, 2, 0, 0, 0}, true), QString::fromUtf8(" 7 Wert(e) als \"kein Wert\" geschrieben, 2 Abtastung(en) verworfen, "
                                                                         "damit die Eingänge im Gleichschritt bleiben "));
    EXPECT_EQ(LossDescription({7, 2, 0, 0, 5}, true),
              QString::fromUtf8(" 7 Wert(e) als \"kein Wert\" geschrieben (5 davon kamen an, doch die Zählerstände zeigten nicht, "
                                "zu welcher Abtastung sie gehören), 2 Abtastung(en) verworfen, damit die Eingänge im Gleichschritt bleiben "));
}

// The note on dropped samples names the test and the count whole: the line is as wide as the
// table and breaks a longer text onto a second line instead of cutting it.
TEST_F(MainWindow, TheNoteOnDroppedSamplesIsShownWhole)
{
    // Each note is shown in turn. Its word-wrapped bounding rectangle must fit inside the label's
    // contents, and the label must end at or left of the command panel.
    for (const QString& note : {QStringLiteral("test 12: 12345 sample(s) dropped to keep its inputs in step"),
                                QStringLiteral("reading from Tovmar:  500")}) {
        form->ShowInfo(note);
        const QLabel* l = form->lbl_Info;
        EXPECT_TRUE(Shown(l));
        EXPECT_EQ(l->text(), note);
        const QRect needed = l->fontMetrics().boundingRect(l->contentsRect(), Qt::AlignCenter | Qt::TextWordWrap, note);
        EXPECT_TRUE(l->contentsRect().contains(needed)) << note.toStdString();
        EXPECT_LE(l->geometry().right(), form->picCmds->x()) << "beside the command panel";
    }
}

TEST_F(MainWindow, NumbersUseTheDecimalSeparatorOfTheSystem)
{
    // The default locale is saved and restored afterwards, so later tests keep the separator they
    // expect.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(TemperatureText(400), "20,0");
    // -32768 shows as an empty text.
    EXPECT_EQ(TemperatureText(-32768), "");
    // 362 samples of 10 is 3620 over 3600, about 1.005, shown with a comma as 1,00.
    EXPECT_EQ(RecordedHoursText(362, 10), "1,00");
    EXPECT_EQ(TemperatureText(25000), "1250,0") << "no thousands separator";
    QLocale::setDefault(before);
}

TEST_F(MainWindow, WithoutActiveTestsEveryCallEndsAPassWithoutRequests)
{
    Open(0);
    emu->ClearRequests();
    // With no test installed, each call finds no row, ends the pass at once and never lights the
    // indicator.
    for (int i = 0; i < 3; ++i) {
        form->RefreshRow();
        EXPECT_EQ(ctx->sup.RowCursor, 0);
        EXPECT_FALSE(Shown(form->Indicator));
    }
    EXPECT_EQ(emu->RequestCount(), 0u);
}

TEST_F(MainWindow, FileCellShowsTwelveCharactersInLowerCase)
{
    // A 12-character name only changes case; the 14-character name below is cut to its first 12.
    EXPECT_EQ(FileCellText(QStringLiteral("M011111A.NEW")), "m011111a.new");
    EXPECT_EQ(FileCellText(QStringLiteral("M260302AB.ABCD")), "m260302ab.ab");
}

// ---- rows, tool-tips, menus ----

TEST_F(MainWindow, ShownRowIsClearedAndGetsItsDesignation)
{
    // The prefix up to the colon and the surrounding spaces are dropped from the shown
    // designation. The stale "old" text in the reference cell is cleared when the row is shown.
    ctx->core.TestTable[6].Designation = QStringLiteral("XYZ:  big oven  ");
    form->lb_Ref[6]->setText(QStringLiteral("old"));
    ShowTestRow(*ctx, 6, true);
    EXPECT_TRUE(Shown(form->Sheet[6]));
    EXPECT_TRUE(Shown(form->cmd_Work[6]));
    EXPECT_TRUE(Shown(form->tx_Des[6]));
    EXPECT_EQ(form->tx_Des[6]->text(), "big oven");
    EXPECT_EQ(Text(form->lb_Ref, 6), "");
    EXPECT_EQ(Fill(form->sh_TovNo, 6), QColor(0xE0, 0xE0, 0xE0));
    // Hiding the row also hides its button and its selection mark.
    ShowTestRow(*ctx, 6, false);
    EXPECT_FALSE(Shown(form->Sheet[6]));
    EXPECT_FALSE(Shown(form->cmd_Work[6]));
    EXPECT_FALSE(Shown(form->imgTovSel[6]));
}

TEST_F(MainWindow, ShownWindowPutsNoCaretIntoATableFieldUntilOneIsClicked)
{
    // The settings are set up as a normal start on port COM9 in mode 1, and two rows are installed
    // before the window is shown.
    ctx->settings.SettingsRead = true;
    ctx->settings.SettingsDefaulted = false;
    ctx->settings.CommPort = QStringLiteral("COM9");
    ctx->settings.CommMode = 1;
    Install(1, 1, 1, 2, "ABC");
    Install(2, 1, 2, 6, "DEF");
    form->Show();
    form->activateWindow();
    // Activation arrives through the event loop, so it is polled up to 50 times with 2 ms sleeps.
    for (int i = 0; i < 50 && QApplication::activeWindow() != form.get(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    ASSERT_EQ(QApplication::activeWindow(), form.get());
    for (int r = 0; r <= 12; ++r) {
        SCOPED_TRACE(r);
        EXPECT_FALSE(form->tx_Des[static_cast<size_t>(r)]->hasFocus());
    }
    EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget())) << "a blinking caret where nobody types";

    // A click into a field gives it the focus and its caret (the click comes through the
    // window, as the system delivers it).
    QLineEdit* des = form->tx_Des[2];
    QWindow* window = form->windowHandle();
    ASSERT_TRUE(window);
    const QPointF at = des->mapTo(form.get(), des->rect().center());
    const QPointF global = des->mapToGlobal(des->rect().center());
    // The position is given in form coordinates because the events go to the window handle, which
    // passes them to the widget under that point.
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &release);
    EXPECT_TRUE(des->hasFocus());
}

// The first start's notices come while the main window is shown but not yet active: each stands
// in front of the main window, which a window manager keeps it above, also before the window is
// active. Once the main window is active, it owns the boxes for the same reason.
TEST_F(MainWindow, FirstStartNoticesStandInFrontOfTheMainWindow)
{
    ctx->settings.SettingsRead = true;
    ctx->settings.SettingsDefaulted = false;
    ctx->settings.CommPort = QStringLiteral("COM9");
    ctx->settings.CommMode = 1;
    // No window is active before Show. That is the state in which the first start's notices
    // appear.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    form->Show();
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices[0].title, QStringLiteral("Open"));
    EXPECT_TRUE(notices[0].text.startsWith(QStringLiteral("No data-files in")));
    for (const MessageRequest& n : notices)
        EXPECT_EQ(n.owner, form.get()) << n.text.toStdString();
    // A message that waits, shown after Show, also has the form as its owner.
    ShowMessage(*ctx, QStringLiteral("Tovmar connected ?"), QStringLiteral("check"), MsgOkOnly, MsgQuestion);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].owner, form.get());
}

TEST_F(MainWindow, ToolTipsAreGermanWhenTheHelpLanguageBeginsWithG)
{
    // Before SetToolTips the button carries the text the form was built with.
    EXPECT_EQ(form->cmd_Work[3]->toolTip(), " show the worksheet ");
    form->SetToolTips();
    EXPECT_EQ(form->cmd_Work[3]->toolTip(), " show Worksheet/Graph ");
    EXPECT_EQ(form->lb_TovNo[1]->toolTip(), " select this Tovmar ");
    EXPECT_EQ(form->cmd_Open->toolTip(), " open a Tovmar-file ");
    // The lower-case "german" still selects the German texts.
    ctx->settings.HelpLang = QStringLiteral("german");
    form->SetToolTips();
    EXPECT_EQ(form->cmd_Work[0]->toolTip(), " Arbeitsblatt/Graphik anzeigen ");
    EXPECT_EQ(form->imgTovSel[12]->toolTip(), QString::fromUtf8(" dieses Tovmar ist ausgewählt "));
    EXPECT_EQ(form->lb_Rstat[7]->toolTip(), " aktueller Zustand der Aufzeichnung ");
    EXPECT_EQ(form->tx_Des[0]->toolTip(), " Bezeichnung der Apparatur ");
    EXPECT_EQ(form->cmd_Open->toolTip(), QString::fromUtf8(" Tovmar-Datei öffnen "));
    // Row 0's live cells carry none.
    EXPECT_EQ(form->lb_Ref[0]->toolTip(), "");
    EXPECT_EQ(form->lb_TovNo[0]->toolTip(), "");
}

TEST_F(MainWindow, MenuBarHasItsEntriesInOrderAndOnlyThoseWithAWindowAreEnabled)
{
    struct Item {
        std::string name, caption;
        bool enabled;
    };
    std::vector<Item> got;
    // A top-level action with a menu adds the menu itself and then its entries. Emitting
    // aboutToShow first lets any handler connected to it run before the entries' enabled states
    // are read. Separators are recorded as "-".
    for (QAction* a : form->menuBar()->actions()) {
        if (QMenu* m = a->menu()) {
            got.push_back({m->objectName().toStdString(), a->text().toStdString(), true});
            emit m->aboutToShow();
            for (QAction* e : m->actions())
                got.push_back({e->objectName().toStdString(), e->isSeparator() ? "-" : e->text().toStdString(), e->isEnabled()});
        } else {
            got.push_back({a->objectName().toStdString(), a->text().toStdString(), a->isEnabled()});
        }
    }
    const std::vector<Item> want = {
        {"MnuTools", "Tools  ", true},
        {"MnuSettings", "System:    Settings  ", true},
        {"MnuInst", "System:    Installation", true},
        {"MnuSep1", "-", true},
        {"MnuChannels", "Tovmar:    adjust   channels", true},
        {"MnuTovNo", "Tovmar:    assign  numbers", true},
        {"MnuProg", "Tovmar:    program", true},
        {"MnuSep2", "-", true},
        {"MnuExit2", "Exit", true},
        {"MnuDiagnostic", "Diagnostic  ", true},
        {"MnuQS", "Quality  System", true},
        {"MnuSep5", "-", true},
        {"MnuComm", "Test:     Com - Port", true},
        {"MnuMemory", "Test:     Memory", true},
        {"MnuOutputs", "Test:     Outputs", true},
        {"MnuWdog", "Test:     Watchdog", true},
        {"MnuSep3", "-", true},
        {"MnuVariables", "Show:   Variables", true},
        {"MnuRegisters", "Show:   Registers", true},
        {"MnuSep4", "-", true},
        {"MnuTerminal", "Terminal", true},
        {"MnuHelp", "Help   ", true},
        {"MnuExit", "Exit", true},
    };
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].caption, want[i].caption);
        EXPECT_EQ(got[i].enabled, want[i].enabled);
    }
    EXPECT_EQ(form->windowTitle(), " TOVMAR  6.1");
}

TEST_F(MainWindow, InstallationAndTerminalStopTheTimerWhileTheirWindowIsOpen)
{
    struct Seen {
        std::vector<bool> timer;
        bool commands = false;
        int16_t code = 0;
    };
    // For each code, the hook registered for that form records the timer switches made so far and
    // whether the command panel is visible at the moment the form is shown.
    for (int code : {int(CodeInstall), int(CodeTerminal), int(CodeVariables)}) {
        SCOPED_TRACE(code);
        Seen seen;
        ctx->ui.FormsByCode[code] = [&] {
            seen.timer = timer;
            seen.commands = Shown(form->picCmds);
        };
        timer.clear();
        // UpdateMenus runs before the trigger so the entries' enabled states are current.
        form->UpdateMenus();
        if (code == CodeInstall) {
            ASSERT_TRUE(form->MnuInst->isEnabled());
            form->MnuInst->trigger();
        } else if (code == CodeTerminal) {
            form->MnuTerminal->trigger();
        } else {
            form->MnuVariables->trigger();
        }
        // Installation and terminal switch the timer off before their form and back on after it:
        // the hook sees {false} and the full log is {false, true}. The variables window leaves the
        // timer alone. In every case the command panel is hidden while the form is open and shown
        // again afterwards.
        const bool stops = code != CodeVariables;
        EXPECT_EQ(seen.timer, stops ? std::vector<bool>{false} : std::vector<bool>{});
        EXPECT_EQ(timer, stops ? (std::vector<bool>{false, true}) : std::vector<bool>{});
        EXPECT_FALSE(seen.commands);
        EXPECT_TRUE(Shown(form->picCmds));
    }
}

// ---- commands of the table ----

TEST_F(MainWindow, UnitCellClickSelectsTheUnitOfEveryRowOnIt)
{
    ctx->settings.CommPort = QStringLiteral("----");
    OpenPort(*ctx);
    // Rows 5 and 8 are on unit 3, row 1 on unit 1 and row 9 on unit 2; the first pass selects unit
    // 1.
    Install(1, 1, 1, 2);
    Install(5, 3, 1, 2);
    Install(8, 3, 2, 3);
    Install(9, 2, 1, 2);
    Pass();
    ASSERT_EQ(ctx->sup.SelectedUnit, 1);
    auto click = [&](int row) {
        // The press is sent straight to the unit cell, at a point inside it.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form->lb_TovNo[static_cast<size_t>(row)], &press);
    };
    click(5);
    EXPECT_EQ(ctx->sup.SelectedUnit, 3);
    for (int r : {5, 8})
        EXPECT_TRUE(Shown(form->imgTovSel[static_cast<size_t>(r)])) << r;
    for (int r : {1, 9})
        EXPECT_FALSE(Shown(form->imgTovSel[static_cast<size_t>(r)])) << r;
    // A slot whose file could not be restored keeps the record it read, but has no row to mark.
    ctx->core.TestTable[11].UnitNo = 2;
    // Clicking row 9 selects unit 2. Slot 11 is also on unit 2 but has no installed row, so it
    // gets no mark.
    click(9);
    EXPECT_TRUE(Shown(form->imgTovSel[9]));
    EXPECT_FALSE(Shown(form->imgTovSel[11]));
    click(5);
    // Row 0 and the unit already selected change nothing.
    form->imgTovSel[9]->show();
    // Row 0 and the already selected unit 3 must leave the hand-shown mark on row 9 in place,
    // which shows that no redraw of the marks happened.
    click(0);
    click(8);
    EXPECT_EQ(ctx->sup.SelectedUnit, 3);
    EXPECT_TRUE(Shown(form->imgTovSel[9]));
}

TEST_F(MainWindow, DesignationTypedIntoARowGoesIntoItsRecordBehindTheTestCode)
{
    ctx->settings.CommPort = QStringLiteral("----");
    OpenPort(*ctx);
    Install(2, 1, 1, 2, "ABC");
    ctx->core.CurTest = 2;
    // All worksheet caches start valid so the test can see which ones the edit clears.
    ctx->sup.WorkReady = ctx->sup.OverviewValid = ctx->sup.PartValid = ctx->sup.IndexValid = true;
    QLineEdit* field = form->tx_Des[2];
    ASSERT_EQ(field->maxLength(), 16);
    field->setText(QStringLiteral("  autoclave 7  "));
    // The key release stores the text. It is trimmed and padded to 16 characters behind "ABC:", so
    // "autoclave 7" (11 characters) gets 5 spaces; the header is flagged as changed.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(field, &release);
    EXPECT_EQ(ctx->core.TestTable[2].Designation.Text(), "ABC:autoclave 7     ");
    EXPECT_TRUE(ctx->core.HeaderChanged[2]);
    EXPECT_FALSE(ctx->sup.WorkReady);
    EXPECT_FALSE(ctx->sup.OverviewValid);
    EXPECT_FALSE(ctx->sup.PartValid);
    EXPECT_TRUE(ctx->sup.IndexValid) << "only row 0 is listed in the file index";

    // Sixteen characters fill the designation; the prefix stays.
    field->setText(QStringLiteral("0123456789abcdef"));
    // Calling tx_Des_KeyUp directly has the same effect as the key event.
    form->tx_Des_KeyUp(2, Qt::Key_F, 0);
    EXPECT_EQ(ctx->core.TestTable[2].Designation.Text(), "ABC:0123456789abcdef");
}

TEST_F(MainWindow, WorksheetButtonKeepsTheBookkeepingAndStartsAFullPass)
{
    // CurTest 13 and a cursor in the middle of the table let the test see that the click resets
    // both.
    ctx->core.CurTest = 13;
    ctx->sup.WorkReady = ctx->sup.OverviewValid = ctx->sup.PartValid = true;
    ctx->sup.RefreshDeadline = 1e6f;
    ctx->sup.RowCursor = 7;
    int shown = 0;
    // The hook registered for the worksheet checks that the deadline is already zero at the moment
    // the worksheet is shown.
    ctx->ui.FormsByCode[CodeWorksheet] = [&] {
        ++shown;
        EXPECT_EQ(ctx->sup.RefreshDeadline, 0.0f) << "the worksheet is refreshed on the first tick";
    };
    form->cmd_Work[4]->click();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(ctx->core.CurTest, 4);
    EXPECT_FALSE(ctx->sup.WorkReady);
    EXPECT_FALSE(ctx->sup.PartValid);
    EXPECT_EQ(ctx->sup.RowCursor, 0);
    EXPECT_EQ(ctx->sup.RefreshDeadline, 0.0f);

    // The same row again keeps the worksheet's and the graph's state.
    ctx->sup.WorkReady = ctx->sup.OverviewValid = true;
    // A click on the row that is already current clears none of the worksheet or graph state.
    form->cmd_Work_Click(4);
    EXPECT_TRUE(ctx->sup.WorkReady);
    EXPECT_TRUE(ctx->sup.OverviewValid);
}

// The row button opens the real worksheet of its test; the main timer refreshes it while it is in
// front, and after it closes a full pass of the table starts.
TEST_F(MainWindow, RowButtonOpensTheWorksheetWhichTheMainTimerRefreshes)
{
    Open(0);
    emu->SetVar(1, 'T', 0, 0);
    // W1 of 600 twentieths is the setpoint the worksheet is expected to show as 30.0.
    emu->SetVar(1, 'W', 1, 600);
    Install(3, 1, 1, 2);
    ctx->sup.ActiveFormCode = CodeMain;
    ctx->sup.RowCursor = 5;
    bool seen = false;
    // The zero-delay timer fires inside the modal worksheet's event loop that the click starts, so
    // these checks run while the worksheet is in front. cmdExit_Click ends that loop, and the
    // click then returns.
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<TovWork*>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        seen = true;
        EXPECT_EQ(ctx->sup.ActiveFormCode, CodeWorksheet);
        // One main tick, with the worksheet in front, fills its unit name and setpoint.
        Timer_Main_Timer(*ctx);
        EXPECT_EQ(w->TovcNo->text(), QStringLiteral("Tovmar-1"));
        EXPECT_EQ(w->Lbl_setpoint->text(), QStringLiteral("30.0"));
        w->cmdExit_Click();
    });
    form->cmd_Work[3]->click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(ctx->core.CurTest, 3);
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeMain);
    EXPECT_EQ(ctx->sup.RowCursor, 0);
}

TEST_F(MainWindow, HelpOpensTheManualOfTheHelpLanguage)
{
    // Both manuals exist as empty files; only the path handed to OpenDocument is checked.
    for (const char* name : {"R207_132.pdf", "R207_133.pdf"}) {
        QFile f(tmp.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // With the default English the second-named file is opened; after switching to German, the
    // first-named one is.
    form->MnuHelp->trigger();
    ctx->settings.HelpLang = QStringLiteral("German");
    form->MnuHelp->trigger();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_TRUE(opened[0].endsWith(QStringLiteral("/R207_133.pdf")));
    EXPECT_TRUE(opened[1].endsWith(QStringLiteral("/R207_132.pdf")));
}

// ---- the end ----

std::vector<std::vector<int>> Rows(const QString& path, int inputs)
{
    // A data file is read as a 1000-byte header followed by rows of `inputs` little-endian 16-bit
    // values. With 2 inputs each row is 4 bytes, so a 1008-byte file gives two rows.
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    std::vector<std::vector<int>> rows;
    // A trailing partial row fails this check and is not read by the loop below.
    EXPECT_EQ((data.size() - 1000) % (2 * inputs), 0) << "whole rows only";
    for (qsizetype p = 1000; p + 2 * inputs <= data.size(); p += 2 * inputs) {
        std::vector<int> row;
        for (int k = 0; k < inputs; ++k)
            row.push_back(qFromLittleEndian<qint16>(data.constData() + p + 2 * k));
        rows.push_back(row);
    }
    return rows;
}

TEST_F(MainWindow, ExitAsksFirstThenCollectsTheDueSamplesWritesHeadersAndEnds)
{
    Open(0);
    emu->SetPresent(2);
    // Test 1 records inputs 1 and 2 of unit 1; test 2 records input 3 of unit 2, which is made
    // present first.
    Install(1, 1, 1, 2, "ABC");
    Install(2, 2, 3, 3, "DEF");
    Pass(); // the units answered their last request
    // Two samples wait in the units for each input.
    emu->PushSamples(1, 1, {10, 11});
    emu->PushSamples(1, 2, {20, 21});
    emu->PushSamples(2, 3, {30, 31});
    // The designation edit and SettingsChanged make the end write a header and the settings file,
    // both checked below.
    form->tx_Des[1]->setText(QStringLiteral("  new name "));
    form->tx_Des_KeyUp(1, Qt::Key_E, 0);
    ctx->settings.SettingsChanged = true;
    const QString file1 = DataFilePath(*ctx, 1);
    const QString file2 = DataFilePath(*ctx, 2);

    // Cancel in the exit question leaves everything running: nothing is prepared, nothing ends,
    // and test 1 stays in state 2.
    answers = {MsgAnswer::Cancel};
    form->MnuExit->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Exit");
    EXPECT_EQ(messages[0].title, "TOVMAR");
    EXPECT_EQ(messages[0].buttons, MsgButtons::OkCancel);
    EXPECT_EQ(messages[0].icon, MsgIcon::Question);
    EXPECT_FALSE(ctx->sup.ExitPrepared);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(ctx->core.RecState[1], 2);

    const QDateTime start = clock.Now();
    // MnuExit2 finds no answer queued, so the question gets OK.
    form->MnuExit2->trigger();
    EXPECT_EQ(ended, 1);
    // The time is measured on the test clock, so the collection must fit in under 10 s of that
    // clock.
    EXPECT_LT(start.msecsTo(clock.Now()), 10000) << "both tests were collected within the 10 s";
    EXPECT_TRUE(ctx->core.Files.empty()) << "every file closed";
    // Each file is expected to hold two rows of the first value of each input. Unit 1 keeps one
    // stored sample, the one not yet due.
    EXPECT_EQ(Rows(file1, 2), (std::vector<std::vector<int>>{{10, 20}, {10, 20}}));
    EXPECT_EQ(Rows(file2, 1), (std::vector<std::vector<int>>{{30}, {30}}));
    EXPECT_EQ(emu->Stored(1, 1), 1u) << "only the sample that was due";
    EXPECT_TRUE(QFile::exists(tmp.filePath(QStringLiteral("TOVMAR.USR"))));
    QFile f(file1);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(RecordFromBytes(f.read(1000)).Designation.Text(), "ABC:new name        ");

    // A second request to end changes nothing.
    form->close();
    EXPECT_EQ(ended, 1);
}

// SIGTERM while the exit's question waits: the program ends from inside the question's wait
// through the shutdown, which waits for nobody, and the question's answer never counts.
TEST_F(MainWindow, ASignalWhileTheExitQuestionWaitsEndsTheProgramThroughTheShutdown)
{
    Open(0);
    Install(1, 1, 1, 2, "ABC");
    form->tx_Des[1]->setText(QStringLiteral("asked"));
    form->tx_Des_KeyUp(1, Qt::Key_D, 0);
    const QString file = DataFilePath(*ctx, 1);
    // The watch calls EndBySystem when the end signal arrives.
    const EndSignalWatch watch([this] { EndBySystem(*ctx); });
    ASSERT_TRUE(watch.Watching());
    size_t openAtEnd = 99;
    const auto answer = ctx->ui.hooks.Message;
    // While the exit question is shown, the hook raises SIGTERM and processes events so the
    // watch's handler runs inside that wait. It records how many files are still open afterwards,
    // then answers as the fixture would, here with Cancel.
    ctx->ui.hooks.Message = [&](const MessageRequest& r) {
        if (r.waits && r.text == QStringLiteral("Exit")) {
            ::raise(SIGTERM);
            QCoreApplication::processEvents();
            openAtEnd = ctx->core.Files.size();
        }
        return answer(r);
    };
    answers = {MsgAnswer::Cancel};
    form->MnuExit->trigger();
    // The Cancel does not keep the program alive: it ends once, with exit status 0, and the edited
    // designation reaches the file header.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(openAtEnd, 0u) << "every file closed";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Exit");
    EXPECT_EQ(ExitStatus(*ctx), 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(RecordFromBytes(f.read(1000)).Designation.Text(), "ABC:asked           ");
}

TEST_F(MainWindow, CloseBoxRunsTheShutdownWithoutAQuestion)
{
    ctx->settings.CommPort = QStringLiteral("----");
    OpenPort(*ctx);
    // Closing asks nothing: close returns true, the shutdown runs once, and test 3's data file
    // number becomes 0.
    Install(3, 1, 1, 2, "GHI");
    form->show();
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(ctx->sup.ExitPrepared);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(ctx->core.DataFileNo[3], 0);
}

// ---- the settings and their port ----

// The settings dialog stand-in of a test: it closes the port as the real one does and sets the
// port the test gives for each showing.
class SettingsLoop : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        // Each showing of the settings closes the port and takes the next port and language from
        // the lists. A showing past the end of a list leaves that setting as it is.
        ctx->ui.FormsByCode[CodeSettings] = [this] {
            const size_t n = shown++;
            ClosePort(*ctx);
            if (n < ports.size())
                ctx->settings.CommPort = QString::fromLatin1(ports[n]);
            if (n < langs.size())
                ctx->settings.HelpLang = QString::fromLatin1(langs[n]);
        };
        // TOVMAR_COM8 points COM8 at a path that does not exist, so opening COM8 fails and the
        // error message names that path.
        qputenv("TOVMAR_COM8", tmp.filePath(QStringLiteral("no-such-device")).toLocal8Bit());
    }
    void TearDown() override
    {
        qunsetenv("TOVMAR_COM8");
        MainWindow::TearDown();
    }

    size_t shown = 0;
    std::vector<const char*> ports;
    std::vector<const char*> langs;
};

TEST_F(SettingsLoop, PortThatDoesNotOpenBringsTheSettingsBackUntilItOpens)
{
    // Retry; then Cancel and Cancel in the exit question; then a port that opens.
    ports = {"COM8", "COM8", "COM9"};
    langs = {"English", "English", "German"};
    answers = {MsgAnswer::Retry, MsgAnswer::Cancel, MsgAnswer::Cancel};
    // Showing 1 sets COM8, which fails, and Retry is answered. Showing 2 sets COM8 again, which
    // fails; Cancel brings the exit question, and Cancel there goes back. Showing 3 sets COM9 and
    // German, which opens. That makes three showings and three messages.
    form->MnuSettings_Click();
    EXPECT_EQ(shown, 3u);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].title, "Open COM8");
    EXPECT_EQ(messages[0].buttons, MsgButtons::RetryCancel);
    EXPECT_EQ(messages[0].icon, MsgIcon::Critical);
    EXPECT_FALSE(messages[0].text.startsWith(QStringLiteral("\r\n"))) << "the system's reason first";
    EXPECT_TRUE(messages[0].text.endsWith(QStringLiteral("\r\n") + tmp.filePath(QStringLiteral("no-such-device"))
                                          + QStringLiteral(" (TOVMAR_COM8)")))
        << qPrintable(messages[0].text);
    EXPECT_EQ(messages[2].text, "Exit");
    EXPECT_EQ(messages[2].title, "TOVMAR");
    EXPECT_EQ(ctx->link.ErrNo, 0);
    EXPECT_TRUE(ctx->link.CommOpen);
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(Shown(form->picCmds));
    EXPECT_EQ(form->cmd_Work[1]->toolTip(), " Arbeitsblatt/Graphik anzeigen ") << "the new language's tool-tips";
}

TEST_F(SettingsLoop, ExitConfirmedInTheLoopEndsTheProgramThroughTheShutdown)
{
    ports = {"COM8", "COM8"};
    // COM8 fails, Cancel brings the exit question, and OK ends the program through the shutdown,
    // so the settings are shown only once.
    answers = {MsgAnswer::Cancel, MsgAnswer::Ok};
    form->MnuSettings_Click();
    EXPECT_EQ(shown, 1u);
    EXPECT_TRUE(ctx->sup.ExitPrepared);
    EXPECT_EQ(ended, 1);
}

TEST_F(SettingsLoop, StandInDialogClosesThePortAndStoresOnlyOnOk)
{
    Open(0);
    {
        // The real dialog lives in its own scope so it is destroyed before the checks that follow.
        TOVSETT dlg(*ctx);
        dlg.Form_Load();
        ctx->sup.ActiveFormCode = CodeMain;
        // Form_Activate makes the settings the form in front.
        dlg.Form_Activate();
        EXPECT_EQ(ctx->sup.ActiveFormCode, CodeSettings);
        EXPECT_EQ(dlg.cboCom->currentIndex(), 9);
        EXPECT_EQ(dlg.cboCom->count(), 31);
        // Esc after a change asks; Cancel keeps the dialog and the port.
        dlg.cboHelp->setCurrentIndex(1);
        answers = {MsgAnswer::Cancel};
        EXPECT_FALSE(dlg.CloseForm());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, "Parameters changed !\rQuit anyway ?");
        EXPECT_TRUE(ctx->link.CommOpen);
        // Index 0 of the port list is expected to store "----"; OK closes the port and puts the
        // main window back in front.
        dlg.cboCom->setCurrentIndex(0);
        dlg.CmdOK_Click();
        EXPECT_EQ(ctx->sup.ActiveFormCode, CodeMain);
    }
    EXPECT_FALSE(ctx->link.CommOpen);
    EXPECT_EQ(ctx->settings.CommPort, "----");
    EXPECT_EQ(ctx->settings.HelpLang, "German");
    // A fresh Context reads the settings file from the same program path, which shows both values
    // were written to it.
    Context reread(clock);
    reread.core.AppPath = ctx->core.AppPath;
    ReadSettings(reread);
    EXPECT_EQ(reread.settings.CommPort, "----");
    EXPECT_EQ(reread.settings.HelpLang, "German");
}

} // namespace
