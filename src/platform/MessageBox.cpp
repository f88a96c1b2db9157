#include "platform/MessageBox.h"

#include "platform/Display.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QSpacerItem>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

QString MessageDisplayText(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

QString ErrorOutputText(const QString& title, const QString& text)
{
    QString out = title + QStringLiteral(": ");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r')) {
            out += c;
        } else if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            out += QLatin1Char('\n');
            ++i;
        } else {
            // The rest of the sentence follows after one blank.
            while (out.endsWith(QLatin1Char(' ')))
                out.chop(1);
            if (out.endsWith(QStringLiteral("..."))) {
                out.chop(3);
                while (out.endsWith(QLatin1Char(' ')))
                    out.chop(1);
            }
            while (i + 1 < text.size() && text.at(i + 1) == QLatin1Char(' '))
                ++i;
            out += QLatin1Char(' ');
        }
    }
    return out.trimmed();
}

int TitleRoom(const QMessageBox& box)
{
    QFont title = box.font();
    title.setBold(true);
    const QFontMetrics fm(title);
    const int frameButton = fm.height() + 8;
    return fm.horizontalAdvance(box.windowTitle()) + 5 * frameButton;
}

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const MessageRequest& request)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(request.title);
    box->setTextFormat(Qt::PlainText);
    box->setText(MessageDisplayText(request.text));
    switch (request.icon) {
    case MsgIcon::Critical: box->setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box->setIcon(QMessageBox::Question); break;
    case MsgIcon::Exclamation: box->setIcon(QMessageBox::Warning); break;
    case MsgIcon::Information: box->setIcon(QMessageBox::Information); break;
    case MsgIcon::None: box->setIcon(QMessageBox::NoIcon); break;
    }
    switch (request.buttons) {
    case MsgButtons::Ok:
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
        break;
    case MsgButtons::OkCancel:
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Cancel);
        break;
    case MsgButtons::YesNo:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
        break;
    case MsgButtons::RetryCancel:
        box->setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        box->setDefaultButton(QMessageBox::Retry);
        box->setEscapeButton(QMessageBox::Cancel);
        break;
    }
    if (request.defaultSecond && request.buttons != MsgButtons::Ok)
        box->setDefaultButton(request.buttons == MsgButtons::YesNo ? QMessageBox::No : QMessageBox::Cancel);
    // A box with a short text ("check" over a range) would be narrower than its title with the
    // window frame's buttons beside it, and the frame would cut the title to its first letter. A
    // frame's title is bold in most window managers, and its icon and three buttons are about as
    // wide as they are high: the box keeps room for that beside its title.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        grid->addItem(new QSpacerItem(TitleRoom(*box), 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0,
                      1, grid->columnCount());
    }
    return box;
}

namespace {

MessageHook& UnansweredBoxHandler()
{
    static MessageHook handler;
    return handler;
}

const char kNotice[] = "tovmarNotice";

bool IsInside(const QObject* object, const QObject* ancestor)
{
    for (const QObject* o = object; o; o = o->parent())
        if (o == ancestor)
            return true;
    return false;
}

// The window above `window` in the chain of owners: the window of its parent widget.
QWidget* OwnerAbove(const QWidget* window)
{
    return window && window->parentWidget() ? window->parentWidget()->window() : nullptr;
}

} // namespace

