/*
 * Main window. It builds thirteen table rows: row 0 is for a viewed file, and rows 1 to 12 each
 * have a selection mark. Each row is a sheet of coloured cells, labels, a designation field and
 * bevel lines, laid out in twips and converted to pixels. A command panel at the right holds a
 * worksheet button for each row and the open button. The constructor registers openers for other
 * windows by form code in the context, and the destructor removes most of them. Show runs
 * Form_Load once, then Form_Activate. The row setters write single cells, and LayOutHoursCell
 * arranges the hours and the loss counts inside one cell.
 */
#include "supervision/ui/Tovmar.h"

#include "state/Context.h"
#include "core/DataFile.h"
#include "core/Helpers.h"
#include "core/ui/RecordTextField.h"
#include "core/SettingsFile.h"
#include "core/ui/TovSett.h"
#include "core/ui/CoreWindows.h"
#include "core/ui/TovWait.h"
#include "graph/ui/GraphWindows.h"
#include "service/ui/ServiceWindows.h"
#include "viewers/ui/ViewerWindows.h"
#include "operation/ui/TovCoord.h"
#include "operation/ui/TovCtrl.h"
#include "operation/ui/TovInst.h"
#include "operation/ui/TovProg.h"
#include "link/Link.h"
#include "platform/Desktop.h"
#include "supervision/Startup.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace {

// Layout in twips, 15 to the pixel.
constexpr int Px(int twips) { return twips / 15; }
// Each value is converted separately and truncated: TwRect(180, 420, 8550, 315) is (12, 28, 570,
// 21).
QRect TwRect(int x, int y, int w, int h) { return QRect(Px(x), Px(y), Px(w), Px(h)); }

constexpr int kSheetX = 180;
constexpr int kSheetWidth = 8550;
// The client area is 9510 twips wide. The rows end at 8730; the command panel takes the rest of
// the right edge, so that it covers none of the hours (1020 wide it would lie over the last 240
// twips of the rows), and its buttons keep 60 twips on either side.
constexpr int kClientWidth = 9510;
constexpr int kCmdsX = kSheetX + kSheetWidth;
// From 8730 to 9510: 780 twips, or 52 pixels.
constexpr int kCmdsWidth = kClientWidth - kCmdsX;
constexpr int kClientHeight = 7065;
constexpr int kSheetHeight = 315;
constexpr int kShapeTop = 15;
constexpr int kShapeHeight = 300;
constexpr int kLabelTop = 60;
constexpr int kLabelHeight = 225;

const QColor kWindowBack{0xF1, 0xF0, 0xEB};
const QColor kCmdsBack{0xA9, 0xB4, 0xC3};
const QColor kSheetBack{0xC0, 0xC0, 0xC0};
const QColor kLampFill{0xFF, 0xFF, 0xC0};
const QColor kLampBorder{0xC0, 0xC0, 0x00};
const QColor kLossInk{0xA0, 0x00, 0x00};

// Top of a row's panel in the window: rows 1..12 from the top, row 0 below them.
int RowTop(int row) { return row == 0 ? 5820 : 420 + 450 * (row - 1); }

// A plain QWidget paints its palette's Window colour only with autoFillBackground on; without it
// the cell shapes would stay transparent.
void SetFill(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

QString Indexed(const char* name, int i)
{
    // Gives names such as "Sheet_3", so each row carries its own copy of every control name.
    return QString::fromLatin1(name) + QLatin1Char('_') + QString::number(i);
}

// The selection mark: a small arrow pointing at the row.
QPixmap SelectionPicture()
{
    QPixmap pm(9, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x00, 0x00, 0x80));
    const QPointF arrow[] = {{0.5, 1.0}, {8.5, 7.0}, {0.5, 13.0}};
    p.drawPolygon(arrow, 3);
    return pm;
}

