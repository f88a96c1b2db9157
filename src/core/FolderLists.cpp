/*
 * Holds the drive list and directory list as plain data. DriveRoots gathers the candidate roots,
 * and DriveOf matches a path against them. ListPath gives every path one spelling, so the
 * comparisons in DriveOf and DirList line up. DirList keeps the current folder in path_ and
 * rebuilds entries_ through Fill on construction and after each successful SetPath; every rebuild
 * clears the highlight.
 */
#include "core/FolderLists.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

QStringList DriveRoots()
{
    QStringList roots{QStringLiteral("/")};
    const QString home = ListPath(QDir::homePath());
    if (QFileInfo(home).isDir() && !roots.contains(home))
        roots << home;
    QStringList media;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        const bool removable = root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/"))
            || root.startsWith(QLatin1String("/mnt/"));
        // A mount equal to "/" or the home folder is already in roots and is not added twice.
        if (removable && volume.isValid() && volume.isReady() && QFileInfo(root).isDir() && !roots.contains(root))
            media << root;
    }
    // Media come after "/" and home, in sorted order, so their order does not depend on the
    // system's mount order.
    media.sort();
    roots << media;
    return roots;
}

QString DriveOf(const QStringList& roots, const QString& path)
{
    const QString p = ListPath(path);
    QString best = QStringLiteral("/");
    for (const QString& root : roots) {
        // The appended separator keeps "/mnt/usb" from matching "/mnt/usb2/x". With roots {"/",
        // "/media/x"}, the path "/media/x/d" gives "/media/x".
        const bool inside = p == root || p.startsWith(root == u"/" ? root : root + u'/');
        if (inside && root.size() > best.size())
            best = root;
    }
    return best;
}

QString ListPath(const QString& path)
{
    const QString p = path.trimmed();
    if (p.isEmpty())
        return {};
    return QDir::cleanPath(QDir(p).absolutePath());
}

QString WithoutTrailingSeparator(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p;
}

DirList::DirList()
{
    path_ = ListPath(QDir::currentPath());
    Fill();
}

bool DirList::SetPath(const QString& path)
{
    const QString p = ListPath(path);
    if (p.isEmpty())
        return false;
    const QFileInfo info(p);
    // Without execute permission the folder cannot be entered, so its subfolders could not be
    // listed.
    if (!info.isDir() || !info.isExecutable())
        return false;
    path_ = p;
    Fill();
    return true;
}

void DirList::Fill()
{
    entries_.clear();
    highlighted_ = -1;
    // The folders from the root down to the current one ...
    QStringList parts = path_.split(u'/', Qt::SkipEmptyParts);
    QString at = QStringLiteral("/");
    entries_.push_back({at, at, 0});
    for (int i = 0; i < parts.size(); ++i) {
        // For "/home/a" this gives "/" at depth 0, "home" at 1 and "a" at 2, and currentIndex_
        // becomes 2.
        at = at == u"/" ? at + parts[i] : at + u'/' + parts[i];
        entries_.push_back({at, parts[i], i + 1});
    }
    currentIndex_ = int(entries_.size()) - 1;
    // ... then the folders in it, as the system names them.
    const QDir dir(path_);
    // The filter lets a symbolic link to anything but a file through (a link to a terminal such as
    // /dev/pts/1 in /dev/fd): only what is a folder, or leads to one, is listed.
    const QStringList subs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::Name);
    // Subfolders sit one level below the current folder.
    const int depth = int(parts.size()) + 1;
    for (const QString& s : subs) {
        const QString full = path_ == u"/" ? path_ + s : path_ + u'/' + s;
        if (QFileInfo(full).isDir())
            entries_.push_back({full, s, depth});
    }
}

void DirList::Highlight(int index)
{
    highlighted_ = index >= 0 && index < int(entries_.size()) ? index : -1;
}

QString DirList::HighlightedPath() const
{
    return highlighted_ >= 0 ? entries_[size_t(highlighted_)].path : path_;
}
