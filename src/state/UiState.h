#pragma once

#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/MessageBox.h"
#include "platform/Printer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

// What answers the platform's modal boxes and opens documents. Empty members show the real
// dialogs; a test sets them so that nothing waits for a person and no viewer starts.
struct PlatformHooks {
    MessageHook Message;
    FileDialogHook FileDialog;
    FontDialogHook FontDialog;
    PrintDialogHook PrintDialog;
    OpenDocumentHook OpenDocument;
};

// State shared by the windows: the main window's position saved before a child opens, the blocks
// around the common dialogs, the page layout of printed text and the wait window.
struct UiState {
    int MainTop = 0;
    int MainLeft = 0;
    int MainRight = 0;

    // File-dialog block around ShowFileDialog. DlgMode 0 Open, 1 Save As. DlgDir comes back with
    // one trailing "/".
    int16_t DlgMode = 0;
    QString DlgFileName;
    QString DlgPath;
    QString DlgDir;
    QString DlgExt;
    QString DlgFilter;

    // Page grid of printed text: the output's coordinates of the grid's edges, the grid's size in
    // units, and what is added to the y of every text to centre it on its grid line.
    float PageLeft = 0;
    float PageRight = 0;
    float PageTop = 0;
    float PageBottom = 0;
    float PageUnitsX = 0;
    float PageUnitsY = 0;
    float TextYOffset = 0;

    // The printer the program prints to; made when first needed (the printer dialog chooses it).
    std::unique_ptr<Printer> printer;

    // The wait window's bar, 0..100.
    int16_t WaitProgress = 0;

    // Row count and clip text of the unit viewers' grids: one line per grid row ended by CR, cells
    // separated by Tab.
    int16_t GridRows = 0;
    QString GridClip;

    // The windows that ShowFormByCode can show, by active-window code: each function shows its
    // window modally, making it first when it does not exist.
    std::map<int, std::function<void()>> FormsByCode;

    PlatformHooks hooks;

    // The notices shown that nobody waits for and that are still up (ShowNotice).
    NoticesUp Notices;
};