// The picture of the open button: a folder with a curve on a sheet.
QPixmap OpenPicture()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x60, 0x50, 0x10), 1));
    p.setBrush(QColor(0xF0, 0xD0, 0x60));
    p.drawRect(QRectF(3.5, 9.5, 25, 18));
    p.drawRect(QRectF(3.5, 6.5, 10, 3));
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
    p.drawRect(QRectF(8.5, 3.5, 16, 17));
    p.setPen(QPen(QColor(0xC0, 0x00, 0x00), 1.5));
    const QPointF curve[] = {{10, 17}, {13, 12}, {16, 14}, {19, 8}, {23, 10}};
    p.drawPolyline(curve, 5);
    return pm;
}

} // namespace

// ---- small controls ----

FrameLine::FrameLine(QWidget* parent, const QColor& colour) : QWidget(parent)
{
    SetFill(this, colour);
}

void FrameLine::SetEnds(int x1, int y1, int x2, int y2)
{
    // The ends are kept in twips so that LayoutRows can read them back through X1, Y1, X2 and Y2
    // and move a single end.
    x1_ = x1;
    y1_ = y1;
    x2_ = x2;
    y2_ = y2;
    const int left = Px(std::min(x1, x2));
    const int top = Px(std::min(y1, y2));
    // The widget covers the box between the ends and is at least one pixel each way: ends (0,300)
    // and (8550,300) give a 571 x 1 strip at (0,20).
    setGeometry(left, top, Px(std::max(x1, x2)) - left + 1, Px(std::max(y1, y2)) - top + 1);
}

void IndicatorLamp::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kLampBorder, 1));
    p.setBrush(kLampFill);
    // The half-pixel inset keeps the 1-pixel border inside the widget's edges.
    p.drawEllipse(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0));
}

QColor CellFill(const QWidget* shape)
{
    // An invalid QColor stands for a missing shape.
    return shape ? shape->palette().color(QPalette::Window) : QColor();
}

// ---- construction ----

Tovmar::Tovmar(Context& ctx) : QMainWindow(nullptr), ctx_(ctx), table_(ctx, *this)
{
    setObjectName(QStringLiteral("Tovmar"));
    setWindowTitle(QStringLiteral(" TOVMAR  6.1"));
    QFont f = font();
    f.setPointSize(8);
    setFont(f);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(Px(kClientWidth), Px(kClientHeight));
    SetFill(client, kWindowBack);
    setCentralWidget(client);

    BuildRows(client);
    BuildPanels(client);
    BuildMenus();
    adjustSize();
    setFixedSize(size());

    ctx_.views.main = this;
    // The settings opener is added only when absent, and the destructor does not remove it, so it
    // outlives this window. The other five openers are erased there.
    if (!ctx_.ui.FormsByCode.count(TOVSETT::FormCode))
        ctx_.ui.FormsByCode[TOVSETT::FormCode] = [&ctx] { ShowTovSett(ctx); };
    // The work, control and coordinate openers share work_: ShowTovWork receives it, and the other
    // two receive its pointer.
    ctx_.ui.FormsByCode[TovWork::FormCode] = [this] { ShowTovWork(ctx_, work_, this); };
    ctx_.ui.FormsByCode[CodeInstall] = [this] { ShowTovInst(ctx_); };
    ctx_.ui.FormsByCode[TovProg::FormCode] = [this] { ShowTovProg(ctx_); };
    ctx_.ui.FormsByCode[TovCtrl::FormCode] = [this] { ShowTovCtrl(ctx_, work_.get()); };
    ctx_.ui.FormsByCode[TovCoord::FormCode] = [this] { ShowTovCoord(ctx_, work_.get()); };
    // Each register call returns a set that stays in windowSets_ until the destructor clears it.
    windowSets_.push_back(RegisterCoreWindows(ctx_, this));
    windowSets_.push_back(RegisterGraphWindows(ctx_, this));
    windowSets_.push_back(RegisterServiceWindows(ctx_, this));
    windowSets_.push_back(RegisterViewerWindows(ctx_, this));
    UpdateMenus();
}

