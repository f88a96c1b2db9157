/*
 * Decides whether the data path may move to another folder. SameFolder compares two folders first
 * by their cleaned spelling, then by device and inode. TestFolder gives each slot's folder.
 * TestsRecordingOutside collects the recording tests whose folder differs from a given one; for a
 * test not restored yet, it reads the file's header from disk. DataPathMayChange refuses a change
 * when that list is not empty, showing DataPathKeptText.
 */
#include "core/DataFolder.h"

#include "core/DataFile.h"
#include "core/Helpers.h"
#include "platform/RegularFile.h"
#include "state/Context.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

bool SameFolder(const Context& ctx, const QString& a, const QString& b)
{
    // An empty path becomes the default data directory first, so "" and that directory are equal.
    // Example: "/a/./b/" and "/a/b" both clean to "/a/b" and match without any stat.
    const QString pa = QDir::cleanPath(a.isEmpty() ? DefaultDataDirectory(ctx) : a);
    const QString pb = QDir::cleanPath(b.isEmpty() ? DefaultDataDirectory(ctx) : b);
    if (pa == pb)
        return true;
    // Both folders must exist for stat to succeed, so a missing folder spelled differently counts
    // as a different folder.
    struct stat sa {};
    struct stat sb {};
    return ::stat(QFile::encodeName(pa).constData(), &sa) == 0 && ::stat(QFile::encodeName(pb).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString TestFolder(const Context& ctx, int t)
{
    // A slot outside 0..12 gets an empty path, which SameFolder treats as the default data folder.
    if (t < 0 || t > 12)
        return {};
    const QString& dir = ctx.core.DataFileDir[size_t(t)];
    // A slot with no folder of its own lies in the current data directory.
    return dir.isEmpty() ? DataDirectory(ctx) : dir;
}

namespace {

// Whether the header of the file at `path` says that its test records; a file that cannot be read
// as a header says nothing.
bool HeaderSaysRecording(const QString& path)
{
    QFile f;
    QString error;
    if (path.isEmpty() || !OpenRegularFile(f, path, error))
        return false;
    // Fewer than 1000 bytes is not a whole header, so the file does not count as recording.
    const QByteArray header = f.read(1000);
    return header.size() == 1000 && RecordFromBytes(header).Recording == 1;
}

} // namespace

std::vector<RecordingFile> TestsRecordingOutside(const Context& ctx, const QString& folder)
{
    const CoreState& c = ctx.core;
    std::vector<RecordingFile> out;
    for (int t = 1; t <= 12; ++t) {
        const size_t s = size_t(t);
        if (!c.DataFileName[s].isEmpty()) {
            // A restored test counts as recording when its record says so or when its RecState is
            // anything but RecIdle.
            if ((c.TestTable[s].Recording == 1 || c.RecState[s] != RecIdle) && !SameFolder(ctx, TestFolder(ctx, t), folder))
                out.push_back({t, c.DataFileName[s]});
        } else if (const QString& named = ctx.settings.ActiveFile[s]; !named.isEmpty()) {
            // Not restored yet: what the next restore would find decides.
            if (HeaderSaysRecording(DataFilePathFor(ctx, t, named)) && !SameFolder(ctx, TestFolder(ctx, t), folder))
                out.push_back({t, named});
        }
    }
    return out;
}

bool DataPathMayChange(Context& ctx, const QString& chosen)
{
    // Choosing the folder already in use, by any spelling, needs no further check.
    if (SameFolder(ctx, chosen, ctx.settings.DefPath))
        return true;
    const std::vector<RecordingFile> recording = TestsRecordingOutside(ctx, chosen);
    if (recording.empty())
        return true;
    // The refusal names the current data directory as the one that stays.
    ShowMessage(ctx, DataPathKeptText(chosen, DataDirectory(ctx), recording), QStringLiteral("check"), MsgOkOnly, MsgExclamation);
    return false;
}

QString DataPathKeptText(const QString& chosen, const QString& current, const std::vector<RecordingFile>& recording)
{
    QString text = chosen + CrLf + CrLf + QStringLiteral("The data path stays ") + current + QStringLiteral(" while these tests record there:");
    for (const RecordingFile& r : recording)
        text += CrLf + QStringLiteral("   test ") + QString::number(r.test) + QStringLiteral(":  ") + r.name.trimmed();
    text += CrLf + QStringLiteral("Stop their recording first: at the next start a test's file is looked for in the data path only.");
    return text;
}
