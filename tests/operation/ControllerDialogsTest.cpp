#include "LinkFixture.h"
#include "ScreenPlacement.h"
#include "Records.h"
#include "core/Helpers.h"
#include "core/UnitRequests.h"
#include "core/ui/TovWait.h"
#include "operation/ui/TovCoord.h"
#include "operation/ui/TovCtrl.h"
#include "operation/ui/TovPid.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Requests = std::vector<std::string>;

void Key(QWidget* w, int key, const QString& text = QString(), Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(w, &release);
}

// Types the text into a field over its whole contents, key by key.
void Type(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    for (QChar c : text)
        Key(field, c.toUpper().unicode(), QString(c));
}

// The dialogs of test 3 on unit 2 (controller 1), opened from its worksheet, against emulated units.
class ControllerDialogs : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ctx->ui.hooks.Message = [this](const MessageRequest& r) {
            messages.push_back((r.title + QStringLiteral("|") + r.text).toStdString());
            return MsgAnswer::Ok;
        };
        ctx->ui.MainTop = 20;
        ctx->ui.MainRight = 900;
        ctx->sup.ActiveFormCode = CodeWorksheet;
        ctx->core.CurTest = 3;
        ctx->core.TestTable[3] = RecordOf(2, {1, 5, 2}, QStringLiteral("ABC: Oven 3"));
        ctx->core.SampleTime[3] = 10;
        emu->SetPresent(2);
        for (auto [letter, value] : std::vector<std::pair<char, int16_t>>{
                 {'W', 500}, {'H', 22000}, {'M', 10000}, {'I', 50}, {'G', 100},
                 {'P', 2000}, {'N', 900}, {'V', 160}, {'T', 0}, {'Z', 2}})
            emu->SetVar(2, letter, 1, value);
        Open(0);
        emu->ClearRequests();
    }

    // Runs `during` inside the next modal window, which must be a T. Every case ends the window
    // in `during`; one that stays open (a reply came too late on a loaded machine and a check
    // refused) fails the case and is closed, instead of holding the test until its time-out.
    template <class T>
    static void WhenShown(const std::function<void(T&)>& during)
    {
        QTimer::singleShot(0, [during] {
            auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
            EXPECT_NE(w, nullptr) << "the modal window is a " << T::staticMetaObject.className();
            if (!w)
                return;
            during(*w);
            if (w->isVisible()) {
                ADD_FAILURE() << "the window stayed open";
                w->close();
            }
        });
    }

    void Shot(QWidget& w, const char* name)
    {
        const QString dir = qEnvironmentVariable("TOVMAR_SHOTS");
        if (!dir.isEmpty())
            w.grab().save(dir + QLatin1Char('/') + QString::fromLatin1(name));
    }

    std::vector<std::string> messages;
};

TEST_F(ControllerDialogs, ControllerReadsOnceCouplesTheIncrementAndOkWritesWhatChanged)
{
    bool ran = false;
    WhenShown<TovCtrl>([&](TovCtrl& w) {
        ran = true;
        EXPECT_EQ(w.windowTitle(), QStringLiteral(" Controller"));
        EXPECT_EQ(ctx->sup.ActiveFormCode, CodeCtrl);
        EXPECT_EQ(w.PrevFormCode, CodeWorksheet);
        EXPECT_EQ(w.x() + w.width(), PlacedRight(900, w)) << "top-right corner on the main window's";
        EXPECT_EQ(w.y(), 20);
        EXPECT_EQ(emu->Requests(), (Requests{"W11?", "H11?", "M11?", "I11?", "G11?"}));
        const std::vector<QString> shown = {"1100.0", "500.0", "30.00", "0.50", "25.0", "5.0"};
        for (size_t k = 0; k < 6; ++k)
            EXPECT_EQ(w.TBox[k]->text(), shown[k]) << k;
        EXPECT_EQ(w.focusWidget(), w.TBox[4]) << "the setpoint first";
        EXPECT_EQ(w.Lbl[2]->text(), QString::fromUtf8("increment     °C / min"));
        EXPECT_EQ(w.Lbl[5]->text(), QString::fromUtf8("increment     °C / sec"));
        EXPECT_EQ(w.CmdOK->toolTip(), QStringLiteral(" ok  (enter-key) "));
        EXPECT_EQ(w.cmdPID->toolTip(), QStringLiteral(" PID - parameters "));
        Shot(w, "tovctrl.png");

        Type(w.TBox[2], QStringLiteral("6"));
        EXPECT_EQ(w.TBox[3]->text(), QStringLiteral("0.10"));
        Type(w.TBox[3], QStringLiteral("0.2"));
        EXPECT_EQ(w.TBox[2]->text(), QStringLiteral("12.00"));
        Type(w.TBox[4], QStringLiteral("30"));

        // The PID dialog comes and goes: nothing is read again, the entries stay.
        emu->ClearRequests();
        WhenShown<TovPid>([&](TovPid& pid) {
            EXPECT_EQ(ctx->sup.ActiveFormCode, CodePid);
            Key(pid.TBox[1], Qt::Key_Escape);
        });
        w.cmdPID->click();
        EXPECT_EQ(ctx->sup.ActiveFormCode, CodeCtrl);
        EXPECT_EQ(emu->Requests(), (Requests{"P11?", "N11?", "V11?", "T11?"})) << "only the PID dialog's own reads";
        EXPECT_EQ(w.TBox[3]->text(), QStringLiteral("0.2"));
        EXPECT_EQ(w.TBox[4]->text(), QStringLiteral("30"));

        emu->ClearRequests();
        Key(w.TBox[2], Qt::Key_Return); // Enter runs OK from any box
    });
    ShowTovCtrl(*ctx);
    EXPECT_TRUE(ran);
    EXPECT_EQ(emu->Requests(), (Requests{"I11=14\r", "W11=258\r"}));
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeWorksheet);
    EXPECT_TRUE(ctx->core.HeaderChanged[3]);
    EXPECT_TRUE(messages.empty());
}