Tovmar::~Tovmar()
{
    // The view entry goes first, then the window sets, then this window's openers; the settings
    // opener stays registered.
    Views::Unregister<MainWindowRole>(ctx_.views.main, this);
    windowSets_.clear();
    ctx_.ui.FormsByCode.erase(TovWork::FormCode);
    ctx_.ui.FormsByCode.erase(CodeInstall);
    ctx_.ui.FormsByCode.erase(TovProg::FormCode);
    ctx_.ui.FormsByCode.erase(TovCtrl::FormCode);
    ctx_.ui.FormsByCode.erase(TovCoord::FormCode);
}

std::optional<QString> Tovmar::DesignationText(int t)
{
    // Rows are 0 to 12; any other index gives no text instead of reading past the arrays.
    if (t < 0 || t > 12)
        return std::nullopt;
    return tx_Des[static_cast<size_t>(t)]->text();
}

void Tovmar::BuildRows(QWidget* client)
{
    auto shape = [](QWidget* parent, const char* name, int r, int x, int top, int w, int h, const QColor& fill) {
        auto* s = new QWidget(parent);
        s->setObjectName(Indexed(name, r));
        s->setGeometry(TwRect(x, top, w, h));
        SetFill(s, fill);
        return s;
    };
    auto label = [](QWidget* parent, const char* name, int r, int x, int w, Qt::Alignment align) {
        auto* l = new QLabel(parent);
        l->setObjectName(Indexed(name, r));
        l->setGeometry(TwRect(x, kLabelTop, w, kLabelHeight));
        // The cells keep their places and sizes: a fixed size spares the row a layout request
        // (a posted event that wakes the event loop) at every new value.
        l->setFixedSize(l->size());
        l->setAlignment(align | Qt::AlignVCenter);
        return l;
    };
    const Qt::Alignment centre = Qt::AlignHCenter;
    const Qt::Alignment right = Qt::AlignRight;
    const Qt::Alignment left = Qt::AlignLeft;
    const QColor shadow = palette().color(QPalette::Dark);
    const QPixmap mark = SelectionPicture();

    // All thirteen rows are built alike; only rows 1 to 12 get a selection mark.
    for (int r = 0; r <= 12; ++r) {
        const size_t i = static_cast<size_t>(r);
        auto* sheet = new QWidget(client);
        sheet->setObjectName(Indexed("Sheet", r));
        // RowTop gives 420 twips for row 1, 450 more for each later row up to 5370 for row 12, and
        // 5820 for row 0, below them.
        sheet->setGeometry(TwRect(kSheetX, RowTop(r), kSheetWidth, kSheetHeight));
        SetFill(sheet, kSheetBack);
        // Every sheet starts hidden; ShowTestRow shows it together with its button.
        sheet->hide();
        Sheet[i] = sheet;

        // The cells abut, each x being the previous x plus its width: 15 + 435 = 450, 2760 + 600 =
        // 3360, and so on up to 7515 + 1035 = 8550, the sheet's width.
        sh_TovNo[i] = shape(sheet, "sh_TovNo", r, 15, kShapeTop, 435, kShapeHeight, TableColor::Neutral);
        sh_Des[i] = shape(sheet, "sh_Des", r, 450, 30, 2310, 285, Qt::white);
        sh_Cstat[i] = shape(sheet, "sh_Cstat", r, 2760, kShapeTop, 600, kShapeHeight, TableColor::Neutral);
        sh_Ctrl[i] = shape(sheet, "sh_Ctrl", r, 3360, kShapeTop, 1005, kShapeHeight, TableColor::Neutral);
        sh_Ref[i] = shape(sheet, "sh_Ref", r, 4365, kShapeTop, 1005, kShapeHeight, TableColor::Neutral);
        sh_File[i] = shape(sheet, "sh_File", r, 5370, kShapeTop, 1545, kShapeHeight, TableColor::Neutral);
        sh_Rstat[i] = shape(sheet, "sh_Rstat", r, 6915, kShapeTop, 600, kShapeHeight, TableColor::Neutral);
        sh_Rec[i] = shape(sheet, "sh_Rec", r, 7515, kShapeTop, 1035, kShapeHeight, TableColor::Neutral);

        lb_TovNo[i] = label(sheet, "lb_TovNo", r, 60, 345, centre);
        // Events of the unit label pass through this window's event filter.
        lb_TovNo[i]->installEventFilter(this);
        lb_Cstat[i] = label(sheet, "lb_Cstat", r, 2790, 525, centre);
        lb_Ctrl[i] = label(sheet, "lb_Ctrl", r, 3420, 750, right);
        lb_Ref[i] = label(sheet, "lb_Ref", r, 4440, 750, right);
        lb_File[i] = label(sheet, "lb_File", r, 5535, 1290, left);
        lb_Rstat[i] = label(sheet, "lb_Rstat", r, 6945, 540, centre);
        lb_Rec[i] = label(sheet, "lb_Rec", r, 7635, 750, right);
        // Before the hours, in the hours cell, which takes a colour that asks for a look.
        lb_Lost[i] = label(sheet, "lb_Lost", r, 7530, 480, left);
        QPalette lp = lb_Lost[i]->palette();
        lp.setColor(QPalette::WindowText, kLossInk);
        lb_Lost[i]->setPalette(lp);

        auto* des = new QLineEdit(sheet);
        des->setObjectName(Indexed("tx_Des", r));
        des->setGeometry(TwRect(600, 45, 2070, 255));
        des->setFrame(false);
        // Sixteen characters, as many as the designation slice that ShowTestRow puts here.
        des->setMaxLength(16);
        KeepRecordText(des);
        QPalette dp = des->palette();
        dp.setColor(QPalette::Base, Qt::white);
        des->setPalette(dp);
        des->hide();
        // Events of the field also pass through this window's event filter.
        des->installEventFilter(this);
        tx_Des[i] = des;

        auto line = [&](const char* name, const QColor& c, int x1, int y1, int x2, int y2) {
            auto* l = new FrameLine(sheet, c);
            l->setObjectName(Indexed(name, r));
            l->SetEnds(x1, y1, x2, y2);
            return l;
        };
        // White top and left edges with shadow-coloured bottom and right edges give the sheet a
        // raised bevel; li5 runs along the top of the designation cell.
        li1[i] = line("li1", Qt::white, 0, 0, kSheetWidth, 0);
        li3[i] = line("li3", Qt::white, 0, 0, 0, 300);
        li2[i] = line("li2", shadow, 0, 300, kSheetWidth, 300);
        li4[i] = line("li4", shadow, 8535, 15, 8535, 300);
        li5[i] = line("li5", TableColor::Neutral, 450, 15, 2745, 15);

        // Row 0 gets no selection mark, so imgTovSel[0] stays null; ShowTestRow, SetSelectionMark
        // and SetToolTips each step around it.
        if (r >= 1) {
            auto* sel = new QLabel(client);
            sel->setObjectName(Indexed("imgTovSel", r));
            sel->setGeometry(TwRect(15, RowTop(r) + 60, 135, 210));
            sel->setPixmap(mark);
            sel->hide();
            imgTovSel[i] = sel;
        }
    }
}

