/*
 * Tests the worksheet window's buttons by opening it as a modal window and clicking buttons from a
 * zero-delay timer that runs inside its event loop, then leaving it with the exit button. The
 * fixture prepares emulated unit 2, test 3's record with a ramp increment and final value, a fresh
 * data file and a log that keeps every message shown. Each test checks the requests the emulator
 * received, the pictures the buttons show and the messages logged.
 */
#include "FakeViews.h"
#include "LinkFixture.h"
#include "Records.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/ui/TovWait.h"
#include "operation/ProgramFile.h"
#include "operation/ui/TovRec.h"
#include "operation/ui/TovWork.h"
#include "supervision/MainLoop.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// The worksheet's buttons, clicked in the open window of test 3 on unit 2 (direct wiring).
class Buttons : public LinkFixture {
protected:
    // The order matters: the program folder and the message log must exist before the window
    // opens. Unit 2 must be present before the link opens. NewDataFile must succeed, or recording
    // has no file.
    void SetUp() override
    {
        LinkFixture::SetUp();
        ASSERT_TRUE(tmp.isValid());
        UseProgramFolder(*ctx, tmp.path());
        ctx->settings.ProgPath = tmp.path() + QLatin1Char('/');
        log = std::make_unique<MessageLog>(*ctx);
        ctx->sup.ActiveFormCode = CodeMain;
        emu->SetPresent(2);
        Open(0);
        TestRecord r = RecordOf(2, {1, 2, 5}, QStringLiteral("ABC: Oven"), 3);
        // A nonzero increment and a positive final value keep a ramp from being refused as a
        // missing setting.
        r.CtrlIncrement = 50;
        r.CtrlFinalValue = 4000;
        ctx->core.TestTable[kTest] = r;
        ctx->core.DataFileDir[kTest] = ctx->settings.DefPath;
        NewDataFile(*ctx, kTest, 3);
        ASSERT_FALSE(ctx->core.DataFileName[kTest].isEmpty());
        ctx->core.CurTest = kTest;
        // One answered read leaves the unit counted as answering, so mode changes are not refused
        // as not connected. ClearRequests then drops that read, so each test sees only its own
        // requests.
        Read(2, "T", 0);
        emu->ClearRequests();
    }
    void TearDown() override
    {
        work.reset();
        log.reset();
        LinkFixture::TearDown();
    }

    // ShowTovWork does not return while the modal window is open. The timer fires inside that
    // window's loop, finds the window, runs `during`, then clicks exit so ShowTovWork returns. If
    // no modal widget is found, the window is not closed from here.
    void RunOpen(const std::function<void(TovWork&)>& during)
    {
        QTimer::singleShot(0, [&] {
            auto* w = qobject_cast<TovWork*>(QApplication::activeModalWidget());
            EXPECT_NE(w, nullptr);
            if (!w)
                return;
            during(*w);
            w->cmdExit_Click();
        });
        ShowTovWork(*ctx, work);
    }
    static ButtonPicture Pic(const QToolButton* b) { return TovWork::PictureOf(b); }
    std::vector<std::string> Messages() const { return log->waited; }

    static constexpr int kTest = 3;
    QTemporaryDir tmp;
    std::unique_ptr<MessageLog> log;
    std::unique_ptr<TovWork> work;
};

