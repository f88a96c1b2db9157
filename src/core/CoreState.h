#pragma once

#include <QString>

// State of the application core that is not a setting: the program folder, and (as the data-file
// layer grows) the test table and the per-test state.
struct CoreState {
    // The program's folder with one trailing "/".
    QString AppPath;
};
