#include "core/DataFile.h"

#include "state/Context.h"
#include "core/Helpers.h"

#include "platform/FileHold.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kReadTitle = QStringLiteral("Read  file");
const QString kWriteTitle = QStringLiteral("Write  file");

bool ValidSlot(int t)
{
    return t >= 0 && t < kStateSlots;
}

// The slots of the tests, which record into their files and hold them; the file opened for viewing
// (slot 0) is only held while its header is written.
bool RecordingSlot(int t)
{
    return t >= 1 && t <= 12;
}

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

int32_t TakeFileNumber(Context& ctx)
{
    return ++ctx.core.LastFileNo;
}

// Opens the slot's file under a new number in the shape of the sample rows: read and write,
// unbuffered, so a row that does not reach the file is known at once. Only the file opened for
// viewing (slot 0, perhaps on read-only media) may be opened for reading alone: an active test
// whose file cannot be written would take its samples out of the unit for nothing.
bool OpenRows(Context& ctx, int t, const QString& path, QString& error)
{
    const int32_t no = TakeFileNumber(ctx);
    ctx.core.DataFileNo[t] = no;
    auto file = std::make_unique<QFile>(path);
    // A file that went away is not made anew: rows behind an empty header would be lost.
    if (!file->open(QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly)) {
        error = file->errorString();
        if (t != 0 || !QFileInfo(path).isFile() || !file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
    }
    // The rows go only into the file that the test holds: a file put in its place meanwhile is
    // taken only when no other copy records into it.
    if (RecordingSlot(t) && !ctx.core.DataFileHold[t].IsFileOf(file->handle())
        && (HoldSlotFile(ctx, t, path, error) != SlotHold::Ok || !ctx.core.DataFileHold[t].IsFileOf(file->handle()))) {
        if (error.isEmpty())
            error = qt_error_string(EAGAIN);
        return false;
    }
    ctx.core.Files[no] = CoreState::OpenFile{t, std::move(file)};
    return true;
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

// Rows of a file of the given length: an incomplete row at the end does not count.
int32_t RowsOf(qint64 length, int inputCount)
{
    if (inputCount < 1 || length <= kRecordBytes)
        return 0;
    const qint64 rows = (length - kRecordBytes) / (2 * qint64(inputCount));
    return static_cast<int32_t>(std::min<qint64>(rows, INT32_MAX));
}

// The most rows whose last value still has a 16-bit record number (the header's records come first).
int32_t CapacityRows(int inputCount)
{
    return inputCount < 1 ? 0 : (kLastRecordNo - kHeaderRecords) / inputCount;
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

enum class RowsRead { Ok, Failed, TooLarge };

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

// The test's file is now one that another copy records into: the test lets go of it and stops
// recording, so that it never writes there, also not once the other copy has let it go (its rows
// would go over the other copy's).
void StopRecordingHeldFile(Context& ctx, int t)
{
    LetGoOfDataFile(ctx, t);
    ctx.core.RecState[t] = RecIdle;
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

void LetGoOfDataFile(Context& ctx, int t)
{
    if (!ValidSlot(t))
        return;
    CloseDataFile(ctx, t);
    ctx.core.DataFileHold[t].Release();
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
        QFile f;
        QString reason;
        if (!OpenRegularFile(f, path, reason)) {
            err = name + QStringLiteral(": ") + reason;
            return Fail(ctx, t, kReadTitle);
        }
        if (f.size() < kRecordBytes) {
            err = name + QStringLiteral("  is damaged !");
            return Fail(ctx, t, kReadTitle);
        }
        if (f.size() > kLargestDataFile) {
            err = DamagedBySizeText(name, path, f.size());
            return Fail(ctx, t, kReadTitle);
        }
        header = f.read(kRecordBytes);
        if (header.size() != kRecordBytes) {
            err = name + QStringLiteral("  is damaged !");
            return Fail(ctx, t, kReadTitle);
        }
    }
    TestRecord& rec = c.TestTable[t];
    rec = RecordFromBytes(header);
    const bool valid = rec.UnitNo >= 1 && rec.UnitNo <= 6 && rec.InputCount >= 1 && rec.InputCount <= 15
        && rec.CtrlInput >= 1 && rec.CtrlInput <= 4 && rec.RefInput >= 1 && rec.RefInput <= 15
        && rec.Sampling >= 1 && rec.Sampling <= 3600 && rec.InputCount == RecordedInputs(rec);
    if (!valid) {
        err = name + QStringLiteral("  is not a Tovmar-file !");
        return Fail(ctx, t, kReadTitle);
    }

    QString openError;
    if (!OpenRows(ctx, t, path, openError)) {
        err = name + QStringLiteral(": ") + openError;
        return Fail(ctx, t, kReadTitle);
    }
    c.SampleCount[t] = RowsOf(DataFileHandle(ctx, t)->size(), rec.InputCount);
    UpdateSampleLimits(ctx, t);
    c.InputRead[t].fill(0);
    if (rec.Recording == 1)
        c.RecState[t] = RecDue;
    c.HeaderChanged[t] = false;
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

void WriteDataHeader(Context& ctx, int t)
{
    if (!ValidSlot(t))
        return;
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
            err = name + QStringLiteral(": ") + reason;
            return Fail(ctx, t, kWriteTitle);
        }
    }

    // The new header and the rows behind it go into a new file beside the old one, which then
    // replaces it in one step: a crash or a full disk in the middle leaves the old file whole.
    const QByteArray header = RecordToBytes(c.TestTable[t]);
    QByteArray bytes = header;
    QString error;
    bool ok = true;
    switch (ReadRowsBehindHeader(path, name, bytes, error)) {
    case RowsRead::Ok:
        break;
    case RowsRead::Failed:
        ok = false;
        break;
    case RowsRead::TooLarge:
        // Not a byte of it is copied: the old file stays as it is, sparse or not.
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
        err = name + QStringLiteral(": ") + error;
        return Fail(ctx, t, kWriteTitle);
    }

    // The file opened for viewing is held only while its header is written.
    if (!RecordingSlot(t))
        c.DataFileHold[t].Release();
    QString openError;
    if (!OpenRows(ctx, t, path, openError)) {
        err = name + QStringLiteral(": ") + openError;
        return Fail(ctx, t, kWriteTitle);
    }
    c.HeaderChanged[t] = false;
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

    WriteDataHeader(ctx, t);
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

bool FlushDataFile(Context& ctx, int t)
{
    if (!ValidSlot(t))
        return false;
    QFile* file = DataFileHandle(ctx, t);
    if (!file) {
        // The last reopening failed: try again under a new number, so recording resumes as soon
        // as the file can be reached.
        QString error;
        const QString path = DataFilePath(ctx, t);
        if (ctx.core.DataFileName[t].isEmpty() || path.isEmpty() || !QFileInfo(path).isFile())
            return false;
        if (OpenRows(ctx, t, path, error))
            return true;
        ctx.core.DataFileError[t] = error;
        ctx.core.DataFileNo[t] = 0;
        if (error == HeldElsewhereText())
            StopRecordingHeldFile(ctx, t);
        return false;
    }
    const QIODevice::OpenMode mode = file->openMode();
    // Put what was written on the disk itself, not only in the system's cache.
    if (file->handle() >= 0)
        ::fsync(file->handle());
    file->close();
    if (file->open(mode | QIODevice::ExistingOnly)) {
        // Only into the file the test holds: a file that another copy records into, put in its
        // place meanwhile, is not written, and the test lets go of its file.
        QString error;
        if (!RecordingSlot(t) || ctx.core.DataFileHold[t].IsFileOf(file->handle()))
            return true;
        const SlotHold held = HoldSlotFile(ctx, t, DataFilePath(ctx, t), error);
        if (held == SlotHold::Ok && ctx.core.DataFileHold[t].IsFileOf(file->handle()))
            return true;
        ctx.core.DataFileError[t] = error;
        ctx.core.Files.erase(ctx.core.DataFileNo[t]);
        if (held == SlotHold::Elsewhere)
            StopRecordingHeldFile(ctx, t);
        return false;
    }
    ctx.core.DataFileError[t] = file->errorString();
    ctx.core.Files.erase(ctx.core.DataFileNo[t]);
    return false;
}
