#include "core/Helpers.h"

#include "core/UnitRequests.h"

#include "state/Win1252.h"

#include "core/CommonDialogs.h"
#include "state/Context.h"
#include "link/Link.h"
#include "platform/Desktop.h"
#include "platform/Display.h"
#include "platform/MessageBox.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

MsgButtons ButtonsOf(int code)
{
    switch (code) {
    case MsgOkCancel: return MsgButtons::OkCancel;
    case MsgYesNo: return MsgButtons::YesNo;
    case MsgRetryCancel: return MsgButtons::RetryCancel;
    default: return MsgButtons::Ok;
    }
}

MsgIcon IconOf(int code)
{
    switch (code) {
    case MsgCritical: return MsgIcon::Critical;
    case MsgQuestion: return MsgIcon::Question;
    case MsgExclamation: return MsgIcon::Exclamation;
    case MsgInformation: return MsgIcon::Information;
    default: return MsgIcon::None;
    }
}

// The one way every message of the program takes: inside a NoWaitScope nothing waits.
int Message(Context& ctx, QWidget* owner, const QString& text, const QString& title, int buttons, int icon,
            bool waits = true, std::function<void()> unanswered = {}, std::function<bool()> stillTrue = {})
{
    MessageRequest req{text, title, ButtonsOf(buttons & ~MsgDefaultButton2), IconOf(icon),
                       waits && ctx.core.NoWaitDepth == 0, (buttons & MsgDefaultButton2) != 0};
    if (!req.waits) {
        req.unanswered = std::move(unanswered);
        req.stillTrue = std::move(stillTrue);
    }
    const MsgAnswer answer = ShowMessageBox(owner, req, ctx.ui.hooks.Message, ctx.views.Main().Window(), &ctx.ui.Notices);
    return req.waits ? static_cast<int>(answer) : MsgAnswerOk;
}

QString Quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// The system's decimal separator in place of the ".".
QString LocalDecimal(QString s)
{
    const QString dp = QLocale().decimalPoint();
    if (dp != QLatin1String("."))
        s.replace(QLatin1Char('.'), dp);
    return s;
}

// Shortest form with up to 7 significant digits, no trailing zeros.
QString ShortNumber(float v)
{
    return LocalDecimal(QLocale::c().toString(static_cast<double>(v), 'G', 7));
}

bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

void ShowHelp(Context& ctx, QWidget* owner)
{
    const bool german = GermanHelp(ctx.settings);
    const QString path = ctx.core.AppPath + (german ? QStringLiteral("R207_132.pdf") : QStringLiteral("R207_133.pdf"));
    if (!QFileInfo(path).isFile()) {
        Message(ctx, owner, QStringLiteral("Help-file not found:") + CrLf + CrLf + Quoted(path), QStringLiteral("TOVMAR"),
                MsgOkOnly, MsgInformation);
        return;
    }
    if (!OpenDocument(path, ctx.ui.hooks.OpenDocument))
        Message(ctx, owner, QStringLiteral("No program could be started to show the help-file:") + CrLf + CrLf + Quoted(path),
                QStringLiteral("TOVMAR"), MsgOkOnly, MsgExclamation);
}

int ShowMessage(Context& ctx, const QString& text, const QString& title, int buttons, int icon)
{
    return Message(ctx, nullptr, text, title, buttons, icon);
}

void ShowNotice(Context& ctx, const QString& text, const QString& title, int icon, std::function<void()> unanswered,
                std::function<bool()> stillTrue)
{
    Message(ctx, nullptr, text, title, MsgOkOnly, icon, false, std::move(unanswered), std::move(stillTrue));
}

void WithdrawStaleNotices(Context& ctx)
{
    // On every tick of the main timer: with no notice up it looks at nothing. Without a display
    // there is no box to close.
    if (!ctx.ui.Notices.Empty() && !DisplayGone())
        ctx.ui.Notices.CloseStale();
}

QString FailureText(const QString& text, const QString& path, const QString& reason)
{
    QString out = text;
    for (const QString& line : {path, reason})
        if (!line.isEmpty())
            out += CrLf + line;
    return out;
}

NoWaitScope::NoWaitScope(Context& ctx) : ctx_(ctx)
{
    ++ctx_.core.NoWaitDepth;
}

NoWaitScope::~NoWaitScope()
{
    --ctx_.core.NoWaitDepth;
}

void ShowMessage(Context& ctx, const QString& title, const QString& text, int16_t kind)
{
    const int icon = kind == 1 ? MsgQuestion : kind == 2 ? MsgExclamation : MsgInformation;
    Message(ctx, nullptr, text, title, MsgOkOnly, icon);
}