void Tovmar::BuildPanels(QWidget* client)
{
    picActual = new QWidget(client);
    picActual->setObjectName(QStringLiteral("picActual"));
    picActual->setGeometry(TwRect(60, 120, 8610, 225));
    picActual->hide();
    // The headings and the lamp stay hidden until Form_Activate shows them.
    const struct {
        const char* text;
        int x, w;
        Qt::Alignment align;
    } heads[6] = {
        {"tovmar", 0, 615, Qt::AlignHCenter},   {"apparatus", 840, 1335, Qt::AlignLeft},
        {"controller", 3240, 1035, Qt::AlignRight}, {"reference", 4440, 855, Qt::AlignRight},
        {"filename", 5670, 975, Qt::AlignLeft}, {"recorded  [h]", 7380, 1095, Qt::AlignRight},
    };
    for (int k = 0; k < 6; ++k) {
        auto* l = new QLabel(QString::fromLatin1(heads[k].text), picActual);
        l->setObjectName(Indexed("head", k));
        l->setGeometry(TwRect(heads[k].x, 0, heads[k].w, 225));
        l->setAlignment(heads[k].align | Qt::AlignVCenter);
        l->hide();
        head[static_cast<size_t>(k)] = l;
    }
    Indicator = new IndicatorLamp(picActual);
    Indicator->setObjectName(QStringLiteral("Indicator"));
    Indicator->setGeometry(TwRect(3120, 60, 105, 105));
    Indicator->hide();

    picCmds = new QWidget(client);
    picCmds->setObjectName(QStringLiteral("picCmds"));
    picCmds->setGeometry(TwRect(kCmdsX, 0, kCmdsWidth, kClientHeight));
    SetFill(picCmds, kCmdsBack);
    for (int r = 0; r <= 12; ++r) {
        // The buttons read Z for row 0 and A to L for rows 1 to 12 (u'A' + r - 1).
        auto* b = new QPushButton(r == 0 ? QStringLiteral("Z") : QString(QChar(u'A' + r - 1)), picCmds);
        b->setObjectName(Indexed("cmd_Work", r));
        b->setGeometry(TwRect(60, RowTop(r), 660, 330));
        b->setToolTip(QStringLiteral(" show the worksheet "));
        b->setFocusPolicy(Qt::TabFocus);
        // r is captured by value, so each button passes its own row to cmd_Work_Click.
        connect(b, &QPushButton::clicked, this, [this, r] { cmd_Work_Click(r); });
        cmd_Work[static_cast<size_t>(r)] = b;
    }
    // Row 0's button appears only when ShowTestRow shows row 0.
    cmd_Work[0]->hide();

    cmd_Open = new QPushButton(picCmds);
    cmd_Open->setObjectName(QStringLiteral("cmd_Open"));
    // The open button and lbl_Info share the top at 6390 twips, below row 0 at 5820: one sits in
    // the command panel, the other under the table.
    cmd_Open->setGeometry(TwRect(60, 6390, 660, 600));
    cmd_Open->setIcon(QIcon(OpenPicture()));
    cmd_Open->setIconSize(QSize(32, 32));
    cmd_Open->hide();
    connect(cmd_Open, &QPushButton::clicked, this, [this] { cmd_Open_Click(); });

    lbl_Info = new QLabel(client);
    lbl_Info->setObjectName(QStringLiteral("lbl_Info"));
    // As wide as the table and two lines high, so that a note naming a test and a count is read
    // whole.
    lbl_Info->setGeometry(TwRect(kSheetX, 6390, kSheetWidth, 510));
    lbl_Info->setAlignment(Qt::AlignCenter);
    lbl_Info->setWordWrap(true);
    lbl_Info->hide();
}

