#include "core/DataFile.h"

#include "core/DataFileShared.h"
#include "state/Context.h"

#include "platform/RegularFile.h"
#include "platform/SafeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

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

QString NewDataFileName(const Context& ctx, int t, const QString& dir, const QDateTime& now, QString& error)
{
    const QString oldName = ctx.core.DataFileName[t].toUpper();
    const QString date = now.toString(QStringLiteral("yyMMdd"));
    const QString code = TestCode(ctx.core.TestTable[t]);

    int letter = 'A';
    if (oldName.contains(date) && oldName.size() >= 8 && oldName[7].unicode() >= 'A')
        letter = oldName[7].unicode() + 1;
    auto nameWith = [&](int l) { return u'M' + date + QChar(char16_t(l)) + u'.' + code; };

    if (!SafeTestCode(code)) {
        error = nameWith(letter) + QStringLiteral(": ") + QStringLiteral("The test code cannot be part of a file name.");
        return {};
    }
    const QString name = FreeDataFileName(dir, nameWith(letter), letter);
    if (name.isEmpty())
        error = nameWith(letter) + QStringLiteral(": ") + QStringLiteral("No free file name is left for this day.");
    return name;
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