bool CheckRange(Context& ctx, const QString& name, double value, float min, float max)
{
    const float v = ToSingle(value);
    bool ok = true;
    if (!(v >= min))
        ok = false;
    if (!(v <= max))
        ok = false;
    if (!ok)
        ShowMessage(ctx, QStringLiteral("check"), name + QLatin1Char(':') + CrChar + ShortNumber(min) + QStringLiteral(" ... ") + ShortNumber(max),
                    int16_t(0));
    return ok;
}

double ParseDecimal(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QString t;
    t.reserve(text.size());
    bool commaSeen = false;
    for (QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n'))
            continue;
        if (c == QLatin1Char(',') && !commaSeen) {
            commaSeen = true;
            c = QLatin1Char('.');
        }
        t += c;
    }
    qsizetype i = 0;
    const qsizetype n = t.size();
    bool negative = false;
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        negative = t[i++] == QLatin1Char('-');
    std::string intDigits;
    std::string fracDigits;
    while (i < n && IsAsciiDigit(t[i]))
        intDigits += static_cast<char>(t[i++].unicode());
    if (i < n && t[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && IsAsciiDigit(t[i]))
            fracDigits += static_cast<char>(t[i++].unicode());
    }
    if (intDigits.empty() && fracDigits.empty())
        return 0;
    long exponent = 0;
    if (i < n && QStringLiteral("EeDd").contains(t[i])) {
        qsizetype j = i + 1;
        bool expNegative = false;
        if (j < n && (t[j] == QLatin1Char('+') || t[j] == QLatin1Char('-')))
            expNegative = t[j++] == QLatin1Char('-');
        bool any = false;
        while (j < n && IsAsciiDigit(t[j])) {
            any = true;
            // Far beyond any double either way; more digits change nothing.
            if (exponent < 100000)
                exponent = exponent * 10 + (t[j].unicode() - '0');
            ++j;
        }
        if (any && expNegative)
            exponent = -exponent;
    }
    const std::string number = (intDigits.empty() ? std::string("0") : intDigits) + "." +
                               (fracDigits.empty() ? std::string("0") : fracDigits) + "e" + std::to_string(exponent);
    double value = 0;
    const auto res = std::from_chars(number.data(), number.data() + number.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // Too large gives an infinity, too small a zero: the first significant digit's place says which.
        const std::string all = intDigits + fracDigits;
        const auto first = all.find_first_not_of('0');
        if (first == std::string::npos) {
            value = 0;
        } else {
            const long magnitude = static_cast<long>(intDigits.size()) - static_cast<long>(first) + exponent;
            value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        }
    }
    return negative ? -value : value;
}

