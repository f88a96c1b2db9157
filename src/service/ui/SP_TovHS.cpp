/*
 * Builds the output test window over an OutputSteps machine. There are four channel frames, each
 * with an off/Heater/Safety radio group and stacked dark and lit lamps for Heater and Safety, plus
 * a watchdog frame, notes and a "Please wait ..." label. Choosing an option writes its id into
 * steps_.Chosen for that channel. ShowState shows the lit or dark lamp for each channel from Lamp1
 * and Lamp2, shows the wait label, and closes the window once the machine reports Finished. Esc
 * and the close box only call BeginClose, and the close itself comes from a later ShowState.
 */
#include "service/ui/SP_TovHS.h"

#include "state/Context.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>

namespace {

constexpr int kLamp = 14;
constexpr int kFrameW = 96;
constexpr int kFrameH = 112;
constexpr int kMargin = 10;
// Width is 5 * 10 + 4 * 96 + 40 = 474, and height is 36 + 112 + 8 + 119 + 20 = 295. The gap is
// (474 - 20 - 384) / 3 = 23 in integer division.
constexpr int kClientW = 5 * kMargin + 4 * kFrameW + 40;
constexpr int kClientH = 36 + kFrameH + 8 + 7 * 17 + 20;
constexpr int kGap = (kClientW - 2 * kMargin - 4 * kFrameW) / 3;

// The lamp is a kLamp-square transparent pixmap with a grey-outlined disc inset by one pixel, so
// the antialiased edge is not clipped.
QPixmap Lamp(QColor fill)
{
    QPixmap pm(kLamp, kLamp);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    p.setBrush(fill);
    p.drawEllipse(QRectF(1, 1, kLamp - 2, kLamp - 2));
    return pm;
}

QPixmap LitLamp() { return Lamp(QColor(0xFF, 0x20, 0x20)); }
QPixmap DarkLamp() { return Lamp(QColor(0x60, 0x20, 0x20)); }

QLabel* LampLabel(QWidget* parent, const QString& name, const QPixmap& pm, int x, int y)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setPixmap(pm);
    l->setGeometry(x, y, kLamp, kLamp);
    return l;
}

} // namespace

SP_TovHS::SP_TovHS(Context& ctx, QWidget* parent) : SP_TovHS(ctx, UnitLinkSeam(), parent) {}

SP_TovHS::SP_TovHS(Context& ctx, ServiceLink& link, QWidget* parent)
    : ServiceDialog(ctx, steps_, QSize(kClientW, kClientH), Stepping::ByMainTimer, GermanTips::No, parent),
      steps_(ctx, link)
{
    setObjectName(QStringLiteral("SP_TovHS"));
    setWindowTitle(QStringLiteral(" Test of Outputs"));
    Build();
    FinishControls();
}