// Keeps a notice in front of a window that is still there, until the person answers it. The
// notice is a child of the window it stands in front of, which keeps it on top of that window and
// lets it take clicks while that window is modal; but a child goes with its window, and the window
// in front when a report came may be a question that waits, or a dialog deleted when it closes.
// When that window is hidden or goes away, the notice moves in front of the next window that
// stays: the one that owned the window before, else the active window, else the main window. A
// notice that could stand in front of no window moves in front of the first window of the program
// that becomes active, so one shown before the main window is not left under it.
// A modal window opened after the notice (a dialog of its window, a question, a report) blocks the
// notice, and a window manager may stack it under the window it stood in front of (openbox does,
// for the worksheet's dialogs: the modal dialog lifts its owners over the notice). The notice moves
// in front of that modal window, where it is seen and can be answered, and back to where it stood
// when the window closes. It stands beside that window and the others opened after the notice, not
// over them: the person opened the window to work in it (the settings at the first start, under the
// notice of a data folder without files), and a report shown after the notice is read whole. Where
// the screen has no room beside them (the graph or the worksheet on a small screen), it stands in
// front where it covers least: a notice out of sight would leave a test's file unwritten and nothing
// on the screen saying why.
// These moves leave the focus where it is: the person's keys go on to the window they work in.
// Where the window manager restacks the notice's windows without it, the notice comes up again.
class NoticeKeeper final : public QObject {
public:
    NoticeKeeper(QMessageBox* box, QWidget* mainWindow, std::function<void()> unanswered,
                 std::function<bool()> stillTrue, NoticesUp* notices)
        : QObject(box), box_(box), mainWindow_(mainWindow), unanswered_(std::move(unanswered)),
          stillTrue_(std::move(stillTrue))
    {
        if (notices)
            notices->keepers_.emplace_back(this);
        connect(box, &QDialog::finished, this, [this] { answered_ = true; });
        // The windows the notice may stand over: those on the screen before it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != box && w->isVisible())
                older_.emplace_back(w);
        connect(qApp, &QApplication::focusChanged, this, [this] {
            if (!owner_)
                HomeIn(QApplication::activeWindow());
        });
        box->installEventFilter(this);
        Watch(box->parentWidget());
    }

    ~NoticeKeeper() override
    {
        // Deleted with its box: a box that goes before an answer has not been seen.
        if (!answered_ && unanswered_)
            unanswered_();
    }

    // Whether the window was on the screen when the notice came.
    bool Older(const QWidget* window) const
    {
        return std::any_of(older_.begin(), older_.end(), [window](const QPointer<QWidget>& w) { return w == window; });
    }

    // Whether what the notice says has ended.
    bool Stale() const { return !withdrawn_ && !answered_ && stillTrue_ && !stillTrue_(); }

    // The notice goes without an answer; what it said is over, so it does not count as unsaid.
    void Withdraw()
    {
        // Nothing brings it back before it is deleted: a box that blocks it (the report that made
        // it untrue) would otherwise take it along.
        answered_ = true;
        withdrawn_ = true;
        Watch(nullptr);
        box_->removeEventFilter(this);
        disconnect(qApp, nullptr, this, nullptr);
        box_->hide();
        box_->deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (withdrawn_)
            return false;
        if (event->type() == QEvent::Expose) {
            if (auto* window = qobject_cast<QWindow*>(watched); window && window->isExposed())
                Exposed(window);
            return false;
        }
        if (watched == box_) {
            // A window system that activates the notice all the same as it shows it (the offscreen
            // one does at every show, before the notice is on the screen) hands the focus back to
            // the window the person works in.
            if (event->type() == QEvent::WindowActivate && handBack_) {
                QWidget* working = std::exchange(handBack_, nullptr);
                if (Stays(working, nullptr))
                    working->activateWindow();
            } else if (event->type() == QEvent::WindowBlocked) {
                blocked_ = true;
                if (!moving_)
                    FollowModal();
            } else if (event->type() == QEvent::WindowUnblocked) {
                blocked_ = false;
            }
            return false;
        }
        if (watched != owner_)
            return false;
        // A window minimised by the person takes its boxes along, as the window manager does; one
        // closed or hidden by the program leaves them.
        if (event->type() == QEvent::Hide && !event->spontaneous())
            Leave(owner_);
        // The window the notice stands beside moved or changed its size (a window manager places
        // a new window once it is mapped): the notice keeps clear of it.
        else if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && beside_ && !moving_)
            StandBeside();
        // A window manager may restack the window the notice stands in front of without its
        // notice (openbox does so for a modal box clicked by the person): it comes up again.
        else if (event->type() == QEvent::WindowActivate && box_->isVisible())
            box_->raise();
        return false;
    }