// ---- start-up ----

void Tovmar::Show()
{
    // When Form_Load leaves the program ending (ExitPrepared), the window is never shown.
    Form_Load();
    if (ctx_.sup.ExitPrepared)
        return;
    // The window starts with the focus on its client area rather than in row 1's designation
    // field: a caret blinks there only once the user clicks into a field.
    centralWidget()->setFocus(Qt::OtherFocusReason);
    show();
    activateWindow();
    // Runs after show, so its isVisible check passes and the repaint and first-activation work
    // happen on a visible window.
    Form_Activate();
}

void Tovmar::Form_Load()
{
    // loaded_ makes the load run once, even when Show is called again.
    if (loaded_)
        return;
    loaded_ = true;
    ctx_.settings.TypeSel = 4;
    // Closing the splash here stops its timer, so no later timeout calls Show again.
    if (UnloadSplash)
        UnloadSplash();

    UiState& ui = ctx_.ui;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->geometry().width() : width();
    // Centred across the screen at the splash's height: a 1920-pixel screen and a window 634
    // pixels wide give x 643.
    ui.MainLeft = (screenWidth - width()) / 2;
    move(ui.MainLeft, ui.MainTop);
    ui.MainRight = ui.MainLeft + width();
    setWindowTitle(QStringLiteral(" TOVMAR  6.1"));

    // The settings window opens when the settings were not read or were defaulted. The busy
    // pointer is cleared first so the user can work in it.
    if (ctx_.settings.SettingsDefaulted || !ctx_.settings.SettingsRead) {
        SetBusyPointer(false);
        ShowFormByCode(ctx_, TOVSETT::FormCode);
    }
    LayoutRows();
    SetToolTips();

    ctx_.link.CommSettings = QStringLiteral("9600,N,8,2");
    OpenPort(ctx_);
    // When the port fails, a message names it and then the settings command runs as if chosen from
    // the menu.
    if (ctx_.link.ErrNo != 0) {
        // The title names the port that failed.
        ShowMessage(ctx_, FailureText(ctx_.link.ErrText, PortDevice(ctx_)), QStringLiteral("Open ") + ctx_.settings.CommPort.trimmed(), MsgOkOnly,
                    MsgInformation);
        MnuSettings_Click();
    }
    ctx_.sup.SelectedUnit = 0;
}

