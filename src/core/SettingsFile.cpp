#include "core/SettingsFile.h"

#include "state/Context.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"
#include "state/TestRecord.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/Helpers.h"
#include "state/Win1252.h"
#include "link/Link.h"

#include <QDirIterator>
#include <QFile>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

namespace {

const QString kSettingsFile = QStringLiteral("TOVMAR.USR");
const QString kOldSettingsFile = QStringLiteral("TOVDEF.USR");

// The program folder: AppPath without its trailing "/".
QString ProgramFolder(const Context& ctx)
{
    QString p = ctx.core.AppPath;
    if (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p;
}

void RemoveOneTrailingSlash(QString& path)
{
    if (path.endsWith(u'/'))
        path.chop(1);
}

// Reads items the way a sequential-input statement does: blanks before an item are skipped; an
// item in double quotes ends at its closing quote (what follows it up to the next delimiter is
// dropped); any other item ends at a comma or at the end of the line. Lines end in CR LF, LF or CR;
// the last one may lack its end.
class ItemReader {
public:
    explicit ItemReader(QString text) : text_(std::move(text)) {}

    bool AtEnd() const { return pos_ >= text_.size(); }

    std::optional<QString> Next()
    {
        if (AtEnd())
            return std::nullopt;
        while (pos_ < text_.size() && (text_[pos_] == u' ' || text_[pos_] == u'\t'))
            ++pos_;
        QString item;
        if (pos_ < text_.size() && text_[pos_] == u'"') {
            ++pos_;
            while (pos_ < text_.size() && text_[pos_] != u'"' && !IsLineEnd(pos_))
                item.append(text_[pos_++]);
            if (pos_ < text_.size() && text_[pos_] == u'"')
                ++pos_;
            while (pos_ < text_.size() && text_[pos_] != u',' && !IsLineEnd(pos_))
                ++pos_;
        } else {
            while (pos_ < text_.size() && text_[pos_] != u',' && !IsLineEnd(pos_))
                item.append(text_[pos_++]);
            while (!item.isEmpty() && (item.back() == u' ' || item.back() == u'\t'))
                item.chop(1);
        }
        SkipDelimiter();
        return item;
    }

private:
    bool IsLineEnd(qsizetype i) const { return text_[i] == u'\r' || text_[i] == u'\n'; }

    void SkipDelimiter()
    {
        if (pos_ >= text_.size())
            return;
        if (text_[pos_] == u',') {
            ++pos_;
            return;
        }
        if (text_[pos_] == u'\r') {
            ++pos_;
            if (pos_ < text_.size() && text_[pos_] == u'\n')
                ++pos_;
        } else if (text_[pos_] == u'\n') {
            ++pos_;
        }
    }

    QString text_;
    qsizetype pos_ = 0;
};

// The leading decimal number of a value: an optional sign, digits and a "." fraction; anything
// after it is ignored. The decimal separator is "." on every locale. Gives the characters of the
// number, or an empty text when there is none.
std::string LeadingDecimalText(const QString& value)
{
    qsizetype i = 0;
    while (i < value.size() && value[i] == u' ')
        ++i;
    std::string number;
    if (i < value.size() && (value[i] == u'+' || value[i] == u'-')) {
        if (value[i] == u'-')
            number.push_back('-');
        ++i;
    }
    bool any = false;
    auto digits = [&] {
        while (i < value.size() && value[i] >= u'0' && value[i] <= u'9') {
            number.push_back(char(value[i].unicode()));
            any = true;
            ++i;
        }
    };
    digits();
    if (i < value.size() && value[i] == u'.') {
        number.push_back('.');
        ++i;
        digits();
    }
    return any ? number : std::string();
}

// Reads the number as T; no number gives 0, one beyond the range of T an infinity of its sign.
template <class T>
T LeadingNumberAs(const QString& value)
{
    const std::string text = LeadingDecimalText(value);
    if (text.empty())
        return 0;
    T v = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // Beyond the range of T: too big when a digit before the point is not 0, else too small.
        const std::string whole = text.substr(0, text.find('.'));
        const bool big = whole.find_first_of("123456789") != std::string::npos;
        v = big ? std::numeric_limits<T>::infinity() : T(0);
        return text[0] == '-' ? -v : v;
    }
    return res.ec == std::errc() ? v : T(0);
}

double LeadingDecimal(const QString& value)
{
    return LeadingNumberAs<double>(value);
}

// A rounded number: halves go to the even neighbour; values beyond 16 bits are held at the ends.
int16_t RoundedNumber(const QString& value)
{
    const double r = std::rint(LeadingDecimal(value));
    if (!(r >= -32768.0))
        return -32768;
    if (r > 32767.0)
        return 32767;
    return static_cast<int16_t>(r);
}

// A single-precision number, read as such so that a written value reads back the same.
float SingleNumber(const QString& value)
{
    const float f = LeadingNumberAs<float>(value);
    return std::isfinite(f) ? f : 0.0f;
}

// The shortest decimal form with "." whatever the locale: 11, 10.5.
QString FormatSingle(float f)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
    return QString::fromLatin1(buf, res.ptr - buf);
}

