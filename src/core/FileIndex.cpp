#include "core/FileIndex.h"

#include "core/DataFile.h"
#include "core/Helpers.h"
#include "platform/RegularFile.h"
#include "state/Context.h"
#include "state/TestRecord.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kDesignationOffset = 200;

bool IsDigits(const QString& s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Reads the designation field of a data file. Only a regular file with a whole header counts (a
// FIFO or a device in the folder never holds the program), and a file that cannot be opened or
// read is simply not a listed file.
bool ReadDesignation(const QByteArray& path, QString& apparatus, struct stat& st)
{
    QString refused;
    const int fd = OpenRegularFileHandle(QFile::decodeName(path), refused, nullptr, &st);
    if (fd < 0)
        return false;
    char bytes[Text20::Size];
    const bool ok = st.st_size >= kRecordBytes
        && ::pread(fd, bytes, sizeof bytes, kDesignationOffset) == ssize_t(sizeof bytes);
    ::close(fd);
    if (!ok)
        return false;
    Text20 field;
    field.SetBytes(QByteArrayView(bytes, sizeof bytes));
    // Only blanks are the field's padding; other white space is the operator's.
    apparatus = field.Mid(5, 16);
    qsizetype from = 0, to = apparatus.size();
    while (from < to && apparatus[from] == u' ')
        ++from;
    while (to > from && apparatus[to - 1] == u' ')
        --to;
    apparatus = apparatus.mid(from, to - from);
    return true;
}

// The grid's generic order: two cells that both read as numbers compare as numbers, else as text.
int CompareCells(const QString& a, const QString& b)
{
    bool na = false, nb = false;
    const double da = a.toDouble(&na);
    const double db = b.toDouble(&nb);
    if (na && nb)
        return da < db ? -1 : (db < da ? 1 : 0);
    return a.compare(b);
}

} // namespace

QString NoDataFilesText(const QString& folder, const QStringList& testFiles)
{
    QString text = QStringLiteral("No data-files in  ...") + CrChar + folder;
    if (testFiles.isEmpty())
        return text;
    return text + CrLf + CrLf + QStringLiteral("It holds only the data files of installed tests:  ") + testFiles.join(QStringLiteral(", "))
        + CrLf + QStringLiteral("Their curves are on the tests' worksheets and graphs. To copy one here, first give its test a new "
                                "data file (the worksheet's button \"create a new data-file\") or remove the test in the "
                                "installation: the old file is then listed. Or copy it with the desktop's file manager.");
}

QString ListedFolder(const Context& ctx)
{
    return ctx.settings.OpenPath.isEmpty() ? DataDirectory(ctx) : ctx.settings.OpenPath;
}

bool IsIndexName(const QString& name, const std::array<QString, 13>& activeFiles)
{
    const QChar first = name.isEmpty() ? QChar() : name[0].toUpper();
    bool byForm = false;
    if (first == u'M') {
        byForm = name.size() >= 7 && IsDigits(name.mid(1, 6))
            && std::none_of(activeFiles.begin() + 1, activeFiles.end(),
                            [&](const QString& a) { return a == name; });
    } else if (first == u'S') {
        byForm = true;
    }
    return byForm && IsDataFileName(name);
}

void BuildFileIndex(Context& ctx, int32_t& row)
{
    FileIndexState& ix = ctx.files;
    ix.Rows.clear();
    ix.GridShown = false;
    ix.FileCount = 0;
    if (ctx.settings.OpenPath.isEmpty())
        ctx.settings.OpenPath = ctx.settings.DefPath;
    const QString folder = ListedFolder(ctx);
    row = -1;

    int32_t count = 0;
    bool failed = false;
    // The files left out because installed tests have them as their own.
    QStringList testFiles;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        ShowMessage(ctx, qt_error_string(errno), QStringLiteral("Creation of Index"), MsgOkOnly, MsgInformation);
        failed = true;
    } else {
        const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
        // The active tests' files by the files themselves: another spelling of their folder, or
        // another name of the same file, is still a file the acquisition writes.
        std::vector<std::pair<dev_t, ino_t>> active;
        for (int t = 1; t <= 12; ++t) {
            struct stat st {};
            const QString path = ctx.core.DataFileName[size_t(t)].isEmpty() ? QString() : DataFilePath(ctx, t);
            if (!path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0)
                active.emplace_back(st.st_dev, st.st_ino);
        }
        const auto isActive = [&active](const struct stat& st) {
            return std::find(active.begin(), active.end(), std::make_pair(st.st_dev, st.st_ino)) != active.end();
        };
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry)
                break;
            const QString name = QFile::decodeName(entry->d_name);
            if (name.startsWith(u'.'))
                continue;
            QString apparatus;
            struct stat st {};
            // An active test's file is not even opened: on a network folder closing a descriptor of
            // it would end the hold of the test that records into it.
            const QByteArray entryPath = QFile::encodeName(prefix + name);
            const bool listable = IsIndexName(name, ctx.settings.ActiveFile);
            if (!listable && !IsIndexName(name, {}))
                continue;
            if (::stat(entryPath.constData(), &st) == 0 && isActive(st)) {
                testFiles << name;
                continue;
            }
            // A name that only an active test's name keeps out, of a file that is not the test's.
            if (!listable)
                continue;
            if (!ReadDesignation(entryPath, apparatus, st))
                continue;
            if (isActive(st)) {
                testFiles << name;
                continue;
            }
            ix.Rows.push_back({name, apparatus});
            ++count;
        }
        const int err = errno;
        ::closedir(dir);
        if (err != 0) {
            ShowMessage(ctx, qt_error_string(err), QStringLiteral("Creation of Index"), MsgOkOnly, MsgInformation);
            failed = true;
        }
    }

    if (failed) {
        count = 0;
        row = -1;
    } else if (count == 0) {
        testFiles.sort();
        ShowMessage(ctx, NoDataFilesText(folder, testFiles), QStringLiteral("Open"), MsgOkOnly, MsgInformation);
    } else {
        SortFileIndex(ctx, row);
    }
    ix.FileCount = count;
    ctx.sup.IndexValid = true;
}

