#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/MessageBox.h"
#include "platform/Printer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWindow>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

// The real clock on a UTC time set by the test, under time zones the test sets (restored after).
class RealClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ"))
            savedTz_ = tz;
    }
    void TearDown() override
    {
        if (savedTz_)
            setenv("TZ", savedTz_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void Zone(const char* tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }
    static qint64 Utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC).toMSecsSinceEpoch();
    }

    qint64 utc = 0;
    RealClock clock{[this] { return utc; }};

private:
    std::optional<std::string> savedTz_;
};

TEST_F(RealClockTest, TimeOfDayIsTheLocalTimeOfTheZone)
{
    const struct {
        const char* tz;
        double seconds; // at 12:00:30.250 UTC
    } rows[] = {
        {"UTC0", 43230.25}, {"IST-5:30", 43230.25 + 5.5 * 3600}, {"EST5", 43230.25 - 5 * 3600},
        {"NPT-5:45", 43230.25 + 5.75 * 3600}, {"NZST-12", 43230.25 + 12 * 3600 - 86400},
    };
    utc = Utc(2026, 3, 2, 12, 0, 30, 250);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.tz);
        Zone(r.tz);
        RealClock fresh([this] { return utc; });
        EXPECT_FLOAT_EQ(fresh.Timer(), static_cast<float>(r.seconds));
        const QTime local = QDateTime::fromMSecsSinceEpoch(utc, Qt::LocalTime).time();
        EXPECT_FLOAT_EQ(fresh.Timer(), static_cast<float>(local.msecsSinceStartOfDay() / 1000.0));
    }
}

TEST_F(RealClockTest, AZoneChangedWithinAMinuteIsTakenWhenTheMinuteEnds)
{
    Zone("UTC0");
    utc = Utc(2026, 3, 2, 12, 0, 10);
    EXPECT_FLOAT_EQ(clock.Timer(), 43210.0f);
    Zone("CET-1");
    utc = Utc(2026, 3, 2, 12, 0, 59, 999);
    EXPECT_FLOAT_EQ(clock.Timer(), 43259.999f) << "the offset is kept for the rest of the minute";
    utc = Utc(2026, 3, 2, 12, 1, 0);
    EXPECT_FLOAT_EQ(clock.Timer(), 46860.0f);
}

TEST_F(RealClockTest, MidnightAndDaylightSavingChangesComeOnTheSecond)
{
    Zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const struct {
        qint64 utc;
        double seconds;
    } rows[] = {
        // Midnight of winter time, then of summer time.
        {Utc(2026, 3, 2, 22, 59, 59, 900), 86399.9},
        {Utc(2026, 3, 2, 23, 0, 0, 100), 0.1},
        {Utc(2026, 6, 1, 21, 59, 59, 500), 86399.5},
        {Utc(2026, 6, 1, 22, 0, 0), 0.0},
        // Spring: 01:59:59 CET is followed by 03:00:00 CEST; autumn: 02:59:59 CEST by 02:00 CET.
        {Utc(2026, 3, 29, 0, 59, 59), 7199.0},
        {Utc(2026, 3, 29, 1, 0, 0), 10800.0},
        {Utc(2026, 10, 25, 0, 59, 59), 10799.0},
        {Utc(2026, 10, 25, 1, 0, 0), 7200.0},
    };
    for (const auto& r : rows) {
        utc = r.utc;
        SCOPED_TRACE(QDateTime::fromMSecsSinceEpoch(r.utc, Qt::UTC).toString(Qt::ISODateWithMs).toStdString());
        EXPECT_FLOAT_EQ(clock.Timer(), static_cast<float>(r.seconds));
    }
}

TEST(TestClockTest, TimeOfDayWrapsAtMidnightAndTheDateMovesOn)
{
    TestClock clock;
    clock.SetTimeOfDay(86399.5);
    const QDate day = clock.Now().date();
    clock.Pause(0.7);
    EXPECT_NEAR(clock.Timer(), 0.2, 1e-4);
    EXPECT_EQ(clock.Now().date(), day.addDays(1));
    EXPECT_EQ(clock.pauseCalls, 1);
}

TEST(MessageBoxTest, ALoneCarriageReturnIsALineBreakInTheBoxAndABlankOnTheErrorOutput)
{
    EXPECT_EQ(MessageDisplayText(QStringLiteral("Time:\r1 ... 3600")), QStringLiteral("Time:\n1 ... 3600"));
    EXPECT_EQ(MessageDisplayText(QStringLiteral("a\r\n\r\nb")), QStringLiteral("a\n\nb"));
    EXPECT_EQ(MessageDisplayText(QStringLiteral("a\nb\r")), QStringLiteral("a\nb\n"));
    EXPECT_EQ(MessageDisplayText(QStringLiteral("plain")), QStringLiteral("plain"));

    // On the error output a lone return joins the two parts of the message on one line; a return
    // and a line feed start a new line.
    const struct {
        const char* title;
        const char* text;
        const char* line;
    } outputs[] = {
        {"Open", "No data-files in  ...\r/home/a b/tovdat", "Open: No data-files in /home/a b/tovdat"},
        {"check", "upper limit:\r510 ... 1100", "check: upper limit: 510 ... 1100"},
        {"Copy", "Cannot copy:\rSource = Destination", "Copy: Cannot copy: Source = Destination"},
        {"t", "Quit anyway.\rNow", "t: Quit anyway. Now"},
        {"Write file", "Cannot write file.\r\n/x/TOVMAR.USR\r\nNo space left on device",
         "Write file: Cannot write file.\n/x/TOVMAR.USR\nNo space left on device"},
        {"t", "plain", "t: plain"},
        {"t", "ends\r", "t: ends"},
    };
    for (const auto& o : outputs)
        EXPECT_EQ(ErrorOutputText(QString::fromLatin1(o.title), QString::fromLatin1(o.text)).toStdString(), o.line);

    const auto box = MakeMessageBox(nullptr, {QStringLiteral("Time:\r1 ... 3600"), QStringLiteral("check"),
                                              MsgButtons::Ok, MsgIcon::Information});
    EXPECT_EQ(box->text(), QStringLiteral("Time:\n1 ... 3600"));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("check"));
}