// True when a search for files in the directory finds one.
bool DirectoryHoldsFiles(const QString& dir)
{
    QDirIterator it(dir.isEmpty() ? QStringLiteral("/") : dir, QDir::Files);
    return it.hasNext();
}

void EndProgramAtOnce(Context& ctx)
{
    // Nothing that was recorded may be lost: every data file is closed before the end, and the
    // port is given back so that its lock does not outlive the program. Before that, a window that
    // has changed a unit for a test puts it back: nobody may be watching the apparatus.
    ctx.views.RestoreUnits();
    CloseAllDataFiles(ctx);
    ClosePort(ctx);
    ctx.views.Program().EndProgram();
}

QString ActiveKey(int t)
{
    return QStringLiteral("ACTIVE%1").arg(t, 2, 10, QChar(u'0'));
}

// The largest settings file: its 34 lines, each a quoted key and value whose text is as long as
// a text field of the program takes (32767 characters; a path is far shorter), with the line end.
constexpr qint64 kLongestSettingsLine = 32767 + 32;
constexpr qint64 kLargestSettingsFile = 34 * kLongestSettingsLine;

std::optional<QString> ReadTextFile(Context& ctx, const QString& path)
{
    // Anything but a regular file under the settings file's name counts as missing. So does a file
    // larger than settings can be (damaged, or another file under the name), which is not read at
    // all: reading it would hold the start for as long as it takes and fill the memory. The
    // operator is told why the settings are not the ones kept.
    QByteArray bytes;
    QString reason;
    qint64 tooLarge = -1;
    if (!ReadRegularFile(path, kLargestSettingsFile, bytes, reason, &tooLarge)) {
        if (tooLarge >= 0)
            ShowMessage(ctx,
                        QStringLiteral("The settings file cannot be read: the default settings are used.") + CrLf + path
                            + QStringLiteral(": ") + reason,
                        QStringLiteral("Read  file"), MsgOkOnly, MsgExclamation);
        return std::nullopt;
    }
    return FromWin1252(bytes);
}

void Normalise(Context& ctx)
{
    Settings& s = ctx.settings;
    if (s.DefPath.isEmpty()) {
        s.DefPath = DefaultDataDirectory(ctx);
    } else {
        RemoveOneTrailingSlash(s.DefPath);
        if (!DirectoryHoldsFiles(s.DefPath))
            s.DefPath.clear();
    }
    if (!s.OpenPath.isEmpty()) {
        RemoveOneTrailingSlash(s.OpenPath);
        if (!DirectoryHoldsFiles(s.OpenPath))
            s.OpenPath = s.DefPath;
    }
    s.TypeSel = 4;
}

} // namespace

void SetDefaultSettings(Context& ctx)
{
    Settings& s = ctx.settings;
    s.Plant = QStringLiteral("?");
    s.Lab = QStringLiteral("?");
    s.HelpLang = QStringLiteral("English");
    s.Acro.clear();
    s.Diagnostic = false;
    s.CommPort = QStringLiteral("----");
    s.CommMode = 0;
    s.TypeSel = 4;
    s.DefPath = DefaultDataDirectory(ctx);
    s.OpenPath = s.DefPath;
    s.OpenSort = QStringLiteral("FD");
    s.DestPath = QStringLiteral("A:");
    for (int t = 1; t <= 12; ++t)
        s.ActiveFile[t].clear();
    s.PrintName.clear();
    s.PFontName = QStringLiteral("Arial");
    s.PFontSize = 11;
    s.PColorType = 2;
    s.PDrawWidth = 2;
    s.ProgPath = ProgramFolder(ctx);
    s.ProgFile.clear();
    s.VerType = QStringLiteral("Standard");
    s.SettingsRead = false;
    s.SettingsDefaulted = true;
}

