/*
 * Implements the channel window as a plain QDialog rather than a ServiceDialog. It builds its own
 * menus, the row/column sheet, the instruction strip, the OK button, the progress bar and a 100 ms
 * timer. steps_ is given *this and drives the view through the drawing and showing methods at the
 * end of the file. Open runs Form_Load, then Form_Activate, which starts the machine and the
 * timer, and every tick calls steps_.Tick. Closing always ends in Unload, whose unloading_ flag
 * lets the program's own done through while reject and closeEvent send user closes to the machine.
 * During a variable transfer, Refresh pumps a filtered set of events.
 */
#include "service/ui/TovChann.h"

#include "core/Helpers.h"
#include "core/ui/CorePictures.h"
#include "core/ui/DialogFrame.h"
#include "platform/Desktop.h"
#include "platform/Display.h"
#include "platform/DrawSurface.h"
#include "service/VarFile.h"
#include "service/ui/ServiceDialog.h"
#include "state/Context.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kSheetWidth = 480;  // 3 pixels per unit across
constexpr int kSheetHeight = 320; // 20 pixels per row
constexpr int kHeadHeight = 20;
constexpr int kMargin = 8;
// The client is 480 + 16 + 4 = 500 wide. The strip starts at y = 8 + 20 + 320 + 10 = 358, and the
// client is 420 high.
constexpr int kClientWidth = kSheetWidth + 2 * kMargin + 4;
constexpr int kStripY = kMargin + kHeadHeight + kSheetHeight + 10;
constexpr int kClientHeight = kStripY + 62;

// The columns: left edge, value box and text start, in the sheet's units.
struct Column {
    double left;
    double boxFrom;
    double boxTo;
    double textX;
};
// Each column's left edge, value box and text start are in sheet units. For "actual" the box runs
// from 37 to 58 and the text starts at 39. The first column has no box, because DrawSheet prints
// the row numbers there.
constexpr Column kColumns[ChannColumns] = {
    {0, 0, 0, 3.5},      {10, 11, 34, 15},    {35, 37, 58, 39},     {60, 62, 83, 64},
    {85, 87, 108, 89},   {110, 112, 133, 114}, {135, 137, 158, 139},
};
const char* const kHeads[ChannColumns] = {"no", "sensor", "actual", "buffer", "sampling", "offset", "1 / gain"};

// The marker is a hidden 7 x 7 red square in the header row; auto-fill is what makes the Window
// colour of its palette paint.
QLabel* Marker(QWidget* parent, const QString& name, int x)
{
    auto* m = new QLabel(parent);
    m->setObjectName(name);
    m->setGeometry(x, 6, 7, 7);
    m->setAutoFillBackground(true);
    QPalette pal = m->palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0x00, 0x00));
    m->setPalette(pal);
    m->hide();
    return m;
}

} // namespace

TovChann::TovChann(Context& ctx, QWidget* parent) : TovChann(ctx, UnitLinkSeam(), parent) {}

// steps_ gets a reference to this window so it can call back into the view methods.
TovChann::TovChann(Context& ctx, ServiceLink& link, QWidget* parent)
    : QDialog(parent), ctx_(ctx), steps_(ctx, link, *this)
{
    setObjectName(QStringLiteral("TovChann"));
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose, false);
    Build();
}

// The timer is a child, destroyed only with the QDialog base after the members, so it is stopped
// before steps_ goes.
TovChann::~TovChann()
{
    Timer_chann->stop();
}

