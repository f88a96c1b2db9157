/*
 * Turns the rows of the part view into text, either an ASCII file or clipboard text. Shown picks
 * the inputs that have a colour and finds each one's column in a data row. RowBlock reads the
 * whole row span of the data file in one go, and WalkRows walks it row by row, handing the running
 * time and the shown raw values to a line builder. BuildAsciiFile and BuildClipboardText each give
 * WalkRows a builder that appends one line per row. ExportAsciiFile and CopyDataText wrap those
 * builders with the file dialog or the question, switch the drawing timer off while the text is
 * built, and report failures.
 */
#include "graph/GraphExport.h"

#include "core/CommonDialogs.h"
#include "core/DataFile.h"
#include "core/Helpers.h"
#include "core/RecordingFile.h"
#include "graph/GraphView.h"
#include "platform/Desktop.h"
#include "platform/SafeFile.h"
#include "state/Context.h"
#include "state/Win1252.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>

#include <cmath>
#include <unistd.h>


namespace {

const QString kAsciiTitle = QStringLiteral("ASCII - file");
const QString kNoColors = QStringLiteral("no colors selected");

// The shown inputs in ascending input number: their number and their column in a row.
struct ShownInputs {
    // Number of shown inputs; entries 1..count of both arrays are used, and entry 0 stays zero.
    int count = 0;
    std::array<int, kGraphCurves + 1> input{};
    std::array<int, kGraphCurves + 1> column{};
};

// An input takes a column in a row when its role is at least 1, and it is shown when it also has a
// colour. Example: input 1 has a role and no colour, input 2 has no role, input 3 has a role and a
// colour. Then only input 3 is shown: count 1, input[1] = 3, column[1] = 2, because input 1 holds
// column 1.
ShownInputs Shown(const TestRecord& rec)
{
    ShownInputs s;
    int column = 0;
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (rec.InputRole[i] < 1)
            continue;
        ++column;
        if (rec.InputColor[i] >= 1) {
            ++s.count;
            s.input[size_t(s.count)] = i;
            s.column[size_t(s.count)] = column;
        }
    }
    return s;
}

// The reason a row failed is one of three: the file is not open, the file reports its own error,
// or else the file is short, with the row number counted from kRowBase in rows of n records.
QString ReadFailure(Context& ctx, int t, QFile* file, int32_t rowPos, int n)
{
    QString reason;
    if (!file)
        reason = QStringLiteral("The data file is not open.");
    else if (file->error() != QFileDevice::NoError)
        reason = file->errorString();
    else
        reason = QStringLiteral("The file ends before row %1.").arg((rowPos - kRowBase) / n);
    return DataFilePath(ctx, t) + QStringLiteral(": ") + CrLf + reason;
}

// The rows PosFirst(1)..PosEnd(1) of the part view: `line(t, values)` once per row with the
// running time and the raw values of the shown inputs (1..count). False at the first row that
// cannot be read, or when `line` returns false (a limit reached).
template <typename Line>
bool WalkRows(Context& ctx, const GraphView& g, const ShownInputs& shown, Line line, QString& error)
{
    const int t = ctx.core.CurTest;
    const TestRecord& rec = ctx.core.TestTable[size_t(t)];
    const int n = rec.InputCount;
    // An input count outside 1..kGraphCurves writes no data line and reports no error.
    if (n < 1 || n > kGraphCurves)
        return true;
    QFile* file = DataFileHandle(ctx, t);
    const float step = float(ctx.core.SampleTime[size_t(t)]);
    // The time grows before each row, so the first row sits at one sampling step: with 10 s the
    // rows read 10, 20, 30.
    float time = 0;
    RowValues row{};
    std::array<int16_t, kGraphCurves + 1> values{};
    // Without this, a stale error from an earlier read would be reported by ReadFailure as this
    // walk's reason.
    if (file)
        file->unsetError();
    const RowBlock block(file, g.PosFirst[1], g.PosEnd[1], n);
    // Row positions count 2-byte records, so the next row lies n positions further on; PosEnd(1)
    // is included.
    for (int32_t p = g.PosFirst[1]; p <= g.PosEnd[1]; p += n) {
        time += step;
        if (!block.Row(p, row)) {
            error = ReadFailure(ctx, t, file, p, n);
            return false;
        }
        for (int k = 1; k <= shown.count; ++k)
            values[size_t(k)] = row[size_t(shown.column[size_t(k)])];
        // A false from the builder ends the walk as a success; only an unreadable row makes the
        // walk return false.
        if (!line(time, values))
            return true;
    }
    return true;
}

} // namespace

