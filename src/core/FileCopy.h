#pragma once

#include <QString>

#include <cstdint>
#include <functional>

struct Context;

// Copying the data files selected in the index from OpenPath to DestPath. A file already at the
// destination is only ever replaced whole: the copy is written beside it and renamed over it.

// The state of one copy run.
struct CopyRun {
    int32_t CopyCount = 0;
    bool CopyFailed = false;
};

// Copies one file of OpenPath to DestPath. A source that no longer exists is skipped silently. A
// destination that is the source itself (any spelling of the same folder) is refused with
// "Source = Destination"; any failure shows the system's reason. Both stop the run.
void CopyOneFile(Context& ctx, const QString& name, CopyRun& run);

// The copy command: asks whether to copy to DestPath, then copies the rows CopyFirst..CopyLast of
// the index, running `betweenFiles` after each file so that the program goes on meanwhile, and
// stops at the first failure. Reports the number copied and returns true when anything was copied
// (the copy window then closes).
bool CopySelectedFiles(Context& ctx, const std::function<void()>& betweenFiles);