void SortFileIndex(Context& ctx, int32_t& row)
{
    QString& sort = ctx.settings.OpenSort;
    sort = sort.trimmed().toUpper();
    if (sort != u"FA" && sort != u"PA" && sort != u"PD")
        sort = QStringLiteral("FD");
    const bool byName = sort[0] == u'F';
    const bool ascending = sort[1] == u'A';
    // A stable sort keeps files of equal keys in the order of the listing in both directions.
    std::stable_sort(ctx.files.Rows.begin(), ctx.files.Rows.end(),
                     [&](const FileIndexRow& a, const FileIndexRow& b) {
                         const int c = byName ? CompareCells(a.Name, b.Name)
                                              : CompareCells(a.Designation, b.Designation);
                         return ascending ? c < 0 : c > 0;
                     });

    // An empty CurFile stands for "?", which no file name contains.
    const QString wanted = ctx.sup.CurFile.isEmpty() ? QStringLiteral("?") : ctx.sup.CurFile;
    const int32_t found = FindIndexRow(ctx, wanted);
    if (found >= 0)
        row = found;
    if (row < 0)
        row = 0;
    ctx.files.SelectedRow = row;
    ctx.files.GridShown = true;
}

int32_t FindIndexRow(const Context& ctx, const QString& name)
{
    if (name.isEmpty())
        return -1;
    const auto& rows = ctx.files.Rows;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].Name.contains(name))
            return int32_t(i);
    }
    return -1;
}

SortHeadings HeadingsFor(const QString& openSort)
{
    if (openSort == u"FA")
        return {SortMark::Ascending, SortMark::None};
    if (openSort == u"PA")
        return {SortMark::None, SortMark::Ascending};
    if (openSort == u"PD")
        return {SortMark::None, SortMark::Descending};
    return {SortMark::Descending, SortMark::None};
}

QString SortAfterHeadingClick(const QString& openSort, bool nameHeading)
{
    if (nameHeading)
        return openSort == u"FD" ? QStringLiteral("FA") : QStringLiteral("FD");
    return openSort == u"PD" ? QStringLiteral("PA") : QStringLiteral("PD");
}
