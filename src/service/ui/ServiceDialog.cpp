#include "service/ui/ServiceDialog.h"

#include "core/Helpers.h"
#include "core/ui/DialogFrame.h"
#include "core/ui/TriggerLabel.h"
#include "platform/Desktop.h"
#include "platform/Display.h"
#include "service/ServiceFrame.h"
#include "state/Context.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>

namespace {
constexpr int kIconSize = 24;
}

QPixmap NoConnectionPicture()
{
    QPixmap pm(kIconSize, kIconSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The plug: a body with two pins and its cable.
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(0xC0, 0xC0, 0xC0));
    p.drawRect(QRectF(5, 8, 9, 8));
    p.drawLine(QPointF(14, 10), QPointF(19, 10));
    p.drawLine(QPointF(14, 14), QPointF(19, 14));
    p.drawLine(QPointF(5, 12), QPointF(1, 12));
    // The red cross over it.
    p.setPen(QPen(QColor(0xD0, 0x00, 0x00), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3, 3), QPointF(21, 21));
    p.drawLine(QPointF(21, 3), QPointF(3, 21));
    return pm;
}

ServiceDialog::ServiceDialog(Context& ctx, ServiceMachine& machine, QSize clientSize, Stepping stepping,
                             GermanTips german, QWidget* parent)
    : QDialog(parent), ctx_(ctx), machine_(machine), stepping_(stepping), german_(german)
{
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose, false);
    client_ = HelpMenuAndClient(this, clientSize, [this] { MnuHelp_Click(); }, &menuBar);

    Trigger = new TriggerLabel(client_);
    Trigger->setObjectName(QStringLiteral("Trigger"));
    Trigger->hide();
    connect(Trigger, &TriggerLabel::Change, this, &ServiceDialog::Trigger_Change);

    ComIcon = new QLabel(client_);
    ComIcon->setObjectName(QStringLiteral("ComIcon"));
    ComIcon->setPixmap(NoConnectionPicture());
    ComIcon->setGeometry(clientSize.width() - kIconSize - 4, 4, kIconSize, kIconSize);
    ComIcon->setToolTip(QStringLiteral(" no connection ... "));
    ComIcon->hide();
}

ServiceDialog::~ServiceDialog()
{
    // The machine, a member of the subclass, is gone by now: the code was kept at registration.
    if (registeredCode_ < 0)
        return;
    const auto it = ctx_.views.stepped.find(registeredCode_);
    if (it != ctx_.views.stepped.end() && it->second == this)
        ctx_.views.stepped.erase(it);
}

void ServiceDialog::FinishControls()
{
    if (keys_)
        return;
    // Only here is the subclass, and with it the machine, complete.
    if (stepping_ == Stepping::ByMainTimer) {
        registeredCode_ = machine_.FormCode;
        ctx_.views.stepped[registeredCode_] = this;
    }
    keys_ = new DialogKeys(this, [this] { CmdOK_Click(); }, [this] { CancelOrClose(); });
    adjustSize();
    setFixedSize(sizeHint());
}

void ServiceDialog::Open()
{
    FinishControls();
    Form_Load();
    // The opener drives the activation's bookkeeping: activation events differ between desktops.
    Form_Activate();
    exec();
}

void ServiceDialog::Form_Load()
{
    PlaceTopRight(*this, ctx_.ui.MainRight, ctx_.ui.MainTop);
    ComIcon->hide();
    if (german_ == GermanTips::Yes && GermanHelp(ctx_.settings))
        ComIcon->setToolTip(QStringLiteral(" keine Verbindung "));
}

void ServiceDialog::Form_Activate()
{
    if (machine_.Activate())
        Activated();
}

void ServiceDialog::Trigger_Change()
{
    machine_.Trigger_Change();
    ShowState();
    ComIcon->setVisible(machine_.ComIconShown);
}

void ServiceDialog::Step()
{
    Trigger->Toggle();
}

void ServiceDialog::RestoreUnit()
{
    machine_.RestoreUnit();
    // Without a display the window can neither show the result nor go away: the program ends.
    if (!DisplayGone())
        ShowState();
}

void ServiceDialog::CancelOrClose()
{
    CloseForm();
}

void ServiceDialog::Form_QueryUnload()
{
    CloseForm();
}

void ServiceDialog::CloseForm()
{
    Closing();
    machine_.Close();
    Unload();
}

void ServiceDialog::Unload()
{
    unloading_ = true;
    done(QDialog::Accepted);
    unloading_ = false;
}

void ServiceDialog::MnuHelp_Click()
{
    ShowHelp(ctx_, this);
}

void ServiceDialog::reject()
{
    // Esc from any path closes as the window's own close does; the program's own unload passes.
    if (unloading_)
        QDialog::reject();
    else
        CancelOrClose();
}

void ServiceDialog::closeEvent(QCloseEvent* event)
{
    if (unloading_) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    Form_QueryUnload();
}
