#include "platform/Desktop.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QUrl>

bool OpenDocument(const QString& path, const OpenDocumentHook& hook)
{
    if (hook)
        return hook(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void SetBusyPointer(bool busy)
{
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
