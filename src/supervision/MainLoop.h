#pragma once

struct Context;

// One tick of the main timer: the display step of the window in front, the service window's
// trigger, and on ticks without display work the polling part (due marks every 10 s, one value
// read, the program runner every 60 s, the data files put on disk every 20 minutes). Bridges
// midnight and re-bases the deadlines when the clock has wrapped.
void Timer_Main_Timer(Context& ctx);

// Moves every deadline to `now` on a new day.
void RebaseDeadlines(Context& ctx, float now);
