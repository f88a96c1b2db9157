#include "core/DataFile.h"

#include "core/DataFileShared.h"
#include "core/RecordingFile.h"
#include "state/Context.h"
#include "core/Helpers.h"

#include "platform/FileHold.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

int32_t TakeFileNumber(Context& ctx)
{
    return ++ctx.core.LastFileNo;
}

bool ValidHeader(const TestRecord& rec)
{
    return rec.UnitNo >= 1 && rec.UnitNo <= 6 && rec.InputCount >= 1 && rec.InputCount <= 15
        && rec.CtrlInput >= 1 && rec.CtrlInput <= 4 && rec.RefInput >= 1 && rec.RefInput <= 15
        && rec.Sampling >= 1 && rec.Sampling <= 3600 && rec.InputCount == RecordedInputs(rec);
}

namespace {

const QString kReadTitle = QStringLiteral("Read  file");

// Trailing blanks of a file name (a test code of fewer than three characters) are not part of
// the name on disk, so a name kept with its blanks and the same name read back trimmed from the
// settings reach the same file.
QString DiskName(const QString& name)
{
    QString n = name;
    while (n.endsWith(u' '))
        n.chop(1);
    return n;
}

// A name of one file inside its directory: no separator, no "." or "..", no control character.
bool PlainFileName(const QString& name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20)
            return false;
    return true;
}

QString PathIn(const QString& dir, const QString& name)
{
    const QString n = DiskName(name);
    if (!PlainFileName(n))
        return {};
    return dir.endsWith(u'/') ? dir + n : dir + u'/' + n;
}

void CloseFileNumber(Context& ctx, int t, int32_t no)
{
    const auto it = ctx.core.Files.find(no);
    if (it != ctx.core.Files.end() && it->second.slot == t)
        ctx.core.Files.erase(it); // closes the file
}

void Fail(Context& ctx, int t, const QString& title)
{
    ShowMessage(ctx, ctx.link.ErrText, title, MsgOkOnly, MsgExclamation);
    ctx.core.DataFileName[t].clear();
    ctx.core.DataFileHold[t].Release();
    ctx.core.HeaderOnDisk[t].clear();
    ctx.core.HeaderOwed[t] = false;
}

// A file that another running copy records into: the slot does not take it, and the program says
// so once for each such file. Nothing is asked of the person, so the message does not wait: the
// copy goes on with its other tests.
void FailHeld(Context& ctx, int t, const QString& path, const QString& title)
{
    const QString name = ctx.core.DataFileName[t];
    ctx.link.ErrText = name + QStringLiteral(": ") + HeldElsewhereText();
    if (ctx.core.HeldReported.insert(QFileInfo(path).absoluteFilePath()).second)
        ShowNotice(ctx, FailureText(ctx.link.ErrText, path), title, MsgExclamation);
    ctx.core.DataFileName[t].clear();
    ctx.core.DataFileHold[t].Release();
}

// Characters that a data file's letter may take: upper-case letters and the signs after them
// that every file system takes. Lower-case letters would meet the upper-case names on a system
// that ignores case; "\" and "|" are not allowed in names.
bool SafeLetter(int code)
{
    if (code >= 'A' && code <= 'Z')
        return true;
    if (code >= 'a' && code <= 'z')
        return false;
    return code > 'Z' && code <= '~' && code != '\\' && code != '|';
}

// A test code that can stand in a file name without leading out of the data directory or being
// refused by a system: no separator, no "..", no sign that file names do not take.
bool SafeTestCode(const QString& code)
{
    if (code.contains(QStringLiteral("..")))
        return false;
    for (QChar c : code) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F)
            return false;
        if (QStringLiteral("/\\:*?\"<>|").contains(c))
            return false;
    }
    return true;
}

// Appends the rows of the file at `path` (everything behind its header) to `bytes`; a missing
// file has none. A file longer than a data file can be is not read at all: `error` then holds
// the whole message of a damaged file called `name`.
RowsRead ReadRowsBehindHeader(const QString& path, const QString& name, QByteArray& bytes, QString& error)
{
    if (!QFileInfo::exists(path))
        return RowsRead::Ok;
    QByteArray old;
    qint64 tooLarge = -1;
    if (!ReadRegularFile(path, kLargestDataFile, old, error, &tooLarge)) {
        if (tooLarge < 0)
            return RowsRead::Failed;
        error = DamagedBySizeText(name, path, tooLarge);
        return RowsRead::TooLarge;
    }
    if (old.size() > kRecordBytes)
        bytes.append(old.constData() + kRecordBytes, old.size() - kRecordBytes);
    return RowsRead::Ok;
}

