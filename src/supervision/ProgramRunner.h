#pragma once

struct Context;

// Once a minute: counts down the step in force of every running setpoint program and makes the
// next step due when it has run out. Sends nothing: the step due goes out through
// SendProgramStep. A test whose unit is silent keeps its countdown.
void RunPrograms(Context& ctx);
// On every polling tick: notes which units of running programs answered, forgets the steps of
// programs that were stopped, and reports once a step that has not got through a minute after it
// was due, without waiting for a person.
void WatchProgramSteps(Context& ctx);
// One request of test t's step that is due, on a tick where the scheduler gave it the line
// (NextTurn). A request that got no answer goes again on a later tick, within seconds; the step is
// in force once all its requests have been answered.
void SendProgramStep(Context& ctx, int t);
