/*
 * Holds what the program's dialogs share: a key filter and the frame of menu bar and client area.
 * DialogKeys filters the dialog and its controls, turns Enter and Esc into the given ok and close
 * actions and keeps both keys from the controls. HelpMenuAndClient lays out the Help menu over a
 * fixed-size client area in which callers place their controls by position.
 */
#include "core/ui/DialogFrame.h"

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QVBoxLayout>

#include <utility>

DialogKeys::DialogKeys(QDialog* dialog, std::function<void()> ok, std::function<void()> close)
    : QObject(dialog), ok_(std::move(ok)), close_(std::move(close))
{
    // Only the controls that exist now are filtered, so the dialog's controls must be made first.
    dialog->installEventFilter(this);
    for (QWidget* w : dialog->findChildren<QWidget*>())
        w->installEventFilter(this);
}

bool DialogKeys::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    // A list's open drop-down is a window of its own: there Enter picks and Esc folds it up.
    if (!widget || widget->window() != parent())
        return false;
    const QEvent::Type type = event->type();
    // All three event kinds are handled for Enter and Esc, so that none of them reaches a control.
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        const bool esc = key == Qt::Key_Escape;
        if (!enter && !esc)
            return false;
        if (type == QEvent::ShortcutOverride) {
            // Claimed so that it comes as a key press, which no control then receives.
            event->accept();
            return true;
        }
        // Only a first key press runs the action; key releases and repeats are swallowed.
        if (type == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->isAutoRepeat())
            (enter ? ok_ : close_)();
        return true;
    }
    if (type == QEvent::FocusIn) {
        // Queued, so the whole text is selected after the focus change has been handled.
        if (auto* field = qobject_cast<QLineEdit*>(watched))
            QMetaObject::invokeMethod(field, &QLineEdit::selectAll, Qt::QueuedConnection);
    }
    return false;
}

QWidget* HelpMenuAndClient(QDialog* dialog, QSize clientSize, std::function<void()> help, QMenuBar** menuBar)
{
    // With no margins or spacing, the dialog is just the menu bar plus the client area's fixed
    // size.
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QMenuBar(dialog);
    bar->setObjectName(QStringLiteral("menuBar"));
    QAction* entry = bar->addAction(QStringLiteral("Help"));
    entry->setObjectName(QStringLiteral("MnuHelp"));
    // The dialog is the connection's context, so `help` runs only while the dialog exists.
    QObject::connect(entry, &QAction::triggered, dialog, std::move(help));
    layout->setMenuBar(bar);
    auto* client = new QWidget(dialog);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(clientSize);
    layout->addWidget(client);
    if (menuBar)
        *menuBar = bar;
    return client;
}
