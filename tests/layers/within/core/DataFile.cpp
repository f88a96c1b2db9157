// A data file's header and names reaching up into a recording test's file: refused.
#include "core/DataFile.h"
#include "core/RecordingFile.h"
