#pragma once

#include <QString>

struct Context;

// The settings file TOVMAR.USR in the program folder: 34 quoted "KEY:: value" lines in a fixed
// order, and the one-way import of the older positional TOVDEF.USR.

void SetDefaultSettings(Context& ctx);
void ReadSettings(Context& ctx);
// Writes the settings file; when it cannot be written, "Cannot write file." is shown and the
// program ends at once (every data file closed first). Inside a NoWaitScope the program goes on
// instead and the settings stay marked as changed.
void WriteSettings(Context& ctx);
// Writes the settings file and says whether it worked, the system's reason in `error`; no message.
bool SaveSettings(Context& ctx, QString& error);
// Writes the settings file; when it cannot be written, shows "Cannot write file." and returns
// false, and the program goes on.
bool WriteSettingsOrReport(Context& ctx);
void ReadOldSettings(Context& ctx);

// SettingsKeepText, the rule of what this file gives back as written, is Helpers.h's: the checks of
// typed names and folders (StorableInSettings) stand below this file and use it too.