TEST_F(Buttons, ModeButtonsShowTheModeTheUnitTookAndRefuseWhileAProgramRuns)
{
    // Y = 500 is the present temperature the ramp starts from; 500 is 1F4 in hex, the value
    // written to W.
    emu->SetVar(2, 'Y', 1, 500);
    RunOpen([&](TovWork& w) {
        w.cmd_Ctrl[1]->click();
        EXPECT_EQ(emu->Requests(), (std::vector<std::string>{"Z11=3\r", "Y11?", "W11=1F4\r"}));
        EXPECT_EQ(Pic(w.cmd_Ctrl[0]), ButtonPicture::Pu_iso);
        EXPECT_EQ(Pic(w.cmd_Ctrl[1]), ButtonPicture::Pd_dyn);
        EXPECT_EQ(Pic(w.cmd_Ctrl[2]), ButtonPicture::Pu_off);

        // An answer lost on its way: the request is asked again and the mode taken.
        emu->SetFault(2, UnitEmulator::Fault::Silent, 1);
        w.cmd_Ctrl[2]->click();
        EXPECT_EQ(emu->Var(2, 'Z', 1), 0);
        EXPECT_EQ(Pic(w.cmd_Ctrl[1]), ButtonPicture::Pu_dyn);
        EXPECT_EQ(Pic(w.cmd_Ctrl[2]), ButtonPicture::Pd_off);
        EXPECT_TRUE(Messages().empty());

        // A unit that answers none of the tries: the buttons stay, and the message says so.
        WaitOutQuiet(*ctx);
        // With no count, every try goes unanswered.
        emu->SetFault(2, UnitEmulator::Fault::Silent);
        w.cmd_Ctrl[0]->click();
        EXPECT_EQ(Pic(w.cmd_Ctrl[0]), ButtonPicture::Pu_iso) << "not answered: the buttons stay";
        EXPECT_EQ(Pic(w.cmd_Ctrl[2]), ButtonPicture::Pd_off);
        EXPECT_EQ(Messages(), std::vector<std::string>{"controller|failed\r\nTovmar-2 does not answer:  Z01 := 2\r\n"
                                                       "Z01 = 2 may have been taken, nothing else changed in Tovmar-2"});
        // It has answered nothing since that command: the next is refused at once.
        log->waited.clear();
        emu->ClearRequests();
        w.cmd_Ctrl[0]->click();
        EXPECT_EQ(Messages(), std::vector<std::string>{"check|Tovmar connected ?"});
        EXPECT_TRUE(emu->Requests().empty());
    });
}

TEST_F(Buttons, ProgramPanelFollowsStartAndStop)
{
    ProgSteps steps;
    // Steps filled with -1 are unused; only the first step is real.
    steps.fill(ProgStep{-1, -1, -1, -1});
    steps[0] = {2, -1, 2000, 30};
    const QString path = tmp.path() + QStringLiteral("/Heat.PRG");
    ASSERT_TRUE(WriteProgramFile(path, QStringLiteral("Heat.PRG"), steps).ok);
    // Returning the path here stands in for the file dialog, so no dialog is shown.
    ctx->ui.hooks.FileDialog = [&](const FileDialogRequest&) { return path; };
    RunOpen([&](TovWork& w) {
        w.cmd_ProgOn->click();
        EXPECT_TRUE(w.frProg->isVisible());
        // The caption shows the file name in lower case with a space on each side.
        EXPECT_EQ(w.frProg->title(), QStringLiteral(" heat.prg "));
        EXPECT_FALSE(w.cmd_setCtrl->isVisible());
        EXPECT_EQ(Pic(w.cmd_ProgOn), ButtonPicture::Pd_prog);
        EXPECT_EQ(w.Lbl_Step->text(), QString());

        // While it runs, the mode and program buttons only beep and point at the stop button.
        w.cmd_Ctrl[0]->setFocus();
        w.cmd_Ctrl[0]->click();
        EXPECT_EQ(w.focusWidget(), w.cmd_ProgOff);
        w.cmd_Ctrl[0]->setFocus();
        w.cmd_ProgOn->click();
        EXPECT_EQ(w.focusWidget(), w.cmd_ProgOff);
        EXPECT_TRUE(emu->Requests().empty());

        w.cmd_ProgOff->click();
        EXPECT_FALSE(w.frProg->isVisible());
        EXPECT_TRUE(w.cmd_setCtrl->isVisible());
        EXPECT_EQ(Pic(w.cmd_ProgOn), ButtonPicture::Pu_prog);
    });
    EXPECT_FALSE(ctx->core.ProgActive[kTest]);
    // The only message is the stop's confirmation question.
    EXPECT_EQ(Messages(), std::vector<std::string>{" |terminate program"});
}

