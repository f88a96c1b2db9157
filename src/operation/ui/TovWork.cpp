/*
 * Runs the worksheet of the current test: a header strip, a drawn sheet of 15 input rows with
 * editable names and comments, group boxes for recording, controller and program, and a bottom
 * strip with the graph, coordinates and exit buttons. The window is made once, kept in
 * ShowTovWork's unique_ptr and only hidden on exit, so Form_Load runs once while Form_Activate
 * runs at each opening. Form_Activate draws the sheet from the test's record unless WorkReady is
 * set. Button clicks pass through WorksheetCommands and set button pictures from the outcome, and
 * the Set… methods let the refresh change the display. When CurTest is 0 the sheet is only viewed:
 * the controls are hidden and the commands return at once.
 */
#include "operation/ui/TovWork.h"

#include "core/Helpers.h"
#include "core/ui/RecordTextField.h"
#include "core/ui/DialogFrame.h"
#include "core/ui/TovWait.h"
#include "operation/WorksheetCommands.h"
#include "operation/ui/TovColor.h"
#include "operation/ui/TovRec.h"
#include "platform/Desktop.h"
#include "platform/DrawSurface.h"
#include "state/Context.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

constexpr int kClientWidth = 640;
// The client area under the help menu that holds all the frames below.
constexpr int kClientHeight = 452;
// The sheet: 170 units across 440 pixels, fifteen rows of 23 pixels.
constexpr int kSheetWidth = 440;
// Fifteen rows of 23 pixels make the sheet 345 pixels high.
constexpr int kRowHeight = 23;
// One sheet unit is 440 / 170, about 2.59 pixels.
constexpr double kUnitsAcross = 170.0;

// The light yellow fills the number column of a controlled test; navy is the colour of the input
// numbers.
const QColor kLightYellow{0xFF, 0xFF, 0xC0};
const QColor kNavy{0x00, 0x00, 0x80};

QColor ButtonFace()
{
    // Taken from the application palette, so the sheet follows the desktop's colours.
    return QApplication::palette().color(QPalette::Button);
}

QColor ButtonShadow()
{
    return QApplication::palette().color(QPalette::Dark);
}

// The x of a sheet unit in pixels.
// A name or comment field is as high as a line of the font needs (the line edit keeps its frame
// and a pixel above and below the text): 17 pixels hold the fonts the sheet was laid out with, a
// desktop's Noto Sans needs more, or its descenders are cut. It stays one pixel short of its row
// on either side.
int FieldHeight(const QLineEdit& field)
{
    const int frame = field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &field);
    // For example, a font 13 pixels high with a 2-pixel frame gives 13 + 2 × 3 = 19. The clamp
    // holds the result between 17 and 21, and Form_Activate relies on that upper limit.
    return std::clamp(field.fontMetrics().height() + 2 * (frame + 1), kRowHeight - 6, kRowHeight - 2);
}

int SheetX(double units)
{
    // Rounded half up. For example, 35 units give 90.59, so 91; 93 give 240.7, so 241; 113 give
    // 292.5, so 292.
    return static_cast<int>(units * kSheetWidth / kUnitsAcross + 0.5);
}

enum class Symbol { Iso, Dyn, Off, On, Prog, Err, New, Settings, Graph, Coord, Exit, ProgOff };

// The small pictures of the buttons: a symbol on a raised (released) or sunken (pressed) face.
QPixmap Picture(Symbol symbol, bool pressed, QSize size = {28, 20})
{
    QPixmap pm(size);
    // A pressed face is drawn darker, so released and pressed pictures differ even where the
    // symbol is the same.
    pm.fill(pressed ? ButtonFace().darker(125) : ButtonFace());
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = size.width();
    const int h = size.height();
    const QColor ink = pressed ? QColor(0x80, 0x00, 0x00) : QColor(0x30, 0x30, 0x30);
    p.setPen(QPen(ink, 2));
    switch (symbol) {
    case Symbol::Iso: p.drawLine(4, h / 2, w - 4, h / 2); break;
    case Symbol::Dyn: p.drawLine(4, h - 4, w - 4, 4); break;
    case Symbol::Off:
        p.drawEllipse(QPointF(w / 2.0, h / 2.0 + 1), 6, 6);
        p.drawLine(w / 2, 2, w / 2, h / 2);
        break;
    case Symbol::On:
        p.setBrush(pressed ? QColor(0xE0, 0x00, 0x00) : QColor(0x90, 0x20, 0x20));
        p.drawEllipse(QPointF(w / 2.0, h / 2.0), 5, 5);
        break;
    case Symbol::Prog: {
        // A rising staircase, the shape of a stepped setpoint program.
        const QPointF steps[] = {{4.0, h - 4.0}, {10.0, h - 4.0}, {10.0, h / 2.0}, {17.0, h / 2.0}, {17.0, 4.0}, {w - 4.0, 4.0}};
        p.drawPolyline(steps, 6);
        break;
    }
    case Symbol::Err:
        p.fillRect(pm.rect(), QColor(0xFF, 0xFF, 0x80));
        p.setPen(QPen(Qt::red, 3));
        p.drawLine(w / 2, 3, w / 2, h - 8);
        p.drawPoint(w / 2, h - 4);
        break;
    case Symbol::New:
        p.drawRect(8, 2, 12, h - 5);
        p.drawLine(14, 6, 14, 12);
        p.drawLine(11, 9, 17, 9);
        break;
    case Symbol::Settings:
        for (int x : {8, 14, 20})
            p.drawPoint(x, h / 2);
        p.drawRect(3, 3, w - 7, h - 7);
        break;
    case Symbol::Graph: {
        p.drawLine(4, h - 4, w - 4, h - 4);
        p.drawLine(4, h - 4, 4, 3);
        p.setPen(QPen(Qt::red, 2));
        const QPointF c[] = {{5.0, h - 6.0}, {12.0, h - 12.0}, {18.0, 7.0}, {w - 5.0, 6.0}};
        p.drawPolyline(c, 4);
        break;
    }
    case Symbol::Coord:
        p.drawLine(6, h - 4, w - 3, h - 4);
        p.drawLine(6, h - 4, 6, 2);
        p.drawLine(w - 7, h - 7, w - 3, h - 4);
        p.drawLine(3, 6, 6, 2);
        break;
    case Symbol::Exit:
        p.drawLine(8, 4, w - 8, h - 4);
        p.drawLine(w - 8, 4, 8, h - 4);
        break;
    case Symbol::ProgOff: {
        const QPointF steps[] = {{4.0, h - 4.0}, {10.0, h - 4.0}, {10.0, h / 2.0}, {17.0, h / 2.0}, {17.0, 4.0}, {w - 4.0, 4.0}};
        p.drawPolyline(steps, 6);
        p.setPen(QPen(Qt::red, 2));
        // The program staircase with a red stroke across it.
        p.drawLine(6, 4, w - 6, h - 4);
        break;
    }
    }
    return pm;
}