// The increment that got no answer shows "?" in both its boxes. Keys that type no number, released
// in either box (select all, a copy, arrows, a selection, a click into it), leave both at "?", and
// OK writes no increment; once a number is typed, that one is written.
TEST_F(ControllerDialogs, ControllerIncrementThatCouldNotBeReadIsNeverWrittenAsZero)
{
    const auto ctrl = Qt::ControlModifier;
    for (const bool typeOne : {false, true}) {
        SCOPED_TRACE(typeOne ? "a number typed" : "keys that type no number");
        for (const char* reply : {"01F4\r", "55F0\r", "2710\r"}) // W H M
            emu->Script(2, reply);
        for (int t = 0; t < kCommandTries; ++t) // I rejected on every try
            emu->Script(2, "?");
        emu->Script(2, "0064\r"); // G
        WhenShown<TovCtrl>([&](TovCtrl& w) {
            EXPECT_EQ(w.TBox[2]->text(), QStringLiteral("?"));
            EXPECT_EQ(w.TBox[3]->text(), QStringLiteral("?"));
            for (QLineEdit* box : {w.TBox[2], w.TBox[3]}) {
                box->setFocus();
                const QPoint at = box->rect().center();
                QMouseEvent down(QEvent::MouseButtonPress, at, box->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QMouseEvent up(QEvent::MouseButtonRelease, at, box->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(box, &down);
                QApplication::sendEvent(box, &up);
                Key(box, Qt::Key_Control, QString(), ctrl);
                Key(box, Qt::Key_A, QStringLiteral("\x01"), ctrl);
                Key(box, Qt::Key_C, QStringLiteral("\x03"), ctrl);
                Key(box, Qt::Key_Insert, QString(), ctrl);
                Key(box, Qt::Key_Left);
                Key(box, Qt::Key_Right);
                Key(box, Qt::Key_End);
                Key(box, Qt::Key_Home, QString(), Qt::ShiftModifier);
                EXPECT_EQ(w.TBox[2]->text(), QStringLiteral("?"));
                EXPECT_EQ(w.TBox[3]->text(), QStringLiteral("?"));
            }
            if (typeOne) {
                Type(w.TBox[2], QStringLiteral("6"));
                EXPECT_EQ(w.TBox[3]->text(), QStringLiteral("0.10"));
            }
            Type(w.TBox[4], QStringLiteral("30"));
            emu->ClearRequests();
            w.CmdOK->click();
        });
        ShowTovCtrl(*ctx);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(emu->Requests(), typeOne ? (Requests{"I11=A\r", "W11=258\r"}) : (Requests{"W11=258\r"}));
        EXPECT_EQ(emu->Var(2, 'I', 1), typeOne ? 10 : 50);
        emu->SetVar(2, 'W', 1, 500);
    }
}

// A refused check keeps the window open with the entries; Esc and the close box keep nothing.
TEST_F(ControllerDialogs, ControllerRefusalKeepsItOpenAndEscOrTheCloseBoxWriteNothing)
{
    for (bool closeBox : {false, true}) {
        messages.clear();
        WhenShown<TovCtrl>([&](TovCtrl& w) {
            Type(w.TBox[4], QStringLiteral("1090"));
            emu->ClearRequests();
            Key(w.TBox[0], Qt::Key_Enter);
            EXPECT_TRUE(w.isVisible());
            EXPECT_EQ(messages, (std::vector<std::string>{"check|setpoint:\r15 ... 1000"}));
            EXPECT_EQ(w.TBox[4]->text(), QStringLiteral("1090"));
            if (closeBox)
                w.close();
            else
                Key(w.TBox[4], Qt::Key_Escape);
        });
        ShowTovCtrl(*ctx);
        EXPECT_TRUE(emu->Requests().empty());
        EXPECT_EQ(ctx->sup.ActiveFormCode, CodeWorksheet);
        EXPECT_FALSE(ctx->core.HeaderChanged[3]);
        EXPECT_EQ(emu->Var(2, 'W', 1), 500);
    }
}

TEST_F(ControllerDialogs, ControllerInHourModeWithGermanHelpAndSeparator)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ctx->settings.VerType = QStringLiteral("H");
    ctx->settings.HelpLang = QStringLiteral("german");
    emu->SetVar(2, 'I', 1, 600);
    WhenShown<TovCtrl>([&](TovCtrl& w) {
        EXPECT_EQ(w.Lbl[2]->text(), QString::fromUtf8("increment     °C / h"));
        EXPECT_EQ(w.Lbl[5]->text(), QString::fromUtf8("increment     °C / min"));
        EXPECT_EQ(w.TBox[2]->text(), QStringLiteral("60,0"));
        EXPECT_EQ(w.TBox[3]->text(), QStringLiteral("1,000"));
        EXPECT_EQ(w.TBox[4]->text(), QStringLiteral("25,0"));
        EXPECT_EQ(w.CmdOK->toolTip(), QStringLiteral(" OK  (Eingabe-Taste) "));
        EXPECT_EQ(w.cmdPID->toolTip(), QStringLiteral(" PID-Parameter des Reglers "));
        Shot(w, "tovctrl-hour.png");
        Type(w.TBox[3], QStringLiteral("0,1"));
        EXPECT_EQ(w.TBox[2]->text(), QStringLiteral("6,0"));
        emu->ClearRequests();
        w.CmdOK->click();
    });
    ShowTovCtrl(*ctx);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(emu->Requests(), (Requests{"I11=3C\r"}));
}

// OK of the PID dialog with the real wait window, driven by the main timer's steps of its bar.
TEST_F(ControllerDialogs, PidPresetWrittenWithTheControllerOffWhileTheWaitWindowHolds)
{
    ctx->sup.ActiveFormCode = CodeCtrl;
    size_t requestsAtWait = 0;
    int waitShown = 0;
    QTimer mainTimer;
    mainTimer.setInterval(0);
    QObject::connect(&mainTimer, &QTimer::timeout, [&] {
        if (!qobject_cast<TovWait*>(QApplication::activeModalWidget()))
            return;
        if (waitShown++ == 0) {
            requestsAtWait = emu->Requests().size();
            EXPECT_EQ(ctx->sup.ActiveFormCode, CodeWait);
            EXPECT_EQ(emu->Var(2, 'Z', 1), 0) << "off while the unit settles";
        }
        clock.Advance(0.05);
        if (clock.Timer() > ctx->sup.WaitDeadline)
            StepWaitBar(*ctx);
    });
    mainTimer.start();
    WhenShown<TovPid>([&](TovPid& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral(" PID  -  Parameters"));
        EXPECT_EQ(ctx->sup.ActiveFormCode, CodePid);
        EXPECT_EQ(w.x() + w.width(), PlacedRight(900, w));
        ASSERT_EQ(w.Cbo->count(), 6);
        EXPECT_EQ(w.Cbo->itemText(4), QStringLiteral("   Hot storage - oven"));
        EXPECT_EQ(w.Cbo->currentIndex(), 1) << "the unit holds the WEX oven's set";
        EXPECT_EQ(w.TBox[1]->text(), QStringLiteral("100.0"));
        EXPECT_EQ(w.Lbl[4]->text(), QStringLiteral("       filter for the setpoint"));
        Shot(w, "tovpid.png");
        emu->ClearRequests();
        w.Cbo->setCurrentIndex(5);
        emit w.Cbo->activated(5);
        EXPECT_EQ(w.TBox[1]->text(), QStringLiteral("90.0"));
        EXPECT_EQ(w.TBox[4]->text(), QStringLiteral("1300"));
        Key(w.Cbo, Qt::Key_Return);
    });
    ShowTovPid(*ctx);
    mainTimer.stop();
    EXPECT_EQ(messages, (std::vector<std::string>{"controller|new parameters"}));
    EXPECT_EQ(emu->Requests(), (Requests{"Z11?", "Z11=0\r", "P11=708\r", "N11=41A\r", "V11=B4\r", "T11=514\r", "Z11=2\r"}));
    EXPECT_EQ(requestsAtWait, 6u);
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeCtrl);
    EXPECT_EQ(emu->Var(2, 'Z', 1), 2);
}