void Tovmar::Form_Activate()
{
    // Nothing is done while this window's code is already the active one.
    if (ctx_.sup.ActiveFormCode == FormCode)
        return;
    SetBusyPointer(true);
    if (isVisible())
        repaint();
    for (QLabel* h : head)
        h->show();
    MainFirstActivation(ctx_);
    picActual->show();
    cmd_Open->show();
    Indicator->show();
    SetBusyPointer(false);
}

void Tovmar::Form_Deactivate()
{
    // Leaving the window drops any pending count and hides its note.
    if (ctx_.sup.PendingCount > 0) {
        ctx_.sup.PendingCount = 0;
        lbl_Info->hide();
    }
}

// ---- the table ----

void Tovmar::LayoutRows()
{
    const int buttonHeight = cmd_Work[0]->height();
    for (size_t i = 0; i <= 12; ++i) {
        // The frame closes at the bottom of the unit cell.
        const int bottom = sh_TovNo[i]->height() * 15;
        // Heights are in pixels but the lines keep twips, hence the * 15: a 20-pixel unit cell
        // puts the bottom at 300 twips. li2 moves down to it, and li3 and li4 stretch down to it.
        li2[i]->SetEnds(li2[i]->X1(), bottom, li2[i]->X2(), bottom);
        li3[i]->SetEnds(li3[i]->X1(), li3[i]->Y1(), li3[i]->X2(), bottom);
        li4[i]->SetEnds(li4[i]->X1(), li4[i]->Y1(), li4[i]->X2(), bottom);
        // Every work button takes row 0's button height, which is Px(330) = 22 pixels unless it
        // was changed.
        cmd_Work[i]->resize(cmd_Work[i]->width(), buttonHeight);
    }
}

void Tovmar::SetToolTips()
{
    const bool german = GermanHelp(ctx_.settings);
    auto tip = [german](const char* en, const char* de) {
        return german ? QString::fromUtf8(de) : QString::fromUtf8(en);
    };
    cmd_Open->setToolTip(tip(" open a Tovmar-file ", " Tovmar-Datei öffnen "));
    for (size_t r = 0; r <= 12; ++r) {
        tx_Des[r]->setToolTip(tip(" designation of apparatus ", " Bezeichnung der Apparatur "));
        lb_Rec[r]->setToolTip(tip(" time recorded ", " Aufzeichnungsdauer "));
        lb_File[r]->setToolTip(tip(" Tovmar-file ", " Tovmar-Datei "));
        cmd_Work[r]->setToolTip(tip(" show Worksheet/Graph ", " Arbeitsblatt/Graphik anzeigen "));
        // Row 0 has no selection mark and shows a viewed file, so the tips for actual values,
        // conditions and selection are left off.
        if (r == 0)
            continue;
        lb_Ref[r]->setToolTip(tip(" actual value of reference ", " aktueller Referenzwert "));
        lb_Ctrl[r]->setToolTip(tip(" actual value of controller ", " aktueller Wert des Reglers "));
        lb_Cstat[r]->setToolTip(tip(" actual condition of controller ", " aktueller Zustand des Reglers "));
        lb_Rstat[r]->setToolTip(tip(" actual condition of recording ", " aktueller Zustand der Aufzeichnung "));
        lb_TovNo[r]->setToolTip(tip(" select this Tovmar ", " dieses Tovmar auswählen "));
        imgTovSel[r]->setToolTip(tip(" Tovmar selected ", " dieses Tovmar ist ausgewählt "));
    }
}

