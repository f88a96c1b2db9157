#include "graph/ui/GraphWindows.h"

#include "state/Context.h"

std::unique_ptr<QObject> RegisterGraphWindows(Context& /*ctx*/, QWidget* /*mainWindow*/)
{
    return std::make_unique<QObject>();
}
