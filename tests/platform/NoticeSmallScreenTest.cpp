// A notice on a screen too small for room beside the windows opened after it: the graph window
// fills a 1024x768 screen, the worksheet an 800x600 one. These suites run on offscreen screens of
// those sizes (tests/CMakeLists.txt gives them their screen); on another screen they are skipped.
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace {

// Whether a modal window blocks a window, as the window system last told it.
class Blocked final : public QObject {
public:
    explicit Blocked(QWidget* window) { window->installEventFilter(this); }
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

// How much of `windows` a rectangle covers, in pixels; a part over two windows covers both.
qint64 Covered(const QRect& r, const std::vector<QRect>& windows)
{
    qint64 sum = 0;
    for (const QRect& w : windows) {
        const QRect part = w.intersected(r);
        sum += qint64(part.width()) * part.height();
    }
    return sum;
}

// The least that a rectangle of `size` anywhere on `area` covers of `windows`, tried in steps of
// a few pixels.
qint64 LeastCovered(const QSize& size, const std::vector<QRect>& windows, const QRect& area)
{
    qint64 least = std::numeric_limits<qint64>::max();
    for (int x = area.left(); x + size.width() <= area.right() + 1; x += 4)
        for (int y = area.top(); y + size.height() <= area.bottom() + 1; y += 4)
            least = std::min(least, Covered(QRect(QPoint(x, y), size), windows));
    return least;
}

void ProcessUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 200 && !done(); ++i)
        QCoreApplication::processEvents();
}

class SmallScreenNotice : public ::testing::Test {
protected:
    void SetUp() override
    {
        area = QGuiApplication::primaryScreen()->availableGeometry();
        if (area.size() != QSize(1024, 768) && area.size() != QSize(800, 600))
            GTEST_SKIP() << "runs on the 1024x768 and 800x600 test screens (ctest -R screen)";
        guard = SetUnansweredBoxHandler({});
        main.setGeometry(40, 40, 400, 300);
        main.show();
        ProcessUntil([&] { return main.windowHandle()->isExposed(); });
    }

    void TearDown() override
    {
        if (!box.isNull())
            delete box.data();
        SetUnansweredBoxHandler(guard);
    }

    // The notice of a file that cannot be written, in front of the main window; it holds while
    // `holds` is true.
    void Report()
    {
        MessageRequest r{QStringLiteral("M241205A.ABC: the file was removed"), QStringLiteral("Write  file"),
                         MsgButtons::Ok, MsgIcon::Exclamation, false};
        r.unanswered = [this] { ++lost; };
        r.stillTrue = [this] { return holds; };
        ShowMessageBox(&main, r, {}, &main, &notices);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (IsNoticeBox(w) && w->isVisible())
                box = qobject_cast<QMessageBox*>(w);
        ASSERT_FALSE(box.isNull());
        blocked.emplace(box);
        ProcessUntil([&] { return box->windowHandle()->isExposed(); });
    }

    // A modal window over `owner` at `geometry` that `during` sees open; deleted when it closes.
    void Window(QWidget* owner, const QRect& geometry, const std::function<void(QDialog*)>& during)
    {
        QPointer<QDialog> d = new QDialog(owner);
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->setGeometry(geometry);
        QTimer::singleShot(0, [&] {
            ProcessUntil([&] { return d->windowHandle()->isExposed() && box->parentWidget() == d; });
            during(d);
            d->reject();
        });
        d->exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(d.isNull());
    }

    // The notice is seen in front of `front`, where it covers least of `windows`, and can be
    // answered; the person's keys stay in `front`.
    void ExpectInSight(QWidget* front, const std::vector<QWidget*>& windows)
    {
        ASSERT_FALSE(box.isNull()) << "the notice was taken away";
        ProcessUntil([] { return false; });
        EXPECT_TRUE(box->isVisible()) << "the notice is out of sight";
        EXPECT_EQ(box->parentWidget(), front);
        ASSERT_NE(box->windowHandle(), nullptr);
        EXPECT_EQ(box->windowHandle()->transientParent(), front->windowHandle()) << "not held in front of the window";
        EXPECT_FALSE(blocked->blocked) << "the person cannot answer it";
        const QRect frame = box->frameGeometry();
        EXPECT_TRUE(area.contains(frame)) << "the notice stands off the screen";
        std::vector<QRect> frames;
        for (QWidget* w : windows)
            frames.push_back(w->frameGeometry());
        EXPECT_LE(Covered(frame, frames), LeastCovered(frame.size(), frames, area)) << "it covers more than it must";
        EXPECT_EQ(QApplication::activeWindow(), front) << "the notice took the focus";
        EXPECT_EQ(lost, 0);
    }

    QRect area;
    MessageHook guard;
    QWidget main;
    NoticesUp notices;
    QPointer<QMessageBox> box;
    std::optional<Blocked> blocked;
    bool holds = true;
    int lost = 0;
};

