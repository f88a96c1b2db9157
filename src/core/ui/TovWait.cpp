/*
 * Runs the modal wait window whose bar is driven from outside through ShowBar and Close.
 * ShowTovWait registers it in ctx.views.wait, centres it with Form_Load, starts it with
 * Form_Activate and blocks in exec. Form_Activate keeps the previous active-form code, shows the
 * busy pointer, stamps WaitDeadline and zeroes WaitProgress and the bar. Close runs Form_Unload,
 * which restores the code and the pointer and ends exec; until then Esc and the close box are
 * refused.
 */
#include "core/ui/TovWait.h"

#include "state/Context.h"
#include "platform/Desktop.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Size and top of the window as designed, in pixels (4200 x 900 and 2400 twips).
constexpr int kWidth = 280;
constexpr int kHeight = 60;
constexpr int kTop = 160;

} // namespace

TovWait::TovWait(Context& ctx, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), ctx_(ctx)
{
    setObjectName(QStringLiteral("TovWait"));
    setModal(true);
    setFixedSize(kWidth, kHeight);
    prgWait = new QProgressBar(this);
    prgWait->setObjectName(QStringLiteral("prgWait"));
    prgWait->setRange(0, 100);
    prgWait->setValue(0);
    prgWait->setTextVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prgWait);
    // Only the top is set here; Form_Load centres x later.
    move(x(), kTop);
}

TovWait::~TovWait()
{
    // ShowTovWait puts this window into ctx.views.wait; it is taken out again as the stack object
    // goes.
    Views::Unregister<WaitRole>(ctx_.views.wait, this);
}

void TovWait::ShowBar(int16_t value)
{
    prgWait->setValue(value);
}

void TovWait::Close()
{
    Form_Unload();
}

void TovWait::Form_Load()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->geometry().width() : 0;
    move(screenWidth / 2 - width() / 2, y());
}

void TovWait::Form_Activate()
{
    if (ctx_.sup.ActiveFormCode == FormCode)
        return;
    PrevFormCode = ctx_.sup.ActiveFormCode;
    ctx_.sup.ActiveFormCode = FormCode;
    SetBusyPointer(true);
    ctx_.sup.WaitDeadline = ctx_.clock.Timer();
    ctx_.ui.WaitProgress = 0;
    prgWait->setValue(0);
}

void TovWait::Form_Unload()
{
    ctx_.sup.ActiveFormCode = PrevFormCode;
    prgWait->setValue(0);
    SetBusyPointer(false);
    // unloading_ lets reject and closeEvent pass while done() ends exec.
    unloading_ = true;
    done(QDialog::Accepted);
    unloading_ = false;
}

void TovWait::reject()
{
    // Esc does not end the wait; only the bar at 100 % does.
    if (unloading_)
        QDialog::reject();
}

void TovWait::closeEvent(QCloseEvent* event)
{
    if (unloading_)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void ShowTovWait(Context& ctx, QWidget* parent)
{
    TovWait w(ctx, parent);
    ctx.views.wait = &w;
    w.Form_Load();
    w.Form_Activate();
    w.exec();
}
