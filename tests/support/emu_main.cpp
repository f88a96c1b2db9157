// Emulated measuring units on a pseudo-terminal, for running the program without hardware:
//   tovmar-emu [--link PATH] [--fast UNITS] [--lose [U:]P | --lose-every [U:]N] [--lose-requests [U:]P]
//              [--seed S] [--refuse-when-full] [UNITS]
//   e.g. tovmar-emu --link /tmp/tovmar-port 1,2,3
//        tovmar-emu --fast 1,2,3 --lose 3:10 1,2,3   (unit 3 alone loses one answer in ten)
// It prints the name of the port (PATH, by default /tmp/tovmar-port-USER); start the program with
// TOVMAR_COM1 set to it.
#include "EmuOptions.h"
#include "UnitEmulator.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
} // namespace

int main(int argc, char** argv)
{
    const EmuOptions o = ParseEmuOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!o.error.empty()) {
        std::fprintf(stderr, "tovmar-emu: %s\n\n%s", o.error.c_str(), EmuUsage().c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(EmuUsage().c_str(), stdout);
        return 0;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGHUP, OnSignal);
    UnitEmulator emu;
    SetUpUnits(o, emu);
    std::string list;
    for (int u : o.units)
        list += (list.empty() ? "" : ",") + std::to_string(u);
    std::string fast;
    for (int u : o.fastUnits)
        fast += (fast.empty() ? "" : ",") + std::to_string(u);
    if (!fast.empty())
        list += " (fast: " + fast + ")";
    const std::string slave = emu.SlavePath().toLocal8Bit().toStdString();
    const std::string& port = o.link;
    // Held until the end of main, after the link is removed again.
    PortLinkLock lock;
    std::string why = lock.Take(port);
    if (why.empty())
        why = MakePortLink(port, slave);
    if (!why.empty()) {
        std::fprintf(stderr, "tovmar-emu: %s\n", why.c_str());
        return 1;
    }
    // A lossy line is a choice made for a test: said first, so that nobody takes the program's gaps
    // and warnings for a fault of the program or of the machine.
    const std::string loss = EmuLossLine(o);
    if (!loss.empty())
        std::printf("%s\n", loss.c_str());
    std::printf("%s\n", port.c_str());
    std::printf("units %s on %s; start the program with TOVMAR_COM1=%s and choose the port COM1 with the\n"
                "interface \" plug-in  ZKT232\" (\" direct  (RS-232)\" serves one unit only)\n",
                list.c_str(), slave.c_str(), port.c_str());
    std::fflush(stdout);
    while (!g_stop) {
        ::sleep(1);
        emu.Run(1.0);
    }
    RemovePortLink(port, slave);
    return 0;
}
