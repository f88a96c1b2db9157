#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>

// Hands a document to the viewer the desktop has for its type. Returns at once, without waiting
// for the viewer; false when no viewer could be started. When set, the hook is asked instead.
using OpenDocumentHook = std::function<bool(const QString& path)>;
bool OpenDocument(const QString& path, const OpenDocumentHook& hook);

// The mouse pointer of the whole application: the hourglass, or normal. One state, set or reset;
// it is not a stack, so one reset ends any number of sets. Nothing happens once the display is gone.
void SetBusyPointer(bool busy);
bool BusyPointerShown();

// Where a window whose frame is `frame` goes so that it lies inside `available` (the screen's
// area without panels): moved, never resized. A window larger than the area keeps its top left
// corner in it, so that its title and menus can be reached.
QPoint KeepInside(const QRect& frame, const QRect& available);

class QWidget;
// Puts a window with its top-right corner at (right, top), as the windows opened from the main
// window stand against it, then moves it inside the available area of the screen it lies on.
void PlaceTopRight(QWidget& window, int right, int top);
// The same for a window placed by its top-left corner.
void PlaceTopLeft(QWidget& window, int left, int top);