void SP_TovHS::Build()
{
    QWidget* c = client();
    // Options from top to bottom: Heater (1), off (0), Safety (2); lamps beside Heater and Safety.
    const int rowY[3] = {50, 26, 74}; // by option index
    // Captions and rowY are both indexed by the button-group id, so id 0 is "off" even though it
    // is drawn in the middle.
    const char* const captions[3] = {"off", "Heater", "Safety"};
    // Channels run from 1 to 4, and index 0 of Frame, Opt and the lamp arrays stays empty.
    for (int ch = 1; ch <= 4; ++ch) {
        auto* f = new QGroupBox(QStringLiteral(" %1 ").arg(ch), c);
        f->setObjectName(QStringLiteral("Frame%1").arg(ch));
        // For ch = 4 the x is 10 + 3 * (96 + 23) = 367, so the right edge at 463 leaves 11 pixels.
        f->setGeometry(kMargin + (ch - 1) * (kFrameW + kGap), 36, kFrameW, kFrameH);
        Frame[static_cast<size_t>(ch)] = f;
        auto* group = new QButtonGroup(f);
        for (int k = 0; k < 3; ++k) {
            auto* o = new QRadioButton(QString::fromLatin1(captions[k]), f);
            o->setObjectName(QStringLiteral("Opt%1_%2").arg(ch).arg(k));
            o->setGeometry(10, rowY[k], 64, 20);
            group->addButton(o, k);
            Opt[static_cast<size_t>(ch)][static_cast<size_t>(k)] = o;
        }
        // "off" is checked before the group's signal is connected, so building never writes to
        // Chosen.
        Opt[static_cast<size_t>(ch)][0]->setChecked(true);
        // Only options 1 and 2 have lamps. A dark and a lit label share one spot, the lit one
        // starts hidden, and ShowState shows one of the pair.
        for (int k = 1; k <= 2; ++k) {
            const int y = rowY[k] + 3;
            LedOff[static_cast<size_t>(ch)][static_cast<size_t>(k)] =
                LampLabel(f, QStringLiteral("LedOff%1_%2").arg(ch).arg(k), DarkLamp(), kFrameW - kLamp - 8, y);
            QLabel* on = LampLabel(f, QStringLiteral("LedOn%1_%2").arg(ch).arg(k), LitLamp(), kFrameW - kLamp - 8, y);
            on->hide();
            LedOn[static_cast<size_t>(ch)][static_cast<size_t>(k)] = on;
        }
        // idToggled fires for the button turning off as well as the one turning on, so only the
        // checked id is stored.
        connect(group, &QButtonGroup::idToggled, this, [this, ch](int id, bool on) {
            if (on)
                steps_.Chosen[static_cast<size_t>(ch)] = static_cast<int16_t>(id);
        });
    }

    auto* w = new QGroupBox(c);
    w->setObjectName(QStringLiteral("Frame5"));
    // The watchdog frame spans two channel frames and their gap: 2 * 96 + 23 = 215 pixels.
    w->setGeometry(kMargin, 36 + kFrameH + 8, 2 * kFrameW + kGap, 30);
    Frame[5] = w;
    auto* wl = new QLabel(QStringLiteral("Watchdog"), w);
    wl->setObjectName(QStringLiteral("lbWatchdog"));
    wl->setGeometry(10, 6, 100, 18);
    LedOnW = LampLabel(w, QStringLiteral("LedOnW"), LitLamp(), 2 * kFrameW + kGap - kLamp - 8, 8);

    const char* const notes[7] = {"notes:",
                                  "a)   after switching on the Tovmar",
                                  "      wait for a startup-delay of 25s ",
                                  "b)   inputs 1..4 must be closed by",
                                  "      short-circuit  or  thermocouple",
                                  "c)   common supply  (watchdog)",
                                  "      must always be switched on"};
    // The notes start under the third frame at x = 10 + 2 * 119 = 248 and are 474 - 248 - 10 = 216
    // wide.
    const int noteX = kMargin + 2 * (kFrameW + kGap);
    for (int i = 0; i < 7; ++i) {
        auto* n = new QLabel(QString::fromLatin1(notes[i]), c);
        n->setObjectName(QStringLiteral("Lb_Note_%1").arg(i));
        n->setGeometry(noteX, 36 + kFrameH + 8 + i * 17, kClientW - noteX - kMargin, 17);
        Lb_Note[static_cast<size_t>(i)] = n;
    }

    lbWait = new QLabel(QStringLiteral("Please wait ..."), c);
    lbWait->setObjectName(QStringLiteral("lbWait"));
    lbWait->setGeometry(kMargin, 8, 200, 22);
    QFont bold = lbWait->font();
    bold.setBold(true);
    lbWait->setFont(bold);
    lbWait->setStyleSheet(QStringLiteral("color: rgb(128, 0, 0);"));
    lbWait->hide();
}

void SP_TovHS::BeginClose()
{
    steps_.BeginClose();
}

void SP_TovHS::Activated()
{
    ShowState();
}

void SP_TovHS::ShowState()
{
    for (size_t ch = 1; ch <= 4; ++ch) {
        // Index 0 is padding, so k matches the option id: k = 1 takes Lamp1 (Heater) and k = 2
        // takes Lamp2 (Safety).
        const bool lit[3] = {false, steps_.Lamp1[ch], steps_.Lamp2[ch]};
        for (size_t k = 1; k <= 2; ++k) {
            LedOn[ch][k]->setVisible(lit[k]);
            LedOff[ch][k]->setVisible(!lit[k]);
        }
    }
    lbWait->setVisible(steps_.WaitShown);
    // CloseForm runs the base's close sequence and unloads the window once the machine's restore
    // is done.
    if (steps_.Finished())
        CloseForm();
}