void Tovmar::ShowTestRow(int t, bool show)
{
    // Rows outside 0 to 12 are ignored.
    if (t < 0 || t > 12)
        return;
    const size_t i = static_cast<size_t>(t);
    Sheet[i]->setVisible(show);
    cmd_Work[i]->setVisible(show);
    if (imgTovSel[i])
        imgTovSel[i]->setVisible(show);
    // Hiding stops here: the cells keep their last texts until the row is shown again.
    if (!show)
        return;
    // Showing resets the coloured cells to neutral and clears every label, so nothing from an
    // earlier use of the row remains.
    SetFill(sh_TovNo[i], TableColor::Neutral);
    SetFill(sh_Cstat[i], TableColor::Neutral);
    SetFill(sh_Rstat[i], TableColor::Neutral);
    SetFill(sh_Rec[i], TableColor::Neutral);
    for (QLabel* l : {lb_TovNo[i], lb_Cstat[i], lb_Rstat[i], lb_File[i], lb_Ctrl[i], lb_Ref[i], lb_Rec[i], lb_Lost[i]})
        l->clear();
    lb_Lost[i]->setToolTip(QString());
    // The field gets the same 16-character slice from position 5, trimmed, that ViewingRowTexts
    // shows for row 0.
    tx_Des[i]->setText(TrimBlanks(ctx_.core.TestTable[i].Designation.Mid(5, 16)));
    tx_Des[i]->show();
}

void Tovmar::ShowInfo(const QString& text)
{
    if (text.isEmpty()) {
        lbl_Info->hide();
        return;
    }
    lbl_Info->setText(text);
    lbl_Info->show();
}

void Tovmar::SetIndicator(bool visible)
{
    Indicator->setVisible(visible);
    // isVisible is false while a parent is hidden, and then no repaint is done. Otherwise repaint
    // draws the lamp at once rather than waiting for the event loop.
    if (visible && Indicator->isVisible())
        Indicator->repaint();
}

void Tovmar::SetUnitCell(int row, const QString& text, const QColor& fill)
{
    // The row must be 0 to 12; these setters do not check it.
    lb_TovNo[static_cast<size_t>(row)]->setText(text);
    SetFill(sh_TovNo[static_cast<size_t>(row)], fill);
}

void Tovmar::SetSelectionMark(int row, bool visible)
{
    if (row >= 1 && row <= 12)
        imgTovSel[static_cast<size_t>(row)]->setVisible(visible);
}

void Tovmar::SetRefText(int row, const QString& text)
{
    lb_Ref[static_cast<size_t>(row)]->setText(text);
}

void Tovmar::SetCtrlText(int row, const QString& text)
{
    lb_Ctrl[static_cast<size_t>(row)]->setText(text);
}

void Tovmar::SetCtrlState(int row, const CellLook& look)
{
    lb_Cstat[static_cast<size_t>(row)]->setText(look.text);
    SetFill(sh_Cstat[static_cast<size_t>(row)], look.fill);
}

void Tovmar::SetFileText(int row, const QString& text)
{
    lb_File[static_cast<size_t>(row)]->setText(text);
}

void Tovmar::SetRecState(int row, const CellLook& look)
{
    lb_Rstat[static_cast<size_t>(row)]->setText(look.text);
    SetFill(sh_Rstat[static_cast<size_t>(row)], look.fill);
}

void Tovmar::SetRecText(int row, const QString& text)
{
    QLabel* l = lb_Rec[static_cast<size_t>(row)];
    // An unchanged text returns early, so a refresh with the same hours costs no layout.
    if (l->text() == text)
        return;
    l->setText(text);
    // Without a count the default layout already stands. With a count, longer or shorter hours may
    // change which layout fits.
    if (!lb_Lost[static_cast<size_t>(row)]->text().isEmpty())
        LayOutHoursCell(row);
}

