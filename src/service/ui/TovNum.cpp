/*
 * Builds and refreshes the number-assignment window. The constructor lays out a picture, a combo
 * box of listed unit numbers and six numbered buttons, and wires them to UnitNumberSteps, which
 * holds the logic. Clicks and combo choices go straight to steps_. The main loop steps it, and
 * ShowState copies its Listed, Selected and Enabled back into the controls. Form_Load only swaps
 * the tooltips to German when the settings ask for it.
 */
#include "service/ui/TovNum.h"

#include "state/Context.h"

#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

constexpr int kButtonSize = 30;
constexpr int kGap = 6;
constexpr int kLeft = 84;
// Room for the left column, six buttons with five gaps between them, and a 40-pixel right margin:
// 84 + 180 + 30 + 40 = 334.
constexpr int kClientWidth = kLeft + 6 * kButtonSize + 5 * kGap + 40;
constexpr int kClientHeight = 104;

// A unit seen from the front, its number display lit: the window's decoration.
QPixmap UnitPicture()
{
    QPixmap pm(56, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.5));
    p.setBrush(QColor(0xD8, 0xD8, 0xD0));
    p.drawRoundedRect(QRectF(4, 4, 48, 56), 4, 4);
    p.setBrush(QColor(0x10, 0x30, 0x10));
    p.drawRect(QRectF(12, 12, 32, 18));
    p.setPen(QColor(0x40, 0xFF, 0x40));
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(14);
    p.setFont(f);
    p.drawText(QRectF(12, 12, 32, 18), Qt::AlignCenter, QStringLiteral("n"));
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    for (int i = 0; i < 3; ++i) {
        p.setBrush(i == 0 ? QColor(0x00, 0xA0, 0x00) : QColor(0x90, 0x90, 0x90));
        p.drawEllipse(QRectF(13 + i * 11, 40, 8, 8));
    }
    return pm;
}

} // namespace

TovNum::TovNum(Context& ctx, QWidget* parent) : TovNum(ctx, UnitLinkSeam(), parent) {}

TovNum::TovNum(Context& ctx, ServiceLink& link, QWidget* parent)
    : ServiceDialog(ctx, steps_, QSize(kClientWidth, kClientHeight), Stepping::ByMainTimer, GermanTips::Yes, parent),
      steps_(ctx, link)
{
    setObjectName(QStringLiteral("TovNum"));
    setWindowTitle(QStringLiteral(" assign Tovmar-number"));

    Image1 = new QLabel(client());
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(UnitPicture());
    Image1->setGeometry(12, 20, 56, 64);

    cboTovNo = new QComboBox(client());
    cboTovNo->setObjectName(QStringLiteral("cboTovNo"));
    cboTovNo->setToolTip(QStringLiteral(" actual Tovmar number "));
    cboTovNo->setGeometry(kLeft, 16, 90, 26);
    connect(cboTovNo, &QComboBox::activated, this, [this](int index) { steps_.Select(index); });

    // One row, 6 at the left and 1 at the right.
    for (int n = 1; n <= 6; ++n) {
        auto* b = new QPushButton(QString::number(n), client());
        b->setObjectName(QStringLiteral("cmd_TovNo_") + QString::number(n));
        b->setAutoDefault(false);
        b->setToolTip(QStringLiteral(" new Tovmar number = %1 ").arg(n));
        // Buttons run right to left: button 6 sits at x = 84 and button 1 at 84 + 5 × 36 = 264, so
        // the 6 is at the left as the layout asks.
        b->setGeometry(kLeft + (6 - n) * (kButtonSize + kGap), 60, kButtonSize, kButtonSize);
        connect(b, &QPushButton::clicked, this, [this, n] { cmd_TovNo_Click(n); });
        // Slot 0 of the array stays null; each button lives at its own number 1..6, matching
        // steps_.Enabled in ShowState.
        cmd_TovNo[static_cast<size_t>(n)] = b;
    }
    FinishControls();
}

void TovNum::Form_Load()
{
    ServiceDialog::Form_Load();
    // The constructor set English tooltips; these replace them after the base load when German
    // help is chosen.
    if (GermanHelp(ctx_.settings)) {
        cboTovNo->setToolTip(QStringLiteral(" aktuelle Tovmar-Nummer "));
        for (int n = 1; n <= 6; ++n)
            cmd_TovNo[static_cast<size_t>(n)]->setToolTip(QStringLiteral(" neue Tovmar-Nummer = %1 ").arg(n));
    }
}

void TovNum::cmd_TovNo_Click(int index)
{
    steps_.cmd_TovNo_Click(index);
}

void TovNum::ShowState()
{
    const QSignalBlocker block(cboTovNo);
    QStringList items;
    for (int16_t n : steps_.Listed)
        items << UnitNumberSteps::ItemText(n);
    QStringList now;
    for (int i = 0; i < cboTovNo->count(); ++i)
        now << cboTovNo->itemText(i);
    // The list is replaced only when its texts differ, so an unchanged list is not cleared and
    // refilled on every tick.
    if (now != items) {
        cboTovNo->clear();
        cboTovNo->addItems(items);
    }
    cboTovNo->setCurrentIndex(steps_.Selected);
    for (int n = 1; n <= 6; ++n)
        cmd_TovNo[static_cast<size_t>(n)]->setEnabled(steps_.Enabled[static_cast<size_t>(n)]);
}