private:
    // Where the notice stood in front of a window before it moved in front of another one.
    struct Spot {
        QPointer<QWidget> owner;
        QPoint at;
        bool beside = false;
    };

    void Watch(QWidget* owner)
    {
        if (owner_ == owner)
            return;
        if (owner_) {
            owner_->removeEventFilter(this);
            disconnect(owner_, &QObject::destroyed, this, nullptr);
        }
        owner_ = owner;
        if (!owner)
            return;
        owner->installEventFilter(this);
        WatchShown(owner);
        connect(owner, &QObject::destroyed, this, [this, owner] {
            if (owner_ == owner)
                Leave(owner);
        });
    }

    // Whether the notice may stand in front of `window` once `gone` has gone.
    bool Stays(const QWidget* window, const QWidget* gone) const
    {
        return window && window->isVisible() && !IsNoticeBox(window) && !IsInside(window, gone)
            && !IsInside(window, box_);
    }

    // The windows on the screen that were opened after the notice (other notices aside).
    std::vector<QWidget*> Later() const
    {
        std::vector<QWidget*> later;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != box_ && w->isVisible() && !IsNoticeBox(w) && !IsInside(w, box_) && !Older(w))
                later.push_back(w);
        return later;
    }

    void Leave(QWidget* gone)
    {
        Watch(nullptr);
        QWidget* next = nullptr;
        for (QWidget* w = OwnerAbove(gone); w && !next; w = OwnerAbove(w))
            if (Stays(w, gone))
                next = w;
        for (QWidget* w : {QApplication::activeWindow(), mainWindow_.data()})
            if (!next && Stays(w, gone))
                next = w;
        MoveTo(next, false);
    }

    void HomeIn(QWidget* window)
    {
        if (window && window != box_ && window->isVisible() && !IsNoticeBox(window))
            MoveTo(window, true);
    }

    // A window of the notice's, or one it waits for, is on the screen or shows more of itself.
    void Exposed(QWindow* window)
    {
        // The notice moved without the focus, which the window manager maps where it likes
        // (openbox: at the bottom), comes up in front of its window.
        if (window == box_->windowHandle()) {
            handBack_ = nullptr;
            if (std::exchange(raiseWhenShown_, false))
                box_->raise();
            return;
        }
        // The modal window that blocks the notice is on the screen: the notice moves in front of it.
        if (window == followed_) {
            followed_ = nullptr;
            if (blocked_ && !moving_)
                FollowModal();
            return;
        }
        // A window manager may restack the windows the notice stands in front of without it
        // (openbox lifts a modal window and its owners over the notice when the person clicks the
        // modal window's frame): the window that the notice covered shows again, and the notice
        // comes up again, as long as the person works in the program.
        if (box_->isVisible() && QApplication::activeWindow())
            for (QWidget* w = owner_; w; w = OwnerAbove(w))
                if (w->windowHandle() == window) {
                    box_->raise();
                    return;
                }
    }

    // The native windows of the chain of owners, for their Expose events.
    void WatchShown(QWidget* owner)
    {
        for (QWidget* w = owner; w; w = OwnerAbove(w))
            if (QWindow* handle = w->windowHandle())
                handle->installEventFilter(this);
    }

    // In front of the modal window that blocks the notice, the one opened last, once that window
    // is on the screen: a window manager takes a notice for a window it does not know yet as
    // tied to none, and stacks it where it likes.
    void FollowModal()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == owner_ || !Stays(modal, nullptr))
            return;
        QWindow* handle = modal->windowHandle();
        if (handle && !handle->isExposed()) {
            followed_ = handle;
            handle->installEventFilter(this);
            return;
        }
        MoveTo(modal, false, true);
    }

    // Beside the window it stands in front of and the others opened after the notice, or, where
    // the screen has no room beside them, in front of them where it covers least.
    void StandBeside()
    {
        const QScreen* screen = owner_ ? owner_->screen() : nullptr;
        if (!screen)
            return;
        // The frames of the window and of the others opened after the notice, and the notice's
        // with a frame as wide as the window's.
        std::vector<QRect> windows{owner_->frameGeometry()};
        for (QWidget* w : Later())
            if (w != owner_)
                windows.push_back(w->frameGeometry());
        const QSize frame = windows.front().size() - owner_->size();
        const QSize inner = box_->isVisible() || box_->testAttribute(Qt::WA_Resized) ? box_->size() : box_->sizeHint();
        const QRect area = screen->availableGeometry();
        // Other notices stand beside the same windows: each takes a place of its own.
        const QRect place = NoticeCascade(NoticeStand(windows, inner + frame, area), OtherNotices(), area);
        if (box_->frameGeometry().topLeft() != place.topLeft())
            box_->move(place.topLeft());
    }

    // The frames of the other notices on the screen.
    std::vector<QRect> OtherNotices() const
    {
        std::vector<QRect> frames;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != box_ && IsNoticeBox(w) && w->isVisible())
                frames.push_back(w->frameGeometry());
        return frames;
    }

