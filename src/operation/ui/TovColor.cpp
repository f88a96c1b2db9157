#include "operation/ui/TovColor.h"

#include "state/Context.h"
#include "core/Helpers.h"
#include "operation/ColourRows.h"
#include "platform/Desktop.h"
#include "platform/DrawSurface.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

namespace {

// Layout in twips, 15 to the pixel.
constexpr int Px(int twips) { return twips / 15; }

constexpr int kMargin = 105;
constexpr int kCancelSize = 600;
constexpr int kPicWidth = 720;
constexpr int kPicHeight = 5250;
// The window is as wide as the picture and a margin either side.
constexpr int kClientWidth = kPicWidth + 2 * kMargin;
constexpr int kPicTop = kMargin + kCancelSize + kMargin;
constexpr int kClientHeight = kPicTop + kPicHeight + kMargin;

// The user units of the picture: x 0..18 across, y 0..15 down, a unit of height a row.
constexpr double kUnitsAcross = 18;
// The colour line of a row runs between these x.
constexpr double kLineFrom = 4;
constexpr double kLineTo = 14;
constexpr int kLineWidth = 3;

// The picture of the cancel button: a red cross.
QPixmap CancelPicture()
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0xC0, 0x00, 0x00), 3.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(5, 5), QPointF(19, 19));
    p.drawLine(QPointF(19, 5), QPointF(5, 19));
    return pm;
}

} // namespace

TovColor::TovColor(Context& ctx, QWidget* worksheet)
    : QDialog(worksheet, Qt::Dialog | Qt::CustomizeWindowHint), ctx_(ctx), worksheet_(worksheet)
{
    setObjectName(QStringLiteral("TovColor"));
    setModal(true);
    resize(Px(kClientWidth), Px(kClientHeight));

    CmdCancel = new QPushButton(this);
    CmdCancel->setObjectName(QStringLiteral("CmdCancel"));
    CmdCancel->setGeometry(Px((kClientWidth - kCancelSize) / 2), Px(kMargin), Px(kCancelSize), Px(kCancelSize));
    CmdCancel->setIcon(QIcon(CancelPicture()));
    CmdCancel->setIconSize(QSize(24, 24));
    CmdCancel->setAutoDefault(false);
    CmdCancel->setToolTip(QStringLiteral(" cancel   (esc-key) "));
    connect(CmdCancel, &QPushButton::clicked, this, [this] { CmdCancel_Click(); });

    PicColor = new DrawSurface(this);
    PicColor->setObjectName(QStringLiteral("PicColor"));
    PicColor->setGeometry(Px(kMargin), Px(kPicTop), Px(kPicWidth), Px(kPicHeight));
    PicColor->SetBackColor(Qt::white);
    connect(PicColor, &DrawSurface::MouseUp, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, double x, double y) {
                PicColor_MouseUp(button, shift, x, y);
            });

    // Enter and Esc reach the window before the button.
    installEventFilter(this);
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

void TovColor::Open()
{
    if (!loaded_) {
        Form_Load();
        loaded_ = true;
    }
    Form_Activate();
    exec();
}

void TovColor::Form_Load()
{
    setFixedSize(PicColor->width() + Px(210), Px(kClientHeight));
    if (worksheet_)
        setGeometry(QRect(ColourPickerPlace(worksheet_->frameGeometry(), worksheet_->geometry(), height()), size()));

    PicColor->Clear();
    PicColor->Scale(0, 0, kUnitsAcross, kColourRows);
    const QColor buttonFace = PicColor->palette().color(QPalette::Button);
    for (int r = 0; r < kColourRows; ++r) {
        const int k = r + 1;
        PicColor->DrawWidth = 1;
        PicColor->Line(0, r + 1, kUnitsAcross, r + 1, buttonFace);
        // The last row (colour number 15) has no palette colour: it stays empty.
        const int16_t p = ColorToPalette(k);
        if (p >= 0) {
            PicColor->DrawWidth = kLineWidth;
            PicColor->Line(kLineFrom, r + 0.5, kLineTo, r + 0.5, PaletteColor(p));
        }
    }
    PicColor->DrawWidth = 1;
}

void TovColor::Form_Activate()
{
    if (ctx_.sup.ActiveFormCode != FormCode) {
        PrevFormCode = ctx_.sup.ActiveFormCode;
        ctx_.sup.ActiveFormCode = FormCode;
    }
    SetBusyPointer(false);
}

void TovColor::PicColor_MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, double, double y)
{
    // A button pressed over the rows and released above or below them lies in no row: the operator
    // changed his mind about that press, not about choosing, so the window stays for another try.
    const std::optional<ColourChoice> choice = ColourChoiceAt(y);
    if (!choice)
        return;
    OperationState& op = ctx_.op;
    op.PickedColor = choice->colour;
    op.PickedPaletteIndex = choice->paletteIndex;
    op.ColorPicked = true;
    ctx_.sup.ActiveFormCode = PrevFormCode;
    HideForm(QDialog::Accepted);
}

void TovColor::CmdCancel_Click()
{
    ctx_.sup.ActiveFormCode = PrevFormCode;
    HideForm(QDialog::Rejected);
}

void TovColor::Form_KeyPress(int16_t& KeyAscii)
{
    if (KeyAscii == 13 || KeyAscii == 27) {
        KeyAscii = 0;
        CmdCancel_Click();
    }
}

void TovColor::HideForm(int result)
{
    hiding_ = true;
    done(result);
    hiding_ = false;
}

bool TovColor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        int16_t ascii = 0;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            ascii = 13;
        else if (key->key() == Qt::Key_Escape)
            ascii = 27;
        else if (!key->text().isEmpty())
            ascii = int16_t(key->text().at(0).unicode());
        if (ascii != 0) {
            Form_KeyPress(ascii);
            if (ascii == 0)
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TovColor::reject()
{
    if (!hiding_)
        CmdCancel_Click();
}

void TovColor::closeEvent(QCloseEvent* event)
{
    // The window's own hiding passes; any other close (the window manager's) is a cancel.
    if (!hiding_)
        CmdCancel_Click();
    event->accept();
}
