#include "core/ui/CoreWindows.h"

#include "core/ui/AllCopy.h"
#include "core/ui/AllOpen.h"
#include "state/Context.h"

#include <QWidget>

namespace {

// Keeps the browser, which lives between openings, and takes the windows' entries out when the
// main window goes.
class CoreWindows : public QObject {
public:
    CoreWindows(Context& ctx, QWidget* mainWindow) : ctx_(ctx)
    {
        setObjectName(QStringLiteral("CoreWindows"));
        // Made hidden at once: start-up has it build the first index before anything is shown.
        browser_ = std::make_unique<ALL_OPEN>(ctx, mainWindow);
        ctx.ui.FormsByCode[ALL_OPEN::FormCode] = [this] { browser_->Open(); };
        ctx.ui.FormsByCode[ALL_COPY::FormCode] = [this, mainWindow] { ShowAllCopy(ctx_, mainWindow); };
        ctx.ui.FormsByCode[ALL_DIR::FormCode] = [this, mainWindow] { ShowAllDir(ctx_, mainWindow); };
    }
    ~CoreWindows() override
    {
        ctx_.ui.FormsByCode.erase(ALL_OPEN::FormCode);
        ctx_.ui.FormsByCode.erase(ALL_COPY::FormCode);
        ctx_.ui.FormsByCode.erase(ALL_DIR::FormCode);
        browser_.reset();
    }

private:
    Context& ctx_;
    std::unique_ptr<ALL_OPEN> browser_;
};

} // namespace

std::unique_ptr<QObject> RegisterCoreWindows(Context& ctx, QWidget* mainWindow)
{
    return std::make_unique<CoreWindows>(ctx, mainWindow);
}