void ReadSettings(Context& ctx)
{
    Settings& s = ctx.settings;
    s.SettingsRead = true;

    const std::optional<QString> text = ReadTextFile(ctx, ctx.core.AppPath + kSettingsFile);
    if (!text) {
        SetDefaultSettings(ctx);
        Normalise(ctx);
        return;
    }

    ItemReader reader(*text);
    const std::optional<QString> first = reader.Next();
    if (!first || !first->contains(QStringLiteral("VERSION::"))) {
        ReadOldSettings(ctx);
        Normalise(ctx);
        return;
    }

    using Setter = std::function<void(const QString&)>;
    auto text_ = [](QString& g) { return Setter([&g](const QString& v) { g = v; }); };
    auto number = [](int16_t& g) { return Setter([&g](const QString& v) { g = RoundedNumber(v); }); };
    std::unordered_map<QString, Setter> keys = {
        {QStringLiteral("PLANT"), text_(s.Plant)},
        {QStringLiteral("LAB"), text_(s.Lab)},
        {QStringLiteral("HELPLANG"), text_(s.HelpLang)},
        {QStringLiteral("ACRO"), text_(s.Acro)},
        {QStringLiteral("DIAGNOSTIC"), [&s](const QString& v) { s.Diagnostic = LeadingDecimal(v) != 0; }},
        {QStringLiteral("COMMPORT"), text_(s.CommPort)},
        {QStringLiteral("COMMODE"), number(s.CommMode)},
        {QStringLiteral("TYPESEL"), number(s.TypeSel)},
        {QStringLiteral("DEFPATH"), text_(s.DefPath)},
        {QStringLiteral("OPENPATH"), text_(s.OpenPath)},
        {QStringLiteral("OPENFILE"), text_(s.OpenFile)},
        {QStringLiteral("OPENSORT"), text_(s.OpenSort)},
        {QStringLiteral("DESTPATH"), text_(s.DestPath)},
        {QStringLiteral("PRINTNAME"), text_(s.PrintName)},
        {QStringLiteral("PFONTNAME"), text_(s.PFontName)},
        {QStringLiteral("PFONTSIZE"), [&s](const QString& v) { s.PFontSize = SingleNumber(v); }},
        {QStringLiteral("PCOLORTYPE"), number(s.PColorType)},
        {QStringLiteral("PDRAWWIDTH"), number(s.PDrawWidth)},
        {QStringLiteral("PROGPATH"), text_(s.ProgPath)},
        {QStringLiteral("PROGFILE"), text_(s.ProgFile)},
        {QStringLiteral("VERTYPE"), text_(s.VerType)},
    };
    for (int t = 1; t <= 12; ++t)
        keys.emplace(ActiveKey(t), text_(s.ActiveFile[t]));

    while (!reader.AtEnd()) {
        const std::optional<QString> item = reader.Next();
        if (!item)
            break;
        const qsizetype sep = item->indexOf(QStringLiteral("::"));
        if (sep < 0)
            continue;
        const auto it = keys.find(item->left(sep).toUpper());
        if (it != keys.end())
            it->second(TrimBlanks(item->mid(sep + 2)));
    }
    Normalise(ctx);
}

