#pragma once

struct Context;

// Everything that must happen before the program ends: the main loop stops, the samples that were
// due are collected for at most 10 s, the settings are written when they changed, and every changed
// header is written with the designation as the main table shows it. Runs once; a second call does
// nothing.
void PrepareExit(Context& ctx);

// The end of the program from the Exit menu, the close box and the system: the shutdown work,
// every file and the port closed, then the program ends through its ProgramRole. A second call
// while a shutdown runs does nothing: that shutdown ends the program.
void ExitProgram(Context& ctx);
// The program's exit status: 0 after a shutdown that saved everything, 1 otherwise.
int ExitStatus(const Context& ctx);
