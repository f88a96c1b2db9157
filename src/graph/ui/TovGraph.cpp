/*
 * Builds the graph dialog and runs it as a loop driven by a timer. The constructor lays out two
 * chart frames (index 0 is the overview, index 1 is the part view), the legend, the read-outs and
 * the command bar. Open calls Form_Load once and Form_Activate on every opening, then runs exec. A
 * single-shot 100 ms timer restarts itself after each tick and sets up and draws view ViewWanted.
 * Buttons, keys and the close box only change ViewWanted and which controls are shown. When
 * ViewWanted becomes 2, the tick writes a changed header, restores the previous form code and
 * hides the window, which ends exec.
 */
#include "graph/ui/TovGraph.h"

#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/Helpers.h"
#include "core/ui/RecordTextField.h"
#include "core/ui/DialogFrame.h"
#include "graph/GraphTools.h"
#include "platform/Desktop.h"
#include "platform/DrawSurface.h"
#include "state/Context.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>

namespace {

// Laid out for a screen of 1280 x 800: the chart frame with its strips, the legend beside it, the
// read-outs above and the command bar below.
constexpr int kClientWidth = 1000;
constexpr int kClientHeight = 600;
constexpr int kTopStrip = 34;
constexpr int kFrameWidth = 800;
constexpr int kFrameHeight = 500;
constexpr int kStripY = 50;      // width of the Y strip
constexpr int kChartHeight = 460;
constexpr int kStripX = 30;      // height of the X strip
// 800 - 50 - 10 = 740: the chart starts right after the Y strip and leaves 10 px at the right edge
// of the frame.
constexpr int kChartWidth = kFrameWidth - kStripY - 10;
// Delay before each drawing pass; the timer is single-shot and re-armed by Timer_Graph_Timer.
constexpr int kTimerMs = 100;

const QColor kLightGreen(0xC0, 0xFF, 0xC0);
const QColor kLightYellow(0xFF, 0xFF, 0xC0);

// Labels paint with the Window role and line edits with Base, so both roles are set; without
// autofill a label keeps its parent's background.
void Fill(QWidget* w, const QColor& c)
{
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}

QLabel* Label(QWidget* parent, const char* name, const QRect& r)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(r);
    return l;
}

// All buttons share y = 6 and a 64 x 42 size; only x differs, so cmdPart and cmdOver (both at 760)
// overlap and only one of them is shown at a time.
QToolButton* Button(QWidget* parent, const QString& name, const QString& caption, const QString& tip, int x)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(tip);
    b->setGeometry(x, 6, 64, 42);
    return b;
}

} // namespace