// A window opened after the notice leaves no room beside it: as large as the screen (the graph at
// 1024x768, the worksheet at 800x600), or leaving a strip narrower and lower than the notice. The
// notice stays in sight in front of it where it covers least, without the focus; a question over
// that window is kept clear of; each window closed, the notice goes back to where it stood before.
// Once what it says is over, it goes.
TEST_F(SmallScreenNotice, ANoticeWithNoRoomBesideALaterWindowStaysInSightWhereItCoversLeast)
{
    Report();
    const QPoint home = box->pos();
    const QSize notice = box->frameGeometry().size();
    const struct {
        const char* name;
        QRect geometry;
    } cases[] = {
        {"as large as the screen", area},
        {"a strip beside it narrower than the notice",
         QRect(area.topLeft(), area.size() - notice / 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window(&main, c.geometry, [&](QDialog* later) {
            ExpectInSight(later, {later});
            const QPoint spot = box->pos();
            // A question over that window: the notice keeps clear of it too.
            QTimer::singleShot(0, [&] {
                auto* q = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(q, nullptr);
                ProcessUntil([&] { return q->windowHandle()->isExposed() && box->parentWidget() == q; });
                ExpectInSight(q, {q, later});
                EXPECT_FALSE(box->frameGeometry().intersects(q->frameGeometry())) << "the notice covers the question";
                q->button(QMessageBox::Cancel)->click();
            });
            EXPECT_EQ(ShowMessageBox(later, {QStringLiteral("Stop recording ?"), QStringLiteral("TOVMAR"),
                                             MsgButtons::OkCancel, MsgIcon::Question},
                                     {}, &main, &notices),
                      MsgAnswer::Cancel);
            ProcessUntil([&] { return box->parentWidget() == later; });
            ExpectInSight(later, {later});
            EXPECT_EQ(box->pos(), spot) << "not back where it stood before the question";
            // Made smaller, the window leaves room: the notice comes beside it; grown again, it
            // stays in sight.
            later->setGeometry(QRect(area.topLeft(), QSize(240, 160)));
            ProcessUntil([&] { return !box->frameGeometry().intersects(later->frameGeometry()); });
            EXPECT_FALSE(box->frameGeometry().intersects(later->frameGeometry())) << "no room taken beside it";
            later->setGeometry(c.geometry);
            ExpectInSight(later, {later});
        });
        ProcessUntil([&] { return box->parentWidget() == &main; });
        ASSERT_FALSE(box.isNull());
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->parentWidget(), &main);
        EXPECT_EQ(box->pos(), home) << "not back where it stood before the window opened";
    }

    // The file works again: the notice goes by the next look, unanswered but not unsaid.
    EXPECT_EQ(notices.CloseStale(), 0);
    holds = false;
    EXPECT_EQ(notices.CloseStale(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull());
    EXPECT_TRUE(notices.Empty());
    EXPECT_EQ(lost, 0);
}

} // namespace

namespace {

// The notices on the screen, in the order they came.
std::vector<QWidget*> NoticesShown(const std::vector<QPointer<QWidget>>& before)
{
    std::vector<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (IsNoticeBox(w) && w->isVisible()
            && std::none_of(before.begin(), before.end(), [w](const QPointer<QWidget>& b) { return b == w; }))
            out.push_back(w);
    return out;
}

// Each notice is seen: on the screen, and no two stand so close that one hides the other's title.
void ExpectEachSeen(const std::vector<QWidget*>& shown, size_t count, const QRect& area)
{
    ASSERT_EQ(shown.size(), count);
    for (size_t i = 0; i < shown.size(); ++i) {
        const QRect a = shown[i]->frameGeometry();
        EXPECT_TRUE(area.contains(a)) << "notice " << i << " stands off the screen";
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const QPoint d = shown[j]->frameGeometry().topLeft() - a.topLeft();
            EXPECT_TRUE(std::abs(d.x()) >= 32 || std::abs(d.y()) >= 32)
                << "notices " << i << " and " << j << " stand on top of each other";
        }
    }
}

} // namespace

// Several notices at once (three or six files away) in front of one window: each takes a place of
// its own on the screen, also when a modal window opened after them makes them all stand beside it.
TEST(SmallScreenNotices, SeveralNoticesAtOnceAreEachSeen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    if (area.size() != QSize(1024, 768) && area.size() != QSize(800, 600))
        GTEST_SKIP() << "runs on the 1024x768 and 800x600 test screens (ctest -R screen)";
    const MessageHook guard = SetUnansweredBoxHandler({});
    for (const size_t count : {size_t(3), size_t(6)}) {
        SCOPED_TRACE(count);
        QWidget main;
        main.setGeometry(40, 40, 400, 300);
        main.show();
        ProcessUntil([&] { return main.windowHandle()->isExposed(); });
        NoticesUp notices;
        std::vector<QPointer<QWidget>> before;
        for (QWidget* w : QApplication::topLevelWidgets())
            before.emplace_back(w);
        for (size_t k = 0; k < count; ++k)
            ShowMessageBox(&main,
                           {QStringLiteral("M24120%1A.ABC: the file was removed").arg(k), QStringLiteral("Write  file"),
                            MsgButtons::Ok, MsgIcon::Exclamation, false},
                           {}, &main, &notices);
        ProcessUntil([] { return false; });
        const std::vector<QWidget*> shown = NoticesShown(before);
        ExpectEachSeen(shown, count, area);

        // A dialog opened after them: they stand beside it, each still seen.
        QDialog* d = new QDialog(&main);
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->setGeometry(60, 60, 320, 200);
        QTimer::singleShot(0, [&] {
            ProcessUntil([&] {
                return std::all_of(shown.begin(), shown.end(), [&](QWidget* n) { return n->parentWidget() == d; });
            });
            ExpectEachSeen(NoticesShown(before), count, area);
            d->reject();
        });
        d->exec();
        ProcessUntil([] { return false; });
        ExpectEachSeen(NoticesShown(before), count, area);
        for (QWidget* n : NoticesShown(before))
            delete n;
    }
    SetUnansweredBoxHandler(guard);
}