RowBlock::RowBlock(QFile* file, int32_t first, int32_t last, int n) : first_(first), n_(n)
{
    // A bad argument leaves the block empty, so every Row call answers false.
    if (!file || n < 1 || n > kGraphCurves || first < 0 || last < first)
        return;
    // Record first + 1 begins at byte 2 * first; the last row ends n records after its position.
    // Read at that offset without moving the file's position: the acquisition appends through
    // the same handle.
    const qint64 size = (qint64(last) - first + n) * 2;
    const qint64 offset = qint64(first) * 2;
    if (const int fd = file->handle(); fd >= 0) {
        bytes_.resize(size);
        const ssize_t got = ::pread(fd, bytes_.data(), size_t(size), off_t(offset));
        // A failed read (-1) or an end of file (0) leaves no bytes. A short read keeps what it
        // got, and Row checks that each row ends inside it.
        bytes_.resize(got > 0 ? qsizetype(got) : 0);
    } else if (file->seek(offset)) {
        bytes_ = file->read(size);
    }
}

bool RowBlock::Row(int32_t rowPos, std::array<int16_t, 16>& values) const
{
    const qint64 at = (qint64(rowPos) - first_) * 2;
    // The whole row must lie within the bytes read, so a row cut short by the end of the file is
    // refused.
    if (n_ < 1 || at < 0 || at + 2 * n_ > bytes_.size())
        return false;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes_.constData() + at);
    for (int c = 1; c <= n_; ++c)
        values[size_t(c)] = static_cast<int16_t>(uint16_t(b[2 * (c - 1)] | (b[2 * (c - 1) + 1] << 8)));
    return true;
}

namespace {

// A value as the exported texts write it; a row's lost value is an empty field, so that a
// spreadsheet sees no temperature there.
QString Value(int16_t raw)
{
    if (IsNoValue(raw))
        return {};
    // Raw values are twentieths: -240 becomes -12 and 470 becomes 23.5, each written with two
    // decimals.
    return FormatFixed(double(raw) / 20.0, 2);
}

const TestRecord& CurRecord(const Context& ctx)
{
    return ctx.core.TestTable[size_t(ctx.core.CurTest)];
}

} // namespace

QString ExportTimeField(float t)
{
    // Times below 1E+07 in size are written with no decimals, as 3600 for 3600 s.
    if (std::fabs(t) < 1e7f)
        return QString::number(double(t), 'f', 0);
    // Seven significant digits with the exponent of a single-precision number: 1.00001E+07.
    QString s = QString::number(double(t), 'E', 6);
    const qsizetype e = s.indexOf(u'E');
    QString mantissa = s.left(e);
    QString exponent = s.mid(e);
    // Trailing zeros are dropped: 1.000010E+07 becomes 1.00001E+07, and 1.000000E+07 becomes 1E+07
    // once the bare point is dropped too.
    while (mantissa.endsWith(u'0'))
        mantissa.chop(1);
    if (mantissa.endsWith(u'.'))
        mantissa.chop(1);
    // The point is swapped for the system's decimal sign only after the trimming, because the
    // trimming looks for '.'.
    mantissa.replace(u'.', QLocale().decimalPoint());
    if (exponent.size() > 4 && exponent[2] == u'0')
        exponent.remove(2, 1); // E+07, not E+007
    return mantissa + exponent;
}

