#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

class UnitEmulator;

// How a unit loses its answers: a share drawn at random, or every n-th (which wins when both are
// set); none when both are 0.
struct AnswerLoss {
    double percent = 0;
    int every = 0;
    bool operator==(const AnswerLoss&) const = default;
};

// The command line of tovmar-emu.
struct EmuOptions {
    bool help = false;
    std::string link;             // the fixed name of the port, made as a symbolic link
    std::vector<int> units{1, 2, 3};
    double losePercent = 0;       // share of every unit's answers lost at random
    int loseEvery = 0;            // or every n-th answer lost
    double loseRequestPercent = 0; // share of the requests to every unit lost before it sees them
    // A unit's own losses (--lose UNIT:PERCENT, --lose-every UNIT:N, --lose-requests
    // UNIT:PERCENT): for that unit they take the place of the every-unit ones of their kind.
    std::map<int, AnswerLoss> unitAnswerLoss;
    std::map<int, double> unitRequestPercent;
    // The units that are the fast model: they tell so in T0 (1), and their sampling interval S
    // counts in seconds, so the program offers and accepts sampling times from 1 s for their tests.
    std::vector<int> fastUnits;
    unsigned seed = 1;            // of the random losses
    bool refuseWhenFull = false;  // a full store refuses a new sample instead of dropping its oldest
    // Per unit, the one variable (letter G..Z, index 0..15) whose reads it never answers while it
    // answers everything else (--never-answer UNIT:LETTER:INDEX, e.g. 1:K:3).
    std::map<int, std::pair<char, int>> neverAnswer;
    std::string error;            // why the command line was refused; "" = accepted
};

// The answer loss of one unit: its own when given, else the every-unit one.
AnswerLoss AnswerLossOf(const EmuOptions& o, int unit);
// The share of the requests to one unit that are lost: its own when given, else the every-unit one.
double RequestLossOf(const EmuOptions& o, int unit);

// Sets the emulated units up as the options say: the units on the line, the fast ones, and each
// unit's losses (seeded with o.seed). Unit 1 is present only when it is in the list.
void SetUpUnits(const EmuOptions& o, UnitEmulator& emu);

// The port's name when --link names none: /tmp/tovmar-port- and the name of the user the emulator
// runs as, taken from the system (a root shell often has no USER), or the user's number.
std::string DefaultPortLink();

// Reads the arguments after the program's name.
EmuOptions ParseEmuOptions(const std::vector<std::string>& args);

// What --help prints, and what a refused command line prints after its reason.
std::string EmuUsage();

// The line the emulator prints first when its units lose answers or requests, or never answer a
// variable, so that whoever looks at the program knows the line is made so on purpose; "" when
// nothing is lost.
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
