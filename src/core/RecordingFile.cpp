#include "core/RecordingFile.h"

#include "core/DataFile.h"
#include "core/DataFileShared.h"
#include "core/Helpers.h"
#include "state/Context.h"

#include "platform/FileHold.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mark of a value that did not come.
constexpr int16_t kNoValueMark = -32768;

enum class SlotHold { Ok, Elsewhere, Failed };

// Makes slot t hold the file at `path`, keeping a hold it has on that file already. The slot lets
// go of a file it held before only once the new one is held. `error` tells why it failed.
SlotHold HoldSlotFile(Context& ctx, int t, const QString& path, QString& error, bool create = false,
                      bool* created = nullptr)
{
    if (created)
        *created = false;
    FileHold& held = ctx.core.DataFileHold[t];
    if (held.IsFileAt(path))
        return SlotHold::Ok;
    FileHold taken;
    switch (TakeFileHold(path, taken, error, create, created)) {
    case HoldResult::Taken:
        held = std::move(taken);
        return SlotHold::Ok;
    case HoldResult::HeldElsewhere:
        error = HeldElsewhereText();
        return SlotHold::Elsewhere;
    case HoldResult::Failed:
        break;
    }
    return SlotHold::Failed;
}

// Opens the slot's file under a new number in the shape of the sample rows: read and write,
// unbuffered, so a row that does not reach the file is known at once. Only the file opened for
// viewing (slot 0, perhaps on read-only media) may be opened for reading alone: an active test
// whose file cannot be written would take its samples out of the unit for nothing.
//
// A test's rows go only into the file that it holds, and through the hold's own descriptor: where
// the hold is a record lock (a network folder), closing a second descriptor of the file would end
// it. A file put in the place of the held one meanwhile is taken only when no other copy records
// into it.
bool OpenRows(Context& ctx, int t, const QString& path, QString& error)
{
    const int32_t no = TakeFileNumber(ctx);
    ctx.core.DataFileNo[t] = no;
    auto file = std::make_unique<QFile>(path);
    if (RecordingSlot(t)) {
        FileHold& held = ctx.core.DataFileHold[t];
        if (!held.IsFileAt(path) && HoldSlotFile(ctx, t, path, error) != SlotHold::Ok) {
            if (error.isEmpty())
                error = qt_error_string(EAGAIN);
            return false;
        }
        // Whatever closed another descriptor of the file before (its header read, another window
        // that read it) may have ended a record lock: it is taken again, or the file is another
        // copy's now.
        if (held.Renew() == FileHold::Renewal::HeldElsewhere) {
            error = HeldElsewhereText();
            return false;
        }
        // A file made read-only since it was held takes no more rows, as at its first opening.
        if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) != 0) {
            error = qt_error_string(errno);
            return false;
        }
        const int fd = held.Descriptor();
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) != O_RDWR) {
            // Held, but only for reading (a write-protected file): no row could go in.
            error = qt_error_string(flags < 0 ? errno : EACCES);
            return false;
        }
        if (!file->open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::DontCloseHandle)) {
            error = file->errorString();
            return false;
        }
    } else if (!file->open(QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly)) {
        // A file that went away is not made anew: rows behind an empty header would be lost.
        error = file->errorString();
        if (t != 0 || !QFileInfo(path).isFile() || !file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
    }
    ctx.core.Files[no] = CoreState::OpenFile{t, std::move(file)};
    return true;
}