TovGraph::TovGraph(Context& ctx, QWidget* parent)
    : QDialog(parent), chart(ctx, g, surfaces, *this), ctx_(ctx)
{
    setObjectName(QStringLiteral("TovGraph"));
    setModal(true);
    // The window is only hidden between openings, never deleted, so its views survive.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMouseTracking(true);

    // Gives the client widget and stores the menu bar in menuBar, which the output menu below is
    // inserted into.
    QWidget* client = HelpMenuAndClient(this, QSize(kClientWidth, kClientHeight), [this] { MnuHelp_Click(); }, &menuBar);
    client->setMouseTracking(true);

    // The output menu stands before Help.
    MnuOutput = new QMenu(QStringLiteral("Output  "), menuBar);
    MnuOutput->setObjectName(QStringLiteral("MnuOutput"));
    MnuPrint = MnuOutput->addAction(QStringLiteral("Printer"));
    MnuPrint->setObjectName(QStringLiteral("MnuPrint"));
    MnuOutput->addSeparator();
    MnuSubFile = MnuOutput->addAction(QStringLiteral("Sub - file"));
    MnuSubFile->setObjectName(QStringLiteral("MnuSubFile"));
    MnuASCII = MnuOutput->addAction(QStringLiteral("ASCII - file"));
    MnuASCII->setObjectName(QStringLiteral("MnuASCII"));
    MnuOutput->addSeparator();
    MnuData = MnuOutput->addAction(QStringLiteral("Clipboard:  Data"));
    MnuData->setObjectName(QStringLiteral("MnuData"));
    MnuGraph = MnuOutput->addAction(QStringLiteral("Clipboard:  Graphics "));
    MnuGraph->setObjectName(QStringLiteral("MnuGraph"));
    // Inserted before the first action, which is Help; on an empty bar value(0) is null and Qt
    // appends the menu.
    menuBar->insertMenu(menuBar->actions().value(0), MnuOutput);

    // Read-outs along the top.
    lblRes = Label(client, "lblRes", QRect(kStripY, 6, 50, 22));
    lblRes->setToolTip(QStringLiteral(" resolution = ... "));
    Lbl_Instr = Label(client, "Lbl_Instr", QRect(110, 6, 300, 22));
    Fill(Lbl_Instr, kLightGreen);
    Lbl_Instr->hide();
    Txt_for_Mark = new QLineEdit(client);
    Txt_for_Mark->setObjectName(QStringLiteral("Txt_for_Mark"));
    Txt_for_Mark->setGeometry(110, 6, 300, 22);
    Fill(Txt_for_Mark, kLightGreen);
    Txt_for_Mark->hide();
    KeepRecordText(Txt_for_Mark);
    picXY = new QFrame(client);
    picXY->setObjectName(QStringLiteral("picXY"));
    picXY->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    picXY->setGeometry(420, 4, 220, 26);
    lbX = Label(picXY, "lbX", QRect(4, 2, 104, 22));
    lbY = Label(picXY, "lbY", QRect(112, 2, 104, 22));
    CboXY = new QComboBox(client);
    CboXY->setObjectName(QStringLiteral("CboXY"));
    CboXY->setGeometry(650, 4, 240, 26);
    CboXY->setToolTip(QStringLiteral(" change the view "));
    // activated fires only on a user choice, so the setCurrentIndex in Form_Activate does not
    // reach CboXY_Click.
    connect(CboXY, &QComboBox::activated, this, [this] { CboXY_Click(); });

    // Frame 0 is the overview and frame 1 the part view; BuildChart hides frame 1.
    BuildChart(client, 0);
    BuildChart(client, 1);

    // The legend: names and colour lines side by side.
    frResults = new QFrame(client);
    frResults->setObjectName(QStringLiteral("frResults"));
    frResults->setFrameStyle(QFrame::Box | QFrame::Plain);
    // x = 806, width 1000 - 800 - 10 = 190, the same height as the chart.
    frResults->setGeometry(kFrameWidth + 6, kTopStrip, kClientWidth - kFrameWidth - 10, kChartHeight);
    PicColor = new DrawSurface(frResults);
    PicColor->setObjectName(QStringLiteral("PicColor"));
    PicColor->setGeometry(2, 2, 44, kChartHeight - 4);
    PicColor->DrawWidth = 3;
    PicProd = new DrawSurface(frResults);
    PicProd->setObjectName(QStringLiteral("PicProd"));
    // The width is read from the frame's geometry set above: 190 - 48 = 142.
    PicProd->setGeometry(46, 2, frResults->width() - 48, kChartHeight - 4);
    PicColor->Clear();
    PicProd->Clear();
    Up_Arrow = Label(client, "Up_Arrow", QRect(kFrameWidth + 20, kTopStrip + kChartHeight + 4, 30, 30));
    Up_Arrow->setText(QStringLiteral("↑"));
    Up_Arrow->hide();
    // The chart draws on these through surfaces; they must be set before Form_Activate calls
    // DrawLegend.
    surfaces.PicProd = PicProd;
    surfaces.PicColor = PicColor;

    lbXY = Label(client, "lbXY", QRect(200, 200, 200, 22));
    Fill(lbXY, kLightYellow);
    lbXY->hide();
    // Lets eventFilter hide the label when it is clicked.
    lbXY->installEventFilter(this);

    // The command bar.
    picCmds = new QFrame(client);
    picCmds->setObjectName(QStringLiteral("picCmds"));
    picCmds->setFrameStyle(QFrame::Box | QFrame::Plain);
    // Placed at y = 600 - 58 = 542, the bottom of the client area.
    picCmds->setGeometry(0, kClientHeight - 58, kClientWidth, 58);
    PbSave = Button(picCmds, QStringLiteral("PbSave"), QStringLiteral("sub"), QStringLiteral(" create a sub-file "), 8);
    PbCopy = Button(picCmds, QStringLiteral("PbCopy"), QStringLiteral("copy"), QStringLiteral(" copy graph to the clipboard "), 76);
    PbPrint = Button(picCmds, QStringLiteral("PbPrint"), QStringLiteral("print"), QStringLiteral(" print the graph "), 144);
    PbMark[0] = Button(picCmds, QStringLiteral("PbMark_0"), QStringLiteral("del"), QStringLiteral(" delete last mark  "), 236);
    PbMark[1] = Button(picCmds, QStringLiteral("PbMark_1"), QStringLiteral("x,y"), QStringLiteral(" add x,y - coordinates "), 304);
    PbMark[2] = Button(picCmds, QStringLiteral("PbMark_2"), QStringLiteral("text"), QStringLiteral(" add a comment "), 372);
    PbEval[0] = Button(picCmds, QStringLiteral("PbEval_0"), QStringLiteral("Δ"), QStringLiteral(" measure a distance "), 464);
    PbEval[1] = Button(picCmds, QStringLiteral("PbEval_1"), QStringLiteral("∫"), QStringLiteral(" integrate "), 532);
    cmdPart = Button(picCmds, QStringLiteral("cmdPart"), QStringLiteral("part"), QStringLiteral(" show the part view "), 760);
    cmdOver = Button(picCmds, QStringLiteral("cmdOver"), QStringLiteral("overview"), QStringLiteral(" show the overview "), 760);
    cmdExit = Button(picCmds, QStringLiteral("cmdExit"), QStringLiteral("exit"), QStringLiteral(" exit  (esc-key) "), kClientWidth - 76);
    cmdOver->hide();
    connect(cmdPart, &QToolButton::clicked, this, &TovGraph::cmdPart_Click);
    connect(cmdOver, &QToolButton::clicked, this, &TovGraph::cmdOver_Click);
    connect(cmdExit, &QToolButton::clicked, this, &TovGraph::cmdExit_Click);
    // Needs the menu actions and the PbPrint, PbSave and PbCopy buttons created above.
    ConnectOutputs();

    // The page of the clipboard bitmap, never shown.
    FullPic = new DrawSurface(client);
    FullPic->setObjectName(QStringLiteral("FullPic"));
    FullPic->hide();

    Timer_Graph = new QTimer(this);
    Timer_Graph->setObjectName(QStringLiteral("Timer_Graph"));
    // Single-shot: a tick re-arms the timer only after its pass, so a pass that yields never
    // overlaps the next tick.
    Timer_Graph->setSingleShot(true);
    Timer_Graph->setInterval(kTimerMs);
    connect(Timer_Graph, &QTimer::timeout, this, &TovGraph::Timer_Graph_Timer);

    // Enter and Esc reach the window whatever has the focus; no default button or field takes them.
    new DialogKeys(this, [this] { KeyEnter(); }, [this] { KeyEsc(); });

    // Needs the chart surfaces and the mark controls built above.
    ConnectTools();

    adjustSize();
    setFixedSize(sizeHint());
    // Registered as the graph role in the context; the destructor removes the entry.
    ctx_.views.graph = this;
}

