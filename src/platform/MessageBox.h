#pragma once

#include <QString>

#include <functional>
#include <memory>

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
};

// Answers a message box in place of a person: gets what would be shown, returns the button
// pressed. When set, no box is shown.
using MessageHook = std::function<MsgAnswer(const MessageRequest&)>;

// The text as the box shows it: a carriage return, alone or before a line feed, is a line break.
QString MessageDisplayText(const QString& text);

// A box set up with the request's text, title, icon and buttons, not yet shown.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const MessageRequest& request);

// Takes a message that nobody waits for in place of a box. When set, no box is shown.
using NoticeHook = std::function<void(const MessageRequest&)>;

// Shows the box without waiting for it (it closes itself when its OK is pressed) and writes the
// text to the error output, where a program running unattended keeps it; with a hook, hands the
// request to the hook instead.
void ShowNoticeBox(QWidget* parent, const MessageRequest& request, const NoticeHook& hook);

// Shows the box modally and returns the button pressed; with a hook, asks the hook instead.
// Closing the box without a button counts as Cancel or No where the set has one, else as OK.
MsgAnswer ShowMessageBox(QWidget* parent, const MessageRequest& request, const MessageHook& hook);
