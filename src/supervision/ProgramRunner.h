#pragma once

struct Context;

// Once a minute: counts down the step in force of every running setpoint program and makes the
// next step due when it has run out. Sends nothing: the step due goes out through
// SendProgramStep. A test whose unit is silent keeps its countdown.
void RunPrograms(Context& ctx);
// One request of a step that is due, on a tick where the line is free for its unit: true when it
// sent one (the tick then asks nothing else). A request that got no answer goes again on a later
// tick, within seconds; the step is in force once all its requests have been answered. A step that
// has not got through a minute after it was due is reported once, without waiting for a person.
bool SendProgramStep(Context& ctx);
