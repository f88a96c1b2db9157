/*
 * Tests that the graph window's output commands run from its menu entries and buttons while the
 * part view is shown: ASCII export, data to the clipboard, saving a sub-file, copying the bitmap
 * and printing. The fixture registers the graph windows, and InPartView opens the graph form with
 * a queued lambda that switches to the part view, runs the test body and leaves again. The second
 * test holds the print dialog open to check that every output command is disabled while a print
 * runs, and enabled again afterwards.
 */
#include "OutputFixture.h"

#include "core/Helpers.h"
#include "graph/ui/GraphWindows.h"
#include "graph/ui/TovGraph.h"
#include "platform/DrawSurface.h"
#include "platform/Printer.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <QToolButton>

namespace {

// The output commands reached from the graph window's menu entries and buttons in the part view.
class OutputWindow : public OutputFixture {
protected:
    std::unique_ptr<QObject> windows;
    void SetUp() override
    {
        OutputFixture::SetUp();
        ctx->ui.MainRight = 1200;
        ctx->sup.ActiveFormCode = CodeWorksheet;
        // The window sets its views up itself.
        ctx->sup.OverviewValid = false;
        ctx->sup.PartValid = false;
        windows = RegisterGraphWindows(*ctx, nullptr);
    }
    void TearDown() override
    {
        // Released before the fixture's own teardown, while ctx still exists.
        windows.reset();
        OutputFixture::TearDown();
    }
    void InPartView(const std::function<void(TovGraph&)>& inside)
    {
        bool ran = false;
        // Queued with zero delay so it runs from the event loop once ShowFormByCode shows the
        // form; ran shows it ran before that call returned.
        QTimer::singleShot(0, [&] {
            auto* w = dynamic_cast<TovGraph*>(ctx->views.graph);
            ASSERT_NE(w, nullptr);
            // The ticks around the Part click let the timer do the view switch the body then
            // relies on, such as ViewNo being 1.
            w->Timer_Graph_Timer();
            w->cmdPart_Click();
            w->Timer_Graph_Timer();
            inside(*w);
            ran = true;
            // Exit and a last tick close the window again after the body.
            w->cmdExit_Click();
            w->Timer_Graph_Timer();
        });
        ShowFormByCode(*ctx, CodeGraph);
        EXPECT_TRUE(ran);
    }
};

TEST_F(OutputWindow, MenuEntriesAndButtonsRunTheOutputs)
{
    const QString asc = ctx->core.AppPath + QStringLiteral("w.asc");
    const QString sub = ctx->settings.DefPath + QStringLiteral("/Sw.ABC");
    const QString pdf = tmp.path() + QStringLiteral("/w.pdf");
    ctx->ui.printer = std::make_unique<Printer>(pdf);
    // Stands in for the print dialog and answers one copy without showing anything.
    ctx->ui.hooks.PrintDialog = [](const PrintDialogRequest&) -> std::optional<int> { return 1; };
    InPartView([&](TovGraph& w) {
        ASSERT_EQ(w.g.ViewNo, 1);
        AnswerFileDialog(asc);
        w.MnuASCII->trigger();
        EXPECT_EQ(ReadAll(asc).size(), 338);
        // After an output the graph timer runs again and the window is no longer idle.
        EXPECT_TRUE(w.Timer_Graph->isActive());
        EXPECT_FALSE(ctx->sup.GraphIdle);

        w.MnuData->trigger();
        EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("40\t22.00\t1.00\r\n")));

        AnswerFileDialog(sub);
        w.PbSave->click();
        EXPECT_EQ(ReadAll(sub).size(), 1024);

        w.PbCopy->click();
        EXPECT_EQ(w.FullPic->Picture().size(), QSize(505, 273));
        EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(505, 273));

        w.PbPrint->click();
        EXPECT_GT(ReadAll(pdf).size(), 1000);
        EXPECT_TRUE(w.Timer_Graph->isActive());
    });
    EXPECT_EQ(asked.size(), 1u); // the clipboard's question only
}

TEST_F(OutputWindow, NoSecondOutputStartsWhileOneRuns)
{
    const QString pdf = tmp.path() + QStringLiteral("/busy.pdf");
    ctx->ui.printer = std::make_unique<Printer>(pdf);
    int dialogs = 0;
    InPartView([&](TovGraph& w) {
        // Set inside the body so it fires while the first print is running and the commands should
        // be disabled.
        ctx->ui.hooks.PrintDialog = [&](const PrintDialogRequest&) -> std::optional<int> {
            ++dialogs;
            // A second click on each command while the first one runs.
            EXPECT_FALSE(w.PbPrint->isEnabled());
            EXPECT_FALSE(w.PbSave->isEnabled());
            EXPECT_FALSE(w.PbCopy->isEnabled());
            EXPECT_FALSE(w.MnuPrint->isEnabled());
            EXPECT_FALSE(w.MnuSubFile->isEnabled());
            EXPECT_FALSE(w.MnuGraph->isEnabled());
            // The click handlers are called directly, bypassing the disabled state; dialogs
            // staying at 1 shows they started no second output.
            w.MnuPrint_Click();
            w.MnuGraph_Click();
            return 1;
        };
        w.PbPrint->click();
        EXPECT_EQ(dialogs, 1);
        EXPECT_TRUE(w.FullPic->Picture().size() != QSize(505, 273)) << "no bitmap was made meanwhile";
        // Afterwards the commands are there again.
        EXPECT_TRUE(w.PbPrint->isEnabled());
        EXPECT_TRUE(w.PbSave->isEnabled());
        EXPECT_TRUE(w.MnuPrint->isEnabled());
        EXPECT_TRUE(w.MnuGraph->isEnabled());
    });
}

} // namespace