QToolButton* Button(QWidget* parent, const char* name, const QRect& r)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(r);
    b->setIconSize(QSize(28, 20));
    // Not auto-raised, so the button's frame shows at all times and not only under the mouse.
    b->setAutoRaise(false);
    return b;
}

QLabel* Label(QWidget* parent, const QString& name, const QString& text, const QRect& r)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(r);
    return l;
}

// A label shown as a grey box, as the worksheet's values are.
QLabel* GreyBox(QWidget* parent, const char* name, const QRect& r)
{
    QLabel* l = Label(parent, QString::fromLatin1(name), QString(), r);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
    l->setPalette(pal);
    return l;
}

QString Indexed(const char* name, int i)
{
    // Builds names of the form "Prod_3" for members of an indexed group.
    return QString::fromLatin1(name) + u'_' + QString::number(i);
}

} // namespace

TovWork::TovWork(Context& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx), refresh_(ctx, *this)
{
    setObjectName(QStringLiteral("TovWork"));
    setModal(true);
    const std::pair<ButtonPicture, std::pair<Symbol, bool>> kinds[] = {
        {ButtonPicture::Pd_on, {Symbol::On, true}},     {ButtonPicture::Pu_on, {Symbol::On, false}},
        {ButtonPicture::Pd_off, {Symbol::Off, true}},   {ButtonPicture::Pu_off, {Symbol::Off, false}},
        {ButtonPicture::Pd_iso, {Symbol::Iso, true}},   {ButtonPicture::Pu_iso, {Symbol::Iso, false}},
        {ButtonPicture::Pd_dyn, {Symbol::Dyn, true}},   {ButtonPicture::Pu_dyn, {Symbol::Dyn, false}},
        {ButtonPicture::Pd_err, {Symbol::Err, true}},   {ButtonPicture::Pd_prog, {Symbol::Prog, true}},
        {ButtonPicture::Pu_prog, {Symbol::Prog, false}},
    };
    for (const auto& [picture, kind] : kinds)
        pictures_[picture] = Picture(kind.first, kind.second);
    Build();
    // The window sees Enter and Esc before its controls: Enter opens the graph, Esc closes.
    new DialogKeys(this, [this] { CmdOK_Click(); }, [this] { cmdExit_Click(); });
    // The window is registered as the worksheet for others to reach; the destructor takes the
    // registration back.
    ctx_.views.worksheet = this;
}

TovWork::~TovWork()
{
    Views::Unregister<WorksheetRole>(ctx_.views.worksheet, this);
}