TEST(MessageBoxTest, ButtonSetsAndIcons)
{
    const struct {
        MsgButtons buttons;
        QMessageBox::StandardButtons expected;
    } sets[] = {
        {MsgButtons::Ok, QMessageBox::Ok},
        {MsgButtons::OkCancel, QMessageBox::Ok | QMessageBox::Cancel},
        {MsgButtons::RetryCancel, QMessageBox::Retry | QMessageBox::Cancel},
        {MsgButtons::YesNo, QMessageBox::Yes | QMessageBox::No},
    };
    for (const auto& s : sets) {
        const auto box = MakeMessageBox(nullptr, {QStringLiteral("t"), QStringLiteral("T"), s.buttons, MsgIcon::None});
        EXPECT_EQ(box->standardButtons(), s.expected);
    }
    // The first button is the default unless the second is asked for.
    const struct {
        MsgButtons buttons;
        bool second;
        QMessageBox::StandardButton expected;
    } defaults[] = {
        {MsgButtons::OkCancel, false, QMessageBox::Ok},     {MsgButtons::OkCancel, true, QMessageBox::Cancel},
        {MsgButtons::YesNo, false, QMessageBox::Yes},       {MsgButtons::YesNo, true, QMessageBox::No},
        {MsgButtons::RetryCancel, true, QMessageBox::Cancel}, {MsgButtons::Ok, true, QMessageBox::Ok},
    };
    for (const auto& d : defaults) {
        MessageRequest r{QStringLiteral("t"), QStringLiteral("T"), d.buttons, MsgIcon::None};
        r.defaultSecond = d.second;
        const auto box = MakeMessageBox(nullptr, r);
        EXPECT_EQ(box->standardButton(box->defaultButton()), d.expected) << int(d.buttons) << d.second;
    }
    const struct {
        MsgIcon icon;
        QMessageBox::Icon expected;
    } icons[] = {
        {MsgIcon::Question, QMessageBox::Question},
        {MsgIcon::Exclamation, QMessageBox::Warning},
        {MsgIcon::Information, QMessageBox::Information},
        {MsgIcon::Critical, QMessageBox::Critical},
    };
    for (const auto& i : icons) {
        const auto box = MakeMessageBox(nullptr, {QStringLiteral("t"), QStringLiteral("T"), MsgButtons::Ok, i.icon});
        EXPECT_EQ(box->icon(), i.expected);
    }
}

TEST(MessageBoxTest, TheHookAnswersAndNoBoxIsShown)
{
    MessageRequest seen;
    const MsgAnswer a = ShowMessageBox(nullptr, {QStringLiteral("Save ?"), QStringLiteral("T"), MsgButtons::YesNo, MsgIcon::Question},
                                       [&](const MessageRequest& r) {
                                           seen = r;
                                           EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
                                           return MsgAnswer::No;
                                       });
    EXPECT_EQ(a, MsgAnswer::No);
    EXPECT_EQ(seen.text, QStringLiteral("Save ?"));
    EXPECT_EQ(seen.buttons, MsgButtons::YesNo);
}

TEST(MessageBoxTest, TheRealBoxReturnsTheButtonPressed)
{
    const struct {
        MsgButtons set;
        QMessageBox::StandardButton press;
        MsgAnswer expected;
    } cases[] = {
        {MsgButtons::RetryCancel, QMessageBox::Retry, MsgAnswer::Retry},
        {MsgButtons::RetryCancel, QMessageBox::Cancel, MsgAnswer::Cancel},
        {MsgButtons::YesNo, QMessageBox::Yes, MsgAnswer::Yes},
        {MsgButtons::OkCancel, QMessageBox::Ok, MsgAnswer::Ok},
    };
    // The real box, shown here on purpose: the tests' guard against forgotten boxes steps aside.
    const MessageHook guard = SetUnansweredBoxHandler({});
    for (const auto& c : cases) {
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            box->button(c.press)->click();
        });
        EXPECT_EQ(ShowMessageBox(nullptr, {QStringLiteral("t"), QStringLiteral("T"), c.set, MsgIcon::Question}, {}), c.expected);
    }
    SetUnansweredBoxHandler(guard);
}

