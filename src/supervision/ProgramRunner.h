#pragma once

struct Context;

// Once a minute: counts down the step in force of every running setpoint program and sends the
// next step to the test's controller when it has run out.
void RunPrograms(Context& ctx);
// The minutes that RunPrograms could not finish because the line was kept quiet for a late
// answer: run on a later tick, once the line is free.
void RunOwedPrograms(Context& ctx);