TovGraph::~TovGraph()
{
    Views::Unregister<GraphRole>(ctx_.views.graph, this);
}

void TovGraph::BuildChart(QWidget* client, int v)
{
    const auto i = static_cast<size_t>(v);
    auto* fr = new QFrame(client);
    fr->setObjectName(QStringLiteral("frCurve_%1").arg(v));
    fr->setGeometry(0, kTopStrip, kFrameWidth, kFrameHeight);
    fr->setMouseTracking(true);
    frCurve[i] = fr;

    PicY[i] = new DrawSurface(fr);
    PicY[i]->setObjectName(QStringLiteral("PicY_%1").arg(v));
    PicY[i]->setGeometry(0, 0, kStripY, kChartHeight);
    PicC[i] = new DrawSurface(fr);
    PicC[i]->setObjectName(QStringLiteral("PicC_%1").arg(v));
    PicC[i]->setGeometry(kStripY, 0, kChartWidth, kChartHeight);
    PicC[i]->setFocusPolicy(Qt::StrongFocus);
    ImgC[i] = new DrawSurface(fr);
    ImgC[i]->setObjectName(QStringLiteral("ImgC_%1").arg(v));
    ImgC[i]->setGeometry(kStripY, 0, kChartWidth, kChartHeight);
    ImgC[i]->hide();
    PicX[i] = new DrawSurface(fr);
    PicX[i]->setObjectName(QStringLiteral("PicX_%1").arg(v));
    // The X strip starts 2 px left of the chart and is 4 px wider than it.
    PicX[i]->setGeometry(kStripY - 2, kChartHeight, kChartWidth + 4, kStripX);
    PicX[i]->SetBackColor(palette().color(QPalette::Window));
    PicY[i]->SetBackColor(palette().color(QPalette::Window));
    LblAxis[i] = Label(fr, "LblAxis", QRect(4, kChartHeight + 4, kStripY - 8, 22));
    LblAxis[i]->setObjectName(QStringLiteral("LblAxis_%1").arg(v));
    for (DrawSurface* s : {PicY[i], PicC[i], ImgC[i], PicX[i]})
        s->Clear();
    surfaces.ImgC[i] = ImgC[i];
    surfaces.PicC[i] = PicC[i];
    surfaces.PicX[i] = PicX[i];
    surfaces.PicY[i] = PicY[i];
    if (v == 1)
        fr->hide();
}

