#pragma once

#include <string>
#include <vector>

// The command line of tovmar-emu.
struct EmuOptions {
    bool help = false;
    std::string link;             // a fixed name for the port, made as a symbolic link; "" = none
    std::vector<int> units{1, 2, 3};
    std::string error;            // why the command line was refused; "" = accepted
};

// Reads the arguments after the program's name.
EmuOptions ParseEmuOptions(const std::vector<std::string>& args);

// What --help prints, and what a refused command line prints after its reason.
std::string EmuUsage();

// Makes `link` a symbolic link to `target`. A link left by an earlier run is replaced; anything
// else at that name is never touched. Returns "" or why not.
std::string MakePortLink(const std::string& link, const std::string& target);
// Removes `link` if it is still a symbolic link to `target`.
void RemovePortLink(const std::string& link, const std::string& target);