void TovWork::Build()
{
    QWidget* client = HelpMenuAndClient(this, QSize(kClientWidth, kClientHeight), [this] { MnuHelp_Click(); }, &menuBar);

    frInstr = new QFrame(client);
    frInstr->setObjectName(QStringLiteral("frInstr"));
    frInstr->setFrameStyle(QFrame::Box | QFrame::Plain);
    frInstr->setGeometry(4, 4, 632, 26);
    TovcNo = Label(frInstr, QStringLiteral("TovcNo"), QString(), QRect(8, 3, 200, 20));
    QFont bold = TovcNo->font();
    bold.setBold(true);
    TovcNo->setFont(bold);
    TovFile = Label(frInstr, QStringLiteral("TovFile"), QString(), QRect(424, 3, 200, 20));
    TovFile->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The losses label lies in the middle, across part of the unit name's and file name's
    // rectangles.
    Lbl_lost = Label(frInstr, QStringLiteral("Lbl_lost"), QString(), QRect(150, 3, 330, 20));
    Lbl_lost->setAlignment(Qt::AlignCenter);

    picWork = new QWidget(client);
    picWork->setObjectName(QStringLiteral("picWork"));
    picWork->setGeometry(4, 34, 444, 372);
    const char* heads[] = {"no.", "actual", "input", "color", "comments"};
    // Column edges in sheet units: number 0–12, actual value 12–35, input name 35–93, colour
    // 93–113, comments 113–170.
    const double edges[] = {0, 12, 35, 93, 113, 170};
    for (int k = 0; k < 5; ++k) {
        // The sheet sits 2 pixels in from picWork's edge, so each heading is shifted by 2. For
        // example, "input" starts at 2 + 91 = 93 and is 241 − 91 = 150 wide.
        head[static_cast<size_t>(k)] = Label(picWork, Indexed("head", k), QString::fromLatin1(heads[k]),
                                             QRect(2 + SheetX(edges[k]), 1, SheetX(edges[k + 1]) - SheetX(edges[k]), 20));
        head[static_cast<size_t>(k)]->setAlignment(Qt::AlignCenter);
    }
    Indicator = new QWidget(picWork);
    Indicator->setObjectName(QStringLiteral("Indicator"));
    // An 8 × 8 red square at the top right of the sheet, hidden until SetIndicator shows it.
    Indicator->setGeometry(430, 7, 8, 8);
    Indicator->setAutoFillBackground(true);
    QPalette ind = Indicator->palette();
    ind.setColor(QPalette::Window, QColor(0xFF, 0x00, 0x00));
    Indicator->setPalette(ind);
    Indicator->hide();

    Sheet = new DrawSurface(picWork);
    Sheet->setObjectName(QStringLiteral("Sheet"));
    Sheet->setGeometry(2, 22, kSheetWidth, 15 * kRowHeight);
    Sheet->SetBackColor(QApplication::palette().color(QPalette::Window));
    connect(Sheet, &DrawSurface::MouseUp, this, &TovWork::Sheet_MouseUp);
    // Input i is kept at index i from 1 to 15; index 0 of Prod and Comments is not filled here.
    for (int i = 1; i <= 15; ++i) {
        auto* prod = new QLineEdit(Sheet);
        prod->setObjectName(Indexed("Prod", i));
        prod->setMaxLength(20);
        KeepRecordText(prod);
        // The name field fits inside the input column with 2 pixels spare on each side: x 93 and
        // width 146. Its y is 0 for now; Form_Activate moves it into its row.
        prod->setGeometry(SheetX(35) + 2, 0, SheetX(93) - SheetX(35) - 4, FieldHeight(*prod));
        // textChanged fires on the setText calls of Form_Activate too; Prod_Change ignores them
        // until WorkReady is set.
        connect(prod, &QLineEdit::textChanged, this, [this, i] { Prod_Change(i); });
        Prod[static_cast<size_t>(i)] = prod;
        auto* comment = new QLineEdit(Sheet);
        comment->setObjectName(Indexed("Comments", i));
        comment->setMaxLength(20);
        KeepRecordText(comment);
        comment->setGeometry(SheetX(113) + 2, 0, SheetX(170) - SheetX(113) - 4, FieldHeight(*comment));
        connect(comment, &QLineEdit::textChanged, this, [this, i] { Comments_Change(i); });
        Comments[static_cast<size_t>(i)] = comment;
    }

    frRecording = new QGroupBox(QStringLiteral(" data acquisition "), client);
    frRecording->setObjectName(QStringLiteral("frRecording"));
    frRecording->setGeometry(454, 34, 182, 124);
    Lbl_rec = GreyBox(frRecording, "Lbl_rec", QRect(10, 22, 70, 20));
    Lbl[0] = Label(frRecording, Indexed("Lbl", 0), QStringLiteral("h      recorded"), QRect(86, 22, 92, 20));
    Lbl_sampl = GreyBox(frRecording, "Lbl_sampl", QRect(10, 48, 70, 20));
    Lbl[1] = Label(frRecording, Indexed("Lbl", 1), QStringLiteral("sec  sampling"), QRect(86, 48, 92, 20));
    // The recording buttons use indices 1 (start) and 2 (stop), and cmd_Rec_Click receives that
    // index.
    cmd_Rec[1] = Button(frRecording, "cmd_Rec_1", QRect(8, 80, 38, 30));
    cmd_Rec[2] = Button(frRecording, "cmd_Rec_2", QRect(50, 80, 38, 30));
    cmd_New = Button(frRecording, "cmd_New", QRect(94, 80, 38, 30));
    cmd_New->setIcon(Picture(Symbol::New, false));
    cmd_SetRec = Button(frRecording, "cmd_SetRec", QRect(136, 80, 38, 30));
    cmd_SetRec->setIcon(Picture(Symbol::Settings, false));
    for (int i : {1, 2})
        connect(cmd_Rec[static_cast<size_t>(i)], &QToolButton::clicked, this, [this, i] { cmd_Rec_Click(i); });
    connect(cmd_New, &QToolButton::clicked, this, &TovWork::cmd_New_Click);
    connect(cmd_SetRec, &QToolButton::clicked, this, &TovWork::cmd_SetRec_Click);

    frController = new QGroupBox(QStringLiteral(" controller "), client);
    frController->setObjectName(QStringLiteral("frController"));
    frController->setGeometry(454, 164, 182, 118);
    Lbl_setpoint = GreyBox(frController, "Lbl_setpoint", QRect(10, 22, 70, 20));
    Lbl[2] = Label(frController, Indexed("Lbl", 2), QStringLiteral("°C"), QRect(86, 22, 30, 20));
    cmd_Ctrl[0] = Button(frController, "cmd_Ctrl_0", QRect(8, 76, 38, 30));
    cmd_Ctrl[1] = Button(frController, "cmd_Ctrl_1", QRect(50, 76, 38, 30));
    cmd_Ctrl[2] = Button(frController, "cmd_Ctrl_2", QRect(92, 76, 38, 30));
    cmd_setCtrl = Button(frController, "cmd_setCtrl", QRect(136, 18, 38, 30));
    cmd_setCtrl->setIcon(Picture(Symbol::Settings, false));
    connect(cmd_setCtrl, &QToolButton::clicked, this, &TovWork::cmd_setCtrl_Click);
    cmd_ProgOn = Button(frController, "cmd_ProgOn", QRect(136, 76, 38, 30));
    // Index 0 is isothermal, 1 dynamic and 2 off; cmd_Ctrl_Click relies on exactly these three
    // indices.
    for (int i : {0, 1, 2})
        connect(cmd_Ctrl[static_cast<size_t>(i)], &QToolButton::clicked, this, [this, i] { cmd_Ctrl_Click(i); });
    connect(cmd_ProgOn, &QToolButton::clicked, this, &TovWork::cmd_ProgOn_Click);

    frProg = new QGroupBox(QStringLiteral(" program "), client);
    frProg->setObjectName(QStringLiteral("frProg"));
    frProg->setGeometry(454, 288, 182, 118);
    Lbl_Step = GreyBox(frProg, "Lbl_Step", QRect(10, 24, 50, 20));
    Lbl[4] = Label(frProg, Indexed("Lbl", 4), QStringLiteral("step"), QRect(66, 24, 40, 20));
    Lbl_Time = GreyBox(frProg, "Lbl_Time", QRect(10, 52, 50, 20));
    Lbl[3] = Label(frProg, Indexed("Lbl", 3), QStringLiteral("min"), QRect(66, 52, 40, 20));
    cmd_ProgOff = Button(frProg, "cmd_ProgOff", QRect(136, 24, 38, 30));
    cmd_ProgOff->setIcon(Picture(Symbol::ProgOff, false));
    connect(cmd_ProgOff, &QToolButton::clicked, this, &TovWork::cmd_ProgOff_Click);
    // The program box is shown only while a program runs.
    frProg->hide();

    Picture1 = new QFrame(client);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Picture1->setGeometry(4, 412, 632, 36);
    CmdOK = Button(Picture1, "CmdOK", QRect(496, 3, 40, 30));
    CmdOK->setIcon(Picture(Symbol::Graph, false));
    connect(CmdOK, &QToolButton::clicked, this, &TovWork::CmdOK_Click);
    cmd_Coord = Button(Picture1, "cmd_Coord", QRect(540, 3, 40, 30));
    cmd_Coord->setIcon(Picture(Symbol::Coord, false));
    connect(cmd_Coord, &QToolButton::clicked, this, &TovWork::cmd_Coord_Click);
    cmdExit = Button(Picture1, "cmdExit", QRect(584, 3, 40, 30));
    cmdExit->setIcon(Picture(Symbol::Exit, false));
    connect(cmdExit, &QToolButton::clicked, this, &TovWork::cmdExit_Click);

    // Every button starts with its released picture; the refresh and the click handlers press the
    // ones that apply.
    SetPicture(cmd_Rec[1], ButtonPicture::Pu_on);
    SetPicture(cmd_Rec[2], ButtonPicture::Pu_off);
    SetPicture(cmd_Ctrl[0], ButtonPicture::Pu_iso);
    SetPicture(cmd_Ctrl[1], ButtonPicture::Pu_dyn);
    SetPicture(cmd_Ctrl[2], ButtonPicture::Pu_off);
    SetPicture(cmd_ProgOn, ButtonPicture::Pu_prog);
    adjustSize();
    setFixedSize(sizeHint());
}