float ToSingle(double value)
{
    constexpr double maxSingle = std::numeric_limits<float>::max();
    if (value > maxSingle)
        return std::numeric_limits<float>::infinity();
    if (value < -maxSingle)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

QString FormatFixed(double x, int decimals)
{
    if (!std::isfinite(x))
        return QString::number(x);
    decimals = std::clamp(decimals, 0, 15);
    // The exact decimal expansion of x as far as any rounding digit can reach: a double's binary
    // fraction ends within 120 decimals for every magnitude that does not round to zero anyway.
    std::array<char, 512> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(x), std::chars_format::fixed, 120);
    const std::string s(buf.data(), res.ptr);
    const auto dot = s.find('.');
    std::string digits = s.substr(0, dot) + s.substr(dot + 1, static_cast<size_t>(decimals));
    if (s[dot + 1 + static_cast<size_t>(decimals)] >= '5') {
        int i = static_cast<int>(digits.size()) - 1;
        while (i >= 0 && digits[static_cast<size_t>(i)] == '9')
            digits[static_cast<size_t>(i--)] = '0';
        if (i < 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[static_cast<size_t>(i)];
    }
    const size_t intLen = digits.size() - static_cast<size_t>(decimals);
    QString out = QString::fromStdString(digits.substr(0, intLen));
    if (decimals > 0)
        out += QLocale().decimalPoint() + QString::fromStdString(digits.substr(intLen));
    if (x < 0 && digits.find_first_not_of('0') != std::string::npos)
        out.prepend(QLatin1Char('-'));
    return out;
}

QString FormatHours(float x)
{
    const float a = std::fabs(x);
    return FormatFixed(x, a <= 10.0f ? 2 : a <= 100.0f ? 1 : 0);
}

QString FormatValue(float x)
{
    const float a = std::fabs(x);
    return FormatFixed(x, a <= 100.0f ? 2 : a <= 1000.0f ? 1 : 0);
}

int16_t ColorToPalette(int colour)
{
    static constexpr std::array<int16_t, 15> kIndex = {-1, 0, 12, 10, 9, 14, 11, 13, 8, 4, 2, 1, 6, 3, 5};
    if (colour < 1 || colour > 14)
        return -1;
    return kIndex[static_cast<size_t>(colour)];
}

QColor PaletteColor(int index)
{
    static constexpr std::array<std::array<int, 3>, 16> kRgb = {{
        {0, 0, 0}, {0, 0, 128}, {0, 128, 0}, {0, 128, 128}, {128, 0, 0}, {128, 0, 128}, {128, 128, 0},
        {192, 192, 192}, {128, 128, 128}, {0, 0, 255}, {0, 255, 0}, {0, 255, 255}, {255, 0, 0},
        {255, 0, 255}, {255, 255, 0}, {255, 255, 255},
    }};
    if (index < 0 || index > 15)
        return QColor(0, 0, 0);
    const auto& c = kRgb[static_cast<size_t>(index)];
    return QColor(c[0], c[1], c[2]);
}

bool CheckUnitConnected(Context& ctx, int unit)
{
    // An answer lost on its way says nothing about the unit, nor do several in a row on a line
    // that loses many: the command asks again. Only a unit that has answered nothing of any kind
    // (to a routine read, a dialog, a command) since the command before this one, or since the
    // start, is taken for one that is not there. The commands around routine reads that lost
    // their answers by chance were answered, so the next command goes.
    const bool valid = unit >= 0 && unit <= 7;
    bool heardSince = false;
    if (valid) {
        const auto u = static_cast<size_t>(unit);
        SupervisionState& s = ctx.sup;
        const LinkState& l = ctx.link;
        // The last command counts as the one before once requests of the operator's went to the
        // unit after it; one that sent nothing (a stop, its entries refused, its question
        // cancelled) leaves the one before it: a routine read lost between a stop and the next
        // start must not find a unit gone that answered the start.
        if (s.OperatorRequests[u] != s.OperatorRequestsAtLastCheck[u])
            s.AnswersAtCommand[u] = s.AnswersAtLastCheck[u];
        heardSince = l.AnswersHeard[u] != s.AnswersAtCommand[u];
        s.AnswersAtLastCheck[u] = l.AnswersHeard[u];
        s.OperatorRequestsAtLastCheck[u] = s.OperatorRequests[u];
    }
    if (valid && (UnitAnswered(ctx, unit) || heardSince))
        return true;
    ShowMessage(ctx, QStringLiteral("check"), QStringLiteral("Tovmar connected ?"), int16_t(1));
    return false;
}

namespace {

bool ValidRoutineUnit(const Context& ctx, int unit)
{
    return unit >= 0 && unit < static_cast<int>(ctx.sup.UnitMisses.size());
}

} // namespace

void NoteRoutineRead(Context& ctx, int unit)
{
    if (!ValidRoutineUnit(ctx, unit))
        return;
    const auto u = static_cast<size_t>(unit);
    SupervisionState& s = ctx.sup;
    int8_t& misses = s.UnitMisses[u];
    if (UnitAnswered(ctx, unit)) {
        misses = 0;
        s.UnitAnsweredAt[u] = ctx.clock.Monotonic();
        return;
    }
    misses = static_cast<int8_t>(std::min<int>(misses + 1, kSilentMisses));
    // Only a silence costs the line a second of quiet at every read: a unit that rejects or
    // garbles is asked again by the table and the worksheet. A unit that answers its other reads
    // but never one of them is not silent: that read's input is given up by the acquisition.
    if (misses >= kSilentMisses && ctx.link.UnitStatus[u] == StatusTimeout)
        s.UnitRests[u] = true;
}

bool UnitSilent(const Context& ctx, int unit)
{
    if (!ValidRoutineUnit(ctx, unit) || UnitAnswered(ctx, unit))
        return false;
    return ctx.sup.UnitMisses[static_cast<size_t>(unit)] >= kSilentMisses;
}

bool UnitShownSilent(const Context& ctx, int unit)
{
    if (!UnitSilent(ctx, unit))
        return false;
    const double since = ctx.clock.Monotonic() - ctx.sup.UnitAnsweredAt[static_cast<size_t>(unit)];
    return !(UnitLosesAnswers(ctx, unit) && since < kLossyHoldSeconds);
}

bool SelectProgFile(Context& ctx)
{
    auto& ui = ctx.ui;
    ui.DlgFileName = ctx.settings.ProgFile;
    ui.DlgDir = ctx.settings.ProgPath;
    ui.DlgExt = QStringLiteral("prg");
    ui.DlgFilter = QStringLiteral("program  (*.prg)|*.prg");
    ShowFileDialog(ctx);
    bool chosen = !ui.DlgPath.isEmpty();
    // The settings file keeps one byte per character: a name it cannot hold would come back as
    // "?" after the next start, and the folder would be lost.
    if (chosen && !StorableInSettings(ctx, ui.DlgDir + ui.DlgFileName))
        chosen = false;
    if (chosen) {
        ctx.settings.ProgFile = ui.DlgFileName;
        ctx.settings.ProgPath = ui.DlgDir;
        // Stored with the next settings file, at the latest at exit.
        ctx.settings.SettingsChanged = true;
    }
    if (!ctx.core.AppPath.isEmpty()) {
        const QString app = QFileInfo(ctx.core.AppPath).canonicalFilePath();
        if (!app.isEmpty() && QFileInfo(QDir::currentPath()).canonicalFilePath() != app)
            QDir::setCurrent(app);
    }
    return chosen;
}

bool SettingsKeepText(const QString& value)
{
    if (!FitsWin1252(value))
        return false;
    if (value.startsWith(u' ') || value.endsWith(u' '))
        return false;
    for (const QChar c : value)
        if (c == u'"' || c.category() == QChar::Other_Control)
            return false;
    return true;
}

QString NotStorableText(const QString& path, bool isPath)
{
    return path + CrLf + CrLf
        + QStringLiteral("This name holds characters that the settings file cannot keep (only Western European letters "
                         "are kept, without double quotes, control characters or blanks at either end). ")
        + (isPath ? QStringLiteral("Choose a folder and file whose names use only those.")
                  : QStringLiteral("Write it with those letters only."));
}

bool StorableInSettings(Context& ctx, const QString& value, bool isPath)
{
    if (SettingsKeepText(value))
        return true;
    ShowMessage(ctx, NotStorableText(value, isPath), QStringLiteral("check"), MsgOkOnly, MsgExclamation);
    return false;
}

bool IsDataFileName(const QString& name)
{
    // Programs and scripts, documents and texts, pictures and icons, PDF, archives, the program's
    // own settings, variables and program files, and the sources of a programming environment.
    static const QStringList kExcluded = {
        QStringLiteral("EXE"), QStringLiteral("COM"), QStringLiteral("BAT"), QStringLiteral("CMD"),
        QStringLiteral("DLL"), QStringLiteral("DOC"), QStringLiteral("TXT"), QStringLiteral("ASC"),
        QStringLiteral("BMP"), QStringLiteral("ICO"), QStringLiteral("JPG"), QStringLiteral("GIF"),
        QStringLiteral("PDF"), QStringLiteral("ZIP"), QStringLiteral("RAR"), QStringLiteral("USR"),
        QStringLiteral("VAR"), QStringLiteral("PRG"), QStringLiteral("FRM"), QStringLiteral("FRX"),
        QStringLiteral("BAS"), QStringLiteral("VBP"),
    };
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot < 0 || dot == name.size() - 1)
        return false;
    return !kExcluded.contains(name.mid(dot + 1).toUpper());
}

