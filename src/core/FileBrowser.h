#pragma once

#include "core/FolderLists.h"

#include <QString>

#include <cstdint>
#include <functional>

struct Context;

// What the data-file browser, the copy dialog and the folder chooser do, apart from showing it:
// their drive and directory lists, the browser's pending folder change, the choice of a file and
// its opening into slot 0 for viewing.

// The drive and directory lists of one window and whether the window itself is moving them.
struct FolderLists {
    QStringList drives = DriveRoots();
    QString drive;
    DirList dirs;
    bool Syncing = false;

    // Puts both lists on `path`; false when the folder cannot be listed (the lists stay).
    bool SetBoth(const QString& path);
    // The drive list changed to `root`: the directory list follows it; when it cannot, the drive
    // list goes back to the directory list's drive, silently.
    void DriveChanged(const QString& root);
};

// ---- the browser ----

// The browser's directory area: idle (the files shown) or a change of drive or folder pending
// (ok and cancel shown).
struct BrowserFolders {
    FolderLists lists;
    bool DirPending = false;
};

// The browser's lists on OpenPath when the window is made; a folder that is gone makes OpenPath
// the directory list's folder.
void LoadBrowserFolders(Context& ctx, BrowserFolders& b);
// Any change of the drive or directory list by the operator: the change becomes pending.
void BrowserListsChanged(BrowserFolders& b);
// ok: the highlighted folder becomes OpenPath and is listed (`buildIndex`); one whose name the
// settings file cannot keep is refused with a message, and the lists go back to OpenPath.
void AcceptBrowserFolder(Context& ctx, BrowserFolders& b, const std::function<void()>& buildIndex);
// cancel: the lists go back to OpenPath; a listing of another folder than DefPath returns to
// DefPath (the lists keep showing the previous folder).
void CancelBrowserFolder(Context& ctx, BrowserFolders& b, const std::function<void()>& buildIndex);
// Enter while a change is pending: into the highlighted folder when it is not the current one
// (the change stays pending), otherwise ok. Returns true when it moved into a folder.
bool BrowserFolderEnter(Context& ctx, BrowserFolders& b, const std::function<void()>& buildIndex);

// The file of the selected row becomes OpenFile (nothing while the index is not current).
void AcceptIndexRow(Context& ctx, int32_t row);
// Leaving the browser without a file: back to DefPath, the index marked stale, no file taken.
void CloseBrowser(Context& ctx, BrowserFolders& b, const std::function<void()>& buildIndex);
// The copy button: the selection's rows in order into CopyFirst..CopyLast.
void TakeCopySelection(Context& ctx, int32_t current, int32_t selectionEnd);

// ---- opening a file for viewing ----

// Whether `path` is the data file of an active test (1..12), by the file itself: a symbolic link,
// "./", "//" or a bind mount is the same file.
bool IsActiveTestFile(Context& ctx, const QString& path);

// Selects the row of CurFile, shows the browser (`showBrowser` returns when it is closed) and
// opens the chosen file OpenFile into slot 0 for viewing. An active test's file is never opened
// there a second time: it is not taken, as it is never listed. OpenFile is "" when nothing was
// opened; slot 0 is then unchanged unless the file itself failed to open.
void ChooseDataFile(Context& ctx, const std::function<void()>& showBrowser);

// ---- the copy dialog ----

// The copy dialog's destination on opening: "A:" when none is stored, and the directory list's
// folder when the stored one cannot be reached.
void LoadCopyDestination(Context& ctx, FolderLists& lists);
// The operator highlighted or entered a folder: it becomes DestPath, unless the settings file
// cannot keep its name (refused with a message; DestPath stays).
void CopyDestinationChosen(Context& ctx, const FolderLists& lists);

// ---- the folder chooser ----

// DirPath on opening, or the directory list's folder when it cannot be reached.
QString LoadChooserFolder(Context& ctx, FolderLists& lists);