int16_t RoundToInt16(float x)
{
    if (std::isnan(x))
        return 0;
    const float r = std::nearbyint(x);
    if (r <= -32768.0f)
        return -32768;
    if (r >= 32767.0f)
        return 32767;
    return static_cast<int16_t>(r);
}

// What a failed header write does with the slot's file.
enum class OnFailure {
    Drop,        // the slot lets the file go, with the message
    Keep,        // the test keeps its file and the change, and the report says the header follows
    KeepQuietly, // the test keeps its file as it is, nothing is shown: the caller says why (`why`)
};

// WriteDataHeader, with what a failure does (Keep where KeepsFileOnFailure).
void WriteHeader(Context& ctx, int t, OnFailure onFailure, QString* why = nullptr)
{
    CoreState& c = ctx.core;
    QString& err = ctx.link.ErrText;
    const QString name = c.DataFileName[t];
    CloseDataFile(ctx, t);

    c.DataFileNo[t] = TakeFileNumber(ctx);
    const QString path = DataFilePath(ctx, t);
    if (path.isEmpty()) {
        err = name + QStringLiteral(": ") + QStringLiteral("Invalid file name");
        return Fail(ctx, t, kWriteTitle);
    }
    // The test keeps its file as it is; the caller shows `text`.
    const auto keepQuietly = [&](const QString& text) {
        CloseDataFile(ctx, t);
        c.DataFileNo[t] = 0;
        if (why)
            *why = text;
    };
    // The header is not written where it fails; `what` says why, for the report.
    const auto failed = [&](const QString& what, bool withPath) {
        if (onFailure == OnFailure::KeepQuietly)
            return keepQuietly(FailureText(name + QStringLiteral(": ") + what, path));
        if (onFailure == OnFailure::Keep)
            return KeepAfterFailedHeader(ctx, t, what, path);
        err = withPath ? FailureText(name + QStringLiteral(": ") + what, path) : name + QStringLiteral(": ") + what;
        Fail(ctx, t, kWriteTitle);
    };

    // A test's header goes only into a data file of this test: not into another file put under its
    // name, nor into its own file emptied or written over where it stands.
    if (const QString refused = HeaderRefusal(ctx, t, path); !refused.isEmpty())
        return failed(refused, true);

    // The file is held for the whole rewrite, from before its rows are read until the new file has
    // its place and is held in turn: no other copy writes it in between. A test's file that is not
    // there yet is made held.
    bool created = false;
    {
        QString reason;
        switch (HoldSlotFile(ctx, t, path, reason, true, &created)) {
        case SlotHold::Ok:
            break;
        case SlotHold::Elsewhere:
            return FailHeld(ctx, t, path, kWriteTitle);
        case SlotHold::Failed:
            return failed(reason, false);
        }
    }

    // The new header and the rows behind it go into a new file beside the old one, which then
    // replaces it in one step: a crash or a full disk in the middle leaves the old file whole.
    const QByteArray header = RecordToBytes(c.TestTable[t]);
    QByteArray bytes = header;
    QString error;
    bool ok = true;
    const int heldFd = RecordingSlot(t) ? c.DataFileHold[t].Descriptor() : -1;
    switch (heldFd >= 0 ? ReadHeldRows(heldFd, path, name, bytes, error) : ReadRowsBehindHeader(path, name, bytes, error)) {
    case RowsRead::Ok:
        break;
    case RowsRead::Failed:
        ok = false;
        break;
    case RowsRead::TooLarge:
        // Not a byte of it is copied: the old file stays as it is, sparse or not.
        if (onFailure == OnFailure::KeepQuietly)
            return keepQuietly(error);
        if (onFailure == OnFailure::Keep)
            return KeepAfterFailedHeader(ctx, t, error, path);
        err = error;
        return Fail(ctx, t, kWriteTitle);
    }
    // A folder that takes no new files may still let its files be written: the replacement then
    // writes the file in place, where the rows behind the header get the same bytes again.
    if (ok) {
        FileReplacement replacement;
        replacement.SetTargetHeld(true);
        ok = replacement.Begin(path, error) && replacement.Write(bytes, error) && replacement.Commit(error);
        if (const int fd = replacement.TakeLockedFile(); fd >= 0)
            c.DataFileHold[t] = FileHold(fd);
    }
    if (!ok) {
        // A file made only for this header goes again: nothing may name a file without one.
        if (created && QFileInfo(path).size() == 0 && c.DataFileHold[t].IsFileAt(path))
            QFile::remove(path);
        return failed(error, false);
    }
    c.HeaderOnDisk[t] = header;
    c.HeaderChanged[t] = false;
    if (c.HeaderOwed[t]) {
        c.HeaderOwed[t] = false;
        c.DataFileError[t].clear();
        ClearTestProblem(ctx, t, ProblemFile);
    }

    // The file opened for viewing is held only while its header is written.
    if (!RecordingSlot(t))
        c.DataFileHold[t].Release();
    QString openError;
    if (!OpenRows(ctx, t, path, openError)) {
        if (onFailure != OnFailure::Drop) {
            // The header is in; the rows wait until the file can be opened again.
            CloseDataFile(ctx, t);
            c.DataFileNo[t] = 0;
            c.DataFileError[t] = NotWrittenText(openError, path);
            ReportTestProblem(ctx, t, ProblemFile, name + QStringLiteral(": ") + c.DataFileError[t]);
            return;
        }
        err = name + QStringLiteral(": ") + openError;
        return Fail(ctx, t, kWriteTitle);
    }
}

} // namespace

