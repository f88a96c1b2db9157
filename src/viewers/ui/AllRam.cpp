/*
 * Place the variables scan in a grid dialog. The constructor points the RamSteps' view at the
 * dialog, so ShowCnt and PasteValues reach its controls. Activated sets the title, the headers,
 * the alignments and the cell colours.
 */
#include "viewers/ui/AllRam.h"

#include "state/Context.h"

#include <QLineEdit>

ALL_RAM::ALL_RAM(Context& ctx, QWidget* parent) : ALL_RAM(ctx, UnitLinkSeam(), parent) {}

ALL_RAM::ALL_RAM(Context& ctx, ServiceLink& link, QWidget* parent)
    : ViewerGridDialog(ctx, steps_, QSize(600, 480), parent), steps_(ctx, link)
{
    setObjectName(QStringLiteral("ALL_RAM"));
    // Until this call the steps show into their do-nothing view.
    steps_.SetView(this);
    FinishControls();
}

void ALL_RAM::Activated()
{
    // The title is built from MsgText and GridRows as RamSteps::FillTable sets them: " Tovmar-3
    // (320)" for unit 3.
    setWindowTitle(QLatin1Char(' ') + ctx_.MsgText + QStringLiteral("   (") + QString::number(ctx_.ui.GridRows) +
                   QLatin1Char(')'));
    const QColor lightYellow(255, 255, 192);
    const QColor lightOrange(255, 224, 192);
    const QColor white(255, 255, 255);
    const QColor lightGrey(224, 224, 224);
    LayOutGrid({QStringLiteral("addr"), QStringLiteral("hex"), QStringLiteral("dec"), QStringLiteral("designation")},
               {0.99, 1.4, 1.4, -3.8, 0.01},
               {Qt::AlignHCenter, Qt::AlignRight, Qt::AlignRight, Qt::AlignLeft, Qt::AlignLeft},
               {Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignHCenter},
               [&](int row, int col) {
                   // Row 17 gives 16, which is not below 16, so it is orange: the H block.
                   switch (col) {
                   // Blocks of 16 rows, one letter each, in turn.
                   case 0: return (row - 1) % 32 < 16 ? lightYellow : lightOrange;
                   case 1:
                   case 2: return white;
                   case 3: return lightGrey;
                   default: return QColor();
                   }
               });
}
