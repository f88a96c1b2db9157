// A recording test's file reaching down to the header and names and the shared procedures, and a
// file of the folder that has no rank: allowed.
#include "core/DataFile.h"
#include "core/DataFileShared.h"
#include "core/FileIndex.h"
#include "core/Helpers.h"
#include "core/RecordingFile.h"