void TovWork::SetToolTips()
{
    const bool german = GermanHelp(ctx_.settings);
    auto tip = [german](QWidget* w, const char* en, const QString& de) {
        // The English text is converted only when it is used.
        w->setToolTip(german ? de : QString::fromUtf8(en));
    };
    tip(Lbl_rec, " time recorded ", QStringLiteral(" Aufzeichnungsdauer "));
    tip(Lbl_sampl, " sampling time ", QStringLiteral(" Abtastzeit "));
    tip(cmd_Rec[1], " start/resume data acquisition ", QStringLiteral(" Datenerfassung = ein "));
    tip(cmd_Rec[2], " stop data acquisition ", QStringLiteral(" Datenerfassung = aus "));
    tip(cmd_New, " create a new data-file ", QStringLiteral(" neue Datei (Datenerfassung) "));
    tip(cmd_SetRec, " properties of data acquisition ", QStringLiteral(" Eigenschaften der Datenerfassung "));
    tip(Lbl_setpoint, " setpoint ", QStringLiteral(" Sollwert "));
    tip(cmd_Ctrl[0], " controller = isothermal ", QStringLiteral(" Regler = isotherm "));
    tip(cmd_Ctrl[1], " controller = dynamic (linear ramp)  ", QStringLiteral(" Regler = dynamisch (Rampe) "));
    tip(cmd_Ctrl[2], " controller = off ", QStringLiteral(" Regler = aus "));
    tip(cmd_setCtrl, " properties of controller  ", QStringLiteral(" Eigenschaften des Reglers "));
    tip(cmd_ProgOn, " program ", QStringLiteral(" Regler = Programm gesteuert "));
    tip(Lbl_Step, " number of program-step  ", QStringLiteral(" Programmschritt "));
    tip(Lbl_Time, " time until next program-step ", QString::fromUtf8(" Zeit bis zum nächsten Programmschritt "));
    tip(cmd_ProgOff, " terminate controller-program ", QStringLiteral(" Regler-Programm beenden "));
    tip(cmd_Coord, " coordinates ", QString::fromUtf8(" Koordinaten für die Graphik "));
    tip(CmdOK, " show the graph  ", QStringLiteral(" Graphik anzeigen  (Eingabe-Taste) "));
    tip(cmdExit, " exit  (esc-key) ", QStringLiteral(" Ende  (Esc-Taste) "));
    tip(Lbl_lost, " values written as no value (their answer was lost on the line, or, in brackets, they came but the counts could not tell their sampling time), samples dropped to keep the inputs in step, samples the unit lost because its stores were full, and values whose loss its count could not tell, since the program started ",
        QString::fromUtf8(" Werte ohne Wert (Antwort auf der Leitung verloren, oder, in Klammern, angekommen, doch ohne vom Zählerstand gezeigten Abtastzeitpunkt), verworfene Abtastungen, im vollen Speicher des Tovmar verlorene Abtastungen und Werte, deren Verlust der Zählerstand nicht zeigte, seit dem Programmstart "));
}

