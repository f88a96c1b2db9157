#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The drive list and the directory list that the browser, the copy and the folder dialogs share,
// as plain state: the windows only show it.

// The roots the drive list offers, as this system has them: the root of the file system, the
// home folder and the mounted media (under /media, /run/media and /mnt) that exist. Names are
// kept exactly as the system gives them.
QStringList DriveRoots();

// The drive a path lies on: the longest of `roots` that is the path or a folder above it; the
// root of the file system when none is.
QString DriveOf(const QStringList& roots, const QString& path);

// A path as the lists keep it: absolute, cleaned of "." and doubled separators, without a
// trailing separator unless it is the root itself. Symbolic links are kept as spelled.
QString ListPath(const QString& path);

// A folder without its trailing separator; the root stays "/".
QString WithoutTrailingSeparator(const QString& path);

// The directory list: the current folder, the folders above it and its subfolders, one of which
// may be highlighted.
class DirList {
public:
    struct Entry {
        QString path;  // full path
        QString label; // as the list shows it
        int depth = 0; // indentation level
    };

    // Starts in the process's current folder.
    DirList();

    // Moves to `path`; false, and nothing changes, when it is not a folder that can be listed.
    bool SetPath(const QString& path);
    const QString& Path() const { return path_; }
    const std::vector<Entry>& Entries() const { return entries_; }
    // Index of the current folder in Entries().
    int CurrentIndex() const { return currentIndex_; }

    // Highlights an entry (-1 or an index out of range: none).
    void Highlight(int index);
    int HighlightedIndex() const { return highlighted_; }
    // The highlighted entry's full path; the current folder when no other entry is highlighted.
    QString HighlightedPath() const;

private:
    void Fill();

    QString path_;
    std::vector<Entry> entries_;
    int currentIndex_ = 0;
    int highlighted_ = -1;
};