// A box stands in front of the window it is about: the window manager keeps a box above the
// window it is transient for, and maps one that is tied to no window wherever it likes (under the
// main window at the first start, whose notices come before the window is active).
TEST(MessageBoxTest, ABoxStandsInFrontOfTheWindowItIsAbout)
{
    const MessageHook guard = SetUnansweredBoxHandler({});
    const MessageRequest notice{QStringLiteral("No data-files in  ..."), QStringLiteral("Open"), MsgButtons::Ok,
                                MsgIcon::Information, false};
    auto noticesShown = [] {
        std::vector<QMessageBox*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (IsNoticeBox(w) && w->isVisible())
                out.push_back(qobject_cast<QMessageBox*>(w));
        return out;
    };
    auto ownerAsked = [](QWidget* mainWindow) {
        QWidget* owner = nullptr;
        ShowMessageBox(nullptr, {QStringLiteral("t"), QStringLiteral("T")}, [&](const MessageRequest& r) {
            owner = r.owner;
            return MsgAnswer::Ok;
        }, mainWindow);
        return owner;
    };
    {
        QWidget main;
        main.resize(300, 200);
        EXPECT_EQ(ownerAsked(&main), nullptr) << "a main window not shown yet owns nothing";

        // Shown, but not active yet: the window system's activation has not come.
        main.show();
        ASSERT_EQ(QApplication::activeWindow(), nullptr);
        ShowMessageBox(nullptr, notice, {}, &main);
        std::vector<QMessageBox*> shown = noticesShown();
        ASSERT_EQ(shown.size(), 1u);
        QPointer<QMessageBox> first = shown[0];
        EXPECT_EQ(first->parentWidget(), &main);
        ASSERT_TRUE(first->windowHandle());
        EXPECT_EQ(first->windowHandle()->transientParent(), main.windowHandle());
        EXPECT_EQ(first->text(), notice.text);

        // A box that waits, shown before the main window is active, stands in front of it too.
        QWidget* waitingOwner = nullptr;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            waitingOwner = box->parentWidget();
            box->button(QMessageBox::Ok)->click();
        });
        ShowMessageBox(nullptr, {QStringLiteral("Installation is incomplete !"), QStringLiteral("TOVMAR")}, {}, &main);
        EXPECT_EQ(waitingOwner, &main);

        // A notice that the person brought to the front owns no box: the next one would go with it.
        first->activateWindow();
        for (int i = 0; i < 100 && QApplication::activeWindow() != first; ++i)
            QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::activeWindow(), first.data());
        ShowMessageBox(nullptr, notice, {}, &main);
        shown = noticesShown();
        ASSERT_EQ(shown.size(), 2u);
        QPointer<QMessageBox> second = shown[0] == first ? shown[1] : shown[0];
        EXPECT_EQ(second->parentWidget(), &main);
        first->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(first.isNull());
        EXPECT_FALSE(second.isNull()) << "closing one notice leaves the other";

        // A dialog in front owns the boxes about it.
        QDialog dialog(&main);
        dialog.show();
        dialog.activateWindow();
        for (int i = 0; i < 100 && QApplication::activeWindow() != &dialog; ++i)
            QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::activeWindow(), &dialog);
        EXPECT_EQ(ownerAsked(&main), &dialog);
        QWidget other;
        EXPECT_EQ(MessageBoxOwner(&other, &main), &other) << "a parent given is the owner";
        dialog.hide();
        delete second;
    }
    SetUnansweredBoxHandler(guard);
}

// The one notice standing, or none.
QMessageBox* StandingNotice()
{
    QMessageBox* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!IsNoticeBox(w) || !w->isVisible())
            continue;
        EXPECT_EQ(found, nullptr) << "more than one notice";
        found = qobject_cast<QMessageBox*>(w);
    }
    return found;
}

