#include "state/Context.h"
#include "core/Helpers.h"
#include "core/ui/TovWait.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "supervision/MainLoop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

class TovWaitFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = std::make_unique<Context>(clock);
        ctx->sup.ActiveFormCode = CodeWorksheet; // opened from the worksheet
    }
    void TearDown() override { SetBusyPointer(false); }

    // One tick of the main timer at the clock's present reading; a step of the bar is noted.
    void TickNow()
    {
        const int16_t before = ctx->ui.WaitProgress;
        Timer_Main_Timer(*ctx);
        if (ctx->ui.WaitProgress != before)
            steps.push_back({ctx->ui.WaitProgress, clock.Timer()});
    }

    // One 50 ms tick of the main timer.
    void Tick()
    {
        clock.Advance(0.05);
        TickNow();
    }

    // Opens the window modally while a timer ticks as the main timer does. Returns the ticks run.
    int RunModal(const std::function<void(int tick)>& during = {})
    {
        int ticks = 0;
        QTimer mainTimer;
        mainTimer.setInterval(0);
        QObject::connect(&mainTimer, &QTimer::timeout, [&] {
            ++ticks;
            EXPECT_EQ(ctx->sup.ActiveFormCode, TovWait::FormCode);
            if (during)
                during(ticks);
            Tick();
            if (ticks > 2000 && ctx->views.wait) { // never hang a test run
                ADD_FAILURE() << "the wait window did not close";
                ctx->views.wait->Close();
            }
        });
        mainTimer.start();
        ShowTovWait(*ctx);
        mainTimer.stop();
        return ticks;
    }

    struct Step {
        int progress;
        float at;
    };
    TestClock clock;
    std::unique_ptr<Context> ctx;
    std::vector<Step> steps;
};

TEST_F(TovWaitFixture, IsCentredHorizontally)
{
    TovWait w(*ctx);
    const int top = w.y();
    w.Form_Load();
    const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
    EXPECT_EQ(w.x(), screenWidth / 2 - w.width() / 2);
    EXPECT_EQ(w.y(), top);
}

TEST_F(TovWaitFixture, ActivationTakesTheCodeAndATickBeforeTheDeadlineChangesNothing)
{
    TovWait w(*ctx);
    ctx->views.wait = &w;
    ctx->ui.WaitProgress = 70; // left from an earlier opening
    w.Form_Activate();
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeWait);
    EXPECT_EQ(w.PrevFormCode, CodeWorksheet);
    EXPECT_EQ(ctx->ui.WaitProgress, 0);
    EXPECT_FLOAT_EQ(ctx->sup.WaitDeadline, clock.Timer());
    EXPECT_TRUE(BusyPointerShown());

    // A second activation while the code is in force keeps what was kept.
    w.Form_Activate();
    EXPECT_EQ(w.PrevFormCode, CodeWorksheet);

    // The deadline is not passed at equality.
    TickNow();
    EXPECT_EQ(ctx->ui.WaitProgress, 0);
    EXPECT_EQ(w.prgWait->value(), 0);

    Tick();
    EXPECT_EQ(ctx->ui.WaitProgress, 10);
    EXPECT_EQ(w.prgWait->value(), 10);
    EXPECT_FLOAT_EQ(ctx->sup.WaitDeadline, clock.Timer() + 1);
    for (int i = 0; i < 19; ++i)
        Tick(); // 0.95 s later: still before the deadline
    EXPECT_EQ(ctx->ui.WaitProgress, 10);
    Tick();
    Tick();
    EXPECT_EQ(ctx->ui.WaitProgress, 20);
    ctx->views.wait = nullptr;
    SetBusyPointer(false);
}

TEST_F(TovWaitFixture, ModalWindowStepsOnceASecondAndClosesAtOneHundred)
{
    const float opened = clock.Timer();
    // How full the bar looks after each change of its value, 0 empty to 1 full.
    std::vector<double> fills;
    RunModal([&](int tick) {
        if (tick != 1)
            return;
        auto* w = dynamic_cast<TovWait*>(ctx->views.wait);
        ASSERT_NE(w, nullptr);
        QProgressBar* bar = w->prgWait;
        QObject::connect(bar, &QProgressBar::valueChanged, bar, [&fills, bar](int value) {
            fills.push_back(double(value - bar->minimum()) / double(bar->maximum() - bar->minimum()));
        });
    });
    // A tenth more a step, full at the last one; the bar is emptied as the window closes.
    ASSERT_EQ(fills.size(), 11u);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_NEAR(fills[i], 0.1 * double(i + 1), 1e-9) << i;
    EXPECT_EQ(fills.back(), 0.0);

    ASSERT_EQ(steps.size(), 10u);
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(steps[i].progress, 10 * static_cast<int>(i + 1));
    // The first step on the first tick, the others a second apart: about 10 s in all.
    EXPECT_NEAR(steps[0].at - opened, 0.05, 0.01); // single precision at noon: 4 ms steps
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_NEAR(steps[i].at - steps[i - 1].at, 1.05, 0.01);
    EXPECT_NEAR(steps.back().at - opened, 9.5, 0.1);

    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeWorksheet);
    EXPECT_EQ(ctx->views.wait, nullptr);
    EXPECT_FALSE(BusyPointerShown());
}

TEST_F(TovWaitFixture, OpeningTwiceStartsFromZeroEachTime)
{
    RunModal();
    ASSERT_EQ(steps.size(), 10u);
    steps.clear();
    ctx->sup.ActiveFormCode = CodeRec; // now from the recording dialog
    RunModal();
    ASSERT_EQ(steps.size(), 10u);
    EXPECT_EQ(steps.front().progress, 10);
    EXPECT_EQ(steps.back().progress, 100);
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeRec);
}

TEST_F(TovWaitFixture, TheOperatorCannotCloseItEarly)
{
    RunModal([this](int tick) {
        if (tick != 50)
            return;
        auto* w = dynamic_cast<TovWait*>(ctx->views.wait);
        ASSERT_NE(w, nullptr);
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(w, &esc);
        w->close();
        w->reject();
        EXPECT_EQ(ctx->views.wait, static_cast<WaitRole*>(w));
        EXPECT_TRUE(w->isVisible());
    });
    EXPECT_EQ(steps.size(), 10u);
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeWorksheet);
}

} // namespace