QString DamagedBySizeText(const QString& name, const QString& path, qint64 size)
{
    return name + QStringLiteral("  is damaged !") + CrLf + path + QStringLiteral(": ") + TooLargeReason(size, kLargestDataFile);
}

bool EnsureDefaultDataDirectory(const Context& ctx, const QString& dir)
{
    const QString wanted = QDir::cleanPath(dir.isEmpty() ? DataDirectory(ctx) : dir);
    if (wanted != QDir::cleanPath(DefaultDataDirectory(ctx)) || QFileInfo(wanted).isDir())
        return true;
    return QDir().mkpath(wanted);
}

bool CreateDataFile(const QString& path, const TestRecord& rec, QString& error, FileHold* hold)
{
    return hold ? CreateNewHeldFile(path, RecordToBytes(rec), *hold, error)
                : CreateNewFile(path, RecordToBytes(rec), error);
}

QString DefaultDataDirectory(const Context& ctx)
{
    const QString& app = ctx.core.AppPath;
    return (app.isEmpty() || app.endsWith(u'/') ? app : app + u'/') + QStringLiteral("tovdat");
}

QString DataDirectory(const Context& ctx)
{
    return ctx.settings.DefPath.isEmpty() ? DefaultDataDirectory(ctx) : ctx.settings.DefPath;
}

QString DataFilePath(const Context& ctx, int t)
{
    return ValidSlot(t) ? DataFilePathFor(ctx, t, ctx.core.DataFileName[t]) : QString();
}

QString DataFilePathFor(const Context& ctx, int t, const QString& name)
{
    if (!ValidSlot(t))
        return {};
    // An empty directory would put the file at the root of the file system.
    const QString& dir = ctx.core.DataFileDir[t];
    return PathIn(dir.isEmpty() ? DataDirectory(ctx) : dir, name);
}

QFile* DataFileHandle(Context& ctx, int t)
{
    if (!ValidSlot(t) || ctx.core.DataFileNo[t] == 0)
        return nullptr;
    const auto it = ctx.core.Files.find(ctx.core.DataFileNo[t]);
    if (it == ctx.core.Files.end() || it->second.slot != t)
        return nullptr;
    return it->second.file.get();
}

void CloseDataFile(Context& ctx, int t)
{
    if (!ValidSlot(t) || ctx.core.DataFileNo[t] == 0)
        return;
    CloseFileNumber(ctx, t, ctx.core.DataFileNo[t]);
    ctx.core.DataFileNo[t] = 0;
}

