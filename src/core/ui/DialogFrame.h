#pragma once

#include <QObject>
#include <QSize>

#include <functional>

class QDialog;
class QMenuBar;
class QWidget;

// What the program's dialogs share.

// Enter runs OK and Esc closes, whatever control has the focus, and neither key reaches a
// control; a text field selects its whole text when it gets the focus. Installed on the dialog and
// every control in it when it is made (after the controls).
class DialogKeys : public QObject {
    Q_OBJECT
public:
    DialogKeys(QDialog* dialog, std::function<void()> ok, std::function<void()> close);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> ok_;
    std::function<void()> close_;
};

// A dialog laid out as the program's windows are: a menu bar with its one entry "Help" (object
// names menuBar and MnuHelp; the entry runs `help`) over a client area of a fixed size, in which
// the controls are placed by position. Returns the client area; `menuBar` receives the bar.
QWidget* HelpMenuAndClient(QDialog* dialog, QSize clientSize, std::function<void()> help, QMenuBar** menuBar);
