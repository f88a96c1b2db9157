#pragma once

struct Context;

// Everything that must happen before the program ends: the main loop stops, the samples that were
// due are collected for at most 10 s, the settings are written when they changed, and every changed
// header is written with the designation as the main table shows it. Runs once; a second call does
// nothing.
void PrepareExit(Context& ctx);
