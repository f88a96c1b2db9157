#include "platform/MessageBox.h"

#include "platform/Display.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include <utility>

QString MessageDisplayText(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

int TitleRoom(const QMessageBox& box)
{
    QFont title = box.font();
    title.setBold(true);
    const QFontMetrics fm(title);
    const int frameButton = fm.height() + 8;
    return fm.horizontalAdvance(box.windowTitle()) + 5 * frameButton;
}

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const MessageRequest& request)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(request.title);
    box->setTextFormat(Qt::PlainText);
    box->setText(MessageDisplayText(request.text));
    switch (request.icon) {
    case MsgIcon::Critical: box->setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box->setIcon(QMessageBox::Question); break;
    case MsgIcon::Exclamation: box->setIcon(QMessageBox::Warning); break;
    case MsgIcon::Information: box->setIcon(QMessageBox::Information); break;
    case MsgIcon::None: box->setIcon(QMessageBox::NoIcon); break;
    }
    switch (request.buttons) {
    case MsgButtons::Ok:
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
        break;
    case MsgButtons::OkCancel:
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Cancel);
        break;
    case MsgButtons::YesNo:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
        break;
    case MsgButtons::RetryCancel:
        box->setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        box->setDefaultButton(QMessageBox::Retry);
        box->setEscapeButton(QMessageBox::Cancel);
        break;
    }
    if (request.defaultSecond && request.buttons != MsgButtons::Ok)
        box->setDefaultButton(request.buttons == MsgButtons::YesNo ? QMessageBox::No : QMessageBox::Cancel);
    // A box with a short text ("check" over a range) would be narrower than its title with the
    // window frame's buttons beside it, and the frame would cut the title to its first letter. A
    // frame's title is bold in most window managers, and its icon and three buttons are about as
    // wide as they are high: the box keeps room for that beside its title.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        grid->addItem(new QSpacerItem(TitleRoom(*box), 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0,
                      1, grid->columnCount());
    }
    return box;
}

namespace {

MessageHook& UnansweredBoxHandler()
{
    static MessageHook handler;
    return handler;
}

const char kNotice[] = "tovmarNotice";

void ShowWithoutWaiting(const MessageRequest& request)
{
    qWarning("%s: %s", qPrintable(request.title), qPrintable(request.text));
    MessageRequest ok = request;
    ok.buttons = MsgButtons::Ok;
    QMessageBox* box = MakeMessageBox(request.owner, ok).release();
    box->setProperty(kNotice, true);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    box->raise();
}

} // namespace

bool IsNoticeBox(const QWidget* window)
{
    return window && window->property(kNotice).toBool();
}

QWidget* MessageBoxOwner(QWidget* parent, QWidget* mainWindow)
{
    if (parent)
        return parent;
    QWidget* owner = QApplication::activeWindow();
    while (IsNoticeBox(owner))
        owner = owner->parentWidget() ? owner->parentWidget()->window() : nullptr;
    if (!owner && mainWindow && mainWindow->isVisible())
        owner = mainWindow;
    return owner;
}

MessageHook SetUnansweredBoxHandler(MessageHook handler)
{
    return std::exchange(UnansweredBoxHandler(), std::move(handler));
}

MsgAnswer ShowMessageBox(QWidget* parent, const MessageRequest& request, const MessageHook& hook, QWidget* mainWindow)
{
    // Without a display nobody sees a box: the error output keeps the text.
    if (DisplayGone()) {
        qWarning("%s: %s", qPrintable(request.title), qPrintable(request.text));
        return MsgAnswer::Ok;
    }
    MessageRequest shown = request;
    shown.owner = MessageBoxOwner(parent, mainWindow);
    if (hook)
        return hook(shown);
    if (UnansweredBoxHandler())
        return UnansweredBoxHandler()(shown);
    if (!shown.waits) {
        ShowWithoutWaiting(shown);
        return MsgAnswer::Ok;
    }
    auto box = MakeMessageBox(shown.owner, shown);
    box->exec();
    switch (box->standardButton(box->clickedButton())) {
    case QMessageBox::Ok: return MsgAnswer::Ok;
    case QMessageBox::Cancel: return MsgAnswer::Cancel;
    case QMessageBox::Retry: return MsgAnswer::Retry;
    case QMessageBox::Yes: return MsgAnswer::Yes;
    case QMessageBox::No: return MsgAnswer::No;
    default: break;
    }
    switch (request.buttons) {
    case MsgButtons::OkCancel:
    case MsgButtons::RetryCancel: return MsgAnswer::Cancel;
    case MsgButtons::YesNo: return MsgAnswer::No;
    case MsgButtons::Ok: break;
    }
    return MsgAnswer::Ok;
}