bool BuildAsciiFile(Context& ctx, const GraphView& g, QByteArray& out, QString& error)
{
    const int t = ctx.core.CurTest;
    const TestRecord& rec = CurRecord(ctx);
    const ShownInputs shown = Shown(rec);
    const QByteArray crlf("\r\n");
    const QByteArray dashes = '"' + QByteArray(42, '-') + '"' + crlf;
    out.clear();
    // The header is quoted text: the file name and the sampling time, a dashed line, then one line
    // per column. Time is always column 01, and shown input k is column k + 1.
    out += "\"From Tovmar-file:    " + ToWin1252(ctx.core.DataFileName[size_t(t)]) + '"' + crlf;
    out += "\"sampling   (sec):    " + QByteArray::number(ctx.core.SampleTime[size_t(t)]) + '"' + crlf;
    out += dashes;
    out += "\"column 01 =  time (sec)          \"" + crlf;
    for (int k = 1; k <= shown.count; ++k) {
        const auto& name = rec.InputName[size_t(shown.input[size_t(k)])].Bytes();
        out += "\"column " + QByteArray::number(k + 1).rightJustified(2, '0') + " =  "
            + QByteArray(reinterpret_cast<const char*>(name.data()), Text20::Size) + '"' + crlf;
    }
    out += dashes;
    auto line = [&](float time, const std::array<int16_t, kGraphCurves + 1>& values) {
        // A data line is the time, then '; ' and the value of each shown input; a lost value
        // leaves '; ' with nothing after it.
        out += ToWin1252(ExportTimeField(time));
        for (int k = 1; k <= shown.count; ++k)
            out += "; " + ToWin1252(Value(values[size_t(k)]));
        out += crlf;
        return true;
    };
    return WalkRows(ctx, g, shown, line, error);
}

bool BuildClipboardText(Context& ctx, const GraphView& g, QString& out, bool& cut, QString& error, int limit)
{
    const int t = ctx.core.CurTest;
    const TestRecord& rec = CurRecord(ctx);
    const ShownInputs shown = Shown(rec);
    const QString q = QStringLiteral("\"");
    // The clipboard layout differs from the file's: 46 dashes, no '=' in the column lines, names
    // as text, and a Tab between fields.
    const QString dashes = q + QString(46, u'-') + q + CrLf;
    cut = false;
    out = q + QStringLiteral("From Tovmar-file:    ") + ctx.core.DataFileName[size_t(t)] + q + CrLf;
    out += q + QStringLiteral("sampling   (sec):    ") + QString::number(ctx.core.SampleTime[size_t(t)]) + q + CrLf;
    out += dashes;
    out += q + QStringLiteral("column 01    time (sec)") + q + CrLf;
    for (int k = 1; k <= shown.count; ++k)
        out += q + QStringLiteral("column ") + QStringLiteral("%1").arg(k + 1, 2, 10, QLatin1Char('0'))
            + QStringLiteral("    ") + rec.InputName[size_t(shown.input[size_t(k)])].Text() + q + CrLf;
    out += dashes;
    auto line = [&](float time, const std::array<int16_t, kGraphCurves + 1>& values) {
        out += ExportTimeField(time);
        for (int k = 1; k <= shown.count; ++k)
            out += TabChar + Value(values[size_t(k)]);
        out += CrLf;
        // The size is checked after the row is added, so the text ends with the whole row that
        // passed the limit, and WalkRows still returns true.
        if (out.size() > limit) {
            cut = true;
            return false;
        }
        return true;
    };
    return WalkRows(ctx, g, shown, line, error);
}

namespace {

void Timer(const OutputHost& host, bool on)
{
    // Host members may be empty, and an empty timer is simply skipped.
    if (host.SetTimer)
        host.SetTimer(on);
}

} // namespace