void TovChann::Build()
{
    QWidget* client = HelpMenuAndClient(this, QSize(kClientWidth, kClientHeight), [this] { MnuHelp_Click(); }, &menuBar);
    // The Help action is looked up by name, first among the menu bar's children and then among its
    // top-level actions.
    MnuHelp = menuBar->findChild<QAction*>(QStringLiteral("MnuHelp"));
    if (!MnuHelp) {
        for (QAction* a : menuBar->actions()) {
            if (a->objectName() == QLatin1String("MnuHelp"))
                MnuHelp = a;
        }
    }
    Mnu_Adjust = new QMenu(QStringLiteral("Adjust   "), menuBar);
    Mnu_Adjust->setObjectName(QStringLiteral("Mnu_Adjust"));
    Mnu_FeCuNi = Mnu_Adjust->addAction(QStringLiteral("FeCuNi  -  thermocouple"));
    Mnu_FeCuNi->setObjectName(QStringLiteral("Mnu_FeCuNi"));
    Mnu_NiCrNi = Mnu_Adjust->addAction(QStringLiteral("NiCrNi   -  thermocouple"));
    Mnu_NiCrNi->setObjectName(QStringLiteral("Mnu_NiCrNi"));
    Mnu_Linear = Mnu_Adjust->addAction(QStringLiteral("Linear   -  input"));
    Mnu_Linear->setObjectName(QStringLiteral("Mnu_Linear"));
    Mnu_Adjust->addSeparator()->setObjectName(QStringLiteral("MnuSep1"));
    Mnu_RTD = Mnu_Adjust->addAction(QStringLiteral("RTD  -  reference"));
    Mnu_RTD->setObjectName(QStringLiteral("Mnu_RTD"));
    Mnu_Var = new QMenu(QStringLiteral("Variables  "), menuBar);
    Mnu_Var->setObjectName(QStringLiteral("Mnu_Var"));
    Mnu_Save = Mnu_Var->addAction(QStringLiteral("Save  as ..."));
    Mnu_Save->setObjectName(QStringLiteral("Mnu_Save"));
    Mnu_Load = Mnu_Var->addAction(QStringLiteral("Load  ..."));
    Mnu_Load->setObjectName(QStringLiteral("Mnu_Load"));
    // Both menus are inserted before the first existing action, giving the order Adjust,
    // Variables, Help.
    QAction* first = menuBar->actions().value(0);
    menuBar->insertMenu(first, Mnu_Adjust);
    menuBar->insertMenu(first, Mnu_Var);
    if (MnuHelp)
        MnuHelp->setText(QStringLiteral("Help   "));
    connect(Mnu_FeCuNi, &QAction::triggered, this, [this] { steps_.StartAdjust(3); });
    connect(Mnu_NiCrNi, &QAction::triggered, this, [this] { steps_.StartAdjust(4); });
    connect(Mnu_Linear, &QAction::triggered, this, [this] { steps_.StartAdjust(1); });
    connect(Mnu_RTD, &QAction::triggered, this, [this] { steps_.Mnu_RTD_Click(); });
    // Saving and loading are free functions that work on steps_.
    connect(Mnu_Save, &QAction::triggered, this, [this] { Mnu_Save_Click(steps_); });
    connect(Mnu_Load, &QAction::triggered, this, [this] { Mnu_Load_Click(steps_); });

    picActual = new QFrame(client);
    picActual->setObjectName(QStringLiteral("picActual"));
    picActual->setGeometry(kMargin, kMargin, kSheetWidth + 4, kHeadHeight + kSheetHeight + 4);
    for (int c = 0; c < ChannColumns; ++c) {
        auto* h = new QLabel(QString::fromLatin1(kHeads[c]), picActual);
        h->setObjectName(QStringLiteral("head_") + QString::number(c));
        // Headers are scaled 3 pixels per unit, and each is as wide as the gap to the next
        // column's left edge. "actual" starts at 105 + 2, and the last header runs to unit 160:
        // (160 - 135) * 3 = 75 pixels.
        const int x = static_cast<int>(kColumns[c].left * 3);
        const int w = static_cast<int>(((c + 1 < ChannColumns ? kColumns[c + 1].left : 160) - kColumns[c].left) * 3);
        h->setGeometry(x + 2, 0, w, kHeadHeight - 2);
        h->setAlignment(Qt::AlignCenter);
        head[static_cast<size_t>(c)] = h;
    }
    auto* line = new QFrame(picActual);
    line->setObjectName(QStringLiteral("headLine"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(2, kHeadHeight - 2, kSheetWidth, 2);
    // Each marker sits 8 pixels into its column's header, so the "actual" marker is at x = 105 + 8
    // = 113.
    Shape_actual = Marker(picActual, QStringLiteral("Shape_actual"), static_cast<int>(kColumns[ColActual].left * 3) + 8);
    Shape_buffer = Marker(picActual, QStringLiteral("Shape_buffer"), static_cast<int>(kColumns[ColBuffer].left * 3) + 8);
    Sheet = new DrawSurface(picActual);
    Sheet->setObjectName(QStringLiteral("Sheet"));
    Sheet->setGeometry(2, kHeadHeight, kSheetWidth, kSheetHeight);
    Sheet->SetBackColor(Qt::white);
    Sheet->Scale(0, 0, 160, 16);
    // The mouse-up y arrives in sheet units (0 to 16), and steps_ picks the row from it.
    connect(Sheet, &DrawSurface::MouseUp, this, [this](Qt::MouseButton, Qt::KeyboardModifiers, double, double y) {
        steps_.Sheet_MouseUp(y);
    });

    Lbl_Instr = new QLabel(client);
    Lbl_Instr->setObjectName(QStringLiteral("Lbl_Instr"));
    Lbl_Instr->setGeometry(kMargin, kStripY, 330, 26);
    Lbl_Instr->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Lbl_Instr->setAutoFillBackground(true);
    QPalette pal = Lbl_Instr->palette();
    pal.setColor(QPalette::Window, SheetYellow);
    Lbl_Instr->setPalette(pal);
    Lbl_Instr->hide();

    txt_Final = new QLineEdit(client);
    txt_Final->setObjectName(QStringLiteral("txt_Final"));
    txt_Final->setGeometry(kMargin + 338, kStripY, 80, 26);
    txt_Final->setAlignment(Qt::AlignRight);
    txt_Final->hide();

    // The window has its own ComIcon, because it does not get the one ServiceDialog makes.
    ComIcon = new QLabel(client);
    ComIcon->setObjectName(QStringLiteral("ComIcon"));
    ComIcon->setPixmap(NoConnectionPicture());
    ComIcon->setGeometry(kMargin + 424, kStripY + 1, 24, 24);
    ComIcon->setToolTip(QStringLiteral(" no connection ... "));
    ComIcon->hide();

    picCmd = new QFrame(client);
    picCmd->setObjectName(QStringLiteral("picCmd"));
    // The OK frame sits at the strip's right end, at x = 500 - 8 - 46 = 446, and 3 pixels above
    // the strip.
    picCmd->setGeometry(kClientWidth - kMargin - 46, kStripY - 3, 46, 32);
    CmdOK = new QToolButton(picCmd);
    CmdOK->setObjectName(QStringLiteral("CmdOK"));
    CmdOK->setGeometry(0, 0, 46, 32);
    CmdOK->setIcon(OkPicture());
    CmdOK->setIconSize(QSize(28, 20));
    CmdOK->setAutoRaise(false);
    CmdOK->setToolTip(QStringLiteral(" ok  (enter-key)  "));
    CmdOK->hide();
    connect(CmdOK, &QToolButton::clicked, this, &TovChann::CmdOK_Click);

    pBar = new QProgressBar(client);
    pBar->setObjectName(QStringLiteral("pBar"));
    pBar->setGeometry(kMargin, kStripY + 34, kClientWidth - 2 * kMargin, 16);
    pBar->setRange(0, 100);
    pBar->setTextVisible(false);
    pBar->hide();

    Timer_chann = new QTimer(this);
    Timer_chann->setObjectName(QStringLiteral("Timer_chann"));
    // The timer is only started in Form_Activate, after the machine has been activated.
    Timer_chann->setInterval(100);
    connect(Timer_chann, &QTimer::timeout, this, &TovChann::Timer_chann_Timer);

    // Enter and Esc go through the shared key filter to CmdOK_Click and CancelOrClose.
    new DialogKeys(this, [this] { CmdOK_Click(); }, [this] { CancelOrClose(); });
    adjustSize();
    setFixedSize(sizeHint());
}

void TovChann::Form_Load()
{
    PlaceTopRight(*this, ctx_.ui.MainRight, ctx_.ui.MainTop);
    setWindowTitle(QStringLiteral(" Tovmar-") + QString::number(ctx_.sup.SelectedUnit) + QStringLiteral(":   Channels"));
    if (GermanHelp(ctx_.settings)) {
        CmdOK->setToolTip(QStringLiteral(" OK  (Eingabe-Taste) "));
        ComIcon->setToolTip(QStringLiteral(" keine Verbindung "));
    }
}

void TovChann::Form_Activate()
{
    steps_.Form_Activate();
    // A unit that had not answered shows the icon from the start.
    const int unit = ctx_.sup.SelectedUnit;
    if (steps_.ChannState == -2 && unit > 0 && unit <= 7)
        ComIcon->show();
    // The timer starts last, so the first tick finds the machine already activated.
    Timer_chann->start();
}

void TovChann::Timer_chann_Timer()
{
    steps_.Tick();
}

void TovChann::CmdOK_Click()
{
    steps_.CmdOK_Click();
}

void TovChann::CancelOrClose()
{
    // When steps_ does not handle Esc itself, the window unloads.
    if (!steps_.CancelOrClose())
        Unload();
}

void TovChann::Form_QueryUnload()
{
    steps_.Close();
    Unload();
}

// The timer stops before done, so no tick reaches steps_ after the window has gone. The busy
// pointer is reset, and unloading_ brackets done so that reject and closeEvent let this close
// through.
void TovChann::Unload()
{
    Timer_chann->stop();
    SetBusyPointer(false);
    unloading_ = true;
    done(QDialog::Accepted);
    unloading_ = false;
}

void TovChann::MnuHelp_Click()
{
    ShowHelp(ctx_, this);
}

void TovChann::reject()
{
    if (unloading_)
        QDialog::reject();
    else
        CancelOrClose();
}

void TovChann::closeEvent(QCloseEvent* event)
{
    if (unloading_) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    // The close box clicked during a transfer (its paints let the window system's events in):
    // the transfer goes on to its closing message, after which the window can be closed.
    if (VarTransferRunning(steps_))
        return;
    // A close box clicked outside a transfer closes the machine and unloads.
    Form_QueryUnload();
}

void TovChann::Open()
{
    Form_Load();
    Form_Activate();
    exec();
}

// ---- the sheet ----

void TovChann::DrawSheet()
{
    picActual->show();
    // Drawing is batched and flushed once at the end, so the sheet appears all at once.
    Sheet->BatchUpdates = true;
    Sheet->Clear();
    Sheet->Scale(0, 0, 160, 16);
    // The number column and row 0 are filled in the face colour.
    Sheet->FilledBox(0, 0, 10, 16, SheetFace);
    Sheet->FilledBox(0, 0, 160, 1, SheetFace);
    // The separators fall at the left edges of columns 1 to 6 in kColumns.
    for (double x : {10.0, 35.0, 60.0, 85.0, 110.0, 135.0})
        Sheet->Line(x, 0, x, 16, SheetShadow);
    Sheet->ForeColor = SheetBlue;
    for (int r = 0; r < 16; ++r) {
        Sheet->CurrentX = 3.5;
        Sheet->CurrentY = r + 0.2;
        // Row numbers are printed in upper-case hexadecimal, so row 10 reads "A".
        Sheet->Print(QString::number(r, 16).toUpper());
        if (r >= 1) {
            Sheet->Line(0, r, 10, r, Qt::white);
            Sheet->Line(10, r, 160, r, SheetFace);
        }
    }
    Sheet->Line(10, 1, 160, 1, SheetShadow);
    Sheet->BatchUpdates = false;
    Sheet->Flush();
}

void TovChann::PaintCell(int row, int col, const QString& text, QColor fill, QColor ink)
{
    const Column& c = kColumns[col];
    // The box covers 0.1 to 0.9 of the row; for row 3 in "actual" it spans 37..58 by 3.1..3.9,
    // with the text at 39, 3.2.
    Sheet->FilledBox(c.boxFrom, row + 0.1, c.boxTo, row + 0.9, fill);
    Sheet->ForeColor = ink;
    Sheet->CurrentX = c.textX;
    Sheet->CurrentY = row + 0.2;
    Sheet->Print(text);
}

void TovChann::ShowMarker(int col, bool on)
{
    QLabel* m = col == ColActual ? Shape_actual : Shape_buffer;
    m->setVisible(on);
    // Like the instruction strip, the marker is repainted at once, because a transfer runs without
    // the event loop.
    m->repaint();
}

void TovChann::ShowInstr(bool on, const QString& text)
{
    if (on)
        Lbl_Instr->setText(text);
    else
        Lbl_Instr->clear();
    Lbl_Instr->setVisible(on);
    // Repainted at once: a transfer runs without the event loop.
    Lbl_Instr->repaint();
}

void TovChann::Refresh()
{
    // A transfer runs inside the menu's click. Without the event loop the window system's requests
    // to paint what the closed file dialog or question uncovered are never seen (a repaint alone
    // does not reach those parts of the screen), and the windows look hung. They are carried out
    // here, four times a second at most, with the events the program itself posted; no key or
    // click, no timer (the main timer's requests would come between the transfer's), no port or
    // signal notifier.
    // A close of this window is refused until the transfer ends (closeEvent); the windows under it
    // are blocked and get none.
    constexpr qint64 kRefreshMs = 250;
    // The first call passes, since refreshed_ is still invalid; later calls within 250 ms of the
    // last pass return at once.
    if (DisplayGone() || (refreshed_.isValid() && !refreshed_.hasExpired(kRefreshMs)))
        return;
    refreshed_.start();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers
                                    | QEventLoop::X11ExcludeTimers);
}

void TovChann::ShowCmdOK(bool on)
{
    CmdOK->setVisible(on);
}

void TovChann::ShowBar(bool on, int value)
{
    // The value is set before the bar is shown, so an old value never flashes.
    pBar->setValue(value);
    pBar->setVisible(on);
}

void TovChann::ShowFinal(bool on)
{
    txt_Final->setVisible(on);
    // The focus moves to the box so the user can type the final value straight away.
    if (on)
        txt_Final->setFocus();
}

QString TovChann::FinalText()
{
    return txt_Final->text();
}

void TovChann::EnableMenus(bool on)
{
    Mnu_Var->setEnabled(on);
    Mnu_Adjust->setEnabled(on);
    // The menus and their menu-bar actions are both switched, so the titles grey out and cannot be
    // opened.
    Mnu_Var->menuAction()->setEnabled(on);
    Mnu_Adjust->menuAction()->setEnabled(on);
}

void TovChann::ShowComIcon(bool on)
{
    ComIcon->setVisible(on);
}

void TovChann::Beep()
{
    QApplication::beep();
}