public:
    // Shown where the window system put it (over the middle of the window it stands in front
    // of), it would cover another notice standing there exactly: it moves aside from them.
    void KeepApart()
    {
        const QScreen* screen = box_->screen();
        if (!screen)
            return;
        const QRect place = NoticeCascade(box_->frameGeometry(), OtherNotices(), screen->availableGeometry());
        if (box_->frameGeometry().topLeft() != place.topLeft())
            box_->move(place.topLeft());
    }

private:
    void Show(bool activate)
    {
        // The window the person works in: the modal one, else the one active, else the one the
        // notice stands in front of.
        QWidget* working = QApplication::activeModalWidget();
        for (QWidget* w : {QApplication::activeWindow(), owner_})
            if (!Stays(working, nullptr))
                working = w;
        const bool mapped = !box_->isVisible();
        box_->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
        box_->show();
        box_->raise();
        box_->setAttribute(Qt::WA_ShowWithoutActivating, false);
        if (!activate && mapped && Stays(working, nullptr))
            handBack_ = working;
    }

    // Where the notice stood in front of `owner` when it last left it for another window (a
    // modal one opened after it), taken off the list; none when it never stood there.
    std::optional<Spot> Recall(const QWidget* owner)
    {
        spots_.erase(std::remove_if(spots_.begin(), spots_.end(), [](const Spot& s) { return s.owner.isNull(); }),
                     spots_.end());
        for (auto it = spots_.begin(); it != spots_.end(); ++it)
            if (it->owner == owner) {
                Spot spot = *it;
                spots_.erase(it);
                return spot;
            }
        return std::nullopt;
    }

    // In front of `owner`: beside it when `beside` (a modal window opened after the notice);
    // otherwise where it stood in front of that window before, beside the windows opened after the
    // notice while some are still on the screen.
    void MoveTo(QWidget* owner, bool activate, bool beside = false)
    {
        if (withdrawn_)
            return;
        // A window that a modal window blocks (the one that stays when a dialog closes under a
        // question still open) blocks the notice moved in front of it: it follows the modal window
        // once it stands where it moved.
        moving_ = true;
        // The window it leaves may come back in front (a dialog closes over it): the notice then
        // goes back to where it stood.
        if (owner_ && owner_ != owner && box_->isVisible())
            spots_.push_back({owner_, box_->pos(), beside_});
        // Set before the window is made anew under its new owner: the window system reads it then.
        box_->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
        const bool remapped = box_->parentWidget() != owner || !box_->isVisible();
        if (box_->parentWidget() != owner)
            box_->setParent(owner, box_->windowFlags());
        Watch(owner);
        const std::optional<Spot> before = beside ? std::nullopt : Recall(owner);
        beside_ = owner && (beside || (before ? before->beside : !Later().empty()));
        if (beside_)
            StandBeside();
        else if (before)
            box_->move(before->at);
        Show(activate);
        if (QWindow* handle = box_->windowHandle(); handle && remapped) {
            raiseWhenShown_ = true;
            handle->installEventFilter(this);
        }
        moving_ = false;
        if (blocked_)
            FollowModal();
    }

    QMessageBox* box_;
    // The notice leaves its window when the window's destroyed signal comes, so this never points
    // to a window that is gone.
    QWidget* owner_ = nullptr;
    QPointer<QWidget> mainWindow_;
    std::function<void()> unanswered_;
    std::function<bool()> stillTrue_;
    bool answered_ = false;
    // Whether the notice stands beside its window (one opened after it) rather than in front of it.
    bool beside_ = false;
    std::vector<QPointer<QWidget>> older_;
    // The windows it stood in front of before, in the order it left them.
    std::vector<Spot> spots_;
    bool withdrawn_ = false;
    // Whether a modal window blocks the notice, as the window system last said.
    bool blocked_ = false;
    bool moving_ = false;
    bool raiseWhenShown_ = false;
    // The modal window the notice waits for to be on the screen before it moves in front of it.
    QPointer<QWindow> followed_;
    // The window that keeps the focus while the notice, shown without it, is not on the screen
    // yet; once it is there, an activation comes from the person.
    QPointer<QWidget> handBack_;
};

