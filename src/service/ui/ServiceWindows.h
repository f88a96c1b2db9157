#pragma once

#include "core/ui/FormSet.h"

#include <QObject>

#include <memory>

struct Context;
class QWidget;

// Makes the service windows of the units known to the main window: each one that can be opened by its
// active-window code is put into ctx.ui.FormsByCode (its menu entry comes alive). The returned
// object keeps the windows that live between openings and takes the entries out again when it goes.
std::unique_ptr<QObject> RegisterServiceWindows(Context& ctx, QWidget* mainWindow);
