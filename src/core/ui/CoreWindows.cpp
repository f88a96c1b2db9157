#include "core/ui/CoreWindows.h"

#include "core/ui/AllCopy.h"
#include "core/ui/AllOpen.h"
#include "core/ui/FormSet.h"
#include "state/Context.h"

#include <QWidget>

namespace {

// Keeps the browser, which lives between openings; the windows' entries go with the set.
class CoreWindows : public FormSet {
public:
    CoreWindows(Context& ctx, QWidget* mainWindow) : FormSet(ctx)
    {
        setObjectName(QStringLiteral("CoreWindows"));
        // Made hidden at once: start-up has it build the first index before anything is shown.
        browser_ = std::make_unique<ALL_OPEN>(ctx, mainWindow);
        Add(ALL_OPEN::FormCode, [this] { browser_->Open(); });
        Add(ALL_COPY::FormCode, [this, mainWindow] { ShowAllCopy(ctx_, mainWindow); });
        Add(ALL_DIR::FormCode, [this, mainWindow] { ShowAllDir(ctx_, mainWindow); });
    }

private:
    std::unique_ptr<ALL_OPEN> browser_;
};

} // namespace

std::unique_ptr<QObject> RegisterCoreWindows(Context& ctx, QWidget* mainWindow)
{
    return std::make_unique<CoreWindows>(ctx, mainWindow);
}
