/*
 * Builds the " Test  of  Com-port" window over a LinkTestSteps machine and mirrors its state on
 * every step. The constructor lays out three sunken frames of caption and value rows (writes,
 * reads, result) and a raised panel with a painted reset button. ShowState copies the counters,
 * the differing pair and its visibility from steps_ into the labels, and beeps once per change of
 * the machine's beep count. A reset goes to the machine first, then clears the pair in the window
 * at once.
 */
#include "service/ui/ALL_COM.h"

#include "state/Context.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace {

constexpr int kFrameWidth = 150;
constexpr int kRow = 20;
// Two frames side by side with 10 px margins left, between and right: 2 * 150 + 30 = 330.
constexpr int kClientWidth = 2 * kFrameWidth + 3 * 10;
constexpr int kTop = 34;

QFrame* Box(QWidget* parent, const char* name, QRect where)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(QFrame::StyledPanel);
    f->setFrameShadow(QFrame::Sunken);
    f->setGeometry(where);
    return f;
}

// One row of a frame: its caption at the left, the value label at the right.
QLabel* Row(QFrame* frame, int row, const QString& caption, const QString& name, const QString& value)
{
    auto* c = new QLabel(caption, frame);
    // Rows are 20 px apart from y = 8; the caption gets 70 px, and the value label starts at 76 so
    // they overlap slightly.
    c->setGeometry(10, 8 + row * kRow, 70, kRow);
    auto* v = new QLabel(value, frame);
    v->setObjectName(name);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The value spans 64 px (150 - 86), ending at x = 140, which leaves 10 px to the frame's right
    // edge.
    v->setGeometry(76, 8 + row * kRow, kFrameWidth - 86, kRow);
    return v;
}

// The reset button's picture: a counter wheel with an arrow going round back to zero.
QPixmap ResetPicture()
{
    QPixmap pm(28, 28);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x00, 0x00, 0x80), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in sixteenths of a degree, counterclockwise from three o'clock: the arc runs
    // from 60° through 350°, leaving a 70° gap at the upper right where the arrowhead sits.
    p.drawArc(QRectF(5, 5, 18, 18), 60 * 16, 290 * 16);
    p.setBrush(QColor(0x00, 0x00, 0x80));
    const QPointF head[] = {{19.5, 1.5}, {23.5, 9.5}, {14.5, 8.5}};
    p.drawPolygon(head, 3);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(10);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRectF(5, 5, 18, 18), Qt::AlignCenter, QStringLiteral("0"));
    return pm;
}

} // namespace

ALL_COM::ALL_COM(Context& ctx, QWidget* parent) : ALL_COM(ctx, UnitLinkSeam(), parent) {}