void Tovmar::SetLossText(int row, const QString& text, const QString& description)
{
    QLabel* l = lb_Lost[static_cast<size_t>(row)];
    l->setText(text);
    // The description is offered as a tip, and the cell takes the attention colour, only while a
    // count is shown.
    l->setToolTip(text.isEmpty() ? QString() : description);
    SetFill(sh_Rec[static_cast<size_t>(row)], text.isEmpty() ? TableColor::Neutral : TableColor::Attention);
    LayOutHoursCell(row);
}

void Tovmar::LayOutHoursCell(int row)
{
    const size_t i = static_cast<size_t>(row);
    QLabel* hours = lb_Rec[i];
    QLabel* lost = lb_Lost[i];
    const QFont base = Sheet[i]->font();
    const auto place = [](QLabel* l, const QRect& r, const QFont& f, Qt::Alignment a) {
        l->setFont(f);
        l->setAlignment(a | Qt::AlignVCenter);
        l->setFixedSize(r.size());
        l->move(r.topLeft());
    };
    const QRect hoursCell = TwRect(7635, kLabelTop, 750, kLabelHeight);
    // With no count, both labels go back to their places from BuildRows, in the sheet's font.
    if (lost->text().isEmpty()) {
        place(hours, hoursCell, base, Qt::AlignRight);
        place(lost, TwRect(7530, kLabelTop, 480, kLabelHeight), base, Qt::AlignLeft);
        return;
    }
    // The room inside the cell, a little off its edges.
    const QRect cell = sh_Rec[i]->geometry().adjusted(Px(30), 0, -Px(165), 0);
    constexpr int kGap = 6;
    const QFontMetrics fm(base);
    const int countsWidth = fm.horizontalAdvance(lost->text());
    const int hoursWidth = fm.horizontalAdvance(hours->text());
    // Counts of 20 and hours of 30 pixels need 20 + 6 + 30 = 56, and in that cell they just fit
    // side by side.
    if (countsWidth + kGap + hoursWidth <= cell.width()) {
        // Side by side: the counts at the left of the cell, the hours at its right.
        place(hours, hoursCell, base, Qt::AlignRight);
        place(lost, QRect(cell.x(), hoursCell.y(), countsWidth + 2, hoursCell.height()), base, Qt::AlignLeft);
        return;
    }
    // One above the other, in a font small enough for the wider of the two.
    QFont small = base;
    // The size starts at the sheet font's pixel size, at most 9, and drops by one until the wider
    // text fits. It stops at 6, or at once when it already starts at 6 or lower.
    int size = std::min(9, QFontInfo(base).pixelSize());
    for (;; --size) {
        small.setPixelSize(size);
        const QFontMetrics sm(small);
        if (size <= 6 || std::max(sm.horizontalAdvance(lost->text()), sm.horizontalAdvance(hours->text())) <= cell.width())
            break;
    }
    const QFontMetrics sm(small);
    // The counts take the upper half and the hours the lower: a 20-pixel cell gives 10 pixels to
    // each.
    const int half = cell.height() / 2;
    // Counts too long even so take room to the left of the cell rather than be cut.
    const int countsRight = cell.right() + 1;
    // With the cell at 503 to 558, counts 70 pixels wide start at min(503, 559 - 71) = 488.
    const int countsLeft = std::min(cell.x(), countsRight - sm.horizontalAdvance(lost->text()) - 1);
    place(lost, QRect(countsLeft, cell.y(), countsRight - countsLeft, half), small, Qt::AlignRight);
    place(hours, QRect(cell.x(), cell.y() + half, cell.width(), cell.height() - half), small, Qt::AlignRight);
}

// ---- the one main window ----

std::unique_ptr<Tovmar> CreateMainForm(Context& ctx)
{
    // The settings are read only after the window and its openers exist; Form_Load checks the
    // outcome later.
    auto form = std::make_unique<Tovmar>(ctx);
    ReadSettings(ctx);
    return form;
}