QString AddBackslash(const QString& path)
{
    qsizetype from = 0;
    qsizetype to = path.size();
    while (from < to && path[from] == QLatin1Char(' '))
        ++from;
    while (to > from && path[to - 1] == QLatin1Char(' '))
        --to;
    QString p = path.mid(from, to - from);
    if (!p.isEmpty() && !p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

float CalcIndependentHours(float s)
{
    return s * 896.0f / 3600.0f;
}

void ShowFormByCode(Context& ctx, int code)
{
    const auto it = ctx.ui.FormsByCode.find(code);
    if (it != ctx.ui.FormsByCode.end() && it->second)
        it->second();
}

bool SteppedServiceWindow(int code)
{
    switch (code) {
    case CodeLinkTest:
    case CodeMemTest:
    case CodeQuality:
    case CodeVariables:
    case CodeRegisters:
    case CodeOutputs:
    case CodeWatchdog: return true;
    default: return false;
    }
}

void ToggleTrigger(Context& ctx)
{
    if (SteppedServiceWindow(ctx.sup.ActiveFormCode))
        ctx.views.Stepped(ctx.sup.ActiveFormCode).Step();
}

void StepWaitBar(Context& ctx)
{
    ctx.sup.WaitDeadline = ctx.clock.Timer() + 1;
    if (ctx.ui.WaitProgress < 91)
        ctx.ui.WaitProgress = static_cast<int16_t>(ctx.ui.WaitProgress + 10);
    WaitRole& w = ctx.views.Wait();
    w.ShowBar(ctx.ui.WaitProgress);
    if (ctx.ui.WaitProgress == 100)
        w.Close();
}