namespace {

void ShowWithoutWaiting(const MessageRequest& request, QWidget* mainWindow, NoticesUp* notices)
{
    qWarning("%s", qPrintable(ErrorOutputText(request.title, request.text)));
    MessageRequest ok = request;
    ok.buttons = MsgButtons::Ok;
    QMessageBox* box = MakeMessageBox(request.owner, ok).release();
    box->setProperty(kNotice, true);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    auto* keeper = new NoticeKeeper(box, mainWindow, request.unanswered, request.stillTrue, notices);
    box->show();
    keeper->KeepApart();
    box->raise();
}

} // namespace

bool IsNoticeBox(const QWidget* window)
{
    return window && window->property(kNotice).toBool();
}

bool NoticesUp::Prune()
{
    keepers_.erase(std::remove_if(keepers_.begin(), keepers_.end(), [](const QPointer<QObject>& k) { return k.isNull(); }),
                   keepers_.end());
    return keepers_.empty();
}

int NoticesUp::CloseStale()
{
    int closed = 0;
    // Withdrawing a notice deletes it later: the list keeps its entry until then.
    for (const QPointer<QObject>& k : std::vector<QPointer<QObject>>(keepers_)) {
        ++looked_;
        auto* keeper = static_cast<NoticeKeeper*>(k.data());
        if (keeper && keeper->Stale()) {
            keeper->Withdraw();
            ++closed;
        }
    }
    Empty();
    return closed;
}

std::optional<QRect> NoticePlace(const std::vector<QRect>& windows, const QSize& size, const QRect& area, int gap)
{
    if (size.width() > area.width() || size.height() > area.height())
        return std::nullopt;
    // Along the side, as far as the area lets it.
    const auto clampX = [&](int x) { return std::clamp(x, area.left(), area.right() + 1 - size.width()); };
    const auto clampY = [&](int y) { return std::clamp(y, area.top(), area.bottom() + 1 - size.height()); };
    const auto clear = [&](const QRect& r) {
        return area.contains(r)
            && std::none_of(windows.begin(), windows.end(), [&](const QRect& w) { return r.intersects(w); });
    };
    QRect all;
    for (const QRect& w : windows)
        all |= w;
    std::vector<QRect> beside{all};
    beside.insert(beside.end(), windows.begin(), windows.end());
    for (const QRect& window : beside) {
        const QPoint candidates[] = {
            {window.right() + 1 + gap, clampY(window.top())},
            {window.left() - gap - size.width(), clampY(window.top())},
            {clampX(window.left()), window.bottom() + 1 + gap},
            {clampX(window.left()), window.top() - gap - size.height()},
        };
        for (const QPoint& p : candidates)
            if (const QRect r(p, size); clear(r))
                return r;
    }
    return std::nullopt;
}

QRect NoticeStand(const std::vector<QRect>& windows, const QSize& size, const QRect& area, int gap)
{
    if (const std::optional<QRect> beside = NoticePlace(windows, size, area, gap))
        return *beside;
    if (windows.empty() || size.width() > area.width() || size.height() > area.height())
        return QRect(area.topLeft(), size);
    const auto onArea = [&](QPoint p) {
        return QRect(QPoint(std::clamp(p.x(), area.left(), area.right() + 1 - size.width()),
                            std::clamp(p.y(), area.top(), area.bottom() + 1 - size.height())),
                     size);
    };
    QRect all;
    for (const QRect& w : windows)
        all |= w;
    std::vector<QRect> candidates;
    std::vector<QRect> beside{all};
    beside.insert(beside.end(), windows.begin(), windows.end());
    for (const QRect& w : beside) {
        candidates.push_back(onArea({w.right() + 1 + gap, w.top()}));
        candidates.push_back(onArea({w.left() - gap - size.width(), w.top()}));
        candidates.push_back(onArea({w.left(), w.bottom() + 1 + gap}));
        candidates.push_back(onArea({w.left(), w.top() - gap - size.height()}));
    }
    for (const QPoint& corner : {area.bottomRight(), area.bottomLeft(), area.topRight(), area.topLeft()})
        candidates.push_back(onArea(corner));
    // What it covers of the windows, and once more of the window in front (the first), where the
    // person works: a question over a window that fills the screen is kept clear of, while a
    // window hidden under the one in front does not count.
    QRegion covered;
    for (const QRect& w : windows)
        covered += w;
    const auto pixels = [](const QRegion& region) {
        qint64 sum = 0;
        for (const QRect& part : region)
            sum += qint64(part.width()) * part.height();
        return sum;
    };
    const auto coverage = [&](const QRect& r) {
        return pixels(covered.intersected(r)) + pixels(QRegion(windows.front()).intersected(r));
    };
    QRect best = candidates.front();
    qint64 least = coverage(best);
    for (const QRect& r : candidates)
        if (const qint64 c = coverage(r); c < least) {
            least = c;
            best = r;
        }
    return best;
}