void TovGraph::Form_Load()
{
    PlaceTopRight(*this, ctx_.ui.MainRight, ctx_.ui.MainTop);
    g.PosEnd[0] = 1;
    g.PosEnd[1] = 1;
    CboXY->clear();
    CboXY->addItems({QStringLiteral(" Y=absolute  /  X=time"), QStringLiteral(" Y=relative    /  X=time"),
                     QStringLiteral(" Y=relative    /  X=reference")});
    // Replaces the English tooltips set in the constructor.
    if (GermanHelp(ctx_.settings)) {
        cmdOver->setToolTip(QStringLiteral(" Übersicht anzeigen  (Eingabe-Taste) "));
        cmdPart->setToolTip(QStringLiteral(" Ausschnitt anzeigen  (Eingabe-Taste) "));
        cmdExit->setToolTip(QStringLiteral(" Ende  (Esc-Taste) "));
        lblRes->setToolTip(QStringLiteral(" Auflösung = ... "));
        PbCopy->setToolTip(QStringLiteral(" Graphik in Zwischenablage kopieren "));
        PbEval[0]->setToolTip(QStringLiteral(" Differenz messen "));
        PbEval[1]->setToolTip(QStringLiteral(" Fläche berechnen "));
        PbMark[0]->setToolTip(QStringLiteral(" letzte Eingabe löschen "));
        PbMark[1]->setToolTip(QStringLiteral(" Koordinatenwerte hinzufügen "));
        PbMark[2]->setToolTip(QStringLiteral(" Kommentar hinzufügen "));
        PbSave->setToolTip(QStringLiteral(" Subdatei erstellen "));
        PbPrint->setToolTip(QStringLiteral(" Graphik drucken "));
        CboXY->setToolTip(QStringLiteral(" Darstellung ändern ... "));
    }
    // Makes Open call Form_Load only once.
    loaded_ = true;
}

void TovGraph::Form_Activate()
{
    SupervisionState& s = ctx_.sup;
    // A repeated activation while the graph is already the active form changes nothing; otherwise
    // the previous form code is kept so the exit tick can restore it.
    if (s.ActiveFormCode == FormCode)
        return;
    g.PrevFormCode = s.ActiveFormCode;
    s.ActiveFormCode = FormCode;
    const TestRecord& rec = ctx_.core.TestTable[static_cast<size_t>(ctx_.core.CurTest)];
    // The title is the designation without its first four characters, trimmed.
    setWindowTitle(TrimBlanks(rec.Designation.Text().mid(4)));

    g.MouseDrag = false;
    // The overview uses tool mode 2, as cmdOver_Click does; the part view uses 0.
    g.ToolMode = 2;
    g.GraphBusy = false;
    g.ViewNo = 0;
    g.ViewWanted = 0;

    frCurve[0]->show();
    frCurve[1]->hide();
    EnableTools(false);
    picXY->show();
    cmdPart->show();
    cmdOver->hide();
    CboXY->hide();
    Txt_for_Mark->hide();
    MnuOutput->setEnabled(false);

    // FormReady stays false while the window is prepared, so CboXY_Click ignores any choice made
    // meanwhile.
    g.FormReady = false;
    CboXY->setCurrentIndex(ShownViewType(rec));
    lbX->clear();
    lbY->clear();
    // Paints the cleared controls now, before a possibly long rebuild of the curve list.
    repaint();
    // An overview kept from an earlier opening keeps its curve list and legend.
    if (!s.OverviewValid) {
        BuildCurveList(ctx_, g);
        chart.DrawLegend();
    }
    g.FormReady = true;
    s.GraphIdle = false;
    // Fires only once exec's event loop runs, after the Ready flags below are set.
    Timer_Graph->start();
    SetBusyPointer(false);
    // Clearing the Ready flags makes cmdPart_Click and cmdOver_Click ignore clicks until the timer
    // has drawn the view.
    if (!s.OverviewValid)
        g.OverviewReady = false;
    if (!s.PartValid)
        g.PartReady = false;
}

