#pragma once

#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMessageBox;
class QWidget;

// The four button sets, the four icons and the answers of a message box. The numbers are the
// classic message-box codes, the same that the core's message hook carries.
enum class MsgButtons : int { Ok = 0, OkCancel = 1, YesNo = 4, RetryCancel = 5 };
enum class MsgIcon : int { None = 0, Critical = 16, Question = 32, Exclamation = 48, Information = 64 };
enum class MsgAnswer : int { Ok = 1, Cancel = 2, Retry = 4, Yes = 6, No = 7 };

struct MessageRequest {
    QString text;
    QString title;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    // False for a message that nobody waits for: the box is shown beside the program, which goes
    // on at once, and the answer is OK.
    bool waits = true;
    // The second button of a two-button set (Cancel, No) is the default rather than the first.
    bool defaultSecond = false;
    // The window the box stands in front of (see MessageBoxOwner); ShowMessageBox fills it in
    // before it shows the box or asks the hook.
    QWidget* owner = nullptr;
    // For a message that does not wait: called once if its box goes away without an answer, so
    // that what it says counts as unsaid. What it touches must outlive the box. A hook that
    // answers notices in place of a person may call it to stand for a box that was lost.
    std::function<void()> unanswered = {};
    // For a message that does not wait: whether what it says still holds. Once it says no, the
    // box goes away unanswered by NoticesUp::CloseStale (without `unanswered`): a box telling of a
    // file away while the file is back, or of samples kept for a file that the installation gave
    // up, would mislead whoever answers it later. Empty: the text holds until it is answered.
    std::function<bool()> stillTrue = {};
};

// Answers a message box in place of a person: gets what would be shown, returns the button
// pressed. When set, no box is shown.
using MessageHook = std::function<MsgAnswer(const MessageRequest&)>;

// The text as the box shows it: a carriage return, alone or before a line feed, is a line break.
QString MessageDisplayText(const QString& text);

// What the error output gets for a box: its title, ": " and the text. A carriage return alone
// breaks a short message in the box ("No data-files in  ..." and the folder, a name and its range):
// here the two parts stand on one line, one blank between them, without the "..." that pointed to
// the next line; a terminal would take the return as a jump back over the line already written.
// Carriage return and line feed (a failure's text, path and reason) start a line of their own.
QString ErrorOutputText(const QString& title, const QString& text);

// The width a box keeps for its title in the window frame: the title in bold, and the frame's icon
// and buttons beside it.
int TitleRoom(const QMessageBox& box);

// A box set up with the request's text, title, icon and buttons, not yet shown. It is at least
// TitleRoom wide.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const MessageRequest& request);

// Where a notice of `size` (with its frame) stands beside `windows` (frames too: the window it
// follows first, then the others opened after the notice) without covering any of them, inside
// `area`: beside the rectangle that holds them all, else beside one of them, in turn; each to the
// right, else to the left, else below, else above, `gap` pixels away, level with its top (left
// edge) as far as the area lets it. None when the area has no such room.
std::optional<QRect> NoticePlace(const std::vector<QRect>& windows, const QSize& size, const QRect& area, int gap = 8);

// Where a notice of `size` stands in front of `windows` (the one in front first): beside them where
// `area` has room (NoticePlace), else inside the area where it covers the least of them, the one in
// front counting twice, so that it is seen while the window the person works in stays usable. The
// places tried are those beside the windows, pushed onto the area, and the area's corners; of
// places that cover as much, the first in that order (the top right of a window that fills the
// screen, away from the buttons at its foot). A notice larger than the area stands at its top left.
QRect NoticeStand(const std::vector<QRect>& windows, const QSize& size, const QRect& area, int gap = 8);

// Where a notice meant for `place` (its frame) stands so that it is seen beside the notices
// already up (`others`, their frames), which would otherwise take the same place (each stands in
// front of the same window): moved down and to the right by `step` pixels at a time until its top
// left is at least `step` away from each of theirs in one direction or the other, so that every
// title shows; wrapping to the top or left edge of `area` where it would leave it, so that it
// stays on the screen. `place` itself when it is clear of them, or when no place in the area is.
QRect NoticeCascade(const QRect& place, const std::vector<QRect>& others, const QRect& area, int step = 32);

// The window a box stands in front of (its parent, for which the window manager keeps it on top):
// the parent given; else the program's active window; else `mainWindow` while it is shown, so that
// a box that comes before the main window is active (its first start's notices) is not mapped
// under it. A notice that does not wait owns no other box: it goes when it is closed, and a box it
// owned would go with it unseen; the window that the notice stands in front of takes its place.
// None when no window of the program is shown.
QWidget* MessageBoxOwner(QWidget* parent, QWidget* mainWindow);

// The notices up: the boxes ShowMessageBox showed without waiting that are still there. The program
// holds the list, so that looking for notices gone stale costs nothing while none is up.
class NoticesUp {
public:
    NoticesUp() = default;
    NoticesUp(const NoticesUp&) = delete;
    NoticesUp& operator=(const NoticesUp&) = delete;

    // Whether no notice is up: on every tick of the main timer, so the empty list answers at once.
    bool Empty() { return keepers_.empty() || Prune(); }
    // Closes the notices whose stillTrue now says no. ShowMessageBox does it before every box, so
    // that a report never comes beside a notice it made untrue; the main timer does it on its
    // ticks. Returns how many went.
    int CloseStale();
    // How many notices CloseStale has looked at so far: with none up it looks at nothing.
    long Looked() const { return looked_; }

private:
    friend class NoticeKeeper;
    // Drops the notices that have gone; whether none is left.
    bool Prune();
    // The keepers of the notices; each goes (becomes null) with its box.
    std::vector<QPointer<QObject>> keepers_;
    long looked_ = 0;
};

// Shows the box in front of MessageBoxOwner(parent, mainWindow) and returns the button pressed;
// with a hook, asks the hook instead. A box that waits is modal; closing it without a button
// counts as Cancel or No where the set has one, else as OK. A box that does not wait is shown
// beside the program with OK alone, its text also goes to the error output (where a program
// running unattended keeps it), and the answer is OK. It stays until the person answers it: when
// the window it stands in front of closes (a question answered, a dialog ended), it moves in front
// of the window that stays; with no window to stand in front of, it moves in front of the first
// one that becomes active. A modal window opened after it (a dialog, a question, a report) takes it
// until it closes, without taking the focus from that window: the notice stands beside that window
// and the others opened after it (NoticePlace), where it can be answered and covers none of their
// controls; where the screen has no room beside them, in front of them where it covers least
// (NoticeStand). It is never out of sight while it is up. When that window closes, the notice goes
// back to where it stood before. A notice joins `notices` (when given), and the notices there
// whose stillTrue says no are closed before the box is shown. Once the display is gone
// (DisplayGone) no box is shown and no hook is asked: the text goes to the error output only, and
// the answer is OK.
MsgAnswer ShowMessageBox(QWidget* parent, const MessageRequest& request, const MessageHook& hook,
                         QWidget* mainWindow = nullptr, NoticesUp* notices = nullptr);

// Whether the window is a notice shown by ShowMessageBox that nobody waits for.
bool IsNoticeBox(const QWidget* window);

// In a process where nobody may be asked (the tests), a box without a hook is handed to this
// handler instead of being shown; it answers in place of the person. Returns the handler it
// replaces.
MessageHook SetUnansweredBoxHandler(MessageHook handler);
