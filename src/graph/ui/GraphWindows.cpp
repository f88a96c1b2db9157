#include "graph/ui/GraphWindows.h"

#include "graph/ui/TovGraph.h"
#include "state/Context.h"

#include <QWidget>

namespace {

// Keeps the graph window, which is made on its first opening and lives between openings, and
// takes its entry out when the main window goes.
class GraphWindows : public QObject {
public:
    GraphWindows(Context& ctx, QWidget* mainWindow) : ctx_(ctx)
    {
        setObjectName(QStringLiteral("GraphWindows"));
        ctx.ui.FormsByCode[TovGraph::FormCode] = [this, mainWindow] {
            if (!graph_)
                graph_ = std::make_unique<TovGraph>(ctx_, mainWindow);
            graph_->Open();
        };
    }
    ~GraphWindows() override
    {
        ctx_.ui.FormsByCode.erase(TovGraph::FormCode);
        graph_.reset();
    }

private:
    Context& ctx_;
    std::unique_ptr<TovGraph> graph_;
};

} // namespace

std::unique_ptr<QObject> RegisterGraphWindows(Context& ctx, QWidget* mainWindow)
{
    return std::make_unique<GraphWindows>(ctx, mainWindow);
}