void TovWork::SetPicture(QToolButton* button, ButtonPicture picture)
{
    button->setIcon(pictures_[picture]);
    // The picture code is stored on the button so that PictureOf can read back its state. A button
    // never given a picture reads as the enumerator with value 0.
    button->setProperty("picture", static_cast<int>(picture));
}

ButtonPicture TovWork::PictureOf(const QToolButton* button)
{
    return static_cast<ButtonPicture>(button->property("picture").toInt());
}

bool TovWork::Viewed() const
{
    // Test 0 is only viewed: no recording, controller or program commands for it.
    return ctx_.core.CurTest == 0;
}

void TovWork::Form_Load()
{
    PlaceTopRight(*this, ctx_.ui.MainRight, ctx_.ui.MainTop);
    SetToolTips();
    // Open checks this flag, so placing and tool-tips happen only at the first opening.
    loaded_ = true;
}

void TovWork::Form_Activate()
{
    SupervisionState& s = ctx_.sup;
    // Already the active window: nothing is redrawn, and names typed in the sheet stay.
    if (s.ActiveFormCode == FormCode)
        return;
    PrevFormCode = s.ActiveFormCode;
    s.ActiveFormCode = FormCode;
    CmdOK->setFocus();
    // With WorkReady set the sheet keeps what is drawn; only the focus and the window code change.
    if (s.WorkReady)
        return;

    const int t = ctx_.core.CurTest;
    const TestRecord& rec = ctx_.core.TestTable[static_cast<size_t>(t)];
    // The title is characters 5 to 20 of the designation, without surrounding blanks.
    setWindowTitle(TrimBlanks(rec.Designation.Mid(5, 16)));

    DrawSurface& sh = *Sheet;
    sh.Clear();
    // x runs in sheet units from 0 to 170, and y in rows from 0 to 15, so row i covers y from i −
    // 1 to i.
    sh.Scale(0, 0, 170, 15);
    sh.DrawWidth = 1;
    const bool viewed = Viewed();
    // A viewed test shows no controls; its value column is painted in the button face instead of
    // white.
    if (viewed) {
        sh.FilledBox(0, 0, 35, 15, ButtonFace());
        for (QWidget* w : std::initializer_list<QWidget*>{frController, frProg, head[1], cmd_New, cmd_Rec[1], cmd_Rec[2],
                                                          cmd_SetRec, Indicator})
            w->hide();
    } else {
        sh.FilledBox(0, 0, 12, 15, kLightYellow);
        for (QWidget* w : std::initializer_list<QWidget*>{frController, head[1], cmd_New, cmd_Rec[1], cmd_Rec[2], cmd_SetRec})
            w->show();
        // The pictures are reset to released; the refresh presses the ones that match the unit's
        // state.
        SetPicture(cmd_Rec[1], ButtonPicture::Pu_on);
        SetPicture(cmd_Rec[2], ButtonPicture::Pu_off);
        SetPicture(cmd_Ctrl[0], ButtonPicture::Pu_iso);
        SetPicture(cmd_Ctrl[1], ButtonPicture::Pu_dyn);
        SetPicture(cmd_Ctrl[2], ButtonPicture::Pu_off);
        // With a program running, its panel shows the program name in lower case, the step and the
        // time left from the record, and the controller's settings button is hidden.
        if (ctx_.core.ProgActive[static_cast<size_t>(t)]) {
            SetPicture(cmd_ProgOn, ButtonPicture::Pd_prog);
            cmd_setCtrl->hide();
            frProg->setTitle(TrimBlanks(rec.ProgName.Text()).toLower());
            frProg->show();
            Lbl_Step->setText(QString::number(rec.ProgStepNo));
            Lbl_Time->setText(QString::number(rec.ProgTimeLeft));
        } else {
            SetPicture(cmd_ProgOn, ButtonPicture::Pu_prog);
            cmd_setCtrl->show();
            frProg->hide();
        }
    }

    sh.Line(12, 0, 12, 15, ButtonShadow());
    // The line between the value and name columns shows only for a viewed test; otherwise it is
    // drawn in the face colour.
    sh.Line(35, 0, 35, 15, viewed ? ButtonShadow() : ButtonFace());
    sh.Line(93, 0, 93, 15, ButtonFace());
    sh.Line(113, 0, 113, 15, ButtonFace());
    for (int i = 1; i <= 15; ++i) {
        const auto k = static_cast<size_t>(i);
        // A field higher than the sheet's own grows about its middle, within its row.
        const int rowTop = static_cast<int>(sh.ToPixel(0, i - 1).y());
        const int grown = Prod[k]->height() - (kRowHeight - 6);
        const int top = std::clamp(static_cast<int>(sh.ToPixel(0, i - 0.8).y()) - grown / 2, rowTop + 1,
                                   rowTop + kRowHeight - 1 - Prod[k]->height());
        Prod[k]->move(Prod[k]->x(), top);
        Comments[k]->move(Comments[k]->x(), top);
        sh.CurrentX = 4.5;
        // Numbers are printed 4.5 units in and 0.2 of a row below the row's top.
        sh.CurrentY = i - 0.8;
        sh.FontBold = false;
        sh.ForeColor = kNavy;
        // A role of 1 or more marks the input as used. Its number is 1 to 9, then A to F for
        // inputs 10 to 15, and its name field is editable. An unused input gets an empty, disabled
        // name.
        if (rec.InputRole[k] >= 1) {
            sh.Print(i < 10 ? QString::number(i) : QString(QChar(u'A' + (i - 10))));
            QString name = rec.InputName[k].Text();
            while (name.endsWith(u' '))
                name.chop(1);
            Prod[k]->setText(name);
            Prod[k]->setEnabled(true);
        } else {
            Prod[k]->setText(QString());
            Prod[k]->setEnabled(false);
        }
        // The comment is shown for every row, used or not, without trailing blanks.
        QString comment = rec.InputComment[k].Text();
        while (comment.endsWith(u' '))
            comment.chop(1);
        Comments[k]->setText(comment);
        // Row separators: a viewed test gets white lines in its value cells and face-coloured ones
        // across the names; otherwise face-coloured lines run across both.
        if (viewed) {
            sh.Line(0, i, 34, i, Qt::white);
            sh.Line(35, i, 113, i, ButtonFace());
        } else {
            sh.Line(0, i, 113, i, ButtonFace());
        }
    }
    TovFile->setText(ctx_.core.DataFileName[static_cast<size_t>(t)].toLower());
    // The colour swatches are drawn last, over the row lines.
    DrawColors();
}

