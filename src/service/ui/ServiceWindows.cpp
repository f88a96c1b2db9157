#include "service/ui/ServiceWindows.h"

#include "state/Context.h"

std::unique_ptr<QObject> RegisterServiceWindows(Context& /*ctx*/, QWidget* /*mainWindow*/)
{
    return std::make_unique<QObject>();
}
