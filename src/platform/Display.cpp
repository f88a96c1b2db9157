#include "platform/Display.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <utility>

namespace {

// The message handler is a plain function: it reaches the watch and the handler before it here.
struct WatchState {
    std::atomic<bool> gone{false};
    std::atomic<bool> lossHandled{false};
    std::function<void()>* onLoss = nullptr;
    QtMessageHandler previous = nullptr;
};

WatchState& State()
{
    static WatchState state;
    return state;
}

void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    WatchState& s = State();
    if (s.previous)
        s.previous(type, context, message);
    if (!s.onLoss || !IsDisplayLossMessage(message))
        return;
    // Qt reports the loss from its event processing on the user-interface thread, and exits right
    // after this returns. From any other thread the program's own state is not ours to touch.
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    // Xlib may report the same loss again after the xcb plugin. (What the end itself writes does
    // not come here: Qt prints a message logged inside a handler straight to the error output.)
    if (s.lossHandled.exchange(true))
        return;
    SetDisplayGone(true);
    (*s.onLoss)();
}

} // namespace

bool IsDisplayLossMessage(const QString& message)
{
    return message.startsWith(QLatin1String("The X11 connection broke"));
}

bool DisplayGone()
{
    return State().gone.load();
}

void SetDisplayGone(bool gone)
{
    State().gone.store(gone);
}

DisplayLossWatch::DisplayLossWatch(std::function<void()> onLoss) : onLoss_(std::move(onLoss))
{
    WatchState& s = State();
    s.lossHandled = false;
    s.onLoss = &onLoss_;
    s.previous = qInstallMessageHandler(OnMessage);
}

DisplayLossWatch::~DisplayLossWatch()
{
    WatchState& s = State();
    qInstallMessageHandler(s.previous);
    s.previous = nullptr;
    s.onLoss = nullptr;
}
