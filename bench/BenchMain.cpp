#include "TestFonts.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>

// The benchmarks use Qt's serial port and files, which want an application object; the browser's
// grid wants a widget application, which needs no screen when none is there. Widgets measure and
// draw text in the tests' fonts, so that figures from two machines compare.
int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    UseTestFonts();
    QApplication app(argc, argv);
    if (!TestFontsPresent())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