void TovGraph::Timer_Graph_Timer()
{
    SupervisionState& s = ctx_.sup;
    // Stopped first, so the re-arm below sets a fresh 100 ms delay.
    Timer_Graph->stop();
    s.GraphIdle = false;
    // ViewNo follows the request here; the view is set up and its curves are drawn.
    if (g.ViewWanted == 0 || g.ViewWanted == 1) {
        g.ViewNo = g.ViewWanted;
        chart.SetupView();
        chart.DrawCurves();
    }
    // The timer runs again unless exit was asked; on exit the window hides, which ends exec in
    // Open.
    if (g.ViewWanted != 2) {
        Timer_Graph->start();
    } else {
        const int t = ctx_.core.CurTest;
        // Marks, the part window and the view type live in the header.
        if (ctx_.core.HeaderChanged[static_cast<size_t>(t)])
            WriteDataHeader(ctx_, t);
        s.GraphIdle = true;
        s.ActiveFormCode = g.PrevFormCode;
        Hide();
    }
    s.GraphIdle = true;
}

void TovGraph::Hide()
{
    // While the flag is set, reject and closeEvent pass to QDialog instead of returning to the
    // Exit path; done ends the modal loop.
    unloading_ = true;
    done(QDialog::Accepted);
    hide();
    unloading_ = false;
}

void TovGraph::cmdPart_Click()
{
    // The part view is offered only after the overview has been drawn.
    if (!g.OverviewReady)
        return;
    g.MouseDrag = false;
    lbX->clear();
    lbY->clear();
    g.ToolMode = 0;
    // The part view's saved screen is restored before its frame is shown; the next tick draws it
    // once ViewWanted is 1.
    chart.RestoreScreen(1);
    frCurve[1]->show();
    frCurve[0]->hide();
    EnableTools(true);
    cmdOver->show();
    cmdPart->hide();
    CboXY->show();
    MnuOutput->setEnabled(true);
    g.ViewWanted = 1;
    PicC[1]->setFocus();
}

void TovGraph::cmdOver_Click()
{
    if (!g.PartReady)
        return;
    // CancelTool runs before the switch, because it acts only while ViewNo is 1.
    CancelTool();
    g.MouseDrag = false;
    lbX->clear();
    lbY->clear();
    g.ToolMode = 2;
    chart.RestoreScreen(0);
    frCurve[0]->show();
    frCurve[1]->hide();
    Txt_for_Mark->hide();
    picXY->show();
    MnuOutput->setEnabled(false);
    CboXY->hide();
    cmdPart->show();
    cmdOver->hide();
    EnableTools(false);
    g.ViewWanted = 0;
    PicC[0]->setFocus();
}

void TovGraph::cmdExit_Click()
{
    // Both views are restored, but the window stays open: the next timer tick sees ViewWanted 2
    // and hides it.
    CancelTool();
    chart.RestoreScreen(0);
    chart.RestoreScreen(1);
    g.ViewWanted = 2;
}

void TovGraph::CancelTool()
{
    // Tools exist only in the part view.
    if (g.ViewNo != 1)
        return;
    g.ToolMode = 0;
    EnableTools(true);
    Txt_for_Mark->hide();
    Txt_for_Mark->clear();
    picXY->show();
    lbXY->hide();
    Lbl_Instr->hide();
    Up_Arrow->hide();
    MnuOutput->setEnabled(true);
    chart.RestoreScreen(1);
    PicC[1]->setFocus();
}

void TovGraph::EnableTools(bool on)
{
    // Kept so that OutputCommandBusy can restore the output buttons to this state afterwards.
    toolsOn_ = on;
    for (QToolButton* b : {PbMark[0], PbMark[1], PbMark[2], PbEval[0], PbEval[1]})
        b->setEnabled(on);
    // The output buttons stay off while an output command runs.
    for (QToolButton* b : {PbSave, PbCopy, PbPrint})
        b->setEnabled(on && !outputBusy_);
}

