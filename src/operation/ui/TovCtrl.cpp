/*
 * Paints the dialogs' button and image pictures, and runs the controller dialog. DialogPictureOf
 * draws 28x20 button icons and 40x40 corner images, and TovCoord uses it too. The dialog's six
 * boxes mirror values_.TBox: ShowTexts copies values into the widgets, TakeTexts copies them back,
 * and an edit in either increment box runs values_.Couple between the two. Form_Activate reads the
 * values only while ValuesRead is false. That is why returning from the PID dialog keeps the
 * operator's entries. ShowTovCtrl builds a fresh dialog on the stack for each opening, so labels
 * and tool-tips start from Build's texts every time.
 */
#include "operation/ui/TovCtrl.h"

#include "core/Helpers.h"
#include "core/ui/DialogFrame.h"
#include "operation/ui/TovPid.h"
#include "platform/Desktop.h"
#include "state/Context.h"

#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

QPixmap DialogPictureOf(DialogPicture kind)
{
    // Only the two corner images are 40x40; Ok and Pid match the 28x20 icon size set on the
    // buttons.
    const bool image = kind == DialogPicture::Controller || kind == DialogPicture::Coordinates;
    QPixmap pm(image ? QSize(40, 40) : QSize(28, 20));
    // A transparent background lets only the strokes show over the button face.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (kind) {
    case DialogPicture::Ok: {
        QPen pen(QColor(0x00, 0x80, 0x00), 3);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Three points make a check mark: down from (7,10) to (12,15), then up to (21,4).
        const QPointF tick[] = {{7, 10}, {12, 15}, {21, 4}};
        p.drawPolyline(tick, 3);
        break;
    }
    case DialogPicture::Pid: {
        QFont f = p.font();
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(0x00, 0x00, 0x80));
        p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("PID"));
        break;
    }
    case DialogPicture::Controller:
        // A thermometer beside a rising setpoint.
        p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.5));
        // Drawn in order: tube outline, red bulb at the foot, red column from y 14 down into the
        // bulb.
        p.drawRoundedRect(QRectF(8, 4, 7, 26), 3, 3);
        p.setBrush(QColor(0xD0, 0x00, 0x00));
        p.drawEllipse(QPointF(11.5, 32), 5, 5);
        p.fillRect(QRectF(10, 14, 3, 16), QColor(0xD0, 0x00, 0x00));
        p.setPen(QPen(QColor(0x00, 0x00, 0x80), 2));
        // The blue setpoint runs flat, climbs from (27,34) to (33,10), then runs flat again.
        p.drawLine(QPointF(21, 34), QPointF(27, 34));
        p.drawLine(QPointF(27, 34), QPointF(33, 10));
        p.drawLine(QPointF(33, 10), QPointF(38, 10));
        break;
    case DialogPicture::Coordinates:
        // Axes with a curve.
        p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2));
        p.drawLine(QPointF(6, 34), QPointF(36, 34));
        p.drawLine(QPointF(6, 34), QPointF(6, 4));
        p.setPen(QPen(QColor(0xD0, 0x00, 0x00), 2));
        p.drawLine(QPointF(8, 30), QPointF(18, 14));
        p.drawLine(QPointF(18, 14), QPointF(34, 10));
        break;
    }
    return pm;
}

// ---- the controller dialog ----

namespace {

constexpr int kClientWidth = 320;
constexpr int kLabelX = 12;
constexpr int kLabelWidth = 160;
constexpr int kBoxX = 178;
constexpr int kBoxWidth = 84;
constexpr int kRowHeight = 24;
constexpr int kStripTop = 238;
constexpr int kClientHeight = kStripTop + 44;

// The standard per-minute text and the hour per-hour text are both set from Build. Form_Activate
// swaps labels 2 and 5 to the hour texts when values_.Hour() is true. Nothing swaps them back,
// which works because each opening makes a new dialog.
const char* kStandardPerMinute = "increment     °C / min";
const char* kStandardPerSecond = "increment     °C / sec";
const char* kHourPerHour = "increment     °C / h";
const char* kHourPerMinute = "increment     °C / min";

} // namespace