void CloseAllDataFiles(Context& ctx)
{
    ctx.core.Files.clear();
    ctx.core.DataFileNo.fill(0);
    for (FileHold& held : ctx.core.DataFileHold)
        held.Release();
    for (CoreState::LeftFile& left : ctx.core.LeftFiles)
        left.hold.Release();
}

void DeleteDataFile(Context& ctx, int t)
{
    if (!ValidSlot(t))
        return;
    CloseDataFile(ctx, t);
    const QString path = DataFilePath(ctx, t);
    // Removed while still held, so no other copy takes it in between; and only the file the test
    // holds, not one that another copy records into under that name.
    FileHold& held = ctx.core.DataFileHold[t];
    if (!path.isEmpty() && (!RecordingSlot(t) || held.IsFileAt(path)))
        QFile::remove(path);
    held.Release();
}

void OpenDataFile(Context& ctx, int t)
{
    if (!ValidSlot(t))
        return;
    CoreState& c = ctx.core;
    QString& err = ctx.link.ErrText;
    const QString name = c.DataFileName[t];
    // A file still open in the slot would otherwise stay open without a number.
    CloseDataFile(ctx, t);

    c.DataFileNo[t] = TakeFileNumber(ctx);
    const QString path = DataFilePath(ctx, t);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        err = name + QStringLiteral("  not found !");
        return Fail(ctx, t, kReadTitle);
    }
    if (RecordingSlot(t)) {
        QString reason;
        switch (HoldSlotFile(ctx, t, path, reason)) {
        case SlotHold::Ok:
            break;
        case SlotHold::Elsewhere:
            return FailHeld(ctx, t, path, kReadTitle);
        case SlotHold::Failed:
            err = name + QStringLiteral(": ") + reason;
            return Fail(ctx, t, kReadTitle);
        }
    }
    QByteArray header;
    {
        // A test reads the header through the descriptor that holds the file: closing one of its
        // own would end a record lock.
        QFile f;
        QString reason;
        const int heldFd = RecordingSlot(t) ? c.DataFileHold[t].Descriptor() : -1;
        if (heldFd < 0 && !OpenRegularFile(f, path, reason)) {
            err = name + QStringLiteral(": ") + reason;
            return Fail(ctx, t, kReadTitle);
        }
        const qint64 size = heldFd >= 0 ? HeldSize(heldFd) : f.size();
        if (size < kRecordBytes) {
            err = name + QStringLiteral("  is damaged !");
            return Fail(ctx, t, kReadTitle);
        }
        if (size > kLargestDataFile) {
            err = DamagedBySizeText(name, path, size);
            return Fail(ctx, t, kReadTitle);
        }
        if (heldFd >= 0) {
            if (!ReadHeld(heldFd, 0, kRecordBytes, header, reason)) {
                err = name + QStringLiteral(": ") + reason;
                return Fail(ctx, t, kReadTitle);
            }
        } else {
            header = f.read(kRecordBytes);
        }
        if (header.size() != kRecordBytes) {
            err = name + QStringLiteral("  is damaged !");
            return Fail(ctx, t, kReadTitle);
        }
    }
    TestRecord& rec = c.TestTable[t];
    rec = RecordFromBytes(header);
    if (!ValidHeader(rec)) {
        err = name + QStringLiteral("  is not a Tovmar-file !");
        return Fail(ctx, t, kReadTitle);
    }

    QString openError;
    if (!OpenRows(ctx, t, path, openError)) {
        err = name + QStringLiteral(": ") + openError;
        return Fail(ctx, t, kReadTitle);
    }
    c.HeaderOnDisk[t] = header;
    c.SampleCount[t] = RowsOf(DataFileHandle(ctx, t)->size(), rec.InputCount);
    UpdateSampleLimits(ctx, t);
    c.InputRead[t].fill(0);
    if (rec.Recording == 1)
        c.RecState[t] = RecDue;
    c.HeaderChanged[t] = false;
}

void WriteDataHeader(Context& ctx, int t)
{
    if (ValidSlot(t))
        WriteHeader(ctx, t, KeepsFileOnFailure(ctx, t) ? OnFailure::Keep : OnFailure::Drop);
}

QString TryWriteDataHeader(Context& ctx, int t)
{
    QString why;
    if (ValidSlot(t))
        WriteHeader(ctx, t, KeepsFileOnFailure(ctx, t) ? OnFailure::KeepQuietly : OnFailure::Drop, &why);
    return why;
}

