/*
 * Cuts the rows of the current test's part view out of its data file into a new file whose name
 * starts with S. WriteSubFile asks for the path and checks it, then builds a header with
 * SubFileHeader, stores it in TestTable[13] and writes it, and CopyRows appends the rows. The
 * header and the rows both use Kept, so the header's input count matches the width of every
 * written row. All writing goes through a FileReplacement, which is committed only after the
 * header and every row are written, and finish restores the working directory, the pointer and the
 * timer on every exit after the dialog.
 */
#include "graph/SubFile.h"

#include "core/DataFile.h"
#include "core/Helpers.h"
#include "core/RecordingFile.h"
#include "graph/GraphExport.h"
#include "graph/GraphView.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/SafeFile.h"
#include "state/Context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

const QString kTitle = QStringLiteral("Subfile");
const QString kWriteTitle = QStringLiteral("write subfile");

// An input is kept when it is recorded and either drawn in a colour or is the reference input; the
// reference input is kept even without a colour.
bool Kept(const TestRecord& rec, int i)
{
    return rec.InputRole[i] >= 1 && (rec.InputColor[i] >= 1 || i == rec.RefInput);
}

// Rounds the width to whole minutes and clamps it into 1..32767; NaN or anything below 1 gives 1,
// so 0.4 gives 1 and 90.6 gives 91.
int16_t WidthMinutes(float width)
{
    const float w = Nearest(width);
    if (!(w >= 1))
        return 1;
    if (w > 32767)
        return 32767;
    return static_cast<int16_t>(w);
}

// Writes the sub-file's rows: for each row of the part view, the kept inputs' values in ascending
// input number. Stops at the first failing read or write, with the reason in `error`.
bool CopyRows(Context& ctx, const GraphView& g, const TestRecord& src, FileReplacement& out, const QString& outPath,
              QString& error)
{
    const int t = ctx.core.CurTest;
    const int n = src.InputCount;
    // A header with no inputs, or with more inputs than a row holds, writes no rows and still
    // counts as success.
    if (n < 1 || n > kGraphCurves)
        return true;
    // columns[k] is the 1-based column of the k-th kept input within a row. For example, if inputs
    // 2, 5 and 7 are recorded and only 5 is kept, then kept is 1 and columns[1] is 2.
    std::array<int, kGraphCurves + 1> columns{};
    int kept = 0, column = 0;
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (src.InputRole[i] < 1)
            continue;
        ++column;
        if (Kept(src, i))
            columns[size_t(++kept)] = column;
    }
    QFile* file = DataFileHandle(ctx, t);
    RowValues row{};
    QByteArray block;
    // Writes the block and empties it; an empty block writes nothing and counts as success.
    auto flush = [&] {
        QString reason;
        if (!block.isEmpty() && !out.Write(block, reason)) {
            error = outPath + QStringLiteral(": ") + CrLf + reason;
            return false;
        }
        block.clear();
        return true;
    };
    // Clears any error left from an earlier read, so a failure below reports its own reason.
    if (file)
        file->unsetError();
    const RowBlock rows(file, g.PosFirst[1], g.PosEnd[1], n);
    // Each step of n moves one row, and (p - kRowBase) / n is the row number shown in the message;
    // for example, p = 530 with n = 3 is row 10.
    for (int32_t p = g.PosFirst[1]; p <= g.PosEnd[1]; p += n) {
        if (!rows.Row(p, row)) {
            QString reason = !file ? QStringLiteral("The data file is not open.")
                : file->error() != QFileDevice::NoError ? file->errorString()
                                                          : QStringLiteral("The file ends before row %1.").arg((p - kRowBase) / n);
            error = DataFilePath(ctx, t) + QStringLiteral(": ") + CrLf + reason;
            return false;
        }
        for (int k = 1; k <= kept; ++k) {
            // Writes the low byte first, the order ReadRow expects; kNoValue is copied unchanged,
            // so gaps stay gaps in the sub-file.
            const auto v = static_cast<uint16_t>(row[size_t(columns[size_t(k)])]);
            block.append(char(v & 0xFF));
            block.append(char(v >> 8));
        }
        // Rows are gathered into blocks of at least 64 KiB before each write, rather than written
        // one row at a time.
        if (block.size() >= 65536 && !flush())
            return false;
    }
    return flush();
}

} // namespace

