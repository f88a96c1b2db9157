// Emulated measuring units on a pseudo-terminal, for running the program without hardware:
//   tovmar-emu [units]      e.g. tovmar-emu 1,2,3
// It prints the path of the port; start the program with TOVMAR_COM1 set to it.
#include "UnitEmulator.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    UnitEmulator emu;
    emu.SetPresent(1, false);
    const std::string units = argc > 1 ? argv[1] : "1,2,3";
    for (char c : units) {
        if (c >= '1' && c <= '6')
            emu.SetPresent(c - '0');
    }
    std::printf("%s\n", emu.SlavePath().toLocal8Bit().constData());
    std::printf("units %s; start the program with TOVMAR_COM1=%s and port COM1\n", units.c_str(),
                emu.SlavePath().toLocal8Bit().constData());
    std::fflush(stdout);
    while (!g_stop) {
        ::sleep(1);
        emu.Run(1.0);
    }
    return 0;
}
