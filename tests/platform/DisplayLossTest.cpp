#include "platform/Desktop.h"
#include "platform/Display.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>

#include <string>
#include <thread>
#include <vector>

namespace {

// The messages that reach the handler installed before the watch.
std::vector<std::string>& Logged()
{
    static std::vector<std::string> logged;
    return logged;
}

void Record(QtMsgType, const QMessageLogContext&, const QString& message)
{
    Logged().push_back(message.toStdString());
}

// A handler of its own under the watch, so that what the watch passes on can be seen; both are
// taken away again, and the display is back for the next test.
class DisplayLoss : public ::testing::Test {
protected:
    void SetUp() override
    {
        Logged().clear();
        before_ = qInstallMessageHandler(Record);
    }
    void TearDown() override
    {
        qInstallMessageHandler(before_);
        SetDisplayGone(false);
        SetBusyPointer(false);
    }

private:
    QtMessageHandler before_ = nullptr;
};

// Qt's two texts for a broken display connection end the program once, on the user-interface
// thread, with the display marked gone first; every message still reaches the handler before.
TEST_F(DisplayLoss, TheBrokenConnectionRunsTheEndOnceAndTheLogKeepsIt)
{
    int ends = 0;
    bool goneAtEnd = false;
    {
        const DisplayLossWatch watch([&] {
            ++ends;
            goneAtEnd = DisplayGone();
            qWarning("written while the program ends");
        });
        qWarning("QXcbConnection: XCB error: 3 (BadWindow)");
        EXPECT_EQ(ends, 0) << "an error on a working connection is no loss";
        EXPECT_FALSE(DisplayGone());
        qWarning("The X11 connection broke (error 1). Did the X11 server die?");
        EXPECT_EQ(ends, 1);
        EXPECT_TRUE(goneAtEnd);
        qWarning("The X11 connection broke: I/O error (code 1)");
        EXPECT_EQ(ends, 1) << "Xlib reporting the same loss again ends nothing twice";
    }
    // What the end writes goes straight to the error output: Qt hands no message to a handler
    // from inside a handler.
    EXPECT_EQ(Logged(), (std::vector<std::string>{"QXcbConnection: XCB error: 3 (BadWindow)",
                                                  "The X11 connection broke (error 1). Did the X11 server die?",
                                                  "The X11 connection broke: I/O error (code 1)"}));
    qWarning("after the watch");
    EXPECT_EQ(Logged().back(), "after the watch") << "the handler before is in place again";
}

// Reported on another thread, the loss is left to Qt: the program's state belongs to the
// user-interface thread, which may be in the middle of it.
TEST_F(DisplayLoss, ALossReportedOnAnotherThreadRunsNothing)
{
    int ends = 0;
    const DisplayLossWatch watch([&] { ++ends; });
    std::thread other([] { qWarning("The X11 connection broke (error 1). Did the X11 server die?"); });
    other.join();
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(DisplayGone());
}

// Once the display is gone, a message box is not shown and nobody is asked (its text goes to the
// error output), and the busy pointer stays as it was.
TEST_F(DisplayLoss, WithoutADisplayNoBoxIsShownAndThePointerIsLeftAlone)
{
    SetDisplayGone(true);
    int asked = 0;
    const MessageHook hook = [&](const MessageRequest&) {
        ++asked;
        return MsgAnswer::Cancel;
    };
    const MessageRequest request{QStringLiteral("Cannot write file."), QStringLiteral("TOVMAR.USR"),
                                 MsgButtons::OkCancel, MsgIcon::Exclamation, true, false};
    const qsizetype windowsBefore = QApplication::topLevelWidgets().size();
    EXPECT_EQ(ShowMessageBox(nullptr, request, hook), MsgAnswer::Ok);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
    EXPECT_EQ(Logged(), (std::vector<std::string>{"TOVMAR.USR: Cannot write file."}));
    SetBusyPointer(true);
    EXPECT_FALSE(BusyPointerShown());
}

} // namespace