void TovGraph::ShowPartCommands(bool on)
{
    CboXY->setVisible(on);
    MnuOutput->setEnabled(on);
}

void TovGraph::SetResolutionText(const QString& text)
{
    lblRes->setText(text);
}

void TovGraph::SetAxisUnit(int v, const QString& text)
{
    // Any v other than 1 selects the overview's label.
    LblAxis[static_cast<size_t>(v == 1 ? 1 : 0)]->setText(text);
}

void TovGraph::Yield()
{
    // Tests replace the event processing through YieldHook.
    if (YieldHook)
        YieldHook();
    else
        QCoreApplication::processEvents();
}

void TovGraph::CboXY_Click()
{
    // The view-type change belongs to the mouse tools; it never acts before the window is ready.
    if (!g.FormReady || g.GraphBusy)
        return;
    TestRecord& rec = ctx_.core.TestTable[static_cast<size_t>(ctx_.core.CurTest)];
    const int type = CboXY->currentIndex();
    // The entry already shown: a change to the same type would only drop the marks.
    if (type < 0 || type > 2 || type == ShownViewType(rec))
        return;
    CancelTool();
    // A new view type drops the marks, flags the header for writing at exit, invalidates the part
    // view and asks for it to be drawn again.
    rec.MarkCount = 0;
    ctx_.core.HeaderChanged[static_cast<size_t>(ctx_.core.CurTest)] = true;
    rec.ViewType = static_cast<int16_t>(type);
    ctx_.sup.PartValid = false;
    cmdPart_Click();
}

void TovGraph::KeyEnter()
{
    // Mode 12 is text entry for a mark: an empty text cancels the tool; otherwise the field is
    // greyed and mode 13 waits for the text's location on the chart.
    if (g.ToolMode == 12) {
        ctx_.MsgText = TrimBlanks(Txt_for_Mark->text());
        if (ctx_.MsgText.isEmpty()) {
            CancelTool();
            return;
        }
        QPalette p = Txt_for_Mark->palette();
        p.setColor(QPalette::Base, palette().color(QPalette::Button));
        Txt_for_Mark->setPalette(p);
        g.ToolMode = 13;
        Lbl_Instr->setText(QStringLiteral("text location"));
        lbXY->setText(QLatin1Char(' ') + ctx_.MsgText + QLatin1Char(' '));
        // The label is as wide as this text, not as the text it showed before.
        lbXY->adjustSize();
        PicC[g.ViewNo == 1 ? 1 : 0]->setFocus();
        return;
    }
    // Outside text entry, Enter switches between overview and part view.
    if (g.ViewNo != 0)
        cmdOver_Click();
    else
        cmdPart_Click();
}

void TovGraph::KeyEsc()
{
    // Esc ends a running tool in the part view; otherwise it exits.
    if (g.ToolMode > 0 && g.ViewNo == 1)
        CancelTool();
    else
        cmdExit_Click();
}

void TovGraph::Close()
{
    // With a tool running, the first Esc cancels it and the second exits; with none, both calls
    // take the Exit path.
    KeyEsc();
    KeyEsc();
}

void TovGraph::MnuHelp_Click()
{
    ShowHelp(ctx_, this);
}

bool TovGraph::eventFilter(QObject* watched, QEvent* event)
{
    // The click is still passed on after the label is hidden.
    if (watched == lbXY && event->type() == QEvent::MouseButtonPress)
        lbXY->hide();
    return QDialog::eventFilter(watched, event);
}

void TovGraph::mouseMoveEvent(QMouseEvent* event)
{
    // Mouse moves that reach the dialog clear the coordinate read-outs unless a pass is drawing.
    if (!g.GraphBusy) {
        lbX->clear();
        lbY->clear();
    }
    QDialog::mouseMoveEvent(event);
}

void TovGraph::reject()
{
    // Esc from any path leaves as the Exit button does; the program's own hiding passes.
    if (unloading_)
        QDialog::reject();
    else
        cmdExit_Click();
}

void TovGraph::closeEvent(QCloseEvent* event)
{
    if (unloading_) {
        QDialog::closeEvent(event);
        return;
    }
    // The close box takes the Exit path; the next tick hides the window.
    event->ignore();
    cmdExit_Click();
}

void TovGraph::Open()
{
    if (!loaded_)
        Form_Load();
    // The opener drives the activation: activation events differ between desktops.
    Form_Activate();
    // Blocks until the exit tick calls Hide.
    exec();
}