bool SaveSettings(Context& ctx, QString& error)
{
    const Settings& s = ctx.settings;
    QString out;
    auto item = [&out](const char* key, const QString& value) {
        out += u'"' + QLatin1String(key) + QStringLiteral(":: ") + value + u'"' + CrLf;
    };
    item("VERSION", QStringLiteral("6.1"));
    item("PLANT", s.Plant);
    item("LAB", s.Lab);
    item("HELPLANG", s.HelpLang);
    item("ACRO", s.Acro);
    item("DIAGNOSTIC", s.Diagnostic ? QStringLiteral("1") : QStringLiteral("0"));
    item("COMMPORT", s.CommPort);
    item("COMMODE", QString::number(s.CommMode));
    item("TYPESEL", QString::number(s.TypeSel));
    item("DEFPATH", s.DefPath);
    item("OPENPATH", s.OpenPath);
    item("OPENFILE", s.OpenFile);
    item("OPENSORT", s.OpenSort);
    item("DESTPATH", s.DestPath);
    for (int t = 1; t <= 12; ++t)
        item(ActiveKey(t).toLatin1().constData(), s.ActiveFile[t]);
    item("PRINTNAME", s.PrintName);
    item("PFONTNAME", s.PFontName);
    item("PFONTSIZE", FormatSingle(s.PFontSize));
    item("PCOLORTYPE", QString::number(s.PColorType));
    item("PDRAWWIDTH", QString::number(s.PDrawWidth));
    item("PROGPATH", s.ProgPath);
    item("PROGFILE", s.ProgFile);
    item("VERTYPE", s.VerType);

    // The new content goes beside the old file and replaces it in one step, so a crash or a full
    // disk never leaves a half-written file without the test list.
    return ReplaceFileContents(ctx.core.AppPath + kSettingsFile, ToWin1252(out), error);
}

bool WriteSettingsOrReport(Context& ctx)
{
    QString error;
    if (SaveSettings(ctx, error))
        return true;
    ShowMessage(ctx, FailureText(QStringLiteral("Cannot write file."), ctx.core.AppPath + kSettingsFile, error),
                kSettingsFile, MsgOkOnly, MsgExclamation);
    return false;
}

void WriteSettings(Context& ctx)
{
    if (WriteSettingsOrReport(ctx))
        return;
    if (ctx.core.NoWaitDepth > 0) {
        // Inside the main timer's tick the program goes on recording: ending it would stop every
        // test. The settings are written again at the next change, at the latest at exit.
        ctx.settings.SettingsChanged = true;
        return;
    }
    EndProgramAtOnce(ctx);
}


void ReadOldSettings(Context& ctx)
{
    Settings& s = ctx.settings;
    if (const std::optional<QString> text = ReadTextFile(ctx, ctx.core.AppPath + kOldSettingsFile)) {
        ItemReader reader(*text);
        // An item missing at the end of the file leaves its global as it was.
        auto take = [&reader](QString& g) {
            if (std::optional<QString> v = reader.Next())
                g = *v;
        };
        QString unused;
        take(unused);
        for (int t = 1; t <= 12; ++t) {
            QString name = s.ActiveFile[t];
            if (std::optional<QString> v = reader.Next()) {
                qsizetype a = 0;
                while (a < v->size() && (*v)[a] == u' ')
                    ++a;
                name = v->mid(a).left(12);
            }
            s.ActiveFile[t] = name;
        }
        take(s.Plant);
        take(s.Lab);
        take(s.DefPath);
        take(s.DestPath);
        take(unused);
        take(s.CommPort);
        take(s.HelpLang);
        for (int i = 21; i <= 27 && !reader.AtEnd(); ++i)
            take(unused);
    } else {
        SetDefaultSettings(ctx);
    }

    s.TypeSel = 4;
    s.DefPath = TrimBlanks(s.DefPath);
    s.DestPath = TrimBlanks(s.DestPath);
    if (s.Plant.isEmpty())
        s.Plant = QStringLiteral("?");
    if (s.Lab.isEmpty())
        s.Lab = QStringLiteral("?");
    if (s.DefPath.isEmpty())
        s.DefPath = DefaultDataDirectory(ctx);
    if (s.DestPath.isEmpty())
        s.DestPath = QStringLiteral("A:");
    if (s.CommPort.isEmpty())
        s.CommPort = QStringLiteral("----");
    if (s.HelpLang.isEmpty())
        s.HelpLang = QStringLiteral("English");
    if (s.OpenSort.isEmpty())
        s.OpenSort = QStringLiteral("FD");
    s.ProgPath = ProgramFolder(ctx);
    s.ProgFile.clear();
    s.CommMode = 0;
    if (!s.DefPath.isEmpty())
        RemoveOneTrailingSlash(s.DefPath);
    s.VerType = QStringLiteral("Standard");
    s.Diagnostic = false;

    s.SettingsChanged = true;
    s.SettingsRead = false;
    s.SettingsDefaulted = true;
}