void ExportAsciiFile(Context& ctx, GraphView& g, const OutputHost& host)
{
    if (g.CurveCount == 0) {
        ShowMessage(ctx, kNoColors, kAsciiTitle, MsgOkOnly, MsgExclamation);
        return;
    }
    auto& ui = ctx.ui;
    // The dialog is driven through ctx.ui. Mode, proposed name (the data file name plus .ASC),
    // folder, extension and filter go in, and the chosen path comes back in DlgPath; an empty path
    // writes nothing.
    ui.DlgMode = 1;
    ui.DlgFileName = ctx.core.DataFileName[size_t(ctx.core.CurTest)] + QStringLiteral(".ASC");
    ui.DlgDir = ctx.core.AppPath;
    ui.DlgExt = QStringLiteral("asc");
    ui.DlgFilter = QStringLiteral("ASCII-files  (*.asc)|*.asc");
    ShowFileDialog(ctx);
    const QString path = ui.DlgPath;
    if (path.isEmpty())
        return;
    // Replacing the open data file would destroy the very rows being written.
    if (IsDataFileInUse(ctx, path)) {
        ShowMessage(ctx, path + CrLf + QStringLiteral("is an open data file"), kAsciiTitle, MsgOkOnly, MsgExclamation);
        return;
    }
    // From here the drawing timer is off for the whole build, and it is switched on again at the
    // end whatever the outcome.
    ctx.sup.GraphIdle = false;
    Timer(host, false);
    SetBusyPointer(true);
    QByteArray bytes;
    QString error;
    // A read failure leaves the error from ReadFailure in place, and the target file is not
    // touched.
    bool ok = BuildAsciiFile(ctx, g, bytes, error);
    // The whole text is built first and then takes the old file's place in one step, so a failure
    // leaves neither a half file nor a lost old one.
    if (ok && !ReplaceFileContents(path, bytes, error)) {
        // The replacement's reason is prefixed with the target path, just as a read failure
        // carries the data file's path.
        error = path + QStringLiteral(": ") + CrLf + error;
        ok = false;
    }
    SetBusyPointer(false);
    if (!ok)
        ShowMessage(ctx, error, kAsciiTitle, MsgOkOnly, MsgExclamation);
    Timer(host, true);
}

void CopyDataText(Context& ctx, GraphView& g, const OutputHost& host)
{
    if (g.CurveCount == 0) {
        ShowMessage(ctx, kNoColors, QStringLiteral("clipboard"), MsgOkOnly, MsgExclamation);
        return;
    }
    const TestRecord& rec = CurRecord(ctx);
    const int n = rec.InputCount;
    // The question's row count is the span of row positions divided by the records per row, taken
    // as a 16-bit number; the column count includes the time column.
    const int rows = n > 0 ? int(int16_t((g.PosEnd[1] - g.PosFirst[1]) / n)) : 0;
    const int columns = Shown(rec).count + 1;
    const QString question = QStringLiteral("columns · rows =") + QString::number(columns) + QStringLiteral(" ·")
        + QString::number(rows) + CrLf + QStringLiteral("continue ?");
    if (ShowMessage(ctx, question, QStringLiteral("clipboard:  data"), MsgOkCancel, MsgQuestion) != MsgAnswerOk)
        return;
    ctx.sup.GraphIdle = false;
    Timer(host, false);
    SetBusyPointer(true);
    bool cut = false;
    QString error;
    // The text is built in ctx.MsgText, and that same text is placed on the clipboard.
    const bool ok = BuildClipboardText(ctx, g, ctx.MsgText, cut, error);
    // A cut text and a failed read are each reported, and whatever text was built still goes to
    // the clipboard below.
    if (cut)
        ShowMessage(ctx, QStringLiteral("Too much data"), QStringLiteral("Clipboard"), MsgOkOnly, MsgCritical);
    if (!ok)
        ShowMessage(ctx, error, QStringLiteral("clipboard"), MsgOkOnly, MsgExclamation);
    if (QClipboard* cb = QGuiApplication::clipboard()) {
        cb->clear();
        cb->setText(ctx.MsgText);
    }
    SetBusyPointer(false);
    Timer(host, true);
}
