/*
 * Keeps each window's drive and directory lists in step and carries out what the operator chooses
 * in the browser, the copy dialog and the folder chooser. The Syncing flag is set around every
 * move the code makes itself, so that BrowserListsChanged marks only the operator's moves as
 * pending. Accept, cancel and load each clear DirPending. ChooseDataFile depends on the browser
 * leaving its choice in OpenFile through AcceptIndexRow. It then writes back slot 0's edited
 * header, closes slot 0 and opens the new file there.
 */
#include "core/FileBrowser.h"

#include "core/DataFile.h"
#include "core/FileIndex.h"
#include "core/Helpers.h"
#include "core/RecordingFile.h"
#include "platform/Desktop.h"
#include "state/Context.h"

#include <QFile>


namespace {

QString JoinPath(const QString& folder, const QString& name)
{
    // Avoids a doubled separator when the folder is a root such as "/".
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

} // namespace

bool FolderLists::SetBoth(const QString& path)
{
    // On failure the drive is left untouched; callers that need it consistent set it from the
    // directory list themselves.
    if (!dirs.SetPath(path))
        return false;
    drive = DriveOf(drives, dirs.Path());
    return true;
}

void FolderLists::DriveChanged(const QString& root)
{
    drive = root;
    // While the window moves the lists itself, SetBoth is already setting the directory list, so
    // following here would move it a second time.
    if (Syncing)
        return;
    // When the root cannot be listed, the drive goes back to the directory list's own drive.
    if (!dirs.SetPath(root))
        drive = DriveOf(drives, dirs.Path());
}

// ---- the browser ----

void LoadBrowserFolders(Context& ctx, BrowserFolders& b)
{
    b.lists.Syncing = true;
    if (!b.lists.SetBoth(ListedFolder(ctx))) {
        b.lists.drive = DriveOf(b.lists.drives, b.lists.dirs.Path());
        // OpenPath follows the folder actually shown, stored without a trailing separator.
        ctx.settings.OpenPath = WithoutTrailingSeparator(b.lists.dirs.Path());
    }
    b.lists.Syncing = false;
    b.DirPending = false;
}

void BrowserListsChanged(BrowserFolders& b)
{
    if (!b.lists.Syncing)
        b.DirPending = true;
}

void AcceptBrowserFolder(Context& ctx, BrowserFolders& b, const std::function<void()>& buildIndex)
{
    // A folder the settings file cannot keep is refused: the lists go back to the folder listed.
    if (!StorableInSettings(ctx, WithoutTrailingSeparator(b.lists.dirs.HighlightedPath()))) {
        b.lists.Syncing = true;
        b.lists.SetBoth(ctx.settings.OpenPath);
        b.lists.Syncing = false;
        b.DirPending = false;
        return;
    }
    // Syncing stays set through buildIndex, so list moves made while indexing do not mark a new
    // pending change.
    b.lists.Syncing = true;
    ctx.settings.OpenPath = WithoutTrailingSeparator(b.lists.dirs.HighlightedPath());
    b.lists.SetBoth(ctx.settings.OpenPath);
    b.DirPending = false;
    buildIndex();
    b.lists.Syncing = false;
}

void CancelBrowserFolder(Context& ctx, BrowserFolders& b, const std::function<void()>& buildIndex)
{
    b.lists.Syncing = true;
    b.lists.SetBoth(ListedFolder(ctx));
    b.lists.Syncing = false;
    b.DirPending = false;
    if (ctx.settings.OpenPath != ctx.settings.DefPath) {
        ctx.settings.OpenPath = ctx.settings.DefPath;
        buildIndex();
    }
}

bool BrowserFolderEnter(Context& ctx, BrowserFolders& b, const std::function<void()>& buildIndex)
{
    const QString highlighted = b.lists.dirs.HighlightedPath();
    // A highlighted folder other than the current one is entered instead of accepted.
    if (highlighted != b.lists.dirs.Path()) {
        if (b.lists.dirs.SetPath(highlighted)) {
            b.lists.drive = DriveOf(b.lists.drives, b.lists.dirs.Path());
            return true;
        }
        // A folder that cannot be entered stays where the list is; the change stays pending.
        b.lists.dirs.Highlight(-1);
        return false;
    }
    // Enter on the current folder acts as ok.
    AcceptBrowserFolder(ctx, b, buildIndex);
    return false;
}

void AcceptIndexRow(Context& ctx, int32_t row)
{
    // Cleared first, so a stale index or an out-of-range row leaves no file taken.
    ctx.settings.OpenFile.clear();
    if (!ctx.sup.IndexValid)
        return;
    const auto& rows = ctx.files.Rows;
    // A row of -1 leaves OpenFile empty, but SettingsChanged is still set, because the index is
    // current.
    if (ctx.files.FileCount > 0 && row >= 0 && size_t(row) < rows.size())
        ctx.settings.OpenFile = rows[size_t(row)].Name.trimmed();
    ctx.settings.SettingsChanged = true;
}

void CloseBrowser(Context& ctx, BrowserFolders& b, const std::function<void()>& buildIndex)
{
    if (ctx.settings.OpenPath != ctx.settings.DefPath)
        CancelBrowserFolder(ctx, b, buildIndex);
    // The index is marked stale first, so the following call only clears OpenFile and returns
    // before SettingsChanged.
    ctx.sup.IndexValid = false;
    AcceptIndexRow(ctx, -1);
}

void TakeCopySelection(Context& ctx, int32_t current, int32_t selectionEnd)
{
    // Example: current 7 with selectionEnd 3 gives CopyFirst 3 and CopyLast 7.
    ctx.files.CopyFirst = std::min(current, selectionEnd);
    ctx.files.CopyLast = std::max(current, selectionEnd);
}

// ---- opening a file for viewing ----

bool IsActiveTestFile(Context& ctx, const QString& path)
{
    return IsOpenDataFile(ctx, path, 1);
}

void ChooseDataFile(Context& ctx, const std::function<void()>& showBrowser)
{
    // Only a current index has rows to select; when CurFile is not found, row 0 is selected.
    if (ctx.sup.IndexValid) {
        const int32_t found = FindIndexRow(ctx, ctx.sup.CurFile);
        ctx.files.SelectedRow = found >= 0 ? found : 0;
    }
    showBrowser();
    QString& openFile = ctx.settings.OpenFile;
    // An empty OpenFile after the browser closes means that nothing was chosen.
    if (openFile.isEmpty())
        return;
    // CurFile takes the choice even when the check below then refuses it.
    ctx.sup.CurFile = openFile;
    SetBusyPointer(true);

    // The acquisition writes an active test's file through its own handle; a second one in the
    // viewing slot would read and rewrite the header behind it. Such a file is never listed, and
    // reached through another spelling of its folder it is not taken either.
    if (IsActiveTestFile(ctx, JoinPath(ListedFolder(ctx), openFile))) {
        openFile.clear();
        SetBusyPointer(false);
        return;
    }

    CoreState& c = ctx.core;
    // A file already open in slot 0 has its edited header written, with the designation typed in
    // the main table, before it is closed.
    if (c.DataFileNo[0] > 0) {
        if (c.HeaderChanged[0]) {
            if (const auto typed = ctx.views.Main().DesignationText(0))
                SetApparatus(c.TestTable[0], *typed);
            WriteDataHeader(ctx, 0);
        }
        CloseDataFile(ctx, 0);
    }
    c.DataFileName[0] = ctx.sup.CurFile;
    c.DataFileDir[0] = ctx.settings.OpenPath;
    OpenDataFile(ctx, 0);
    // OpenFile ends as the name slot 0 holds after the open.
    openFile = c.DataFileName[0];
    SetBusyPointer(false);
    ctx.settings.SettingsChanged = true;
}

// ---- the copy dialog ----

void LoadCopyDestination(Context& ctx, FolderLists& lists)
{
    Settings& s = ctx.settings;
    if (s.DestPath.isEmpty()) {
        // Marking the settings changed makes the default get stored.
        s.DestPath = QStringLiteral("A:");
        s.SettingsChanged = true;
    }
    lists.Syncing = true;
    if (!lists.SetBoth(s.DestPath)) {
        lists.drive = DriveOf(lists.drives, lists.dirs.Path());
        s.DestPath = lists.dirs.Path();
        // The trailing separator is removed unless the path is a single character such as "/".
        if (s.DestPath.size() > 1 && s.DestPath.endsWith(u'/')) {
            s.DestPath = WithoutTrailingSeparator(s.DestPath);
        }
        s.SettingsChanged = true;
    }
    lists.Syncing = false;
}

void CopyDestinationChosen(Context& ctx, const FolderLists& lists)
{
    // A folder the settings file cannot keep is refused; the destination stays as it was.
    const QString chosen = WithoutTrailingSeparator(lists.dirs.HighlightedPath());
    if (!StorableInSettings(ctx, chosen))
        return;
    ctx.settings.DestPath = chosen;
    ctx.settings.SettingsChanged = true;
}

// ---- the folder chooser ----

QString LoadChooserFolder(Context& ctx, FolderLists& lists)
{
    QString cur = ctx.files.DirPath;
    lists.Syncing = true;
    if (!lists.SetBoth(cur)) {
        lists.drive = DriveOf(lists.drives, lists.dirs.Path());
        // DirPath itself is not changed here; the caller receives the folder actually shown.
        cur = WithoutTrailingSeparator(lists.dirs.Path());
    }
    lists.Syncing = false;
    return cur;
}
