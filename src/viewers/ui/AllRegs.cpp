/*
 * Place the registers scan in a grid dialog. The edit box gets a cyan base, and the view of the
 * RegsSteps is the dialog itself. Activated sets the title, the headers and a fixed background for
 * each column.
 */
#include "viewers/ui/AllRegs.h"

#include "state/Context.h"

#include <QLineEdit>

ALL_REGS::ALL_REGS(Context& ctx, QWidget* parent) : ALL_REGS(ctx, UnitLinkSeam(), parent) {}

ALL_REGS::ALL_REGS(Context& ctx, ServiceLink& link, QWidget* parent)
    : ViewerGridDialog(ctx, steps_, QSize(520, 480), parent), steps_(ctx, link)
{
    setObjectName(QStringLiteral("ALL_REGS"));
    QPalette pal = txtEdit->palette();
    pal.setColor(QPalette::Base, QColor(192, 255, 255));
    txtEdit->setPalette(pal);
    steps_.SetView(this);
    FinishControls();
}

void ALL_REGS::Activated()
{
    // The title comes straight from SelectedUnit, not from MsgText.
    setWindowTitle(QStringLiteral("Tovmar-") + QString::number(ctx_.sup.SelectedUnit) +
                   QStringLiteral("  /  Registers of HD647180"));
    // Indexed by column: addr orange, sym grey, hex white, bits light yellow.
    const QColor backs[4] = {QColor(255, 224, 192), QColor(224, 224, 224), QColor(255, 255, 255), QColor(255, 255, 192)};
    const Qt::Alignment centred = Qt::AlignHCenter;
    LayOutGrid({QStringLiteral("addr"), QStringLiteral("sym"), QStringLiteral("hex"),
                QStringLiteral("7  6  5  4     3  2  1  0")},
               {0.99, 1.5, 1.5, -4.1, 0.01}, {centred, centred, centred, centred, Qt::AlignLeft},
               {centred, centred, centred, centred},
               [&](int, int col) { return col < 4 ? backs[col] : QColor(); });
}
