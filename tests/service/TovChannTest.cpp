/*
 * Drives the channels window through its handlers against a fake variable link and a test clock,
 * checking its title, placement, widgets, step state and saved screenshots. The fixture opens the
 * line, selects unit 3 as answering and fills the link's variable groups. Each test calls
 * Form_Load and Form_Activate, or Open, and then steps the timer handler by hand, so the window's
 * steps move only when the test ticks. Keys go straight to the final-value field.
 */
#include "ChannelTestSupport.h"
#include "ScreenPlacement.h"
#include "Shots.h"
#include "FakeViews.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/DrawSurface.h"
#include "service/ui/TovChann.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

class ChannWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Unit 3 is marked as answering, so the sheet is read. MainTop 40 and MainRight 1000 are
        // the values the placement checks expect: y equals 40, and the right edge equals
        // PlacedRight(1000, w).
        ctx.link.CommOpen = true;
        ctx.sup.SelectedUnit = 3;
        ctx.sup.ActiveFormCode = CodeMain;
        ctx.link.UnitStatus[3] = StatusOk;
        ctx.ui.MainTop = 40;
        ctx.ui.MainRight = 1000;
        // Fills 16 channels of each group. 'O' goes negative for low channels (channel 0 gives
        // -10). 'K' reaches 15000 at channel 15, which still fits int16_t.
        for (int c = 0; c < 16; ++c) {
            link.Set('L', c, c == 0 ? 2 : (c % 5));
            link.Set('S', c, c);
            link.Set('O', c, c * 3 - 10);
            link.Set('J', c, 1);
            link.Set('K', c, static_cast<int16_t>(c * 1000));
            link.Set('Y', c, c * 123 - 300);
            link.Set('R', c, c * 7);
        }
    }
    // Each tick advances the clock by 0.1 s, the timer's 100 ms interval, and calls the handler
    // directly instead of waiting on QTimer. Tick(500) is therefore 50 simulated seconds.
    void Tick(int n)
    {
        for (int i = 0; i < n; ++i) {
            clock.Advance(0.1);
            w.Timer_chann_Timer();
        }
    }
    void Shot(const char* name)
    {
        EXPECT_TRUE(w.grab().save(ShotPath(QString::fromLatin1(name) + QStringLiteral(".png"))));
    }
    // sendEvent delivers the key synchronously, so any state change is visible as soon as Key
    // returns.
    void Key(int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w.txt_Final, &press);
    }

    // Members are built in declaration order, and each one after the clock takes an earlier one:
    // ctx needs the clock, messages needs ctx, and w needs ctx and link.
    TestClock clock;
    Context ctx{clock};
    MessageLog messages{ctx};
    VarLink link;
    TovChann w{ctx, link, nullptr};
};

TEST_F(ChannWindow, OpensReadsAndShowsTheSheet)
{
    w.Form_Load();
    EXPECT_EQ(w.windowTitle(), QStringLiteral(" Tovmar-3:   Channels"));
    EXPECT_EQ(w.x() + w.width(), PlacedRight(1000, w));
    EXPECT_EQ(w.y(), 40);
    w.Form_Activate();
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeChannels);
    EXPECT_TRUE(w.Timer_chann->isActive());
    EXPECT_EQ(w.Timer_chann->interval(), 100);
    w.show();
    Tick(7);
    // Seven ticks bring the steps to state 22, the idle sheet state that the other tests also wait
    // for.
    EXPECT_EQ(w.steps().ChannState, 22);
    // Each name must be found among either the window's children or the menu bar's.
    for (const char* name : {"Sheet", "Lbl_Instr", "CmdOK", "txt_Final", "pBar", "ComIcon", "picActual", "Mnu_Adjust", "Mnu_Var"})
        EXPECT_TRUE(w.findChild<QObject*>(QString::fromLatin1(name)) || w.menuBar->findChild<QObject*>(QString::fromLatin1(name)))
            << name;
    EXPECT_FALSE(w.CmdOK->autoRaise());
    EXPECT_TRUE(w.CmdOK->isHidden());
    EXPECT_TRUE(w.ComIcon->isHidden());
    EXPECT_EQ(w.MnuHelp->text(), QStringLiteral("Help   "));
    Shot("tovchann_live");

    // A linear adjustment up to the final value's request.
    w.Mnu_Linear->trigger();
    Tick(1);
    EXPECT_FALSE(w.Mnu_Adjust->isEnabled());
    EXPECT_EQ(w.Lbl_Instr->text(), QStringLiteral("Select channel(s):   click on row"));
    // At x 50, the row coordinate 2.5 lies in the second row, so the zero-based Selected[1] is
    // expected.
    const QPointF row2 = w.Sheet->ToPixel(50, 2.5);
    QMouseEvent up(QEvent::MouseButtonRelease, row2, w.Sheet->mapToGlobal(row2), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w.Sheet, &up);
    EXPECT_TRUE(w.steps().Selected[1]);
    EXPECT_FALSE(w.CmdOK->isHidden());
    Shot("tovchann_select");
    Key(Qt::Key_Return);
    Tick(1);
    Key(Qt::Key_Return);
    // The long tick runs give the collection simulated time: 500 ticks reach the progress bar, 700
    // more reach state 36, and 1100 after Return reach state 38.
    Tick(500);
    EXPECT_FALSE(w.pBar->isHidden());
    EXPECT_EQ(w.Lbl_Instr->text(), QStringLiteral("... collecting data for offset adjustments ..."));
    Shot("tovchann_collect");
    Tick(700);
    ASSERT_EQ(w.steps().ChannState, 36);
    Key(Qt::Key_Return);
    Tick(1100);
    ASSERT_EQ(w.steps().ChannState, 38);
    EXPECT_FALSE(w.txt_Final->isHidden());
    w.txt_Final->setText(QStringLiteral("50"));
    Shot("tovchann_final");
    // Esc abandons, a second Esc closes.
    Key(Qt::Key_Escape);
    // Escape acts in the key handler itself, so the state is already 2 before any tick.
    EXPECT_EQ(w.steps().ChannState, 2);
    Tick(1);
    EXPECT_TRUE(w.txt_Final->isHidden());
    EXPECT_EQ(w.txt_Final->text(), QStringLiteral("50")); // kept for the next adjustment
    Key(Qt::Key_Escape);
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain);
    EXPECT_FALSE(w.Timer_chann->isActive());
}

