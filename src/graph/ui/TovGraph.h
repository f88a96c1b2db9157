#pragma once

#include "graph/GraphChart.h"
#include "graph/GraphView.h"
#include "state/SupervisionState.h"
#include "state/Views.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>

struct Context;
class DialogKeys;
class DrawSurface;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QTimer;
class QToolButton;

// The graph window of the test CurTest: the overview and the part view of its data file, drawn
// by a 100 ms timer in passes that add the rows recorded since the last one. Made on its first
// opening and afterwards only hidden, so its views survive between openings. The logic lives in
// graph/GraphView.h and graph/GraphChart.h; the window holds the controls and the timer.
class TovGraph : public QDialog, public GraphControls, public GraphRole {
    Q_OBJECT
public:
    static constexpr int16_t FormCode = CodeGraph;

    explicit TovGraph(Context& ctx, QWidget* parent = nullptr);
    ~TovGraph() override;

    // Loads on the first call, activates, and shows the window modally until it hides itself.
    void Open();

    void Form_Load();
    void Form_Activate();
    // One tick of the drawing timer: the requested view set up and drawn, or the window closed.
    void Timer_Graph_Timer();
    void cmdPart_Click();
    void cmdOver_Click();
    void cmdExit_Click();
    void MnuHelp_Click();
    // Enter and Esc, whichever control has the focus.
    void KeyEnter();
    void KeyEsc();
    // Ends a tool of the part view; nothing in the overview.
    void CancelTool();
    // The view-type combo; it acts only once the window is ready.
    void CboXY_Click();

    // Mouse tools of the chart: press, move and release on the shown chart in its chart units,
    // the pick in the legend, the tool buttons, and the marks drawn by the part view's set-up.
    void PicC_MouseDown(double x, double y);
    void PicC_MouseMove(double x, double y);
    void PicC_MouseUp(double x, double y);
    void PicColor_MouseUp(double y);
    void PbEval_Click(int index);
    void PbMark_Click(int index);
    void DrawMarkPoint(int k) override;
    void DrawMarkText(int k) override;

    // GraphControls
    void EnableTools(bool on) override;
    void ShowPartCommands(bool on) override;
    void SetResolutionText(const QString& text) override;
    void SetAxisUnit(int v, const QString& text) override;
    void Yield() override;

    // GraphRole: the test continues in a new file; what two Esc keys do.
    void Close() override;

    // Pending window events in the middle of a pass; tests replace it.
    std::function<void()> YieldHook;

    // Outputs of the part view: the printed page, the sub-file, the ASCII file, the clipboard
    // text and the clipboard bitmap (the menu entries and PbPrint, PbSave, PbCopy).
    void MnuPrint_Click();
    void MnuSubFile_Click();
    void MnuASCII_Click();
    void MnuData_Click();
    void MnuGraph_Click();

    GraphView g;
    GraphSurfaces surfaces;
    GraphChart chart;

    QMenuBar* menuBar = nullptr;
    QMenu* MnuOutput = nullptr;
    QAction* MnuPrint = nullptr;
    QAction* MnuSubFile = nullptr;
    QAction* MnuASCII = nullptr;
    QAction* MnuData = nullptr;
    QAction* MnuGraph = nullptr;
    std::array<QFrame*, 2> frCurve{};
    std::array<DrawSurface*, 2> PicC{};
    std::array<DrawSurface*, 2> ImgC{};
    std::array<DrawSurface*, 2> PicX{};
    std::array<DrawSurface*, 2> PicY{};
    std::array<QLabel*, 2> LblAxis{};
    QFrame* frResults = nullptr;
    DrawSurface* PicProd = nullptr;
    DrawSurface* PicColor = nullptr;
    QLabel* Up_Arrow = nullptr;
    QLabel* lblRes = nullptr;
    QLabel* Lbl_Instr = nullptr;
    QFrame* picXY = nullptr;
    QLabel* lbX = nullptr;
    QLabel* lbY = nullptr;
    QLabel* lbXY = nullptr;
    QLineEdit* Txt_for_Mark = nullptr;
    QComboBox* CboXY = nullptr;
    QFrame* picCmds = nullptr;
    QToolButton* PbSave = nullptr;
    QToolButton* PbCopy = nullptr;
    QToolButton* PbPrint = nullptr;
    std::array<QToolButton*, 3> PbMark{};
    std::array<QToolButton*, 2> PbEval{};
    QToolButton* cmdOver = nullptr;
    QToolButton* cmdPart = nullptr;
    QToolButton* cmdExit = nullptr;
    DrawSurface* FullPic = nullptr;
    QTimer* Timer_Graph = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void reject() override;

private:
    void ConnectOutputs();
    void BuildChart(QWidget* client, int v);
    // Mouse tools.
    void ConnectTools();
    DrawSurface* ShownChart() const;
    void ClampPoint(float& x, float& y) const;
    void MoveMarkLabel(float x, float y);
    void MarkAnchor(float& x, float& y) const;
    void ZoomRelease();
    void MarkRelease(float x, float y);
    void BaselineRelease(float x, float y);
    void DrawBaseline(int parts);
    void Hide();

    // An output command runs (it may yield): its buttons and menu entries are off meanwhile, so
    // that a second click cannot start a second command.
    friend class OutputCommandBusy;
    bool outputBusy_ = false;
    // What EnableTools last asked for.
    bool toolsOn_ = false;

    Context& ctx_;
    bool loaded_ = false;
    bool unloading_ = false;
};
