#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

// The signals with which the system ends a program: SIGTERM (kill, a service manager, the end of
// the session), SIGINT (Ctrl-C) and SIGHUP (its terminal gone).
//
// A handler may do almost nothing safely, so the handler only notes the signal; the program's own
// end runs from the event loop, on the user-interface thread, wherever that loop runs: the main
// one, or the wait of a modal window or box that is shown. Signals that come while the end runs
// are noted in the same way and end nothing by themselves: the end that runs is not cut short.
// One watch at a time; when it goes, the handling that was there before is back.
class EndSignalWatch {
public:
    explicit EndSignalWatch(std::function<void()> onEnd);
    ~EndSignalWatch();
    EndSignalWatch(const EndSignalWatch&) = delete;
    EndSignalWatch& operator=(const EndSignalWatch&) = delete;

    // False when the signals could not be watched (no pipe, a handler refused): they then end the
    // program as the system's default does.
    bool Watching() const { return notifier_ != nullptr; }

private:
    std::function<void()> onEnd_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
