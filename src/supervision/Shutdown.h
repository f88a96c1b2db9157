#pragma once

struct Context;

// Everything that must happen before the program ends: the main loop stops, the samples that were
// due are collected for at most 10 s, the settings are written when they changed, and every changed
// header is written with the designation as the main table shows it. Runs once; a second call does
// nothing.
void PrepareExit(Context& ctx);

// The end of the program from the Exit menu, the close box and the system: the shutdown work,
// every file and the port closed, then the program ends through its ProgramRole. Called again
// while that shutdown waits on one of its boxes (the program ended by the system meanwhile), it
// does the shutdown's work again without waiting for anybody, every report on the error output,
// and ends the program from there; called again at any other time it does nothing.
void ExitProgram(Context& ctx);
// The end of the program by the system (a signal, the end of the desktop session): ExitProgram
// with nothing waiting for a person, also when it comes while a box is shown (a refused start, a
// question, a shutdown's report).
void EndBySystem(Context& ctx);
// The end of the program when the display is lost under it: the display is marked gone, and the
// same work as ExitProgram runs without a window (the service windows' units put back, the due
// samples collected, settings and changed headers written with every report on the error output,
// files and port closed), also when a shutdown had begun and waits on a box; then the program ends
// through its ProgramRole. Runs once.
void EndWithoutDisplay(Context& ctx);
// The program's exit status: 0 after a shutdown that saved everything, 1 otherwise; always 1 after
// a refused start.
int ExitStatus(const Context& ctx);
