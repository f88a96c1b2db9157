#include "viewers/ui/ViewerWindows.h"

#include "state/Context.h"

std::unique_ptr<QObject> RegisterViewerWindows(Context& /*ctx*/, QWidget* /*mainWindow*/)
{
    return std::make_unique<QObject>();
}