TestRecord SubFileHeader(const TestRecord& source, float width, const QString& sourceName)
{
    TestRecord r = source;
    int16_t n = 0;
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (r.InputRole[i] < 1)
            continue;
        if (Kept(source, i)) {
            ++n;
        } else {
            // A dropped input loses its role, so readers of the header skip it, and its name
            // becomes Text20::Size spaces.
            r.InputRole[i] = 0;
            r.InputName[i] = QString(Text20::Size, u' ');
        }
    }
    r.InputCount = n;
    r.XMax = WidthMinutes(width);
    // The part window spans the whole X code range, so the sub-file's part view starts out at its
    // full width.
    r.PartX1 = int16_t(kCodeX0);
    r.PartX2 = int16_t(kCodeX0 + kCodeXSpan);
    r.SourceFile = sourceName;
    return r;
}

void WriteSubFile(Context& ctx, GraphView& g, const OutputHost& host)
{
    const int t = ctx.core.CurTest;
    const TestRecord& src = ctx.core.TestTable[size_t(t)];
    ctx.sup.GraphIdle = false;
    if (host.SetTimer)
        host.SetTimer(false);

    FileDialogRequest r;
    r.save = true;
    r.title = QStringLiteral("Create a Subfile ...");
    const QString source = ctx.core.DataFileName[size_t(t)];
    // The default name is the source name with its first character replaced by S.
    r.fileName = source.isEmpty() ? QStringLiteral("S") : QStringLiteral("S") + source.mid(1);
    const QString dir = ctx.core.DataFileDir[size_t(t)];
    // The directory is preset only when it differs from the application's own directory.
    if (!dir.isEmpty() && QFileInfo(dir).canonicalFilePath() != QFileInfo(ctx.core.AppPath).canonicalFilePath())
        r.directory = dir;
    // Names are case-sensitive here: the filter lists sub-files of either first letter.
    r.nameFilters = NameFiltersFromPairs(QStringLiteral("(S*.*)  all subfiles|S*.*;s*.*"));
    r.defaultSuffix = src.Designation.Mid(1, 3).trimmed();
    r.confirmOverwrite = true;
    const QString path = ShowFileDialogBox(nullptr, r, ctx.ui.hooks.FileDialog);
    if (host.RestoreScreen)
        host.RestoreScreen();

    // Sets the working directory back to the application path if it has moved, clears the busy
    // pointer and restarts the timer.
    auto finish = [&] {
        if (!ctx.core.AppPath.isEmpty()) {
            const QString app = QFileInfo(ctx.core.AppPath).canonicalFilePath();
            if (!app.isEmpty() && QFileInfo(QDir::currentPath()).canonicalFilePath() != app)
                QDir::setCurrent(app);
        }
        SetBusyPointer(false);
        if (host.SetTimer)
            host.SetTimer(true);
    };
    if (path.isEmpty()) {
        finish();
        return;
    }
    const QString name = QFileInfo(path).fileName();
    if (!name.startsWith(u'S') && !name.startsWith(u's')) {
        ShowMessage(ctx, QStringLiteral("Filename must start with 'S'"), kTitle, MsgOkOnly, MsgExclamation);
        finish();
        return;
    }
    if (g.CurveCount == 0) {
        ShowMessage(ctx, QStringLiteral("no colors selected"), kTitle, MsgOkOnly, MsgExclamation);
        finish();
        return;
    }
    // Deleting the open data file (or writing over it) would destroy the rows being cut out.
    if (IsDataFileInUse(ctx, path)) {
        ShowMessage(ctx, path + CrLf + QStringLiteral("is an open data file"), kTitle, MsgOkOnly, MsgExclamation);
        finish();
        return;
    }

    ctx.sup.IndexValid = false;
    SetBusyPointer(true);
    // The header goes into slot 13 of TestTable and is written over on each call.
    TestRecord& sub = ctx.core.TestTable[13];
    sub = SubFileHeader(src, g.XMax[1] - g.XMin[1], source);

    // The sub-file is written beside a file of the chosen name and takes its place only when the
    // header and every row are on the disk: a failure or a kill on the way leaves the old file as
    // it was, and a write-protected one is refused, not deleted.
    QString error;
    FileReplacement out;
    QString reason;
    if (!out.Begin(path, reason) || !out.Write(RecordToBytes(sub), reason)) {
        error = path + QStringLiteral(": ") + CrLf + reason;
    } else if (CopyRows(ctx, g, src, out, path, error) && !out.Commit(reason)) {
        error = path + QStringLiteral(": ") + CrLf + reason;
    }
    // ErrText is left empty after a successful write.
    ctx.link.ErrText = error;
    SetBusyPointer(false);
    if (!error.isEmpty())
        ShowMessage(ctx, error, kWriteTitle, MsgOkOnly, MsgExclamation);
    finish();
}