// Reads `n` bytes from `offset` of the open file `fd` (fewer where the file ends first), without
// moving its position and without another descriptor of it. False with the reason in `error`.
bool ReadHeld(int fd, qint64 offset, qint64 n, QByteArray& out, QString& error)
{
    out.resize(qsizetype(std::max<qint64>(n, 0)));
    qsizetype done = 0;
    while (done < out.size()) {
        const ssize_t got = ::pread(fd, out.data() + done, size_t(out.size() - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = qt_error_string(errno);
            return false;
        }
        if (got == 0)
            break;
        done += got;
    }
    out.resize(done);
    return true;
}

// The size of the open file `fd`, -1 when it cannot be told.
qint64 HeldSize(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? qint64(st.st_size) : -1;
}

// Rows of a file of the given length: an incomplete row at the end does not count.
int32_t RowsOf(qint64 length, int inputCount)
{
    if (inputCount < 1 || length <= kRecordBytes)
        return 0;
    const qint64 rows = (length - kRecordBytes) / (2 * qint64(inputCount));
    return static_cast<int32_t>(std::min<qint64>(rows, INT32_MAX));
}

enum class RowsRead { Ok, Failed, TooLarge };

// As ReadRowsBehindHeader, through the descriptor that holds the file (closing one of its own
// would end a record lock).
RowsRead ReadHeldRows(int fd, const QString& path, const QString& name, QByteArray& bytes, QString& error)
{
    const qint64 size = HeldSize(fd);
    if (size < 0) {
        error = qt_error_string(errno);
        return RowsRead::Failed;
    }
    if (size > kLargestDataFile) {
        error = DamagedBySizeText(name, path, size);
        return RowsRead::TooLarge;
    }
    QByteArray rows;
    if (size > kRecordBytes && !ReadHeld(fd, kRecordBytes, size - kRecordBytes, rows, error))
        return RowsRead::Failed;
    bytes.append(rows);
    return RowsRead::Ok;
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

// The report of a test's file that cannot take its rows now: what happened, the path, and what
// the program does about it.
QString NotWrittenText(const QString& what, const QString& path)
{
    return FailureText(what, path,
                       QStringLiteral("The samples stay in the unit until a data file of this test is there again."));
}

// The most rows whose last value still has a 16-bit record number (the header's records come first).
int32_t CapacityRows(int inputCount)
{
    return inputCount < 1 ? 0 : (kLastRecordNo - kHeaderRecords) / inputCount;
}

// The test's file is now one that another copy records into: the test lets go of it and stops
// recording, so that it never writes there, also not once the other copy has let it go (its rows
// would go over the other copy's).
void StopRecordingHeldFile(Context& ctx, int t)
{
    LetGoOfDataFile(ctx, t);
    ctx.core.RecState[t] = RecIdle;
}

// The rows the slot counts, set to what its file holds; a graph that has drawn rows that are gone
// draws the test anew.
void SetSampleCount(Context& ctx, int t, int32_t rows)
{
    if (rows < ctx.core.SampleCount[t] && t == ctx.core.CurTest) {
        ctx.sup.OverviewValid = false;
        ctx.sup.PartValid = false;
    }
    ctx.core.SampleCount[t] = rows;
}

// What became of the file that the test holds, as seen from its name: empty while the name still
// names it. A file held open keeps taking writes after its name is gone (removed, renamed away, a
// network folder lost), into a file that nobody can reach.
QString GoneReason(const FileHold& held, const QString& path, qint64* size = nullptr)
{
    struct stat own {};
    if (::fstat(held.Descriptor(), &own) != 0)
        return qt_error_string(errno);
    if (size)
        *size = own.st_size;
    if (own.st_nlink == 0)
        return QStringLiteral("The file was removed (or the folder that held it) while the test recorded into it.");
    struct stat named {};
    if (::stat(QFile::encodeName(path).constData(), &named) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            return QStringLiteral("The file is no longer under its name: it was renamed away, or its folder was.");
        return QStringLiteral("The file cannot be reached: ") + qt_error_string(err);
    }
    if (named.st_dev != own.st_dev || named.st_ino != own.st_ino)
        return QStringLiteral("Another file has taken the place of the one the test recorded into.");
    return {};
}

// What became of the file that test t holds where it stands: empty while its first 1000 bytes are
// still the header that the program last read from it or wrote into it, and it holds no row that
// the test did not write (fewer rows are a file cut short, which goes on at its own end). A file
// emptied (`: >`), cut inside its header or copied over (cp) keeps its inode, so the name alone
// does not tell. `rewritten` says that a whole header other than that one stands there now (it
// may be a copy of the test's own file). One pread and a comparison: this runs before every sample.
// `known` is that header, `inputCount` the width of a row and `rows` the rows the test wrote.
QString ChangedInPlace(const QByteArray& known, int inputCount, int32_t rows, int fd, qint64 size,
                       bool* rewritten = nullptr)
{
    if (rewritten)
        *rewritten = false;
    if (size == 0)
        return QStringLiteral("The file was emptied.");
    if (size < kRecordBytes)
        return QStringLiteral("The file was cut inside its header.");
    if (known.size() == kRecordBytes) {
        char header[kRecordBytes];
        ssize_t got = -1;
        do {
            got = ::pread(fd, header, sizeof header, 0);
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            return QStringLiteral("The file cannot be read: ") + qt_error_string(errno);
        if (got != kRecordBytes || std::memcmp(header, known.constData(), kRecordBytes) != 0) {
            if (rewritten)
                *rewritten = got == kRecordBytes;
            return QStringLiteral("The file was written over: its header is no longer the one of this test.");
        }
    }
    if (RowsOf(size, inputCount) > rows)
        return QStringLiteral("Rows that the test did not write were added to the file.");
    return {};
}

QString ChangedInPlace(const CoreState& c, int t, int fd, qint64 size, bool* rewritten = nullptr)
{
    return ChangedInPlace(c.HeaderOnDisk[t], c.TestTable[t].InputCount, c.SampleCount[t], fd, size, rewritten);
}

// Whether a recorded input of test t holds a value of the sample being collected.
bool SampleHeld(const CoreState& c, int t)
{
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (c.TestTable[t].InputRole[i] >= 1 && c.InputRead[t][i] != 0)
            return true;
    }
    return false;
}

// Whether the open file `fd` is a data file of the test whose record is `ours`: a valid header
// of the same test code, made at the same time (its start time), for the same unit and the same
// recorded inputs, so that its rows are rows of this test. `found` receives its header.
bool IsFileOfTest(const TestRecord& ours, int fd, TestRecord& found, QByteArray* raw = nullptr)
{
    const qint64 size = HeldSize(fd);
    QByteArray header;
    QString error;
    if (size < kRecordBytes || size > kLargestDataFile || !ReadHeld(fd, 0, kRecordBytes, header, error)
        || header.size() != kRecordBytes)
        return false;
    found = RecordFromBytes(header);
    if (raw)
        *raw = header;
    if (!ValidHeader(found) || TestCode(found) != TestCode(ours) || found.StartTime.Trimmed() != ours.StartTime.Trimmed()
        || found.UnitNo != ours.UnitNo || found.InputCount != ours.InputCount)
        return false;
    for (int i = 1; i <= kMaxInputs; ++i) {
        if ((found.InputRole[i] >= 1) != (ours.InputRole[i] >= 1))
            return false;
    }
    return true;
}

QString NotOfTestText()
{
    return QStringLiteral("The file under its name is not a data file of this test; it is not written.");
}

// Whether the file at `path`, which test t does not hold, may be written as test t's file: it is a
// data file of this test, or it cannot be looked at here (another copy holds it, it cannot be
// opened), which the writer then reports itself.
bool MayBeFileOfTest(Context& ctx, int t, const QString& path)
{
    FileHold other;
    QString error;
    if (TakeFileHold(path, other, error) != HoldResult::Taken)
        return true;
    TestRecord found;
    return IsFileOfTest(ctx.core.TestTable[t], other.Descriptor(), found);
}

// Test t has no open file: it opens the one under its name again when that is the file it held
// (put back by a rename) or a data file of this test (a copy put back), and counts the rows that
// file holds. Anything else under the name is not written. False with the reason kept for the
// report.
bool ReachAgain(Context& ctx, int t)
{
    CoreState& c = ctx.core;
    QString& lost = c.DataFileError[t];
    const QString path = DataFilePath(ctx, t);
    struct stat st {};
    if (c.DataFileName[t].isEmpty() || path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (lost.isEmpty())
            lost = NotWrittenText(QStringLiteral("The file is not there."), path);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        lost = NotWrittenText(NotRegularReason(st.st_mode), path);
        return false;
    }
    FileHold& held = c.DataFileHold[t];
    bool headerDiffers = false;
    TestRecord found;
    QByteArray header;
    if (held.IsFileAt(path)) {
        // The file it held, back under its name or still there: taken as it stands while nobody
        // else has written it; written over by a copy of the test's file, taken as that copy.
        bool rewritten = false;
        const QString what = ChangedInPlace(c, t, held.Descriptor(), HeldSize(held.Descriptor()), &rewritten);
        if (!what.isEmpty()) {
            if (!rewritten || !IsFileOfTest(c.TestTable[t], held.Descriptor(), found, &header)) {
                lost = NotWrittenText(what, path);
                return false;
            }
            headerDiffers = RecordToBytes(found) != RecordToBytes(c.TestTable[t]);
            c.HeaderOnDisk[t] = header;
        }
    } else {
        FileHold other;
        QString error;
        switch (TakeFileHold(path, other, error)) {
        case HoldResult::Taken:
            break;
        case HoldResult::HeldElsewhere:
            lost = HeldElsewhereText();
            StopRecordingHeldFile(ctx, t);
            return false;
        case HoldResult::Failed:
            lost = NotWrittenText(error, path);
            return false;
        }
        if (!IsFileOfTest(c.TestTable[t], other.Descriptor(), found, &header)) {
            lost = NotWrittenText(NotOfTestText(), path);
            return false;
        }
        headerDiffers = RecordToBytes(found) != RecordToBytes(c.TestTable[t]);
        held = std::move(other);
        c.HeaderOnDisk[t] = header;
    }
    QString error;
    if (!OpenRows(ctx, t, path, error)) {
        c.DataFileNo[t] = 0;
        lost = NotWrittenText(error, path);
        if (error == HeldElsewhereText())
            StopRecordingHeldFile(ctx, t);
        return false;
    }
    // The rows go on at the end of what the file holds now, never past it.
    SetSampleCount(ctx, t, RowsOf(DataFileHandle(ctx, t)->size(), c.TestTable[t].InputCount));
    // The record the program has is newer than a header put back: it is written at the latest at
    // the end.
    if (headerDiffers)
        c.HeaderChanged[t] = true;
    lost.clear();
    return true;
}

// Whether test t's open file is still the one under its name and still held; when not, the file
// is closed and why is kept for the report. `size` receives the file's size.
bool StillInPlace(Context& ctx, int t, qint64* size = nullptr)
{
    CoreState& c = ctx.core;
    const QString path = DataFilePath(ctx, t);
    qint64 length = -1;
    QString what = GoneReason(c.DataFileHold[t], path, &length);
    if (size)
        *size = length;
    // Still under its name, but perhaps emptied or written over where it stands.
    if (what.isEmpty())
        what = ChangedInPlace(c, t, c.DataFileHold[t].Descriptor(), length);
    if (what.isEmpty()) {
        if (c.DataFileHold[t].Renew() != FileHold::Renewal::HeldElsewhere) {
            // A file cut short under its name goes on at its own end.
            if (const int32_t rows = RowsOf(length, c.TestTable[t].InputCount); rows < c.SampleCount[t])
                SetSampleCount(ctx, t, rows);
            return true;
        }
        c.DataFileError[t] = HeldElsewhereText();
        StopRecordingHeldFile(ctx, t);
        return false;
    }
    // The held file stays held: put back under its name by a rename it is the test's file again.
    CloseDataFile(ctx, t);
    c.DataFileError[t] = NotWrittenText(what, path);
    return false;
}

// Test t's file can take rows now (see ReachDataFile); `always` checks the name also while a
// sample is being collected.
bool Reach(Context& ctx, int t, bool always)
{
    if (!ValidSlot(t))
        return false;
    if (!RecordingSlot(t))
        return DataFileHandle(ctx, t) || FlushDataFile(ctx, t);
    if (DataFileHandle(ctx, t)) {
        if (!always && SampleHeld(ctx.core, t))
            return true;
        if (StillInPlace(ctx, t)) {
            if (!always)
                return true;
            // The 20-minute reopening also finds a file made read-only meanwhile: it takes no more
            // rows until it can be written again.
            const QString path = DataFilePath(ctx, t);
            if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0)
                return true;
            ctx.core.DataFileError[t] = NotWrittenText(qt_error_string(errno), path);
            CloseDataFile(ctx, t);
            return false;
        }
        if (ctx.core.RecState[t] == RecIdle && !ctx.core.DataFileHold[t].Holds())
            return false; // let go: another copy records into it
    }
    if (!ReachAgain(ctx, t))
        return false;
    // A header that could not be written while the file was away goes in before the next row.
    if (ctx.core.HeaderOwed[t])
        WriteDataHeader(ctx, t);
    return DataFileHandle(ctx, t) != nullptr;
}

// Writes the header owed to a file that its test has left, or removes the file when it holds no
// sample. Only the file the test held, back under its name and as the program left it (or written
// over by a copy of it), or a copy of it put there, is touched. False with the reason in `why` while
// it cannot be done.
bool WriteLeftFile(CoreState::LeftFile& f, QString& why)
{
    struct stat st {};
    if (::stat(QFile::encodeName(f.path).constData(), &st) != 0) {
        const int err = errno;
        why = err == ENOENT || err == ENOTDIR ? QStringLiteral("The file is not there.")
                                              : QStringLiteral("The file cannot be reached: ") + qt_error_string(err);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = NotRegularReason(st.st_mode);
        return false;
    }
    // The file as the program knew it: its own header tells a copy of it.
    const TestRecord known = RecordFromBytes(f.onDisk);
    TestRecord found;
    QByteArray header;
    if (f.hold.IsFileAt(f.path)) {
        bool rewritten = false;
        const int fd = f.hold.Descriptor();
        const QString what = ChangedInPlace(f.onDisk, known.InputCount, f.rows, fd, HeldSize(fd), &rewritten);
        if (!what.isEmpty()) {
            if (!rewritten || !IsFileOfTest(known, fd, found, &header)) {
                why = what;
                return false;
            }
            f.onDisk = header;
        }
    } else {
        FileHold other;
        QString error;
        switch (TakeFileHold(f.path, other, error)) {
        case HoldResult::Taken:
            break;
        case HoldResult::HeldElsewhere:
            why = HeldElsewhereText();
            return false;
        case HoldResult::Failed:
            why = error;
            return false;
        }
        if (!IsFileOfTest(known, other.Descriptor(), found, &header)) {
            why = NotOfTestText();
            return false;
        }
        f.hold = std::move(other);
        f.onDisk = header;
    }
    const int fd = f.hold.Descriptor();
    f.rows = RowsOf(HeldSize(fd), known.InputCount);
    if (f.remove && f.rows == 0) {
        // Removed while still held, so no other copy takes it in between.
        if (::unlink(QFile::encodeName(f.path).constData()) != 0) {
            why = qt_error_string(errno);
            return false;
        }
        f.hold.Release();
        return true;
    }
    QByteArray bytes = RecordToBytes(f.header);
    QString error;
    switch (ReadHeldRows(fd, f.path, f.name, bytes, error)) {
    case RowsRead::Ok:
        break;
    case RowsRead::Failed:
    case RowsRead::TooLarge:
        why = error;
        return false;
    }
    FileReplacement replacement;
    replacement.SetTargetHeld(true);
    const bool ok = replacement.Begin(f.path, error) && replacement.Write(bytes, error) && replacement.Commit(error);
    if (const int locked = replacement.TakeLockedFile(); locked >= 0)
        f.hold = FileHold(locked);
    if (!ok) {
        why = error;
        return false;
    }
    f.hold.Release();
    return true;
}

// Whether test t keeps its file when a header write fails: a test that has a file of its own, while
// the program runs. A folder that is away for a while (a network folder, a disk moved) must not end
// the test: its file is looked for again and the header written once it is back. At the end of the
// program there is no later, and a new file that could not be made has nothing to keep.
bool KeepsFileOnFailure(const Context& ctx, int t)
{
    return RecordingSlot(t) && ctx.core.DataFileHold[t].Holds() && !ctx.sup.ExitPrepared;
}

// A header write of test t failed for `what`, and the test keeps its file: the name, the hold and
// the change stay, the file is closed until a file of the test is there again, and the report is
// given once until the file works again (the acquisition's report of the same file included).
void KeepAfterFailedHeader(Context& ctx, int t, const QString& what, const QString& path)
{
    CoreState& c = ctx.core;
    CloseDataFile(ctx, t);
    c.DataFileNo[t] = 0;
    c.HeaderChanged[t] = true;
    c.HeaderOwed[t] = true;
    const QString then = c.RecState[t] != RecIdle
        ? QStringLiteral("Its header is not written: the change is kept and written, and the samples stay in the unit, "
                         "until a data file of this test is there again.")
        : QStringLiteral("Its header is not written: the change is kept and written later, at the latest at the end.");
    c.DataFileError[t] = FailureText(what, path, then);
    ReportTestProblem(ctx, t, ProblemFile, c.DataFileName[t] + QStringLiteral(": ") + c.DataFileError[t]);
}

// Why no header can go to `path` because nothing is there: empty when a file is. For a test that
// holds its file, what became of that file (renamed away, removed); otherwise whether the file or
// its folder is missing.
QString MissingFileReason(Context& ctx, int t, const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        return {};
    const int err = errno;
    const FileHold& held = ctx.core.DataFileHold[t];
    if (RecordingSlot(t) && held.Holds()) {
        if (const QString gone = GoneReason(held, path); !gone.isEmpty())
            return gone;
    }
    if (err != ENOENT && err != ENOTDIR)
        return QStringLiteral("The file cannot be reached: ") + qt_error_string(err);
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return QStringLiteral("The data folder is not there.");
    return QStringLiteral("The file is not there.");
}

// Whether the file at `path` may take test t's header, for a test that holds a file: the file it
// holds, still as the program left it or written over by a copy of a data file of this test; or,
// where another file has taken its place, a data file of this test. Empty when it may; otherwise
// what is there instead. A missing file is refused before (or made, for a file being begun).
QString HeaderRefusal(Context& ctx, int t, const QString& path)
{
    CoreState& c = ctx.core;
    const FileHold& held = c.DataFileHold[t];
    if (!RecordingSlot(t) || !held.Holds() || !QFileInfo::exists(path))
        return {};
    if (!held.IsFileAt(path))
        return MayBeFileOfTest(ctx, t, path) ? QString() : NotOfTestText();
    bool rewritten = false;
    const QString what = ChangedInPlace(c, t, held.Descriptor(), HeldSize(held.Descriptor()), &rewritten);
    TestRecord found;
    if (what.isEmpty() || (rewritten && IsFileOfTest(c.TestTable[t], held.Descriptor(), found)))
        return {};
    return what;
}

const QString kReadTitle = QStringLiteral("Read  file");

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

// WriteDataHeader, with what a failure does (Keep where KeepsFileOnFailure). Only with `create` (a
// file that the program begins) is a missing file made; every other header goes only into a file
// that is there.
void WriteHeader(Context& ctx, int t, OnFailure onFailure, QString* why = nullptr, bool create = false)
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
    // The header is not written where it fails; `what` says why, for the report, and `then` what
    // becomes of the file where the slot lets it go.
    const auto failed = [&](const QString& what, bool withPath, const QString& then = QString()) {
        if (onFailure == OnFailure::KeepQuietly)
            return keepQuietly(FailureText(name + QStringLiteral(": ") + what, path));
        if (onFailure == OnFailure::Keep)
            return KeepAfterFailedHeader(ctx, t, what, path);
        err = withPath ? FailureText(name + QStringLiteral(": ") + what, path, then) : name + QStringLiteral(": ") + what;
        Fail(ctx, t, kWriteTitle);
    };

    // A file that is not there is not made anew in its place (unless the program begins it): the
    // test's file moved away would come back beside a file of its name holding only a header, and
    // the next start would record into that one, the recording split over two files of one name.
    if (!create) {
        if (const QString missing = MissingFileReason(ctx, t, path); !missing.isEmpty())
            return failed(missing, true, QStringLiteral("Its header is not written: the file keeps the header it had."));
    }

    // A test's header goes only into a data file of this test: not into another file put under its
    // name, nor into its own file emptied or written over where it stands.
    if (const QString refused = HeaderRefusal(ctx, t, path); !refused.isEmpty())
        return failed(refused, true);

    // The file is held for the whole rewrite, from before its rows are read until the new file has
    // its place and is held in turn: no other copy writes it in between. A file being begun is made
    // held.
    bool created = false;
    {
        QString reason;
        switch (HoldSlotFile(ctx, t, path, reason, create, &created)) {
        case SlotHold::Ok:
            break;
        case SlotHold::Elsewhere:
            return FailHeld(ctx, t, path, kWriteTitle);
        case SlotHold::Failed:
            // Something under the name that is no file (a folder made where the file was moved
            // away) or a file that cannot be opened: the report names the path and what becomes of
            // the header, as for every other header not written into a file that was there.
            if (create)
                return failed(reason, false);
            return failed(reason, true, QStringLiteral("Its header is not written: the file keeps the header it had."));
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

void NewDataFile(Context& ctx, int t, int16_t sampling)
{
    if (t < 1 || t > 12)
        return;
    CoreState& c = ctx.core;
    TestRecord& rec = c.TestTable[t];
    const QDateTime now = ctx.clock.Now();
    const QString dir = c.DataFileDir[t].isEmpty() ? DataDirectory(ctx) : c.DataFileDir[t];
    // The program's own data folder is made when it is missing (a fresh installation); a folder
    // that the operator chose is not, so a drive that is not there is reported, not replaced.
    EnsureDefaultDataDirectory(ctx, dir);
    const QString name = NewDataFileName(ctx, t, dir, now, ctx.link.ErrText);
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

    BeginDataFile(ctx, t);
    // The failed write has said why; the file was never made, so nothing may name it.
    if (c.DataFileName[t].isEmpty())
        ctx.settings.ActiveFile[t].clear();
}

void BeginDataFile(Context& ctx, int t)
{
    if (!ValidSlot(t))
        return;
    WriteHeader(ctx, t, OnFailure::Drop, nullptr, true);
    if (ctx.core.DataFileName[t].isEmpty())
        return;
    CloseDataFile(ctx, t);
    OpenDataFile(ctx, t);
}

void LeaveDataFile(Context& ctx, int t)
{
    if (!RecordingSlot(t))
        return;
    CoreState& c = ctx.core;
    CloseDataFile(ctx, t);
    if (!c.HeaderOwed[t])
        return;
    CoreState::LeftFile left;
    left.name = c.DataFileName[t];
    left.path = DataFilePath(ctx, t);
    left.hold = std::move(c.DataFileHold[t]);
    left.header = c.TestTable[t];
    left.onDisk = c.HeaderOnDisk[t];
    left.rows = c.SampleCount[t];
    left.remove = c.SampleCount[t] == 0;
    c.LeftFiles.push_back(std::move(left));
    // The slot is free for the test's next file: nothing of this one is owed or reported there.
    c.DataFileHold[t].Release();
    c.HeaderOwed[t] = false;
    c.HeaderChanged[t] = false;
    c.HeaderOnDisk[t].clear();
    c.DataFileError[t].clear();
    ClearTestProblem(ctx, t, ProblemFile);
}

QString HeldFileAway(Context& ctx, int t)
{
    if (!RecordingSlot(t) || ctx.core.DataFileName[t].isEmpty() || !ctx.core.DataFileHold[t].Holds())
        return {};
    const QString path = DataFilePath(ctx, t);
    if (path.isEmpty() || ctx.core.DataFileHold[t].IsFileAt(path))
        return {};
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        return MayBeFileOfTest(ctx, t, path) ? QString() : NotOfTestText();
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return QStringLiteral("The data folder is not there.");
    return QStringLiteral("The file is not there.");
}

bool WriteLeftHeaders(Context& ctx, bool last)
{
    std::vector<CoreState::LeftFile>& files = ctx.core.LeftFiles;
    bool done = true;
    for (auto it = files.begin(); it != files.end();) {
        QString why;
        if (WriteLeftFile(*it, why)) {
            it = files.erase(it);
            continue;
        }
        done = false;
        if (last) {
            const QString then = it->remove ? QStringLiteral("It holds no sample and was to be deleted; it is not.")
                                            : QStringLiteral("Its header is not written: the file keeps the header it had.");
            ctx.link.ErrText = it->name + QStringLiteral(": ") + FailureText(why, it->path, then);
            ShowMessage(ctx, ctx.link.ErrText, kWriteTitle, MsgOkOnly, MsgExclamation);
        }
        ++it;
    }
    return done;
}

void ReportTestProblem(Context& ctx, int t, TestProblem problem, const QString& text)
{
    uint8_t& reported = ctx.sup.ProblemsReported[t];
    if (reported & problem)
        return;
    reported |= problem;
    ctx.link.ErrText = text;
    // A report lost before the person answered it has not been given: the next look gives it again.
    // One whose problem has cleared (the file works again, the test left it) goes away by itself.
    ShowNotice(ctx, text, kWriteTitle, MsgExclamation, [&ctx, t, problem] { ClearTestProblem(ctx, t, problem); },
               [&ctx, t, problem] { return (ctx.sup.ProblemsReported[t] & problem) != 0; });
}

void ClearTestProblem(Context& ctx, int t, TestProblem problem)
{
    ctx.sup.ProblemsReported[t] &= static_cast<uint8_t>(~problem);
}

bool IsOpenDataFile(Context& ctx, const QString& path, int firstSlot)
{
    struct stat target {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &target) != 0)
        return false;
    const auto same = [&target](const struct stat& st) { return st.st_dev == target.st_dev && st.st_ino == target.st_ino; };
    for (int t = std::max(firstSlot, 0); t <= 12; ++t) {
        struct stat st {};
        if (QFile* f = DataFileHandle(ctx, t); f && f->handle() >= 0 && ::fstat(f->handle(), &st) == 0 && same(st))
            return true;
        if (ctx.core.DataFileName[size_t(t)].isEmpty())
            continue;
        const QString named = DataFilePath(ctx, t);
        if (!named.isEmpty() && ::stat(QFile::encodeName(named).constData(), &st) == 0 && same(st))
            return true;
    }
    // A file that a test has left keeps its hold until the header owed to it is written.
    for (const CoreState::LeftFile& left : ctx.core.LeftFiles) {
        struct stat st {};
        if (left.hold.Holds() && ::fstat(left.hold.Descriptor(), &st) == 0 && same(st))
            return true;
    }
    return false;
}

bool IsDataFileInUse(Context& ctx, const QString& path)
{
    return IsOpenDataFile(ctx, path) || HeldByAnotherWriter(path);
}

QString HeldElsewhereText()
{
    return QStringLiteral("another running copy of the program records into this file");
}

QString SaveRefusedText(Context& ctx, const QString& path)
{
    const QString inUse = path + CrLf + QStringLiteral("is an open data file");
    if (IsOpenDataFile(ctx, path))
        return inUse;
    if (!HeldByAnotherWriter(path))
        return QString();
    if (IsDataFileName(QFileInfo(path).fileName()))
        return inUse;
    return FailureText(SaveUnderWayText(path), path);
}

void LetGoOfDataFile(Context& ctx, int t)
{
    if (!ValidSlot(t))
        return;
    CloseDataFile(ctx, t);
    ctx.core.DataFileHold[t].Release();
}

void UpdateSampleLimits(Context& ctx, int t)
{
    if (!ValidSlot(t))
        return;
    CoreState& c = ctx.core;
    const TestRecord& rec = c.TestTable[t];
    c.SampleTime[t] = rec.FastUnit == 1 ? rec.Sampling : rec.Sampling * 10;
    if (c.SampleTime[t] == 0)
        c.SampleTime[t] = 1;
    // The limit never goes beyond what the file can hold with 16-bit record numbers.
    const int32_t capacity = rec.InputCount >= 1 ? kFileValues / rec.InputCount : 0;
    if (rec.StopAfter <= 0) {
        c.MaxSamples[t] = capacity;
    } else {
        const float limit = std::nearbyint(float(rec.StopAfter) * 60.0f / float(c.SampleTime[t]));
        c.MaxSamples[t] = std::min<int32_t>(static_cast<int32_t>(limit), capacity);
    }
}

bool WriteSampleRow(Context& ctx, int t)
{
    if (!ValidSlot(t))
        return false;
    CoreState& c = ctx.core;
    const TestRecord& rec = c.TestTable[t];
    QByteArray row;
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (rec.InputRole[i] >= 1) {
            char b[2];
            qToLittleEndian<int16_t>(c.InputValue[t][i], b);
            row.append(b, 2);
        }
    }
    const int count = rec.InputCount;
    QFile* file = DataFileHandle(ctx, t);
    // A row must have the width the header gives, and its last value a 16-bit record number.
    if (!file || count < 1 || count > kMaxInputs || row.size() != 2 * count || c.SampleCount[t] < 0
        || c.SampleCount[t] >= CapacityRows(count))
        return false;
    // A test's rows go only into the file under its name, and never past the file's end: a file
    // that holds fewer rows than counted (a copy put back, a file cut short) goes on at its own
    // end, with no gap of zeros.
    qint64 size = -1;
    if (RecordingSlot(t)) {
        if (!StillInPlace(ctx, t, &size))
            return false;
    } else {
        size = file->size();
    }
    if (const int32_t rows = RowsOf(size, count); rows < c.SampleCount[t])
        SetSampleCount(ctx, t, rows);
    const qint64 pos = kRecordBytes + 2 * qint64(count) * c.SampleCount[t];
    if (file->seek(pos) && file->write(row) == row.size()) {
        // Only a row that reached the file frees its values for the next sample.
        for (int i = 1; i <= kMaxInputs; ++i) {
            if (rec.InputRole[i] >= 1)
                c.InputRead[t][i] = 0;
        }
        ++c.SampleCount[t];
        return true;
    }
    // What did reach the file: an incomplete row does not count and is written over next time.
    c.SampleCount[t] = std::min(c.SampleCount[t], RowsOf(file->size(), count));
    return false;
}

bool FillRowGap(Context& ctx, int t, int32_t row, int input, int16_t value)
{
    if (!RecordingSlot(t) || input < 1 || input > kMaxInputs)
        return false;
    CoreState& c = ctx.core;
    const TestRecord& rec = c.TestTable[t];
    if (rec.InputRole[input] < 1 || value == kNoValueMark || row < 0 || row >= c.SampleCount[t])
        return false;
    int column = 0;
    for (int i = 1; i < input; ++i)
        column += rec.InputRole[i] >= 1 ? 1 : 0;
    const int count = rec.InputCount;
    QFile* file = DataFileHandle(ctx, t);
    qint64 size = -1;
    if (!file || count < 1 || count > kMaxInputs || !StillInPlace(ctx, t, &size) || row >= RowsOf(size, count))
        return false;
    const qint64 pos = kRecordBytes + 2 * (qint64(count) * row + column);
    char cell[2];
    // Only a gap is filled: a value already there is never written over.
    if (!file->seek(pos) || file->read(cell, 2) != 2 || qFromLittleEndian<int16_t>(cell) != kNoValueMark)
        return false;
    qToLittleEndian<int16_t>(value, cell);
    return file->seek(pos) && file->write(cell, 2) == 2;
}

bool AppendSample(Context& ctx, int t)
{
    if (!WriteSampleRow(ctx, t))
        return false;
    // The first sample of a file is stored twice. The sample is in the file once the first write
    // succeeded; a copy that does not get there costs nothing.
    if (ctx.core.SampleCount[t] < 3)
        WriteSampleRow(ctx, t);
    return true;
}

bool DataFileFull(const Context& ctx, int t)
{
    return ValidSlot(t) && ctx.core.SampleCount[t] > ctx.core.MaxSamples[t];
}

bool ReachDataFile(Context& ctx, int t)
{
    return Reach(ctx, t, false);
}

bool FlushDataFile(Context& ctx, int t)
{
    if (!ValidSlot(t))
        return false;
    QFile* file = DataFileHandle(ctx, t);
    if (RecordingSlot(t)) {
        // A test's rows are written through the descriptor that holds the file, which stays open:
        // what was written is put on the disk, and the file is looked for under its name.
        if (file && file->handle() >= 0)
            ::fsync(file->handle());
        return Reach(ctx, t, true);
    }
    if (!file) {
        // The last reopening failed: try again under a new number, so the file can be viewed
        // again as soon as it can be reached.
        QString error;
        const QString path = DataFilePath(ctx, t);
        if (ctx.core.DataFileName[t].isEmpty() || path.isEmpty() || !QFileInfo(path).isFile())
            return false;
        if (OpenRows(ctx, t, path, error))
            return true;
        ctx.core.DataFileError[t] = error;
        ctx.core.DataFileNo[t] = 0;
        return false;
    }
    const QIODevice::OpenMode mode = file->openMode();
    // Put what was written on the disk itself, not only in the system's cache.
    if (file->handle() >= 0)
        ::fsync(file->handle());
    file->close();
    if (file->open(mode | QIODevice::ExistingOnly))
        return true;
    ctx.core.DataFileError[t] = file->errorString();
    ctx.core.Files.erase(ctx.core.DataFileNo[t]);
    return false;
}
