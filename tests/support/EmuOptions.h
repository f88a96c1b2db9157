#pragma once

#include <string>
#include <vector>

// The command line of tovmar-emu.
struct EmuOptions {
    bool help = false;
    std::string link;             // the fixed name of the port, made as a symbolic link
    std::vector<int> units{1, 2, 3};
    double losePercent = 0;       // share of every unit's answers lost at random
    int loseEvery = 0;            // or every n-th answer lost
    double loseRequestPercent = 0; // share of the requests to every unit lost before it sees them
    unsigned seed = 1;            // of the random losses
    bool refuseWhenFull = false;  // a full store refuses a new sample instead of dropping its oldest
    std::string error;            // why the command line was refused; "" = accepted
};

// The port's name when --link names none: /tmp/tovmar-port- and the name of the user the emulator
// runs as, taken from the system (a root shell often has no USER), or the user's number.
std::string DefaultPortLink();

// Reads the arguments after the program's name.
EmuOptions ParseEmuOptions(const std::vector<std::string>& args);

// What --help prints, and what a refused command line prints after its reason.
std::string EmuUsage();

// The line the emulator prints first when its units lose answers or requests, so that whoever
// looks at the program knows the line is made lossy on purpose; "" when nothing is lost.
std::string EmuLossLine(const EmuOptions& o);

// The lock of a port link's name, the file PATH.lock beside it, locked (flock) for the life of the
// emulator that made the link. A second emulator given the same name finds it locked and refuses
// the name instead of taking it over from the running one; a lock file left by an emulator that
// is gone (even one killed outright) is unlocked, and its name is taken again as before. A file
// under that name that no emulator made (it does not begin with "tovmar-emu ") is left as it is,
// and the name is refused.
class PortLinkLock {
public:
    PortLinkLock() = default;
    PortLinkLock(const PortLinkLock&) = delete;
    PortLinkLock& operator=(const PortLinkLock&) = delete;
    // Releases the lock and removes the lock file.
    ~PortLinkLock();
    // Takes the lock of `link`'s name. Returns "" or why not (held by a running emulator, named
    // with its process number, or the system's reason).
    std::string Take(const std::string& link);

private:
    int fd_ = -1;
    std::string path_;
};

// Makes `link` a symbolic link to `target`. A link left by an earlier run is replaced; anything
// else at that name is never touched. Returns "" or why not.
std::string MakePortLink(const std::string& link, const std::string& target);
// Removes `link` if it is still a symbolic link to `target`.
void RemovePortLink(const std::string& link, const std::string& target);
