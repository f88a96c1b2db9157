#include <benchmark/benchmark.h>

#include <QCoreApplication>

// The benchmarks use Qt's serial port and files, which want an application object.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
