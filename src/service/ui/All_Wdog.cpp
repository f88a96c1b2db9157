/*
 * Builds the watchdog test window and mirrors a WatchdogSteps machine into three controls: the
 * measured delay, the red "out of limits !" label and the "repeat" button. The constructor lays
 * out a title, the delay, three fixed limit lines and the hidden error label. ShowResult copies
 * Delay, ErrorShown and AgainEnabled, and ShowState adds a one-shot focus on "repeat". Closing
 * puts back the "?", hidden, disabled look before the machine closes, so a later opening starts
 * blank.
 */
#include "service/ui/All_Wdog.h"

#include "state/Context.h"

#include <QLabel>
#include <QPushButton>

namespace {
constexpr int kTop = 34;
constexpr int kRow = 22;
} // namespace

All_Wdog::All_Wdog(Context& ctx, QWidget* parent) : All_Wdog(ctx, UnitLinkSeam(), parent) {}

// The client height is kTop + 5 * kRow + 56 = 34 + 110 + 56 = 200.
All_Wdog::All_Wdog(Context& ctx, ServiceLink& link, QWidget* parent)
    : ServiceDialog(ctx, steps_, QSize(300, kTop + 5 * kRow + 56), Stepping::ByMainTimer, GermanTips::No, parent),
      steps_(ctx, link)
{
    setObjectName(QStringLiteral("All_Wdog"));
    setWindowTitle(QStringLiteral(" Test  of  Watchdog"));

    auto* title = new QLabel(QStringLiteral("Watchdog timeout period  (ms)"), client());
    title->setObjectName(QStringLiteral("Label1"));
    title->setGeometry(20, kTop, 200, kRow);
    Lbl_delay = new QLabel(QStringLiteral("?"), client());
    Lbl_delay->setObjectName(QStringLiteral("Lbl_delay"));
    QFont bold = font();
    bold.setBold(true);
    Lbl_delay->setFont(bold);
    Lbl_delay->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Lbl_delay->setGeometry(200, kTop, 70, kRow);

    const char* const limits[] = {"min.   1000", "typ.   1600", "max.  2250"};
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel(QString::fromLatin1(limits[i]), client());
        l->setObjectName(QStringLiteral("Label2_%1").arg(i));
        // The limit lines sit one row apart below the title: for i = 0 the y is 34 + 22 + 4 = 60,
        // and for i = 2 it is 104.
        l->setGeometry(40, kTop + (i + 1) * kRow + 4, 120, kRow);
    }

    Lbl_error = new QLabel(QStringLiteral("out of limits !"), client());
    Lbl_error->setObjectName(QStringLiteral("Lbl_error"));
    QPalette pal = Lbl_error->palette();
    pal.setColor(QPalette::WindowText, QColor(0xFF, 0x00, 0x00));
    Lbl_error->setPalette(pal);
    Lbl_error->setFont(bold);
    // The y is 34 + 44 + 4 = 82, the same as the "typ." line, so the error shows beside it.
    Lbl_error->setGeometry(170, kTop + 2 * kRow + 4, 110, kRow);
    Lbl_error->hide();

    Cmd_again = new QPushButton(QStringLiteral("repeat"), client());
    Cmd_again->setObjectName(QStringLiteral("Cmd_again"));
    Cmd_again->setAutoDefault(false);
    Cmd_again->setEnabled(false);
    // The y is 34 + 88 + 14 = 136, and the bottom at 166 stays inside the 200-pixel client.
    Cmd_again->setGeometry(110, kTop + 4 * kRow + 14, 80, 30);
    connect(Cmd_again, &QPushButton::clicked, this, &All_Wdog::Cmd_again_Click);
    FinishControls();
}

// A click refreshes only the result; the focus request is handled by ShowState.
void All_Wdog::Cmd_again_Click()
{
    steps_.Cmd_again_Click();
    ShowResult();
}

void All_Wdog::ShowState()
{
    ShowResult();
    if (steps_.AgainFocus) {
        steps_.AgainFocus = false;
        Cmd_again->setFocus();
    }
}

void All_Wdog::ShowResult()
{
    Lbl_delay->setText(steps_.Delay);
    Lbl_error->setVisible(steps_.ErrorShown);
    Cmd_again->setEnabled(steps_.AgainEnabled);
}

void All_Wdog::Closing()
{
    Lbl_delay->setText(QStringLiteral("?"));
    Lbl_error->hide();
    Cmd_again->setEnabled(false);
}
