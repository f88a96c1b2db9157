#pragma once

// State of the main loop: the active-window code, the deadlines and the graph flags.
struct SupervisionState {
    int ActiveFormCode = 0;
    bool GraphIdle = true;
    bool OverviewValid = false;
    bool PartValid = false;
};
