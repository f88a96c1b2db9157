/*
 * Checks the terminal as the main window's menu entry opens it, on one emulated unit: the modal
 * window appears with the main timer off and the active form code set to the terminal, a typed
 * read gets its answer, and closing gives back the timer, the form code and the line. The checks
 * made while the window is open run from inside its modal loop.
 */
#include "../supervision/MainWindowFixture.h"
#include "viewers/ui/AllTerm.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QTextDocument>
#include <QTimer>

namespace {

// The terminal as the main window's menu entry opens it: modal, with the main timer off until it
// has closed, talking to the unit on the line.
class TerminalMenu : public MainWindowFixture {};

TEST_F(TerminalMenu, OpensModallyWithTheTimerOffTalksToTheUnitAndGivesTheLineBack)
{
    Open(0);
    emu->SetVar(1, 'Y', 3, 500);
    MakeForm();
    form->UpdateMenus();
    ASSERT_TRUE(form->MnuTerminal->isEnabled());
    // Clearing timer here leaves only what the menu entry does to it, so the expected sequences
    // below are exactly {false} while open and {false, true} after.
    ctx->sup.ActiveFormCode = CodeMain;
    timer.clear();

    bool seen = false;
    QString shown;
    std::vector<bool> timerWhileOpen;
    // trigger() returns only once the modal window has closed, so a zero-delay timer is what runs
    // inside its loop; the lambda must close the window itself or the test would hang.
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<ALL_TERM*>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        seen = true;
        timerWhileOpen = timer;
        EXPECT_EQ(ctx->sup.ActiveFormCode, CodeTerminal);
        EXPECT_TRUE(w->Chk_Echo->isChecked());
        // Only key presses are sent, and the line goes out on the '?', so the unit sees exactly
        // "Y03?".
        for (const QChar ch : QStringLiteral("Y03?")) {
            QKeyEvent down(QEvent::KeyPress, ch.unicode(), Qt::NoModifier, QString(ch));
            QApplication::sendEvent(w->Term, &down);
        }
        const QDeadlineTimer deadline(kAnswerBoundMs);
        while (!deadline.hasExpired() && !w->Term->toPlainText().contains(QLatin1Char('\n')))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        shown = w->Term->toPlainText();
        w->close();
    });
    form->MnuTerminal->trigger();

    ASSERT_TRUE(seen);
    EXPECT_EQ(timerWhileOpen, std::vector<bool>{false});
    EXPECT_EQ(timer, (std::vector<bool>{false, true}));
    // 500 set on the unit comes back as the hexadecimal "01F4", after the echoed request.
    EXPECT_EQ(shown, "Y03?01F4\n");
    EXPECT_EQ(emu->Requests(), std::vector<std::string>{"Y03?"});
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeMain);
    EXPECT_FALSE(ctx->link.TermOpen);
    EXPECT_EQ(ctx->views.terminal, nullptr);
}

} // namespace
