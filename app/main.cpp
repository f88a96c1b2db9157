// The program: the start-up window, the main window with its 50 ms timer, and the end of the
// program from the Exit menu, the close box, the signals of the system, the end of the desktop
// session and the loss of the display, all through the one shutdown.
#include "state/Context.h"
#include "platform/Display.h"
#include "platform/Signals.h"
#include "supervision/MainLoop.h"
#include "supervision/Shutdown.h"
#include "supervision/ui/AllLoad.h"
#include "supervision/ui/Tovmar.h"

#include <QApplication>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// The running program: its 50 ms main timer and its end.
class Program final : public ProgramRole {
public:
    Program(Context& ctx, ALL_LOAD& load) : ctx_(ctx), load_(load)
    {
        Timer_Main.setObjectName(QStringLiteral("Timer_Main"));
        Timer_Main.setInterval(50);
        QObject::connect(&Timer_Main, &QTimer::timeout, [this] { Timer_Main_Timer(ctx_); });
    }

    // Each tick switches the timer off at its start and on at its end, so the next tick comes
    // 50 ms after the end of this one.
    void SetMainTimer(bool on) override
    {
        if (on)
            Timer_Main.start();
        else
            Timer_Main.stop();
    }

    // Every file and the port are closed when this runs; nothing else remains to be done.
    void EndProgram() override
    {
        load_.ReleaseLock();
        std::fflush(nullptr);
        ::_exit(ExitStatus(ctx_));
    }

private:
    Context& ctx_;
    ALL_LOAD& load_;
    QTimer Timer_Main;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The program ends only through its shutdown, never because its last window closed.
    QApplication::setQuitOnLastWindowClosed(false);

    RealClock clock;
    Context ctx(clock);

    ALL_LOAD load(ctx);
    Program program(ctx, load);
    ctx.views.program = &program;

    // The system's ends come while anything may be shown, the refusal of a start or a box of the
    // shutdown included: they run from inside its wait, and nothing waits for a person.
    const EndSignalWatch signalWatch([&ctx] { EndBySystem(ctx); });
    if (!signalWatch.Watching())
        std::perror("tovmar: signals");
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [&ctx](QSessionManager&) { EndBySystem(ctx); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&ctx] { EndBySystem(ctx); });
    // A display that goes away (a remote session dropped, the X server ended) would let Qt end the
    // process at once with the units as they are: the shutdown runs first, without a window, and
    // ends the program itself.
    const DisplayLossWatch displayWatch([&ctx] { EndWithoutDisplay(ctx); });

    if (!load.Form_Load())
        return ExitStatus(ctx);
    load.show();
    load.Form_Activate();
    return app.exec();
}
