#include "graph/ui/GraphWindows.h"

#include "core/ui/FormSet.h"
#include "graph/ui/TovGraph.h"
#include "state/Context.h"

#include <QWidget>

namespace {

// Keeps the graph window, which is made on its first opening and lives between openings; its entry
// goes with the set.
class GraphWindows : public FormSet {
public:
    GraphWindows(Context& ctx, QWidget* mainWindow) : FormSet(ctx)
    {
        setObjectName(QStringLiteral("GraphWindows"));
        Add(TovGraph::FormCode, [this, mainWindow] {
            if (!graph_)
                graph_ = std::make_unique<TovGraph>(ctx_, mainWindow);
            graph_->Open();
        });
    }

private:
    std::unique_ptr<TovGraph> graph_;
};

} // namespace

std::unique_ptr<QObject> RegisterGraphWindows(Context& ctx, QWidget* mainWindow)
{
    return std::make_unique<GraphWindows>(ctx, mainWindow);
}
