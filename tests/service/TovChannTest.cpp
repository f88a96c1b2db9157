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
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class ChannWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx.link.CommOpen = true;
        ctx.sup.SelectedUnit = 3;
        ctx.sup.ActiveFormCode = CodeMain;
        ctx.link.UnitStatus[3] = StatusOk;
        ctx.ui.MainTop = 40;
        ctx.ui.MainRight = 1000;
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
    void Key(int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w.txt_Final, &press);
    }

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
    EXPECT_EQ(w.steps().ChannState, 22);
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
    const QPointF row2 = w.Sheet->ToPixel(50, 2.5);
    QMouseEvent up(QEvent::MouseButtonRelease, row2, w.Sheet->mapToGlobal(row2), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w.Sheet, &up);
    EXPECT_TRUE(w.steps().Selected[1]);
    EXPECT_FALSE(w.CmdOK->isHidden());
    Shot("tovchann_select");
    Key(Qt::Key_Return);
    Tick(1);
    Key(Qt::Key_Return);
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

TEST_F(ChannWindow, CloseBoxGivesTheCodeBackWithoutResettingTheAdjustment)
{
    ctx.sup.ActiveFormCode = CodeWorksheet;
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
