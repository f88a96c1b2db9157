#include "core/ui/TovWait.h"
#include "operation/ProgramFile.h"
#include "supervision/MainTable.h"