TovCtrl::TovCtrl(Context& ctx, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ctx_(ctx), values_(ctx)
{
    setObjectName(QStringLiteral("TovCtrl"));
    setModal(true);
    setWindowTitle(QStringLiteral(" Controller"));
    Build();
    new DialogKeys(this, [this] { CmdOK_Click(); }, [this] { CloseForm(); });
}

void TovCtrl::Build()
{
    QWidget* client = HelpMenuAndClient(this, QSize(kClientWidth, kClientHeight), [this] { MnuHelp_Click(); }, &menuBar);

    // From the top: upper limit; final value and the two increments; setpoint; lower limit.
    struct Row {
        // Index into TBox, using the ControllerValues constants.
        int box;
        // Index into Lbl. These numbers differ from the box index: they run 0, 1, 2, 5, 4, 3 down
        // the rows.
        int label;
        const char* text;
        int top;
    };
    // Rows fall into groups split by the lines at 44, 150 and 196: upper limit (10); final value
    // and increments (56, 86, 116); setpoint (162); lower limit (208).
    const Row rows[] = {
        {ControllerValues::Upper, 0, "upper limit ", 10},
        {ControllerValues::Final, 1, "final value ", 56},
        {ControllerValues::PerMinute, 2, kStandardPerMinute, 86},
        {ControllerValues::PerSecond, 5, kStandardPerSecond, 116},
        {ControllerValues::Setpoint, 4, "setpoint ", 162},
        {ControllerValues::Lower, 3, "lower limit", 208},
    };
    for (const Row& r : rows) {
        auto* label = new QLabel(QString::fromUtf8(r.text), client);
        label->setObjectName(QStringLiteral("Lbl_%1").arg(r.label));
        label->setGeometry(kLabelX, r.top, kLabelWidth, kRowHeight);
        Lbl[static_cast<size_t>(r.label)] = label;
        auto* box = new QLineEdit(client);
        box->setObjectName(QStringLiteral("TBox_%1").arg(r.box));
        box->setGeometry(kBoxX, r.top, kBoxWidth, kRowHeight);
        box->setAlignment(Qt::AlignRight);
        TBox[static_cast<size_t>(r.box)] = box;
        // Copied so that the lambda captures this row's index by value.
        const int index = r.box;
        // textEdited fires on the operator's edits but not on setText, so ShowTexts filling the
        // boxes does not call TBox_Change again.
        connect(box, &QLineEdit::textEdited, this, [this, index] { TBox_Change(index); });
    }
    const int lineTops[] = {44, 150, 196};
    for (size_t k = 0; k < Line1.size(); ++k) {
        auto* line = new QFrame(client);
        line->setObjectName(QStringLiteral("Line1_%1").arg(k));
        line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
        line->setGeometry(8, lineTops[k], kClientWidth - 16, 4);
        Line1[k] = line;
    }
    Image1 = new QLabel(client);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(DialogPictureOf(DialogPicture::Controller));
    Image1->setGeometry(272, 154, 40, 40);

    picCmd = new QFrame(client);
    picCmd->setObjectName(QStringLiteral("picCmd"));
    picCmd->setFrameStyle(QFrame::Box | QFrame::Plain);
    picCmd->setGeometry(4, kStripTop, kClientWidth - 8, 40);
    // Every strip button is 40x32 at y 4, with a 28x20 icon.
    auto button = [this](const char* name, DialogPicture picture, int x) {
        auto* b = new QToolButton(picCmd);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(DialogPictureOf(picture));
        b->setIconSize(QSize(28, 20));
        b->setGeometry(x, 4, 40, 32);
        return b;
    };
    // PID at 320 - 8 - 92 = 220 and OK at 264, leaving a 4-pixel gap between them.
    cmdPID = button("cmdPID", DialogPicture::Pid, kClientWidth - 8 - 92);
    connect(cmdPID, &QToolButton::clicked, this, &TovCtrl::cmdPID_Click);
    CmdOK = button("CmdOK", DialogPicture::Ok, kClientWidth - 8 - 48);
    connect(CmdOK, &QToolButton::clicked, this, &TovCtrl::CmdOK_Click);

    // The operator starts with the setpoint.
    using V = ControllerValues;
    // Tab runs setpoint, lower, upper, final, then the two increments, then PID and OK. This
    // differs from the top-to-bottom layout.
    const int order[] = {V::Setpoint, V::Lower, V::Upper, V::Final, V::PerMinute, V::PerSecond};
    for (size_t k = 1; k < std::size(order); ++k)
        setTabOrder(TBox[static_cast<size_t>(order[k - 1])], TBox[static_cast<size_t>(order[k])]);
    setTabOrder(TBox[V::PerSecond], cmdPID);
    setTabOrder(cmdPID, CmdOK);

    // Only the increment boxes are filtered; eventFilter couples them on key release as well as on
    // textEdited.
    for (size_t k : {size_t(V::PerMinute), size_t(V::PerSecond)})
        TBox[k]->installEventFilter(this);
    adjustSize();
    setFixedSize(sizeHint());
}

void TovCtrl::Open()
{
    // Runs on every opening, because each opening uses a new window.
    Form_Load();
    // The opener drives the activation's bookkeeping: activation events differ between desktops.
    Form_Activate();
    exec();
}

void TovCtrl::Form_Load()
{
    PlaceTopRight(*this, ctx_.ui.MainRight, ctx_.ui.MainTop);
    const bool german = GermanHelp(ctx_.settings);
    cmdPID->setToolTip(german ? QStringLiteral(" PID-Parameter des Reglers ") : QStringLiteral(" PID - parameters "));
    CmdOK->setToolTip(german ? QStringLiteral(" OK  (Eingabe-Taste) ") : QStringLiteral(" ok  (enter-key) "));
}

void TovCtrl::Form_Activate()
{
    SupervisionState& s = ctx_.sup;
    // Returns early when the PID dialog has just given the code back. The labels, the focus and
    // the read are then skipped.
    if (s.ActiveFormCode == FormCode)
        return;
    PrevFormCode = s.ActiveFormCode;
    s.ActiveFormCode = FormCode;
    if (values_.Hour()) {
        Lbl[2]->setText(QString::fromUtf8(kHourPerHour));
        Lbl[5]->setText(QString::fromUtf8(kHourPerMinute));
    }
    SetBusyPointer(false);
    // Setpoint takes the focus whenever Form_Activate reaches this point, read or not.
    QLineEdit* setpoint = TBox[ControllerValues::Setpoint];
    setpoint->setFocus();
    // Reads the unit's values at most once per opening, so entries typed before opening the PID
    // dialog survive.
    if (!ValuesRead) {
        values_.Read();
        ShowTexts();
        setpoint->selectAll();
        ValuesRead = true;
    }
}

void TovCtrl::ShowTexts()
{
    // Only differing texts are set, because setText on the box being typed in would move its
    // cursor to the end.
    for (size_t k = 0; k < TBox.size(); ++k)
        if (TBox[k]->text() != values_.TBox[k])
            TBox[k]->setText(values_.TBox[k]);
}

void TovCtrl::TakeTexts()
{
    for (size_t k = 0; k < TBox.size(); ++k)
        values_.TBox[k] = TBox[k]->text();
}

void TovCtrl::TBox_Change(int Index)
{
    // Edits in other boxes stay in the widgets until TakeTexts on OK.
    if (Index != ControllerValues::PerMinute && Index != ControllerValues::PerSecond)
        return;
    // All six texts are taken, because Couple works on values_.TBox and then writes its result
    // back through ShowTexts.
    TakeTexts();
    values_.Couple(Index);
    ShowTexts();
}

void TovCtrl::CmdOK_Click()
{
    TakeTexts();
    // When Ok() rejects the entries, the window stays open with them unchanged.
    if (values_.Ok())
        Unload();
}

void TovCtrl::cmdPID_Click()
{
    SetBusyPointer(true);
    // Returns once the PID dialog has closed; that dialog is opened on the same controller.
    ShowTovPid(ctx_, this);
    // Back in front with the window's own code: nothing is read again, the entries stay.
    Form_Activate();
}

void TovCtrl::MnuHelp_Click()
{
    ShowHelp(ctx_, this);
}

void TovCtrl::CloseForm()
{
    Unload();
}

void TovCtrl::Unload()
{
    // The next Form_Activate reads the values anew.
    ValuesRead = false;
    ctx_.sup.ActiveFormCode = PrevFormCode;
    // unloading_ around done() keeps reject and closeEvent from unloading a second time.
    unloading_ = true;
    done(QDialog::Accepted);
    unloading_ = false;
}

void TovCtrl::reject()
{
    if (!unloading_)
        CloseForm();
}

bool TovCtrl::eventFilter(QObject* watched, QEvent* event)
{
    // Every key released in an increment box couples the other one; Tab's release comes in the
    // box just entered, which was not typed in.
    if (event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Tab and Backtab are skipped: their release lands in the box just entered, which was not
        // typed in.
        if (key != Qt::Key_Tab && key != Qt::Key_Backtab) {
            if (watched == TBox[ControllerValues::PerMinute])
                TBox_Change(ControllerValues::PerMinute);
            else if (watched == TBox[ControllerValues::PerSecond])
                TBox_Change(ControllerValues::PerSecond);
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TovCtrl::closeEvent(QCloseEvent* event)
{
    // The close box goes through CloseForm, whose Unload restores the active code. The close event
    // is accepted either way.
    if (!unloading_)
        CloseForm();
    event->accept();
}

void ShowTovCtrl(Context& ctx, QWidget* parent)
{
    // A stack object, so it is destroyed on return and nothing carries over to the next opening.
    TovCtrl w(ctx, parent);
    w.Open();
}