// The coordinates dialog on a stand-in worksheet: hidden, not destroyed, by OK and Esc; filled
// from the record on every opening; placed at the worksheet's bottom-right when it is made.
TEST_F(ControllerDialogs, CoordinatesAreKeptWithTheWorksheetAndFilledFromTheRecordEachTime)
{
    QWidget worksheet;
    worksheet.setGeometry(100, 100, 640, 480);
    worksheet.show();
    TestRecord& rec = ctx->core.TestTable[3];
    rec.YMax = 400;
    rec.XMax = 60;
    rec.MarkCount = 2;
    TovCoord* first = nullptr;
    WhenShown<TovCoord>([&](TovCoord& w) {
        first = &w;
        EXPECT_EQ(w.windowTitle(), QStringLiteral(" Coordinates"));
        EXPECT_EQ(ctx->sup.ActiveFormCode, CodeCoord);
        EXPECT_EQ(w.frameGeometry().bottomRight(), worksheet.frameGeometry().bottomRight());
        EXPECT_EQ(w.TBox[0]->text(), QStringLiteral("400"));
        EXPECT_EQ(w.TBox[1]->text(), QStringLiteral("0"));
        EXPECT_EQ(w.TBox[2]->text(), QStringLiteral("1.00"));
        EXPECT_EQ(w.TBox[2]->selectedText(), QStringLiteral("1.00"));
        EXPECT_EQ(w.CboRes->currentText(), QStringLiteral("  high"));
        EXPECT_EQ(w.Lbl[3]->text(), QStringLiteral("X resolution"));
        Shot(w, "tovcoord.png");
        Type(w.TBox[0], QStringLiteral("500"));
        Key(w.CboRes, Qt::Key_Escape);
    });
    ShowTovCoord(*ctx, &worksheet);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isHidden());
    EXPECT_EQ(rec.YMax, 400);
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeWorksheet);

    WhenShown<TovCoord>([&](TovCoord& w) {
        EXPECT_EQ(&w, first) << "the same window, shown again";
        EXPECT_EQ(w.TBox[0]->text(), QStringLiteral("400")) << "the record, not what was typed before Esc";
        Type(w.TBox[0], QStringLiteral("0"));
        Key(w.TBox[0], Qt::Key_Return);
        EXPECT_TRUE(w.isVisible()) << "refused";
        Type(w.TBox[0], QStringLiteral("600"));
        Type(w.TBox[2], QStringLiteral("30"));
        w.CboRes->setCurrentIndex(1);
        Key(w.CboRes, Qt::Key_Return);
    });
    ShowTovCoord(*ctx, &worksheet);
    EXPECT_EQ(messages, (std::vector<std::string>{"check|Ymax:\r1 ... 30000"}));
    EXPECT_EQ(rec.YMax, 600);
    EXPECT_EQ(rec.XMax, 1800);
    EXPECT_EQ(rec.Resolution, 54);
    EXPECT_EQ(rec.MarkCount, 0);
    EXPECT_TRUE(ctx->core.HeaderChanged[3]);

    // Moved worksheet: an opening after OK keeps the place, one after the close box is placed anew.
    worksheet.move(50, 60);
    QPoint kept;
    WhenShown<TovCoord>([&](TovCoord& w) {
        kept = w.pos();
        w.close();
    });
    ShowTovCoord(*ctx, &worksheet);
    EXPECT_EQ(kept, first->pos());
    EXPECT_NE(first->frameGeometry().bottomRight(), worksheet.frameGeometry().bottomRight());
    WhenShown<TovCoord>([&](TovCoord& w) {
        EXPECT_EQ(w.frameGeometry().bottomRight(), worksheet.frameGeometry().bottomRight());
        Key(w.TBox[1], Qt::Key_Escape);
    });
    ShowTovCoord(*ctx, &worksheet);
}

} // namespace
