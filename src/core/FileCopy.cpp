#include "core/FileCopy.h"

#include "core/DataFile.h"
#include "core/FileIndex.h"
#include "core/Helpers.h"
#include "core/RecordingFile.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"
#include "state/Context.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString JoinPath(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

enum class ReadResult { Ok, Gone, Failed, TooLarge };

// The whole content of a listed file. Anything but a regular file (a FIFO put in the file's place)
// is no longer the listed file. A file longer than any data file can be is damaged: it is not
// read at all, and `st` tells its size.
ReadResult ReadListedFile(const QString& path, QByteArray& bytes, struct stat& st, int& err)
{
    QString reason;
    err = 0;
    const int fd = OpenRegularFileHandle(path, reason, &err, &st);
    if (fd < 0)
        return err == ENOENT || err == 0 ? ReadResult::Gone : ReadResult::Failed;
    ReadResult result = ReadResult::Ok;
    const qint64 got = st.st_size > kLargestDataFile ? -2 : ReadAtMost(fd, kLargestDataFile, bytes, err);
    if (got == -1) {
        result = ReadResult::Failed;
    } else if (got < 0 || got > kLargestDataFile) {
        // Also a file that grew past the limit since its size was taken.
        struct stat now {};
        if (::fstat(fd, &now) == 0 && now.st_size > st.st_size)
            st.st_size = now.st_size;
        st.st_size = std::max<off_t>(st.st_size, off_t(got));
        bytes.clear();
        result = ReadResult::TooLarge;
    }
    ::close(fd);
    return result;
}

void Failed(Context& ctx, const QString& text, CopyRun& run)
{
    ShowMessage(ctx, text, QStringLiteral("Copy"), MsgOkOnly, MsgInformation);
    run.CopyFailed = true;
}

} // namespace

void CopyOneFile(Context& ctx, const QString& name, CopyRun& run)
{
    const QString source = JoinPath(ListedFolder(ctx), name);
    const QString destination = JoinPath(ctx.settings.DestPath, name);

    QByteArray bytes;
    struct stat src {};
    int err = 0;
    switch (ReadListedFile(source, bytes, src, err)) {
    case ReadResult::Gone:
        return;
    case ReadResult::Failed:
        Failed(ctx, FailureText(qt_error_string(err), source), run);
        return;
    case ReadResult::TooLarge:
        Failed(ctx, DamagedBySizeText(name, source, qint64(src.st_size)), run);
        return;
    case ReadResult::Ok:
        break;
    }

    // Compared by the file itself, not by its path's spelling: a symbolic link, "./", "//" or a
    // bind mount would otherwise let the copy replace the source with itself.
    struct stat dst {};
    if (::stat(QFile::encodeName(destination).constData(), &dst) == 0 && dst.st_dev == src.st_dev
        && dst.st_ino == src.st_ino) {
        Failed(ctx, QStringLiteral("Cannot copy:") + CrChar + QStringLiteral("Source = Destination"), run);
        return;
    }

    // A file the program holds open (a recording test's, or the one viewed in row 0) would keep
    // its handle on the replaced file: rows written from then on would be lost.
    if (IsDataFileInUse(ctx, destination)) {
        Failed(ctx, destination + CrLf + QStringLiteral("is an open data file"), run);
        return;
    }

    QString error;
    if (!ReplaceFileContents(destination, bytes, error)) {
        Failed(ctx, FailureText(error, destination), run);
        return;
    }
    ++run.CopyCount;
}

bool CopySelectedFiles(Context& ctx, const std::function<void()>& betweenFiles)
{
    const int answer = ShowMessage(ctx, QStringLiteral("Copy file(s) to:") + CrChar + ctx.settings.DestPath.toLower(),
                                   QStringLiteral("Copy"), MsgOkCancel, MsgQuestion);
    if (answer != MsgAnswerOk)
        return false;

    CopyRun run;
    const auto& rows = ctx.files.Rows;
    const int32_t last = std::min<int32_t>(ctx.files.CopyLast, int32_t(rows.size()) - 1);
    for (int32_t i = std::max<int32_t>(ctx.files.CopyFirst, 0); i <= last; ++i) {
        // Names are used as the folder listed them: the file systems here tell letter case apart.
        ctx.files.CopyName = rows[size_t(i)].Name.trimmed();
        CopyOneFile(ctx, ctx.files.CopyName, run);
        if (betweenFiles)
            betweenFiles();
        if (run.CopyFailed)
            break;
    }
    if (run.CopyCount == 0)
        return false;
    ShowMessage(ctx, QString::number(run.CopyCount) + QStringLiteral("  file(s) copied"), QStringLiteral("Copy"),
                MsgOkOnly, MsgInformation);
    return true;
}
