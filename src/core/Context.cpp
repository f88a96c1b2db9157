/*
 * Routes the serial control's events to Comm1_OnComm with this context.
 */
#include "core/Context.h"

#include "link/Link.h"

Context::Context(Clock& c) : clock(c), Comm1(std::make_unique<SerialControl>())
{
    Comm1->OnComm = [this](int event) { Comm1_OnComm(*this, event); };
}
