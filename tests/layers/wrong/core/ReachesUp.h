#pragma once

// A core header that reaches up into the supervision: the check must refuse it.
#include "supervision/Startup.h"