// A report that nobody waits for comes while another window is in front: a question that waits, a
// modal dialog deleted when it closes. It stands in front of that window, and it stays, shown and
// unanswered, when that window closes: it moves in front of the window that stays, until the
// person answers it. One that lost its window altogether moves in front of the next window that
// becomes active. Only a box that goes without an answer counts as unsaid.
TEST(MessageBoxTest, ANoticeStaysUntilItIsAnsweredWhateverWindowClosesMeanwhile)
{
    const MessageHook guard = SetUnansweredBoxHandler({});
    QWidget main;
    main.resize(400, 300);
    main.show();
    int lost = 0;
    MessageRequest notice{QStringLiteral("M241205A.ABC: the file was removed"), QStringLiteral("Write  file"),
                          MsgButtons::Ok, MsgIcon::Exclamation, false};
    notice.unanswered = [&] { ++lost; };
    // The report, as the main timer gives it while `front` is the window in front.
    auto report = [&](QWidget* front) {
        ASSERT_EQ(StandingNotice(), nullptr);
        ShowMessageBox(front, notice, {}, &main);
        QMessageBox* box = StandingNotice();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->parentWidget(), front);
    };
    // A question that waits, answered with Cancel after `during` ran.
    auto question = [&](QWidget* owner, const std::function<void()>& during) {
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            during();
            box->button(QMessageBox::Cancel)->click();
        });
        EXPECT_EQ(ShowMessageBox(owner, {QStringLiteral("Stop recording ?"), QStringLiteral("TOVMAR"), MsgButtons::OkCancel,
                                         MsgIcon::Question},
                                 {}, &main),
                  MsgAnswer::Cancel);
    };
    // A modal dialog over `owner`, deleted when it closes, ended after `during` ran.
    auto dialog = [&](QWidget* owner, const std::function<void(QDialog*)>& during) {
        QPointer<QDialog> d = new QDialog(owner);
        d->setAttribute(Qt::WA_DeleteOnClose);
        QTimer::singleShot(0, [&] {
            during(d);
            d->reject();
        });
        d->exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(d.isNull());
    };
    auto standsBefore = [&](QWidget* expected, const char* where) {
        SCOPED_TRACE(where);
        QMessageBox* box = StandingNotice();
        ASSERT_NE(box, nullptr) << "the report was taken away";
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->text(), notice.text);
        EXPECT_EQ(box->parentWidget(), expected);
        ASSERT_NE(box->windowHandle(), nullptr);
        EXPECT_EQ(box->windowHandle()->transientParent(), expected ? expected->windowHandle() : nullptr);
        EXPECT_EQ(lost, 0);
    };
    auto answer = [&] {
        QPointer<QMessageBox> box = StandingNotice();
        ASSERT_FALSE(box.isNull());
        box->button(QMessageBox::Ok)->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(box.isNull());
        EXPECT_EQ(lost, 0) << "an answered report is not unsaid";
    };

    const struct {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"a question that waits over the main window", [&] {
             question(&main, [&] { report(QApplication::activeModalWidget()); });
             standsBefore(&main, "question cancelled");
         }},
        {"a modal dialog deleted when it closes", [&] {
             dialog(&main, [&](QDialog* d) { report(d); });
             standsBefore(&main, "dialog closed");
         }},
        {"a question over a dialog, then the dialog", [&] {
             dialog(&main, [&](QDialog* d) {
                 question(d, [&] { report(QApplication::activeModalWidget()); });
                 standsBefore(d, "question cancelled, the dialog still there");
             });
             standsBefore(&main, "dialog closed");
         }},
        {"a window deleted while it is shown", [&] {
             auto* w = new QWidget(&main, Qt::Window);
             w->show();
             report(w);
             delete w;
             standsBefore(&main, "window deleted");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        answer();
    }

    // The main window goes too: the report stands in front of no window, and moves in front of the
    // next window of the program that becomes active.
    report(&main);
    main.hide();
    standsBefore(nullptr, "main window hidden");
    QWidget next;
    next.resize(300, 200);
    next.show();
    next.activateWindow();
    for (int i = 0; i < 100 && StandingNotice() && StandingNotice()->parentWidget() != &next; ++i)
        QCoreApplication::processEvents();
    standsBefore(&next, "a window became active");
    EXPECT_EQ(QApplication::activeWindow(), StandingNotice()) << "the report comes in front of it";

    // A box that goes before an answer leaves its report unsaid, once.
    delete StandingNotice();
    EXPECT_EQ(lost, 1);
    SetUnansweredBoxHandler(guard);
}

// Whether a modal window blocks a window, as the window system last told it.
class BlockedState final : public QObject {
public:
    explicit BlockedState(QWidget* window) { window->installEventFilter(this); }
    bool blocked = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::WindowBlocked)
            blocked = true;
        else if (event->type() == QEvent::WindowUnblocked)
            blocked = false;
        return false;
    }
};

// Whether the notice's frame keeps clear of the window's and stays on the screen.
void ExpectBeside(const QWidget& notice, const QWidget& window)
{
    const QRect box = notice.frameGeometry();
    EXPECT_FALSE(box.intersects(window.frameGeometry())) << "the notice covers the window";
    EXPECT_TRUE(window.screen()->availableGeometry().contains(box)) << "the notice stands off the screen";
}

