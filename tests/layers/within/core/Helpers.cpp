// The shared procedures reaching up into the settings file: refused.
#include "core/Helpers.h"
#include "core/SettingsFile.h"