TEST_F(ChannWindow, ASilentUnitShowsTheIconAndNoSheet)
{
    // With a timeout status no variable requests go out, which the empty link log checks. Help
    // language "G" selects the German tooltips.
    ctx.link.UnitStatus[3] = StatusTimeout;
    ctx.settings.HelpLang = QStringLiteral("G");
    w.Form_Load();
    w.Form_Activate();
    EXPECT_EQ(w.ComIcon->toolTip(), QStringLiteral(" keine Verbindung "));
    EXPECT_EQ(w.CmdOK->toolTip(), QStringLiteral(" OK  (Eingabe-Taste) "));
    w.show();
    Tick(5);
    EXPECT_FALSE(w.ComIcon->isHidden());
    EXPECT_TRUE(link.log.empty());
    Shot("tovchann_silent");
}

// Counts the events of one type an object gets.
struct EventCount final : QObject {
    // Counts in two ways: through event() when the event is posted to this object, and through
    // eventFilter when the object is installed as a filter. Returning false lets filtered events
    // still reach their target.
    explicit EventCount(QEvent::Type t) : type(t) {}
    QEvent::Type type;
    int seen = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == type)
            ++seen;
        return false;
    }
    bool event(QEvent* event) override
    {
        if (event->type() == type)
            ++seen;
        return QObject::event(event);
    }
};

// A save runs in the menu's click without the event loop: between its requests the window
// system's events are handled (what it asks to be painted where the file dialog closed), no timer
// ticks, the close box is refused until the save has ended, and the instruction line says how far
// the save is.
TEST_F(ChannWindow, ATransferPaintsTheWindowAndSaysHowFarItIs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ctx.core.AppPath = dir.path() + QLatin1Char('/');
    const QString chosen = dir.path() + QStringLiteral("/unit.var");
    ctx.ui.hooks.FileDialog = [&](const FileDialogRequest&) { return chosen; };
    w.Form_Load();
    w.Form_Activate();
    w.show();
    // Processes events at most 100 times, until the window is exposed, so the save's paint
    // requests have a real surface.
    for (int i = 0; i < 100 && !(w.windowHandle() && w.windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents();
    Tick(7);
    ASSERT_EQ(w.steps().ChannState, 22);
    link.log.clear();
    // A request of the window system waiting when the save begins, and the window's own timer due.
    EventCount posted(QEvent::User);
    QCoreApplication::postEvent(&posted, new QEvent(QEvent::User));
    EventCount ticks(QEvent::Timer);
    w.Timer_chann->installEventFilter(&ticks);
    // An interval of 0 makes the timer due at once; any Timer event reaching it during the save is
    // counted.
    w.Timer_chann->start(0);
    std::vector<std::string> seen;
    // Called before each read. It records the label at the first read (G00) and the last (Z15),
    // and tries to close the window at K00.
    link.beforeRead = [&](char letter, int index) {
        if ((letter == 'G' && index == 0) || (letter == 'Z' && index == 15))
            seen.push_back(w.Lbl_Instr->text().toStdString() + (w.Lbl_Instr->isVisible() ? "" : " (hidden)"));
        if (letter == 'G' && index == 0) {
            EXPECT_EQ(posted.seen, 1) << "the events waiting are handled before the first request";
        }
        if (letter == 'K' && index == 0)
            w.close();
    };
    w.Mnu_Save->trigger();
    EXPECT_EQ(ticks.seen, 0) << "no timer ticks during the save";
    // 272 reads are 17 groups of 16 channels. The label shows the letter, a two-digit index and
    // the count.
    EXPECT_EQ(seen, (std::vector<std::string>{"G00    1 of 272", "Z15    272 of 272"}));
    EXPECT_EQ(link.log.size(), 272u);
    EXPECT_EQ(messages.waited, (std::vector<std::string>{"unit.var|File written !"}));
    EXPECT_TRUE(w.Lbl_Instr->isHidden());
    EXPECT_TRUE(w.isVisible()) << "the close box is refused during the save";
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeChannels);
    w.Timer_chann->removeEventFilter(&ticks);
    w.close();
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain) << "and works again after it";
}

TEST_F(ChannWindow, CloseBoxGivesTheCodeBackWithoutResettingTheAdjustment)
{
    ctx.sup.ActiveFormCode = CodeWorksheet;
    // The lambda is queued for the event loop that Open runs. Open returns only after the close,
    // so the checks below see the form code restored to CodeWorksheet and ChannMode 3 left by the
    // FeCuNi menu.
    QTimer::singleShot(0, &w, [this] {
        Tick(8);
        w.Mnu_FeCuNi->trigger();
        Tick(1);
        w.close();
    });
    w.Open();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeWorksheet);
    EXPECT_EQ(w.steps().ChannMode, 3);
    EXPECT_FALSE(BusyPointerShown());
}

} // namespace