void TovWork::DrawColors()
{
    DrawSurface& sh = *Sheet;
    sh.DrawWidth = 3;
    const TestRecord& rec = ctx_.core.TestTable[static_cast<size_t>(ctx_.core.CurTest)];
    for (int i = 1; i <= 15; ++i) {
        if (rec.InputRole[static_cast<size_t>(i)] < 1)
            continue;
        // A colour the palette knows is drawn as a thick bar in the middle of the row; any other
        // shows as a white box.
        const int p = ColorToPalette(rec.InputColor[static_cast<size_t>(i)]);
        if (p >= 0)
            sh.Line(98, i - 0.5, 107, i - 0.5, PaletteColor(p));
        else
            sh.FilledBox(96, i - 0.7, 111, i - 0.3, Qt::white);
    }
}

void TovWork::Sheet_MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, double x, double y)
{
    // Row i covers y from i − 1 to i, so for example y 3.4 gives floor(4.4) = 4.
    const int r = static_cast<int>(std::floor(y + 1));
    const TestRecord& rec = ctx_.core.TestTable[static_cast<size_t>(ctx_.core.CurTest)];
    // Only a click in the colour column on a used input opens the colours.
    if (!(x > 93 && x < 114) || r < 1 || r > 15 || rec.InputRole[static_cast<size_t>(r)] < 1)
        return;
    DrawSurface& sh = *Sheet;
    sh.DrawWidth = 1;
    // A black frame marks the swatch being changed while the colour dialog is open.
    sh.Box(95, r - 0.8, 110, r - 0.2, Qt::black);
    // Cleared first, so a flag still false after Open means no colour was taken. The colour dialog
    // is made once and kept in colours_.
    ctx_.op.ColorPicked = false;
    if (!colours_)
        colours_ = std::make_unique<TovColor>(ctx_, this);
    colours_->Open();
    if (ctx_.op.ColorPicked) {
        ctx_.core.TestTable[static_cast<size_t>(ctx_.core.CurTest)].InputColor[static_cast<size_t>(r)] = ctx_.op.PickedColor;
        // A new colour marks the overview and the part as out of date and the test's header as
        // changed.
        ctx_.sup.OverviewValid = false;
        ctx_.sup.PartValid = false;
        ctx_.core.HeaderChanged[static_cast<size_t>(ctx_.core.CurTest)] = true;
    }
    // The white box is a little larger than the black frame, so it wipes out the frame and the old
    // swatch before they are redrawn.
    sh.FilledBox(94, r - 0.9, 111, r - 0.1, Qt::white);
    DrawColors();
}

