/*
 * Binds the given clock and gives the context its own serial control.
 */
#include "state/Context.h"

Context::Context(Clock& c) : clock(c), Comm1(std::make_unique<SerialControl>())
{
}