// The start holds the operator in the wait window while the main timer steps its bar; recording
// begins only when it has closed.
TEST_F(Buttons, RecordingStartWaitsInTheWaitWindowThenRecords)
{
    // The record click blocks in the wait window, so a zero-interval timer plays the main timer.
    // Each tick advances the clock 0.05 s and runs Timer_Main_Timer, but only while the wait
    // window is active.
    RunOpen([&](TovWork& w) {
        int ticks = 0;
        float waitStart = -1;
        QTimer mainTimer;
        mainTimer.setInterval(0);
        QObject::connect(&mainTimer, &QTimer::timeout, [&] {
            if (ctx->sup.ActiveFormCode != CodeWait)
                return;
            if (waitStart < 0)
                waitStart = clock.Timer();
            EXPECT_EQ(ctx->core.TestTable[kTest].Recording, 0);
            clock.Advance(0.05);
            Timer_Main_Timer(*ctx);
            // After 1000 ticks (50 s of clock time), the wait window is closed so the test cannot
            // hang.
            if (++ticks > 1000 && ctx->views.wait)
                ctx->views.wait->Close();
        });
        mainTimer.start();
        w.cmd_Rec[1]->click();
        mainTimer.stop();
        // Ten steps about a second apart, the first on the first tick.
        EXPECT_GE(clock.Timer() - waitStart, 9.0f);
        EXPECT_LE(clock.Timer() - waitStart, 10.5f);
        EXPECT_EQ(ctx->sup.ActiveFormCode, CodeWorksheet);
        // For each recorded input 1, 2 and 5, S gets sampling 3, then R gets 0.
        EXPECT_EQ(emu->Requests(), (std::vector<std::string>{"S11=3\r", "R11=0\r", "S12=3\r", "R12=0\r", "S15=3\r", "R15=0\r"}));
        EXPECT_EQ(Pic(w.cmd_Rec[1]), ButtonPicture::Pd_on);
        EXPECT_EQ(Pic(w.cmd_Rec[2]), ButtonPicture::Pu_off);
        EXPECT_EQ(ctx->core.RecState[kTest], RecDue);

        w.cmd_Rec[2]->click();
        EXPECT_EQ(Pic(w.cmd_Rec[1]), ButtonPicture::Pu_on);
        EXPECT_EQ(Pic(w.cmd_Rec[2]), ButtonPicture::Pd_off);
    });
    EXPECT_EQ(ctx->core.TestTable[kTest].Recording, 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{" |stop acquisition"});
}

// A new file needs a unit that answers; the stop rules do not.
TEST_F(Buttons, NewFileChecksTheUnitPropertiesDoNot)
{
    // These four values make unit 2 silent by every measure the checks use.
    ctx->link.UnitStatus[2] = StatusTimeout;
    ctx->sup.UnitMisses[2] = kSilentMisses; // silent to the main timer's reads
    ctx->link.UnansweredInRow[2] = static_cast<uint8_t>(kSilentMisses);
    ctx->link.AnswersHeard[2] = 0; // nor answered anything since the start
    int dialogs = 0;
    RunOpen([&](TovWork& w) {
        // This queues a check that closes the properties dialog if one is open. It counts the
        // dialog and checks whether it opened in new-file mode.
        auto closeDialog = [&](bool expectNew) {
            QTimer::singleShot(0, [&, expectNew] {
                auto* rec = qobject_cast<TovRec*>(QApplication::activeModalWidget());
                if (!rec)
                    return;
                ++dialogs;
                EXPECT_EQ(ctx->op.NewFileMode, expectNew);
                rec->CloseForm();
            });
        };
        closeDialog(true);
        w.cmd_New->click();
        // Runs the pending check now, while no dialog is open. Without this, it could fire during
        // the next click's dialog and expect new-file mode.
        QApplication::processEvents();
        EXPECT_EQ(dialogs, 0);
        closeDialog(false);
        w.cmd_SetRec->click();
        // The properties dialog opens even though the unit is silent.
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(ctx->sup.ActiveFormCode, CodeWorksheet);
    });
    EXPECT_EQ(Messages(), std::vector<std::string>{"check|Tovmar connected ?"});
}

} // namespace