QString FreeDataFileName(const QString& dir, const QString& name, int firstLetter)
{
    if (name.size() < 8)
        return {};
    // A letter whose file exists would overwrite another recording.
    for (int l = firstLetter; l <= '~'; ++l) {
        if (!SafeLetter(l))
            continue;
        QString candidate = name;
        candidate[7] = QChar(char16_t(l));
        const QString path = PathIn(dir, candidate);
        if (!path.isEmpty() && !QFileInfo::exists(path))
            return candidate;
    }
    return {};
}

void NewDataFile(Context& ctx, int t, int16_t sampling)
{
    if (t < 1 || t > 12)
        return;
    CoreState& c = ctx.core;
    TestRecord& rec = c.TestTable[t];
    const QDateTime now = ctx.clock.Now();
    const QString oldName = c.DataFileName[t].toUpper();
    const QString date = now.toString(QStringLiteral("yyMMdd"));
    const QString code = TestCode(rec);

    int letter = 'A';
    if (oldName.contains(date) && oldName.size() >= 8 && oldName[7].unicode() >= 'A')
        letter = oldName[7].unicode() + 1;
    auto nameWith = [&](int l) { return u'M' + date + QChar(char16_t(l)) + u'.' + code; };

    const QString dir = c.DataFileDir[t].isEmpty() ? DataDirectory(ctx) : c.DataFileDir[t];
    // The program's own data folder is made when it is missing (a fresh installation); a folder
    // that the operator chose is not, so a drive that is not there is reported, not replaced.
    EnsureDefaultDataDirectory(ctx, dir);
    QString name;
    if (!SafeTestCode(code)) {
        ctx.link.ErrText = nameWith(letter) + QStringLiteral(": ")
            + QStringLiteral("The test code cannot be part of a file name.");
    } else {
        name = FreeDataFileName(dir, nameWith(letter), letter);
        if (name.isEmpty())
            ctx.link.ErrText = nameWith(letter) + QStringLiteral(": ")
                + QStringLiteral("No free file name is left for this day.");
    }
    if (name.isEmpty()) {
        // As after a failed header write, the previous file is closed: no row of the new
        // recording may reach it.
        CloseDataFile(ctx, t);
        ctx.settings.ActiveFile[t].clear();
        return Fail(ctx, t, kWriteTitle);
    }
    ctx.settings.ActiveFile[t] = name;
    c.DataFileName[t] = name;

    rec.StartTime = now.toString(QStringLiteral("MM-dd-yyyy' / 'HH:mm"));
    rec.Sampling = sampling;
    rec.StopAfter = 0;
    rec.MarkCount = 0;
    c.SampleTime[t] = rec.FastUnit == 1 ? sampling : sampling * 10;

    // The graph's time axis starts at about what the file holds, in minutes; the bound keeps
    // it inside XMax's 16-bit word.
    constexpr float kLongestAxis = 32000.0f;
    float x = kLongestAxis;
    if (rec.InputCount != 0) {
        x = 60.0f * 8.944f * float(c.SampleTime[t]) / float(rec.InputCount);
        if (std::isnan(x) || x > kLongestAxis)
            x = kLongestAxis;
    }
    if (rec.XMax == 0 || float(rec.XMax) > x)
        rec.XMax = RoundToInt16(x);

    WriteHeader(ctx, t, OnFailure::Drop);
    if (c.DataFileName[t].isEmpty()) {
        // The failed write has said why; the file was never made, so nothing may name it.
        ctx.settings.ActiveFile[t].clear();
        return;
    }
    CloseDataFile(ctx, t);
    OpenDataFile(ctx, t);
}

float CalcMaxFileHours(Context& ctx, float s)
{
    const int cur = std::clamp<int>(ctx.core.CurTest, 0, kTestSlots - 1);
    const int inputs = ctx.core.TestTable[cur].InputCount;
    // A slot without a record holds nothing (rather than an endless number of hours).
    if (inputs < 1)
        return 0.0f;
    return float(kFileValues) / float(inputs) * s / 3600.0f;
}

void ShowTestRow(Context& ctx, int t, bool show)
{
    ctx.views.Main().ShowTestRow(t, show);
}
