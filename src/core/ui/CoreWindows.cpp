#include "core/ui/CoreWindows.h"

#include "state/Context.h"

std::unique_ptr<QObject> RegisterCoreWindows(Context& /*ctx*/, QWidget* /*mainWindow*/)
{
    return std::make_unique<QObject>();
}
