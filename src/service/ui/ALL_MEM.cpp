/*
 * Shows the memory test's four results (RAM, EPROM, Version, Tests) as captions with bold values
 * in a fixed window. Each step, ShowState copies text and colour from the MemoryTestSteps machine
 * into the value labels; on closing they return to "?".
 */
#include "service/ui/ALL_MEM.h"

#include "state/Context.h"

#include <QLabel>

namespace {
constexpr int kRow = 24;
constexpr int kTop = 34;
} // namespace

ALL_MEM::ALL_MEM(Context& ctx, QWidget* parent) : ALL_MEM(ctx, UnitLinkSeam(), parent) {}

ALL_MEM::ALL_MEM(Context& ctx, ServiceLink& link, QWidget* parent)
    : ServiceDialog(ctx, steps_, QSize(280, kTop + 4 * kRow + 16), Stepping::ByMainTimer, GermanTips::Yes, parent),
      steps_(ctx, link)
{
    setObjectName(QStringLiteral("ALL_MEM"));
    const char* const captions[] = {"RAM:", "EPROM:", "Version:", "Tests:"};
    QFont bold = font();
    bold.setBold(true);
    for (int i = 0; i < MemoryTestSteps::Values; ++i) {
        auto* c = new QLabel(QString::fromLatin1(captions[i]), client());
        c->setObjectName(QStringLiteral("Label1_%1").arg(i));
        c->setGeometry(20, kTop + i * kRow, 80, kRow);
        auto* v = new QLabel(QStringLiteral("?"), client());
        v->setObjectName(QStringLiteral("Label2_%1").arg(i));
        v->setFont(bold);
        v->setGeometry(100, kTop + i * kRow, 160, kRow);
        Label1[static_cast<size_t>(i)] = c;
        Label2[static_cast<size_t>(i)] = v;
    }
    FinishControls();
}

void ALL_MEM::Form_Load()
{
    ServiceDialog::Form_Load();
    setWindowTitle(QStringLiteral(" Tovmar-") + QString::number(ctx_.sup.SelectedUnit) + QStringLiteral("  /  Test  of  Memory"));
}

void ALL_MEM::ShowState()
{
    for (size_t i = 0; i < Label2.size(); ++i) {
        const MemoryTestSteps::Shown& s = steps_.Label2[i];
        QLabel* l = Label2[i];
        l->setText(s.text);
        QPalette pal = l->palette();
        // An invalid colour from the machine falls back to the window's own text colour, so a
        // colour from an earlier result does not linger.
        pal.setColor(QPalette::WindowText, s.color.isValid() ? s.color : palette().color(QPalette::WindowText));
        l->setPalette(pal);
    }
}

void ALL_MEM::Closing()
{
    // Reopening then shows "?" rather than stale values until the machine's next step fills them.
    for (QLabel* l : Label2)
        l->setText(QStringLiteral("?"));
}
