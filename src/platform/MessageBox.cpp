#include "platform/MessageBox.h"

#include "platform/Display.h"

#include <QApplication>
#include <QMessageBox>

#include <utility>

QString MessageDisplayText(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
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
    return box;
}

namespace {

MessageHook& UnansweredBoxHandler()
{
    static MessageHook handler;
    return handler;
}

void ShowWithoutWaiting(QWidget* parent, const MessageRequest& request)
{
    qWarning("%s: %s", qPrintable(request.title), qPrintable(request.text));
    MessageRequest ok = request;
    ok.buttons = MsgButtons::Ok;
    QMessageBox* box = MakeMessageBox(parent ? parent : QApplication::activeWindow(), ok).release();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

} // namespace

MessageHook SetUnansweredBoxHandler(MessageHook handler)
{
    return std::exchange(UnansweredBoxHandler(), std::move(handler));
}

MsgAnswer ShowMessageBox(QWidget* parent, const MessageRequest& request, const MessageHook& hook)
{
    // Without a display nobody sees a box: the error output keeps the text.
    if (DisplayGone()) {
        qWarning("%s: %s", qPrintable(request.title), qPrintable(request.text));
        return MsgAnswer::Ok;
    }
    if (hook)
        return hook(request);
    if (UnansweredBoxHandler())
        return UnansweredBoxHandler()(request);
    if (!request.waits) {
        ShowWithoutWaiting(parent, request);
        return MsgAnswer::Ok;
    }
    auto box = MakeMessageBox(parent ? parent : QApplication::activeWindow(), request);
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
