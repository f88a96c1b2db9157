#pragma once

struct Context;

// The settings file TOVMAR.USR in the program folder: 34 quoted "KEY:: value" lines in a fixed
// order, and the one-way import of the older positional TOVDEF.USR.

void SetDefaultSettings(Context& ctx);
void ReadSettings(Context& ctx);
void WriteSettings(Context& ctx);
void ReadOldSettings(Context& ctx);