QRect NoticeCascade(const QRect& place, const std::vector<QRect>& others, const QRect& area, int step)
{
    if (others.empty() || step < 1)
        return place;
    // Each coordinate runs over the room the area leaves beside the notice, and starts again at
    // its edge where it would pass the room's end.
    const auto along = [step](int start, int from, int room, int k) {
        if (room <= 0)
            return from;
        return from + (std::clamp(start - from, 0, room) + k * step) % (room + 1);
    };
    const int roomX = area.width() - place.width();
    const int roomY = area.height() - place.height();
    const auto apart = [&](const QPoint& p) {
        return std::all_of(others.begin(), others.end(), [&](const QRect& o) {
            return std::abs(p.x() - o.x()) >= step || std::abs(p.y() - o.y()) >= step;
        });
    };
    if (apart(place.topLeft()))
        return place;
    // As many places as fit along the longer side of the room, and a few rounds more.
    const int tries = (std::max(std::max(roomX, roomY), 0) / step + 2) * 4;
    for (int k = 1; k <= tries; ++k) {
        const QPoint p(along(place.x(), area.left(), roomX, k), along(place.y(), area.top(), roomY, k));
        if (apart(p))
            return QRect(p, place.size());
    }
    return place;
}

QWidget* MessageBoxOwner(QWidget* parent, QWidget* mainWindow)
{
    if (parent)
        return parent;
    QWidget* owner = QApplication::activeWindow();
    while (IsNoticeBox(owner))
        owner = owner->parentWidget() ? owner->parentWidget()->window() : nullptr;
    if (!owner && mainWindow && mainWindow->isVisible())
        owner = mainWindow;
    return owner;
}

MessageHook SetUnansweredBoxHandler(MessageHook handler)
{
    return std::exchange(UnansweredBoxHandler(), std::move(handler));
}

MsgAnswer ShowMessageBox(QWidget* parent, const MessageRequest& request, const MessageHook& hook, QWidget* mainWindow,
                         NoticesUp* notices)
{
    // Without a display nobody sees a box: the error output keeps the text.
    if (DisplayGone()) {
        qWarning("%s", qPrintable(ErrorOutputText(request.title, request.text)));
        return MsgAnswer::Ok;
    }
    // A box never comes beside a notice that what it reports has made untrue.
    if (notices && !notices->Empty())
        notices->CloseStale();
    MessageRequest shown = request;
    shown.owner = MessageBoxOwner(parent, mainWindow);
    if (hook)
        return hook(shown);
    if (UnansweredBoxHandler())
        return UnansweredBoxHandler()(shown);
    if (!shown.waits) {
        ShowWithoutWaiting(shown, mainWindow, notices);
        return MsgAnswer::Ok;
    }
    auto box = MakeMessageBox(shown.owner, shown);
    box->exec();
    switch (box->standardButton(box->clickedButton())) {
    case QMessageBox::Ok: return MsgAnswer::Ok;
    case QMessageBox::Cancel: return MsgAnswer::Cancel;
    case QMessageBox::Retry: return MsgAnswer::Retry;
    case QMessageBox::Yes: return MsgAnswer::Yes;
    case QMessageBox::No: return MsgAnswer::No;
    default: break;
    }
    switch (request.buttons) {
    case MsgButtons::OkCancel:
    case MsgButtons::RetryCancel: return MsgAnswer::Cancel;
    case MsgButtons::YesNo: return MsgAnswer::No;
    case MsgButtons::Ok: break;
    }
    return MsgAnswer::Ok;
}