void TovWork::Prod_Change(int Index)
{
    // The fields are filled by Form_Activate before WorkReady is set; only changes made after that
    // reach the record and mark the header.
    if (!ctx_.sup.WorkReady)
        return;
    const int t = ctx_.core.CurTest;
    ctx_.core.TestTable[static_cast<size_t>(t)].InputName[static_cast<size_t>(Index)] = Prod[static_cast<size_t>(Index)]->text();
    ctx_.core.HeaderChanged[static_cast<size_t>(t)] = true;
}

void TovWork::Comments_Change(int Index)
{
    if (!ctx_.sup.WorkReady)
        return;
    const int t = ctx_.core.CurTest;
    ctx_.core.TestTable[static_cast<size_t>(t)].InputComment[static_cast<size_t>(Index)] =
        Comments[static_cast<size_t>(Index)]->text();
    ctx_.core.HeaderChanged[static_cast<size_t>(t)] = true;
}

void TovWork::CmdOK_Click()
{
    ShowFormByCode(ctx_, CodeGraph);
}

void TovWork::cmd_Coord_Click()
{
    // The busy pointer stays until the opened form returns.
    SetBusyPointer(true);
    ShowFormByCode(ctx_, CodeCoord);
    SetBusyPointer(false);
}

void TovWork::cmd_setCtrl_Click()
{
    SetBusyPointer(true);
    ShowFormByCode(ctx_, CodeCtrl);
    SetBusyPointer(false);
}

void TovWork::cmd_Ctrl_Click(int Index)
{
    if (Viewed())
        return;
    // SwitchController decides the outcome; only a switch that was carried out changes the
    // pictures.
    switch (SwitchController(ctx_, Index)) {
    case CtrlOutcome::ProgramRunning:
        // While a program runs only its stop button acts.
        QApplication::beep();
        // The focus goes to the stop button, the one that acts while a program runs.
        cmd_ProgOff->setFocus();
        break;
    case CtrlOutcome::Switched: {
        SetCtrlButtons(ButtonPicture::Pu_iso, ButtonPicture::Pu_dyn, ButtonPicture::Pu_off);
        const ButtonPicture pressed[] = {ButtonPicture::Pd_iso, ButtonPicture::Pd_dyn, ButtonPicture::Pd_off};
        // Indices 0 to 2 map to the pressed isothermal, dynamic and off pictures.
        SetPicture(cmd_Ctrl[static_cast<size_t>(Index)], pressed[Index]);
        break;
    }
    default:
        // A request that was not answered leaves the buttons: the next refresh shows what the unit
        // reports.
        break;
    }
}

void TovWork::cmd_ProgOn_Click()
{
    if (Viewed())
        return;
    switch (StartProgram(ctx_)) {
    case ProgOutcome::ProgramRunning:
        QApplication::beep();
        cmd_ProgOff->setFocus();
        break;
    case ProgOutcome::Started:
        SetPicture(cmd_ProgOn, ButtonPicture::Pd_prog);
        // The controller's settings belong to the program while it runs.
        cmd_setCtrl->hide();
        frProg->setTitle(ProgramCaption(ctx_.settings.ProgFile));
        frProg->show();
        // Step and time stay empty until the refresh fills them.
        Lbl_Time->setText(QString());
        Lbl_Step->setText(QString());
        break;
    default: break;
    }
}

void TovWork::cmd_ProgOff_Click()
{
    if (Viewed())
        return;
    // The panel returns to the no-program state only when StopProgram reports success.
    if (StopProgram(ctx_))
        EndProgramPanel();
}

void TovWork::cmd_Rec_Click(int Index)
{
    if (Viewed())
        return;
    // RecordingCommand is given a way to show the wait dialog; any outcome other than Started or
    // Stopped leaves the buttons as they are.
    const RecOutcome done = RecordingCommand(ctx_, Index, [this] { ShowTovWait(ctx_, this); });
    if (done == RecOutcome::Started)
        SetRecButtons(ButtonPicture::Pd_on, ButtonPicture::Pu_off);
    else if (done == RecOutcome::Stopped)
        SetRecButtons(ButtonPicture::Pu_on, ButtonPicture::Pd_off);
}

