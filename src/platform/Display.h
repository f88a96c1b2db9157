#pragma once

#include <QString>

#include <functional>

// The process's connection to the display server.
//
// When the display goes away under the running program (a remote session dropped, the X server
// ended), Qt's xcb plugin logs "The X11 connection broke ..." through the message log and calls
// exit(1) as soon as the message handler returns, from inside whatever event loop runs: nothing
// the program does at its end would happen. The watch hears that message first and runs the
// program's own end in its place, there and then: a later point never comes. That end must not
// return; if it does, Qt's exit follows.

// True for the texts with which Qt reports a broken display connection (the xcb plugin's own, and
// the one it gives when Xlib meets the broken connection).
bool IsDisplayLossMessage(const QString& message);

// Once the display is gone no window can be used: the busy pointer is left alone and a message
// box is not shown (its text goes to the error output only, and nobody is asked).
bool DisplayGone();
// Set by the watch; a test sets it and clears it again.
void SetDisplayGone(bool gone);

// While it exists, the loss of the display runs `onLoss` once, on the user-interface thread,
// after the display has been marked gone. Every message still reaches the handler that was
// installed before, so the log keeps why the program ended. A loss reported on another thread is
// left to Qt (the user-interface thread cannot be stopped from there). One watch at a time.
class DisplayLossWatch {
public:
    explicit DisplayLossWatch(std::function<void()> onLoss);
    ~DisplayLossWatch();
    DisplayLossWatch(const DisplayLossWatch&) = delete;
    DisplayLossWatch& operator=(const DisplayLossWatch&) = delete;

private:
    std::function<void()> onLoss_;
};
