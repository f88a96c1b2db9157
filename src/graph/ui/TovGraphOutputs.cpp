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

// The lambdas hold the window by reference, so the host is used only within the output call that
// receives it.
OutputHost HostOf(TovGraph& w)
{
    OutputHost h;
    // Lets an output command stop drawing passes while it runs and start them again afterwards.
    h.SetTimer = [&w](bool on) {
        if (on)
            w.Timer_Graph->start();
        else
            w.Timer_Graph->stop();
    };
    h.RestoreScreen = [&w] { w.chart.RestoreScreen(1); };
    h.CancelTool = [&w] { w.CancelTool(); };
    // Always processes events directly, without the window's YieldHook.
    h.Yield = [] { QCoreApplication::processEvents(); };
    return h;
}

} // namespace

// The output commands off for the time one of them runs, and back as the tools are after it.
class OutputCommandBusy {
public:
    explicit OutputCommandBusy(TovGraph& w) : w_(w)
    {
        // Turns off the three output buttons and all five menu entries.
        w_.outputBusy_ = true;
        for (QToolButton* b : {w_.PbSave, w_.PbCopy, w_.PbPrint})
            b->setEnabled(false);
        for (QAction* a : Actions())
            a->setEnabled(false);
    }
    ~OutputCommandBusy()
    {
        // All entries come back on; the buttons follow toolsOn_, so in the overview they stay off.
        // The destructor runs however the command ends.
        w_.outputBusy_ = false;
        for (QAction* a : Actions())
            a->setEnabled(true);
        for (QToolButton* b : {w_.PbSave, w_.PbCopy, w_.PbPrint})
            b->setEnabled(w_.toolsOn_);
    }
    OutputCommandBusy(const OutputCommandBusy&) = delete;
    OutputCommandBusy& operator=(const OutputCommandBusy&) = delete;

private:
    std::array<QAction*, 5> Actions() const
    {
        return {w_.MnuPrint, w_.MnuSubFile, w_.MnuASCII, w_.MnuData, w_.MnuGraph};
    }
    TovGraph& w_;
};

void TovGraph::ConnectOutputs()
{
    connect(MnuPrint, &QAction::triggered, this, &TovGraph::MnuPrint_Click);
    connect(MnuSubFile, &QAction::triggered, this, &TovGraph::MnuSubFile_Click);
    connect(MnuASCII, &QAction::triggered, this, &TovGraph::MnuASCII_Click);
    connect(MnuData, &QAction::triggered, this, &TovGraph::MnuData_Click);
    connect(MnuGraph, &QAction::triggered, this, &TovGraph::MnuGraph_Click);
    connect(PbPrint, &QToolButton::clicked, this, &TovGraph::MnuPrint_Click);
    connect(PbSave, &QToolButton::clicked, this, &TovGraph::MnuSubFile_Click);
    // The copy button makes the bitmap, not the data text.
    connect(PbCopy, &QToolButton::clicked, this, &TovGraph::MnuGraph_Click);
}

void TovGraph::MnuASCII_Click()
{
    // A yield inside a running command can deliver a second trigger; it is ignored.
    if (outputBusy_)
        return;
    const OutputCommandBusy busy(*this);
    ExportAsciiFile(ctx_, g, HostOf(*this));
}

void TovGraph::MnuData_Click()
{
    if (outputBusy_)
        return;
    const OutputCommandBusy busy(*this);
    CopyDataText(ctx_, g, HostOf(*this));
}

void TovGraph::MnuPrint_Click()
{
    if (outputBusy_)
        return;
    const OutputCommandBusy busy(*this);
    PrintGraphCopies(ctx_, g, HostOf(*this));
}

void TovGraph::MnuSubFile_Click()
{
    if (outputBusy_)
        return;
    const OutputCommandBusy busy(*this);
    WriteSubFile(ctx_, g, HostOf(*this));
}

void TovGraph::MnuGraph_Click()
{
    if (outputBusy_)
        return;
    const OutputCommandBusy busy(*this);
    // A running tool stays; the restore removes only what it drew on the screen.
    CopyGraphBitmap(ctx_, g, *FullPic, HostOf(*this));
}