void TovWork::cmd_New_Click()
{
    if (Viewed())
        return;
    // A new file is offered only for a unit that CheckUnitConnected accepts.
    if (!CheckUnitConnected(ctx_, ctx_.core.TestTable[static_cast<size_t>(ctx_.core.CurTest)].UnitNo))
        return;
    SetBusyPointer(true);
    // TovRec reads NewFileMode in its Form_Activate, so the mode must be set before the dialog
    // opens.
    ctx_.op.NewFileMode = true;
    ShowTovRec(ctx_, this);
    SetBusyPointer(false);
}

void TovWork::cmd_SetRec_Click()
{
    if (Viewed())
        return;
    SetBusyPointer(true);
    ctx_.op.NewFileMode = false;
    ShowTovRec(ctx_, this);
    SetBusyPointer(false);
}

void TovWork::cmdExit_Click()
{
    // The earlier window's code is given back before the window leaves.
    ctx_.sup.ActiveFormCode = PrevFormCode;
    hiding_ = true;
    // Hiding ends the exec of Open. The object stays in ShowTovWork's unique_ptr for the next
    // opening, and hiding_ is set for that time so closeEvent can tell this hide from the close
    // box.
    hide();
    hiding_ = false;
}

void TovWork::MnuHelp_Click()
{
    ShowHelp(ctx_, this);
}

void TovWork::ShowFileName(const QString& name)
{
    TovFile->setText(name);
}

void TovWork::closeEvent(QCloseEvent* event)
{
    // The close box closes the window as Esc does; the window is only hidden.
    if (hiding_) {
        QDialog::closeEvent(event);
        return;
    }
    // Qt's close is refused; cmdExit_Click does the hiding and restores the code.
    event->ignore();
    cmdExit_Click();
}

// ---- worksheet refresh ----

void TovWork::SetIndicator(bool visible)
{
    Indicator->setVisible(visible);
    if (visible)
        Indicator->repaint();
}

void TovWork::SetUnitName(const QString& text)
{
    TovcNo->setText(text);
}

void TovWork::SetRecButtons(ButtonPicture start, ButtonPicture stop)
{
    SetPicture(cmd_Rec[1], start);
    SetPicture(cmd_Rec[2], stop);
}

void TovWork::SetRecordedTime(const QString& value, const QString& unit)
{
    Lbl_rec->setText(value);
    Lbl[0]->setText(unit);
}

void TovWork::SetSampling(const QString& text)
{
    Lbl_sampl->setText(text);
}

void TovWork::SetCtrlButtons(ButtonPicture iso, ButtonPicture dyn, ButtonPicture off)
{
    SetPicture(cmd_Ctrl[0], iso);
    SetPicture(cmd_Ctrl[1], dyn);
    SetPicture(cmd_Ctrl[2], off);
}

void TovWork::SetSetpoint(const QString& text)
{
    Lbl_setpoint->setText(text);
}

void TovWork::ShowValue(int input, const QString& text)
{
    DrawSurface& sh = *Sheet;
    sh.FontBold = true;
    sh.ForeColor = Qt::black;
    // The value cell of the row, columns 13 to 34, is cleared first; an empty text leaves it
    // blank.
    sh.FilledBox(13, input - 0.9, 34, input - 0.1, Qt::white);
    if (text.isEmpty())
        return;
    // The text is right-aligned so that it ends at x 30.
    sh.CurrentX = 30 - sh.TextWidth(text);
    sh.CurrentY = input - 0.8;
    sh.Print(text);
}

void TovWork::EndProgramPanel()
{
    // The same state Form_Activate sets up when no program runs.
    frProg->hide();
    cmd_setCtrl->show();
    SetPicture(cmd_ProgOn, ButtonPicture::Pu_prog);
}

void TovWork::SetProgramLabels(const QString& minutes, const QString& step)
{
    Lbl_Time->setText(minutes);
    Lbl_Step->setText(step);
}

void TovWork::SetLosses(const QString& text)
{
    // Every count is shown whole: a long text takes a smaller font, down to one still readable,
    // and only past that is it cut at its end (the tool-tip says what each count is).
    QFont font = frInstr->font();
    const int room = Lbl_lost->contentsRect().width();
    // The size drops one pixel at a time while the text is too wide, never below 6; for example, a
    // 12-pixel font that needs three steps ends at 9. Only a text wider than the room even at that
    // size is then cut.
    for (int size = QFontInfo(font).pixelSize(); size > 6 && QFontMetrics(font).horizontalAdvance(text) > room; --size)
        font.setPixelSize(size - 1);
    Lbl_lost->setFont(font);
    Lbl_lost->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, room));
}

void TovWork::Open()
{
    // The window object is kept between openings, so it is loaded only the first time;
    // Form_Activate runs each time.
    if (!loaded_)
        Form_Load();
    // The opener drives the activation's bookkeeping: activation events differ between desktops.
    Form_Activate();
    exec();
}

void ShowTovWork(Context& ctx, std::unique_ptr<TovWork>& window, QWidget* parent)
{
    // Made at the first call only; later calls reuse the window with the parent it was made with.
    if (!window)
        window = std::make_unique<TovWork>(ctx, parent);
    window->Open();
}