// A report stands in front of the worksheet (itself modal over the main window); then a modal
// window opens: a dialog of the worksheet, a question, a window of another owner. Tied to the
// worksheet, the report would stay blocked behind it, and a window manager may stack it under the
// worksheet. It moves in front of each modal window opened after it, where the person can answer
// it, and goes back when the window closes. It stands beside that window, not over its controls.
TEST(MessageBoxTest, ANoticeStandsInFrontOfEveryModalWindowOpenedAfterIt)
{
    const MessageHook guard = SetUnansweredBoxHandler({});
    QWidget main;
    main.resize(400, 300);
    main.show();
    int lost = 0;
    MessageRequest notice{QStringLiteral("M241205A.ABC: the file was removed"), QStringLiteral("Write  file"),
                          MsgButtons::Ok, MsgIcon::Exclamation, false};
    notice.unanswered = [&] { ++lost; };

    QPointer<QMessageBox> box;
    std::optional<BlockedState> state;
    auto report = [&](QWidget* front) {
        ASSERT_EQ(StandingNotice(), nullptr);
        ShowMessageBox(front, notice, {}, &main);
        box = StandingNotice();
        ASSERT_FALSE(box.isNull());
        state.emplace(box);
    };
    // `opened`: the window opened after the notice, which the notice keeps clear of.
    auto standsBefore = [&](QWidget* expected, const char* where, bool opened = true) {
        SCOPED_TRACE(where);
        // The window system puts a window on the screen after it was shown.
        for (int i = 0; i < 100 && !expected->windowHandle()->isExposed(); ++i)
            QCoreApplication::processEvents();
        ASSERT_TRUE(expected->windowHandle()->isExposed());
        ASSERT_FALSE(box.isNull()) << "the report was taken away";
        EXPECT_EQ(StandingNotice(), box.data());
        EXPECT_EQ(box->parentWidget(), expected);
        ASSERT_NE(box->windowHandle(), nullptr);
        EXPECT_EQ(box->windowHandle()->transientParent(), expected->windowHandle());
        EXPECT_FALSE(state->blocked) << "the person can answer it";
        if (opened)
            ExpectBeside(*box, *expected);
        EXPECT_EQ(lost, 0);
    };
    // A modal window over `owner` that `during` sees open; deleted when it closes, as the
    // program's dialogs are.
    auto dialog = [&](QWidget* owner, const std::function<void(QDialog*)>& during) {
        QPointer<QDialog> d = new QDialog(owner);
        d->resize(240, 160);
        d->setAttribute(Qt::WA_DeleteOnClose);
        QTimer::singleShot(0, [&] {
            during(d);
            d->reject();
        });
        d->exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(d.isNull());
    };
    auto question = [&](QWidget* owner, const std::function<void(QWidget*)>& during) {
        QTimer::singleShot(0, [&] {
            auto* q = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(q, nullptr);
            during(q);
            q->button(QMessageBox::Cancel)->click();
        });
        EXPECT_EQ(ShowMessageBox(owner, {QStringLiteral("Stop recording ?"), QStringLiteral("TOVMAR"),
                                         MsgButtons::OkCancel, MsgIcon::Question},
                                 {}, &main),
                  MsgAnswer::Cancel);
    };

    const struct {
        const char* name;
        std::function<void(QDialog*)> run;
    } cases[] = {
        {"a dialog of the worksheet", [&](QDialog* work) {
             report(work);
             dialog(work, [&](QDialog* d) { standsBefore(d, "dialog open"); });
             standsBefore(work, "dialog closed", false);
         }},
        {"a question over a dialog of the worksheet", [&](QDialog* work) {
             report(work);
             dialog(work, [&](QDialog* d) {
                 question(d, [&](QWidget* q) { standsBefore(q, "question open"); });
                 standsBefore(d, "question answered", false);
             });
             standsBefore(work, "dialog closed", false);
         }},
        {"a modal window of the main window", [&](QDialog* work) {
             report(work);
             dialog(&main, [&](QDialog* d) { standsBefore(d, "window open"); });
             standsBefore(work, "window closed", false);
         }},
        {"a report given for a window that the worksheet blocks", [&](QDialog* work) {
             report(&main);
             standsBefore(work, "report shown");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialog(&main, [&](QDialog* work) {
            c.run(work);
            ASSERT_FALSE(box.isNull());
            box->button(QMessageBox::Ok)->click();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(box.isNull());
        });
    }

    // A window opened after the report, and a question over that window (the installation and its
    // question): the report keeps clear of both, not only of the question.
    report(&main);
    dialog(&main, [&](QDialog* later) {
        standsBefore(later, "window open");
        question(later, [&](QWidget* q) {
            standsBefore(q, "question open");
            ExpectBeside(*box, *later);
        });
    });
    standsBefore(&main, "window closed", false);
    box->button(QMessageBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull());

    // Answered while the dialog is open, the report stays answered when the dialog closes.
    dialog(&main, [&](QDialog* work) {
        report(work);
        dialog(work, [&](QDialog*) {
            box->button(QMessageBox::Ok)->click();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(box.isNull());
        });
        EXPECT_EQ(StandingNotice(), nullptr);
    });
    EXPECT_EQ(lost, 0);
    SetUnansweredBoxHandler(guard);
}

// A short text makes a narrow box; the frame then cuts its title ("check" to "c..."). The box keeps
// room for its title in bold and the frame's icon and buttons beside it.
// A notice opened over by another window stands to its right, else to its left, else below, else
// above it, a gap away and level with it as far as the screen lets it; nowhere when there is no
// room on any side.
TEST(MessageBoxTest, ANoticeStandsBesideAWindowWhereTheScreenHasRoom)
{
    const QRect area(0, 0, 1000, 800);
    const QSize notice(200, 100);
    const struct {
        const char* where;
        std::vector<QRect> windows;
        QSize size;
        std::optional<QPoint> at;
    } cases[] = {
        {"right", {{100, 100, 300, 200}}, notice, QPoint(408, 100)},
        {"left: no room on the right", {{600, 100, 380, 200}}, notice, QPoint(392, 100)},
        {"below: no room on either side", {{50, 100, 900, 200}}, notice, QPoint(50, 308)},
        {"above: no room beside or below", {{50, 500, 900, 290}}, notice, QPoint(50, 392)},
        {"right, lifted onto the screen", {{100, 750, 300, 50}}, notice, QPoint(408, 700)},
        {"right of a window partly off the screen", {{-100, 100, 300, 200}}, notice, QPoint(208, 100)},
        {"below, moved onto the screen", {{-300, 100, 1300, 200}}, notice, QPoint(0, 308)},
        {"nowhere: the window fills the screen", {area}, notice, std::nullopt},
        {"nowhere: the notice is larger than the screen", {{100, 100, 300, 200}}, QSize(1200, 100), std::nullopt},
        // A question over a wide window, both opened after the notice: clear of both.
        {"below the window under the question", {{300, 300, 200, 100}, {100, 200, 700, 300}}, notice, QPoint(100, 508)},
        // No room beside the two together: beside one of them, clear of the other.
        {"in a gap beside one", {{0, 0, 1000, 300}, {0, 500, 1000, 300}}, notice, QPoint(0, 308)},
        {"nowhere: the windows leave no gap", {{0, 0, 1000, 400}, {0, 450, 1000, 350}}, notice, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const std::optional<QRect> place = NoticePlace(c.windows, c.size, area);
        ASSERT_EQ(place.has_value(), c.at.has_value());
        if (!place)
            continue;
        EXPECT_EQ(place->topLeft(), *c.at);
        EXPECT_EQ(place->size(), c.size);
        EXPECT_TRUE(area.contains(*place));
        for (const QRect& w : c.windows)
            EXPECT_FALSE(place->intersects(w));
    }
}

// Where the screen has no room beside the windows, the notice stands on the screen where it
// covers the least of them; with room it stands beside them as NoticePlace has it.
TEST(MessageBoxTest, ANoticeWithNoRoomBesideStandsWhereItCoversLeast)
{
    const QRect area(0, 0, 1024, 768);
    const QSize notice(300, 120);
    const struct {
        const char* where;
        std::vector<QRect> windows;
        QSize size;
        QRect at;
    } cases[] = {
        {"beside, where there is room", {{100, 100, 300, 200}}, notice, QRect(QPoint(408, 100), notice)},
        {"a window as large as the screen: on the screen, at its right edge", {area}, notice,
         QRect(QPoint(724, 0), notice)},
        {"a strip on the right narrower than the notice: at the right edge", {{0, 0, 900, 768}}, notice,
         QRect(QPoint(724, 0), notice)},
        {"strips on the right and above: the corner they share", {{0, 100, 900, 668}}, notice,
         QRect(QPoint(724, 0), notice)},
        {"strips on the right and below: the corner they share", {{0, 0, 900, 700}}, notice,
         QRect(QPoint(724, 648), notice)},
        {"a question in the strips' corner: the lower strip, away from it", {{800, 600, 224, 168}, {0, 0, 900, 700}},
         notice, QRect(QPoint(0, 648), notice)},
        // A window hidden under the one in front (the worksheet under the graph) does not count.
        {"a window filling the screen over a smaller one: the top right", {area, {78, 38, 640, 490}}, notice,
         QRect(QPoint(724, 0), notice)},
        {"a question over a window filling the screen: clear of the question", {{362, 300, 300, 150}, area}, notice,
         QRect(QPoint(724, 0), notice)},
        {"a notice larger than the screen: at the top left", {{0, 0, 500, 500}}, QSize(1100, 100),
         QRect(0, 0, 1100, 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(NoticeStand(c.windows, c.size, area), c.at);
    }
}

// A notice meant for the place of another one moves down and right until every title shows, and
// starts again at the screen's edge where it would leave the screen.
TEST(MessageBoxTest, NoticesInOnePlaceCascadeOnTheScreen)
{
    const QRect area(0, 0, 800, 600);
    const QSize notice(300, 120);
    const QRect middle(QPoint(250, 240), notice);
    const struct {
        const char* where;
        QRect place;
        std::vector<QRect> others;
        QPoint at;
    } cases[] = {
        {"alone: where it was meant", middle, {}, {250, 240}},
        {"clear of the others: where it was meant", middle, {QRect(QPoint(250, 280), notice)}, {250, 240}},
        {"over another: one step on", middle, {middle}, {282, 272}},
        {"over two in a row: two steps on", middle, {middle, middle.translated(32, 32)}, {314, 304}},
        {"a step off the screen's bottom: from its top", QRect(QPoint(250, 470), notice),
         {QRect(QPoint(250, 470), notice)}, {282, 21}},
        {"in the bottom right corner: from the top left", QRect(QPoint(500, 480), notice),
         {QRect(QPoint(500, 480), notice)}, {31, 31}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const QRect r = NoticeCascade(c.place, c.others, area);
        EXPECT_EQ(r, QRect(c.at, notice));
        EXPECT_TRUE(area.contains(r));
    }
    // Six in one place each get their own.
    std::vector<QRect> up;
    for (int k = 0; k < 6; ++k) {
        const QRect r = NoticeCascade(QRect(QPoint(500, 480), notice), up, area);
        for (const QRect& o : up)
            EXPECT_TRUE(std::abs(r.x() - o.x()) >= 32 || std::abs(r.y() - o.y()) >= 32) << k;
        EXPECT_TRUE(area.contains(r)) << k;
        up.push_back(r);
    }
}

// A notice whose text is no longer true goes, unanswered but not unsaid: when the notices up are
// looked at (the main timer's tick), and before any other box is shown, so that a report never
// comes beside a notice it has made untrue. A notice without such a test, or one still true, stays.
// Once the notices up are gone, the list is empty and looks at nothing.
TEST(MessageBoxTest, ANoticeThatIsNoLongerTrueGoesAway)
{
    const MessageHook guard = SetUnansweredBoxHandler({});
    QWidget main;
    main.resize(400, 300);
    main.show();
    auto notices = [] {
        QStringList out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (IsNoticeBox(w) && w->isVisible())
                out << qobject_cast<QMessageBox*>(w)->text();
        out.sort();
        return out;
    };
    bool away = true;
    bool full = true;
    int lost = 0;
    NoticesUp up;
    const auto show = [&](const char* text, bool* holds) {
        MessageRequest r{QString::fromLatin1(text), QStringLiteral("Write  file"), MsgButtons::Ok, MsgIcon::Exclamation, false};
        r.unanswered = [&] { ++lost; };
        if (holds)
            r.stillTrue = [holds] { return *holds; };
        ShowMessageBox(&main, r, {}, &main, &up);
    };
    EXPECT_TRUE(up.Empty());
    show("away", &away);
    show("full", &full);
    show("said once", nullptr);
    ASSERT_EQ(notices(), (QStringList{"away", "full", "said once"}));

    const long shown = up.Looked();
    EXPECT_EQ(up.CloseStale(), 0);
    EXPECT_EQ(up.Looked() - shown, 3) << "each notice up is looked at once";
    away = false;
    EXPECT_EQ(up.CloseStale(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(notices(), (QStringList{"full", "said once"}));

    // A report that waits comes after the notice it made untrue has gone.
    full = false;
    QStringList standingUnderReport;
    QTimer::singleShot(0, [&] {
        auto* report = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(report, nullptr);
        // The report blocks every window: the notice taken back does not follow it.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        standingUnderReport = notices();
        report->button(QMessageBox::Ok)->click();
    });
    ShowMessageBox(nullptr, {QStringLiteral("New data files:"), QStringLiteral("Tovmar")}, {}, &main, &up);
    EXPECT_EQ(standingUnderReport, QStringList{"said once"});
    EXPECT_EQ(lost, 0) << "a notice taken back is not unsaid";

    for (QWidget* w : QApplication::topLevelWidgets())
        if (IsNoticeBox(w))
            delete w;
    EXPECT_EQ(lost, 1) << "the notice still true went unanswered";
    EXPECT_TRUE(up.Empty());
    const long looked = up.Looked();
    EXPECT_EQ(up.CloseStale(), 0);
    EXPECT_EQ(up.Looked(), looked) << "with no notice up nothing is looked at";
    SetUnansweredBoxHandler(guard);
}

TEST(MessageBoxTest, ANarrowBoxIsWideEnoughForItsTitle)
{
    for (const char* title : {"check", "clipboard:  data", "controller"}) {
        SCOPED_TRACE(title);
        const auto box = MakeMessageBox(nullptr, {QStringLiteral("x:\r1 ... 3"), QString::fromUtf8(title), MsgButtons::Ok,
                                                  MsgIcon::Information});
        box->show();
        QFont bold = box->font();
        bold.setBold(true);
        const QFontMetrics fm(bold);
        EXPECT_GE(box->width(), fm.horizontalAdvance(box->windowTitle()) + 4 * fm.height());
        EXPECT_GE(box->width(), TitleRoom(*box));
        box->hide();
    }
    // A box whose text is wider than that keeps the width of its text.
    const QString text(40, QLatin1Char('w'));
    int widths[2] = {};
    for (int k = 0; k < 2; ++k) {
        const auto wide = MakeMessageBox(nullptr, {text, k == 0 ? QStringLiteral("c") : QStringLiteral("check"), MsgButtons::Ok,
                                                   MsgIcon::Information});
        wide->show();
        widths[k] = wide->width();
        wide->hide();
    }
    EXPECT_GT(widths[0], QFontMetrics(QApplication::font()).horizontalAdvance(text));
    EXPECT_EQ(widths[0], widths[1]);
}

TEST(DialogsTest, FilterPairsBecomeNameFilters)
{
    EXPECT_EQ(NameFiltersFromPairs(QStringLiteral("program  (*.prg)|*.prg")), QStringList{QStringLiteral("program  (*.prg)")});
    EXPECT_EQ(NameFiltersFromPairs(QStringLiteral("ASCII|*.asc")), QStringList{QStringLiteral("ASCII (*.asc)")});
    EXPECT_EQ(NameFiltersFromPairs(QStringLiteral("texts|*.txt;*.asc|all files (*.*)|*.*")),
              (QStringList{QStringLiteral("texts (*.txt *.asc)"), QStringLiteral("all files (*.*)")}));
    EXPECT_EQ(NameFiltersFromPairs(QStringLiteral("texts (*.txt;*.asc)|*.txt;*.asc")),
              QStringList{QStringLiteral("texts (*.txt *.asc)")});
    EXPECT_TRUE(NameFiltersFromPairs(QString()).isEmpty());
}

TEST(DialogsTest, FileDialogsAreSetUpAsRequested)
{
    QTemporaryDir dir;
    FileDialogRequest open;
    open.title = QStringLiteral("Open");
    open.nameFilters = {QStringLiteral("program  (*.prg)")};
    open.directory = dir.path();
    open.fileName = QStringLiteral("ramp.prg");
    open.defaultSuffix = QStringLiteral("prg");
    open.fileMustExist = true;
    auto o = MakeFileDialog(nullptr, open);
    EXPECT_EQ(o->windowTitle(), QStringLiteral("Open"));
    EXPECT_EQ(o->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(o->fileMode(), QFileDialog::ExistingFile);
    // The dialog folds runs of blanks in a filter into one.
    EXPECT_EQ(o->nameFilters(), QStringList{QStringLiteral("program (*.prg)")});
    EXPECT_EQ(o->defaultSuffix(), QStringLiteral("prg"));
    EXPECT_EQ(o->directory().absolutePath(), QDir(dir.path()).absolutePath());

    FileDialogRequest save = open;
    save.save = true;
    save.title = QStringLiteral("Save As");
    save.confirmOverwrite = true;
    auto s = MakeFileDialog(nullptr, save);
    EXPECT_EQ(s->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(s->fileMode(), QFileDialog::AnyFile);
    EXPECT_FALSE(s->testOption(QFileDialog::DontConfirmOverwrite));

    EXPECT_EQ(ShowFileDialogBox(nullptr, open, [](const FileDialogRequest& r) { return r.directory + QStringLiteral("/x.prg"); }),
              dir.path() + QStringLiteral("/x.prg"));
}

TEST(DialogsTest, FontDialogStartsOnThePresetFont)
{
    auto d = MakeFontDialog(nullptr, {true, {QStringLiteral("DejaVu Sans"), 14}});
    EXPECT_EQ(d->currentFont().family(), QStringLiteral("DejaVu Sans"));
    EXPECT_DOUBLE_EQ(d->currentFont().pointSizeF(), 14);
    const auto chosen = ShowFontDialogBox(nullptr, {}, [](const FontDialogRequest&) { return FontChoice{QStringLiteral("A"), 9}; });
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, QStringLiteral("A"));
}

TEST(DialogsTest, PrintDialogHandsTheCopiesBackAndLeavesThePrinterAtOne)
{
    QTemporaryDir dir;
    Printer printer(dir.filePath(QStringLiteral("p.pdf")));
    PrintDialogRequest seen{true, true, true};
    const auto copies = ShowPrintDialogBox(nullptr, printer, {}, [&](const PrintDialogRequest& r) {
        seen = r;
        return std::optional<int>(3);
    });
    ASSERT_TRUE(copies);
    EXPECT_EQ(*copies, 3);
    EXPECT_FALSE(seen.allowSelection);
    EXPECT_FALSE(seen.allowPageRange);
    EXPECT_FALSE(seen.allowPrintToFile);
    EXPECT_EQ(printer.Device().copyCount(), 1);

    EXPECT_FALSE(ShowPrintDialogBox(nullptr, printer, {}, [](const PrintDialogRequest&) { return std::optional<int>(); }));
    EXPECT_EQ(*ShowPrintDialogBox(nullptr, printer, {}, [](const PrintDialogRequest&) { return std::optional<int>(0); }), 1);
}

QString PdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(PrinterTest, UserCoordinatesTextAndDrawingOnAPdfPage)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("p.pdf"));
    Printer p(pdf);
    ASSERT_GT(p.NativeWidth(), 0);
    ASSERT_GT(p.NativeHeight(), p.NativeWidth()); // portrait by default
    p.SetFontName(QStringLiteral("DejaVu Sans"));
    p.SetFontSize(10);
    const double nativeWidth = p.TextWidth(QStringLiteral("Temperature"));

    // Data coordinates with Y growing upwards: text keeps its size in user units and stays readable.
    p.Scale(-10, 110, 100, -20);
    EXPECT_DOUBLE_EQ(p.ScaleWidth(), 110);
    EXPECT_DOUBLE_EQ(p.ScaleHeight(), -130);
    EXPECT_NEAR(p.TextWidth(QStringLiteral("Temperature")), nativeWidth * 110 / p.NativeWidth(), 1e-9);
    EXPECT_GT(p.TextHeight(QStringLiteral("X")), 0);

    p.SetDrawWidth(2);
    p.SetDrawStyle(Printer::Dash);
    p.Line(0, 0, 90, 100, Qt::red);
    p.Box(10, 10, 20, 20, QColor(0xE0, 0xE0, 0xE0), true);
    p.CurrentX = 5;
    p.CurrentY = 50;
    p.SetFontBold(true);
    p.Print(QStringLiteral("Temperature"));
    EXPECT_NEAR(p.CurrentX, 5 + p.TextWidth(QStringLiteral("Temperature")), 1e-9);
    p.SetFontBold(false);
    p.PSet(1, 1, Qt::black);
    p.LineTo(2, 2, Qt::black);
    EXPECT_DOUBLE_EQ(p.CurrentX, 2);
    EXPECT_EQ(p.ColorMode(), 2);
    ASSERT_TRUE(p.EndDoc());
    EXPECT_TRUE(PdfText(pdf).contains(QStringLiteral("Temperature")));

    // The next drawing begins a new document.
    p.CurrentX = 0;
    p.CurrentY = 100;
    p.Print(QStringLiteral("Second"));
    ASSERT_TRUE(p.EndDoc());
    EXPECT_TRUE(PdfText(pdf).contains(QStringLiteral("Second")));
}

TEST(PrinterTest, APageThatCannotBeBegunFailsQuietly)
{
    Printer p(QStringLiteral("/nonexistent-folder/sub/p.pdf"));
    p.Print(QStringLiteral("x"));
    p.Line(0, 0, 1, 1, Qt::black);
    EXPECT_TRUE(p.Failed());
    EXPECT_FALSE(p.EndDoc());
    EXPECT_FALSE(p.Failed()); // the next document starts afresh
}

TEST(DesktopTest, OpenDocumentAsksTheHookAndTheBusyPointerIsOneState)
{
    QString asked;
    EXPECT_FALSE(OpenDocument(QStringLiteral("/x/R207_133.pdf"), [&](const QString& p) {
        asked = p;
        return false;
    }));
    EXPECT_EQ(asked, QStringLiteral("/x/R207_133.pdf"));

    SetBusyPointer(true);
    SetBusyPointer(true);
    EXPECT_TRUE(BusyPointerShown());
    SetBusyPointer(false);
    EXPECT_FALSE(BusyPointerShown());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