ALL_COM::ALL_COM(Context& ctx, ServiceLink& link, QWidget* parent)
    : ServiceDialog(ctx, steps_, QSize(kClientWidth, kTop + 6 * kRow + 16 + 10 + 3 * kRow + 16 + 12 + 44), Stepping::ByMainTimer,
                    GermanTips::Yes, parent),
      steps_(ctx, link)
{
    setObjectName(QStringLiteral("ALL_COM"));
    setWindowTitle(QStringLiteral(" Test  of  Com-port"));
    const QString zero = QStringLiteral("0");

    fr_write = Box(client(), "fr_write", QRect(10, kTop, kFrameWidth, 4 * kRow + 16));
    const char* const writes[] = {"Write:", "timeout", "comm-err", "esc-char"};
    // The loop indexes writes[] with i, so WriteCounters must not exceed its four captions; the
    // same holds for ReadCounters and the six entries of reads[].
    for (int i = 0; i < LinkTestSteps::WriteCounters; ++i)
        Lbl_W[static_cast<size_t>(i)] = Row(fr_write, i, QString::fromLatin1(writes[i]), QStringLiteral("Lbl_W_%1").arg(i), zero);

    fr_read = Box(client(), "fr_read", QRect(20 + kFrameWidth, kTop, kFrameWidth, 6 * kRow + 16));
    const char* const reads[] = {"Read:", "timeout", "comm-err", "esc-char", "non hex", "length"};
    for (int i = 0; i < LinkTestSteps::ReadCounters; ++i)
        Lbl_R[static_cast<size_t>(i)] = Row(fr_read, i, QString::fromLatin1(reads[i]), QStringLiteral("Lbl_R_%1").arg(i), zero);

    // The result frame starts 10 px below the taller read frame, at y = 180.
    const int resultTop = kTop + 6 * kRow + 16 + 10;
    fr_result = Box(client(), "fr_result", QRect(10, resultTop, 2 * kFrameWidth + 10, 3 * kRow + 16));
    Lbl_F = Row(fr_result, 0, QStringLiteral("Failures:"), QStringLiteral("Lbl_F"), zero);
    Lbl_is = Row(fr_result, 1, QStringLiteral("is:"), QStringLiteral("Lbl_is"), QString());
    Lbl_should = Row(fr_result, 2, QStringLiteral("should be:"), QStringLiteral("Lbl_should"), QString());
    // The is and should-be values are dark red and hidden until the machine sets PairShown.
    for (QLabel* l : {Lbl_is, Lbl_should}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, QColor(192, 0, 0));
        l->setPalette(pal);
        l->hide();
    }

    picCmd = Box(client(), "picCmd", QRect(0, resultTop + 3 * kRow + 16 + 12, kClientWidth, 44));
    picCmd->setFrameShape(QFrame::Panel);
    picCmd->setFrameShadow(QFrame::Raised);
    CmdReset = new QToolButton(picCmd);
    CmdReset->setObjectName(QStringLiteral("CmdReset"));
    CmdReset->setIcon(QIcon(ResetPicture()));
    CmdReset->setIconSize(QSize(28, 28));
    CmdReset->setToolTip(QStringLiteral(" reset counters "));
    // Centred in the 330 px panel: (330 - 36) / 2 = 147.
    CmdReset->setGeometry((kClientWidth - 36) / 2, 4, 36, 36);
    connect(CmdReset, &QToolButton::clicked, this, &ALL_COM::CmdReset_Click);
    FinishControls();
}

void ALL_COM::Form_Load()
{
    ServiceDialog::Form_Load();
    // Runs after the base Form_Load, so the German tooltip replaces the English one set in the
    // constructor.
    if (GermanHelp(ctx_.settings))
        CmdReset->setToolTip(QStringLiteral(" Zähler zurückstellen "));
}

void ALL_COM::Activated()
{
    // Replaces the constructor's title with the selected unit number and the link's text each time
    // the window is activated.
    setWindowTitle(QStringLiteral(" Tovmar-") + QString::number(ctx_.sup.SelectedUnit) + QStringLiteral("  /  ") +
                   ctx_.link.CommText);
}

void ALL_COM::CmdReset_Click()
{
    steps_.CmdReset_Click();
    // The counters keep their texts until the next step; the pair goes at once.
    Lbl_is->clear();
    Lbl_should->clear();
    Lbl_is->hide();
    Lbl_should->hide();
}

void ALL_COM::ShowState()
{
    for (size_t i = 0; i < Lbl_W.size(); ++i)
        Lbl_W[i]->setText(LinkTestSteps::CounterText(steps_.Writes[i]));
    for (size_t i = 0; i < Lbl_R.size(); ++i)
        Lbl_R[i]->setText(LinkTestSteps::CounterText(steps_.Reads[i]));
    Lbl_F->setText(LinkTestSteps::CounterText(steps_.Failures));
    Lbl_is->setText(steps_.IsText);
    Lbl_should->setText(steps_.ShouldText);
    Lbl_is->setVisible(steps_.PairShown);
    Lbl_should->setVisible(steps_.PairShown);
    // Compares with the last seen count, so several increments between two steps still give only
    // one beep.
    if (steps_.Beeps != beeped_) {
        beeped_ = steps_.Beeps;
        QApplication::beep();
    }
}
