#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

// The lock files that the serial code leaves for the port at `device` (a pseudo-terminal
// /dev/pts/N has LCK..pts_N) in the folders where such locks are kept.
inline QStringList PortLocks(const QString& device)
{
    // A line whose far end has hung up may have no name any more: its lock still has that name.
    QString canonical = QFileInfo(device).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(device);
    QString tail = canonical.startsWith(QStringLiteral("/dev/")) ? canonical.mid(5) : QFileInfo(canonical).fileName();
    tail.replace(QLatin1Char('/'), QLatin1Char('_'));
    QStringList found;
    for (const QString& dir : {QStringLiteral("/var/lock"), QStringLiteral("/run/lock"), QStringLiteral("/tmp"),
                               QStringLiteral("/var/tmp")}) {
        const QString path = QDir(dir).filePath(QStringLiteral("LCK..") + tail);
        if (QFileInfo::exists(path))
            found << QFileInfo(path).canonicalFilePath();
    }
    found.removeDuplicates();
    return found;
}
