// The graph window's output commands: thin connections to graph/GraphExport.h, graph/SubFile.h
// and graph/GraphPage.h, which hold the logic.
#include "graph/GraphExport.h"
#include "graph/GraphPage.h"
#include "graph/SubFile.h"
#include "graph/ui/TovGraph.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QToolButton>

namespace {

OutputHost HostOf(TovGraph& w)
{
    OutputHost h;
    h.SetTimer = [&w](bool on) {
        if (on)
            w.Timer_Graph->start();
        else
            w.Timer_Graph->stop();
    };
    h.RestoreScreen = [&w] { w.chart.RestoreScreen(1); };
    h.CancelTool = [&w] { w.CancelTool(); };
    h.Yield = [] { QCoreApplication::processEvents(); };
    return h;
}

} // namespace

void TovGraph::ConnectOutputs()
{
    connect(MnuPrint, &QAction::triggered, this, &TovGraph::MnuPrint_Click);
    connect(MnuSubFile, &QAction::triggered, this, &TovGraph::MnuSubFile_Click);
    connect(MnuASCII, &QAction::triggered, this, &TovGraph::MnuASCII_Click);
    connect(MnuData, &QAction::triggered, this, &TovGraph::MnuData_Click);
    connect(MnuGraph, &QAction::triggered, this, &TovGraph::MnuGraph_Click);
    connect(PbPrint, &QToolButton::clicked, this, &TovGraph::MnuPrint_Click);
    connect(PbSave, &QToolButton::clicked, this, &TovGraph::MnuSubFile_Click);
    connect(PbCopy, &QToolButton::clicked, this, &TovGraph::MnuGraph_Click);
}

void TovGraph::MnuASCII_Click()
{
    ExportAsciiFile(ctx_, g, HostOf(*this));
}

void TovGraph::MnuData_Click()
{
    CopyDataText(ctx_, g, HostOf(*this));
}

void TovGraph::MnuPrint_Click()
{
    PrintGraphCopies(ctx_, g, HostOf(*this));
}

void TovGraph::MnuSubFile_Click()
{
    WriteSubFile(ctx_, g, HostOf(*this));
}

void TovGraph::MnuGraph_Click()
{
    // A running tool stays; the restore removes only what it drew on the screen.
    CopyGraphBitmap(ctx_, g, *FullPic, HostOf(*this));
}
