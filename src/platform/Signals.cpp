#include "platform/Signals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::array<int, 3> kEndSignals{SIGTERM, SIGINT, SIGHUP};

// Written by the handler, read by the event loop. A plain global: a handler reaches nothing else.
int g_pipe[2] = {-1, -1};
struct sigaction g_before[kEndSignals.size()] {};

void OnSignal(int sig)
{
    const int saved = errno;
    const char c = static_cast<char>(sig);
    // A full pipe already holds a signal that the loop has not taken: one more adds nothing.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
    errno = saved;
}

void ClosePipe()
{
    for (int& fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void RestoreHandlers(size_t count)
{
    for (size_t i = 0; i < count; ++i)
        ::sigaction(kEndSignals[i], &g_before[i], nullptr);
}

} // namespace

EndSignalWatch::EndSignalWatch(std::function<void()> onEnd) : onEnd_(std::move(onEnd))
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kEndSignals.size(); ++i) {
        if (::sigaction(kEndSignals[i], &sa, &g_before[i]) != 0) {
            RestoreHandlers(i);
            ClosePipe();
            return;
        }
    }
    notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        // Every signal noted so far is taken at once: however many came, the program ends once.
        char c = 0;
        while (::read(g_pipe[0], &c, 1) > 0) {
        }
        onEnd_();
    });
}

EndSignalWatch::~EndSignalWatch()
{
    if (!notifier_)
        return;
    notifier_.reset();
    RestoreHandlers(kEndSignals.size());
    ClosePipe();
}
