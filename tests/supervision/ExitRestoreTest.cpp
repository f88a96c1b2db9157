#include "FakeViews.h"
#include "LinkFixture.h"
#include "core/SettingsFile.h"
#include "platform/Desktop.h"
#include "platform/Display.h"
#include "service/ServiceLink.h"
#include "service/WatchdogTest.h"
#include "service/ui/SP_TovHS.h"
#include "supervision/Shutdown.h"

#include <QDir>
#include <QRadioButton>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

namespace {

// The program ends while the output test has a heater switched on: every end first puts the
// outputs and statuses back, on the wire before the port closes, and a silent unit holds the end
// no longer than the window's own give-up.
class ExitRestore : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ctx->core.AppPath = tmp.path() + QLatin1Char('/');
        ctx->ui.hooks.Message = [](const MessageRequest&) { return MsgAnswer::Ok; };
        program.ended = 0;
        program.onEnd = [this] {
            sentAtEnd = Sent();
        };
        ctx->views.program = &program;
    }
    void TearDown() override
    {
        window.reset();
        SetDisplayGone(false);
        LinkFixture::TearDown();
    }

    // Unit 1 with its statuses 2, 0, 3, 5; the output test open with the heater of channel 1 on.
    void OpenWithHeaterOn()
    {
        Open(0);
        emu->SetPresent(1);
        const int16_t saved[] = {0, 2, 0, 3, 5};
        for (int c = 1; c <= 4; ++c)
            emu->SetVar(1, 'Z', c, saved[c]);
        ctx->sup.SelectedUnit = 1;
        ctx->sup.ActiveFormCode = CodeMain;
        window = std::make_unique<SP_TovHS>(*ctx, UnitLinkSeam(), nullptr);
        ASSERT_EQ(ctx->views.stepped.count(CodeOutputs), 1u);
        window->Form_Load();
        window->Form_Activate();
        window->Opt[1][1]->setChecked(true);
        for (int i = 0; i < 40 && !window->steps().Lamp1[1]; ++i)
            window->Trigger_Change();
        ASSERT_TRUE(window->steps().Lamp1[1]);
        ASSERT_EQ(emu->Var(1, 'U', 1), 100);
        ASSERT_EQ(emu->Var(1, 'Q', 1), 100);
        ASSERT_EQ(emu->Var(1, 'Z', 1), 1);
        emu->ClearRequests();
    }

    std::vector<std::string> Sent() const { return UnitEmulator::WithoutEsc(emu->Requests()); }

    QTemporaryDir tmp;
    FakeProgram program;
    std::vector<std::string> sentAtEnd;
    std::unique_ptr<SP_TovHS> window;
};

struct End {
    const char* name;
    std::function<void(Context&, const QString& appPath)> run;
};

// The Exit menu, the close box, the signals and the end of the desktop session all end through
// ExitProgram; a settings file that cannot be written ends through its own way, and a lost
// display through the end without a window.
const End kEnds[] = {
    {"Exit, close box, signal, session end", [](Context& c, const QString&) { ExitProgram(c); }},
    {"Cannot write file.",
     [](Context& c, const QString& appPath) {
         QDir(appPath).mkdir(QStringLiteral("TOVMAR.USR"));
         WriteSettings(c);
         QDir(appPath).rmdir(QStringLiteral("TOVMAR.USR"));
     }},
    {"The X11 connection broke", [](Context& c, const QString&) { EndWithoutDisplay(c); }},
};

TEST_F(ExitRestore, EveryEndPutsTheOutputsBackBeforeThePortCloses)
{
    const std::vector<std::string> restore = {"U01=0\r", "U02=0\r", "U03=0\r", "U04=0\r", "Q01=0\r", "Q02=0\r",
                                              "Q03=0\r", "Q04=0\r", "Z01=2\r", "Z02=0\r", "Z03=3\r", "Z04=5\r"};
    for (const End& end : kEnds) {
        SCOPED_TRACE(end.name);
        TearDown();
        SetUp();
        OpenWithHeaterOn();
        end.run(*ctx, tmp.path());
        EXPECT_EQ(program.ended, 1);
        EXPECT_EQ(sentAtEnd, restore);
        EXPECT_FALSE(ctx->link.CommOpen);
        for (int c = 1; c <= 4; ++c) {
            EXPECT_EQ(emu->Var(1, 'U', c), 0);
            EXPECT_EQ(emu->Var(1, 'Q', c), 0);
        }
        EXPECT_EQ(emu->Var(1, 'Z', 1), 2);
        EXPECT_EQ(emu->Var(1, 'Z', 4), 5);
        EXPECT_TRUE(window->steps().Finished());
        EXPECT_EQ(ctx->sup.ActiveFormCode, CodeMain);
    }
}

// The unit has fallen silent with its heater on: the end gives up 3 s after the restore began, on
// the program's clock, and still ends.
TEST_F(ExitRestore, ASilentUnitEndsWithinTheGiveUp)
{
    OpenWithHeaterOn();
    emu->SetFault(1, UnitEmulator::Fault::Silent);
    const double start = clock.Monotonic();
    ExitProgram(*ctx);
    EXPECT_EQ(program.ended, 1);
    EXPECT_TRUE(window->steps().Finished());
    const double took = clock.Monotonic() - start;
    EXPECT_GE(took, 3.0);
    EXPECT_LT(took, 3.5);
}

// A restore already running when the program ends goes on where it is.
TEST_F(ExitRestore, ARestoreUnderWayIsFinishedNotStartedAgain)
{
    OpenWithHeaterOn();
    window->BeginClose();
    for (int i = 0; i < 5; ++i)
        window->Trigger_Change();
    ASSERT_EQ(Sent(), (std::vector<std::string>{"U01=0\r", "U02=0\r", "U03=0\r", "U04=0\r"}));
    ExitProgram(*ctx);
    EXPECT_EQ(sentAtEnd, (std::vector<std::string>{"U01=0\r", "U02=0\r", "U03=0\r", "U04=0\r", "Q01=0\r", "Q02=0\r",
                                               "Q03=0\r", "Q04=0\r", "Z01=2\r", "Z02=0\r", "Z03=3\r", "Z04=5\r"}));
}

// The watchdog test under way when the program ends: its command is withdrawn before the port
// closes. A finished test leaves the unit alone.
TEST_F(ExitRestore, AWatchdogCommandUnderWayIsWithdrawn)
{
    Open(0);
    emu->SetPresent(1);
    emu->SetCommandOutcome(1, 10, 160, 1000); // the unit is slow to end the test
    ctx->sup.SelectedUnit = 1;
    WatchdogSteps steps(*ctx, UnitLinkSeam());
    struct Window final : SteppedWindowRole {
        WatchdogSteps& m;
        explicit Window(WatchdogSteps& s) : m(s) {}
        void RestoreUnit() override { m.RestoreUnit(); }
    } w(steps);
    ctx->views.stepped[CodeWatchdog] = &w;
    steps.Activate();
    steps.Trigger_Change();
    ASSERT_EQ(steps.Step, 1);
    emu->ClearRequests();
    ExitProgram(*ctx);
    EXPECT_EQ(sentAtEnd, (std::vector<std::string>{"G00=0\r"}));
    ctx->views.stepped.clear();
}

} // namespace
