#pragma once

// The tests subsystem reaching into the graph beside it: refused as well.
#include "graph/GraphView.h"
