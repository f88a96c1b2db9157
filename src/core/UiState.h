#pragma once

// State shared by the windows: the main window's position saved before a child opens, and the
// blocks around the common dialogs.
struct UiState {
    int MainTop = 0;
    int MainLeft = 0;
    int MainRight = 0;
};
