#pragma once

#include "platform/Desktop.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

// The right edge a window of `w`'s size gets when it is placed with its right edge at `mainRight`:
// there, or moved inside the test screen's available area when it would stand off it.
inline int PlacedRight(int mainRight, const QWidget& w)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    return KeepInside(QRect(QPoint(mainRight - w.width(), area.top()), w.size()), area).x() + w.width();
}
