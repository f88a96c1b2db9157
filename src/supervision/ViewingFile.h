#pragma once

#include <QString>

struct Context;

// Row 0 of the main window: a data file opened for viewing.

// The open command's work before row 0 is shown: an edited designation of the file shown now is
// written into its header first; the index is rebuilt when it is stale; the browser chooses a file
// and it is opened into slot 0. True when a file was opened: CurTest is then 0 and the graph must
// be drawn anew. False after a cancel or a failed opening: row 0 and CurTest stay as they were.
bool OpenFileForViewing(Context& ctx);

// What row 0's cells show for the file in slot 0, written once (the table refresh leaves row 0).
struct ViewingRow {
    QString unit;        // the unit number of the file's record
    QString file;        // the first 12 characters of the file name, in lower case
    QString designation; // the apparatus: characters 5..20 of the designation without outer blanks
    QString hours;       // recorded time in hours, "####0.00"
};
ViewingRow ViewingRowTexts(const Context& ctx);
