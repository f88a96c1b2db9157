#include "platform/Desktop.h"

#include "platform/Display.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QScreen>
#include <QWidget>
#include <QUrl>

#include <algorithm>

bool OpenDocument(const QString& path, const OpenDocumentHook& hook)
{
    if (hook)
        return hook(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void SetBusyPointer(bool busy)
{
    // The pointer belongs to the display: once that is gone there is no pointer to change.
    if (DisplayGone())
        return;
    if (busy) {
        if (QApplication::overrideCursor())
            QApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        return;
    }
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

bool BusyPointerShown()
{
    const QCursor* c = QApplication::overrideCursor();
    return c && c->shape() == Qt::WaitCursor;
}

QPoint KeepInside(const QRect& frame, const QRect& available)
{
    if (available.isEmpty())
        return frame.topLeft();
    const int x = std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width()));
    const int y = std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height()));
    return {x, y};
}

void PlaceTopLeft(QWidget& window, int left, int top)
{
    window.move(left, top);
    // The frame as the window system draws it; before the first showing only the client area is
    // known, and the frame is taken as that.
    const QRect frame = window.frameGeometry();
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint at = KeepInside(frame, screen->availableGeometry());
    window.move(window.pos() + (at - frame.topLeft()));
}

void PlaceTopRight(QWidget& window, int right, int top)
{
    PlaceTopLeft(window, right - window.frameGeometry().width(), top);
}
