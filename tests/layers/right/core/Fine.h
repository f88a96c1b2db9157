#pragma once

// Downwards and within its own folder: allowed.
#include "link/Link.h"
#include "state/Context.h"
#include "core/Helpers.h"
#include <QString>
