/*
 * Reads the unit's quality record from Z6..Z15 into ten values, shows it in the window's boxes,
 * checks the record the operator types, encodes it back into the ten values, writes them and reads
 * them again. Step 0 sends ESC and writes G0. Steps 1 to 10 read, step 11 shows, steps 20 to 29
 * write, and step 30 returns to 0 so the written record is read back. Helpers convert between the
 * stored numbers and texts: serial halves, ddMMyy dates, and pairs of character codes for
 * initials. Filled grows each time the boxes are refilled.
 */
#include "service/QualitySteps.h"

#include "core/Helpers.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "state/Context.h"
#include "state/Win1252.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

namespace {

const QString kZ = QStringLiteral("Z");

// The whole-number part of the number a text begins with; 0 when there is none or it is out of
// any sensible range.
int LeadingInt(const QString& text)
{
    // NaN, infinity or a magnitude above 1e9 gives 0, which keeps the conversion to int defined.
    const double v = QsNumber(text);
    if (!std::isfinite(v) || std::fabs(v) > 1e9)
        return 0;
    return static_cast<int>(std::trunc(v));
}

// Digits with at least `digits` places, a minus sign in front of them ("-0005").
QString Padded(int32_t v, int digits)
{
    // The magnitude is taken in 64 bits so that the lowest int32 value negates without overflow;
    // e.g. Padded(-5, 4) gives "-0005" and Padded(12345, 4) gives "12345".
    const QString d = QString::number(std::abs(static_cast<int64_t>(v))).rightJustified(digits, QLatin1Char('0'));
    return v < 0 ? QStringLiteral("-") + d : d;
}

bool Fits16(double v)
{
    // True only for finite values from -32768 to 32767.
    return std::isfinite(v) && v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max();
}

enum class Field { Day, Month, MonthName, Weekday, Year };

// Walks a Qt date format: a run of one letter is one field (d or dd day, ddd and longer a weekday,
// M or MM month, MMM and longer a month name, any run of y the year), other letters are skipped,
// and quoted text is skipped up to its closing quote or to the end. E.g. "dd.MM.yyyy" gives Day,
// Month, Year.
std::vector<Field> FieldsOf(const QString& format)
{
    std::vector<Field> fields;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) { // quoted literal text
            const qsizetype end = format.indexOf(QLatin1Char('\''), i + 1);
            i = end < 0 ? format.size() : end + 1;
            continue;
        }
        qsizetype n = 1;
        while (i + n < format.size() && format.at(i + n) == c)
            ++n;
        if (c == QLatin1Char('d'))
            fields.push_back(n >= 3 ? Field::Weekday : Field::Day);
        else if (c == QLatin1Char('M'))
            fields.push_back(n >= 3 ? Field::MonthName : Field::Month);
        else if (c == QLatin1Char('y'))
            fields.push_back(Field::Year);
        i += n;
    }
    return fields;
}

// A digit run with its value and digit count (the count tells a two-digit year from a longer one),
// or a run of letters.
struct Token {
    bool number;
    int value;
    int digits;
    QString word;
};

// Compares the locale's long and short month names, both in the format and the standalone form,
// ignoring case; 0 when none matches.
int MonthOfName(const QString& word, const QLocale& locale)
{
    for (int m = 1; m <= 12; ++m) {
        for (QLocale::FormatType f : {QLocale::LongFormat, QLocale::ShortFormat}) {
            if (word.compare(locale.monthName(m, f), Qt::CaseInsensitive) == 0
                || word.compare(locale.standaloneMonthName(m, f), Qt::CaseInsensitive) == 0)
                return m;
        }
    }
    return 0;
}

// Day names are only recognised here so that the parser can skip them.
bool IsDayName(const QString& word, const QLocale& locale)
{
    for (int d = 1; d <= 7; ++d) {
        for (QLocale::FormatType f : {QLocale::LongFormat, QLocale::ShortFormat}) {
            if (word.compare(locale.dayName(d, f), Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

QString FixedText(const QString& text, int width)
{
    // The text is cut or blank-padded to exactly width characters: ("ABC", 2) gives "AB" and ("A",
    // 2) gives "A ".
    return text.left(width).leftJustified(width, QLatin1Char(' '));
}

double QsNumber(const QString& text)
{
    return ParseDecimal(text);
}

// The decimal digits are split into two pairs, each a character code; e.g. 6566 gives the codes 65
// and 66. A pair below 33 (or a value of 0, or a negative value) gives an empty text.
QString DecodeInitials(int32_t value)
{
    const QString digits = QString::number(value);
    const int first = LeadingInt(digits.mid(0, 2));
    const int second = LeadingInt(digits.mid(2, 2));
    if (first < 33 || second < 33)
        return {};
    return QString(Win1252ToChar(static_cast<unsigned char>(first))) + Win1252ToChar(static_cast<unsigned char>(second));
}

int32_t EncodeInitials(const QString& initials)
{
    // A single initial is padded with a blank first; two characters with codes 65 and 66 give
    // 6566.
    const QString two = FixedText(initials, 2);
    return CharToWin1252(two.at(0)) * 100 + CharToWin1252(two.at(1));
}

QString FormatQsDate(const QString& ddmmyy, const QLocale& locale)
{
    QString t = TrimBlanks(ddmmyy);
    // A text of fewer than two characters shows as "-".
    if (t.size() < 2)
        return QStringLiteral("-");
    // A five-character text gets a trailing 0, so "01032" is read as "010320".
    if (t.size() == 5)
        t += QLatin1Char('0');
    const int day = LeadingInt(t.mid(0, 2));
    const int month = LeadingInt(t.mid(2, 2));
    const int year = LeadingInt(t.mid(4, 2));
    // Two-digit years below 80 fall in the 2000s, the rest in the 1900s: 24 gives 2024, 95 gives
    // 1995.
    const int fullYear = year < 80 ? 2000 + year : 1900 + year;
    // Counted on from the first of January, so that months and days beyond their range carry.
    const QDate date = QDate(fullYear, 1, 1).addMonths(month - 1).addDays(day - 1);
    // E.g. "320124" gives 1 February 2024, printed in the locale's short form.
    return locale.toString(date, QLocale::ShortFormat);
}

// Splits the text into digit runs and letter words and ignores every other character. Words must
// be one month name or day names. The numbers are assigned to the numeric fields of the locale's
// short format in their order, and the date must be valid.
std::optional<QDate> ParseShortDate(const QString& text, const QLocale& locale)
{
    const std::vector<Field> fields = FieldsOf(locale.dateFormat(QLocale::ShortFormat));
    std::vector<Token> tokens;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c.isDigit()) {
            Token t{true, 0, 0, {}};
            // At most nine digits per run, so the value fits in an int.
            while (i < text.size() && text.at(i).isDigit() && t.digits < 9) {
                t.value = t.value * 10 + text.at(i).digitValue();
                ++t.digits;
                ++i;
            }
            if (i < text.size() && text.at(i).isDigit())
                return std::nullopt; // far too many digits for any field
            tokens.push_back(t);
        } else if (c.isLetter()) {
            Token t{false, 0, 0, {}};
            while (i < text.size() && text.at(i).isLetter())
                t.word += text.at(i++);
            // Abbreviations may carry a full stop ("Jan."): it is a separator here.
            tokens.push_back(t);
        } else {
            ++i;
        }
    }

    int monthByName = 0;
    std::vector<Token> numbers;
    for (const Token& t : tokens) {
        if (t.number) {
            numbers.push_back(t);
        } else if (const int m = MonthOfName(t.word, locale); m > 0 && monthByName == 0) {
            monthByName = m;
        } else if (!IsDayName(t.word, locale)) {
            return std::nullopt;
        }
    }

    // The numeric fields in the order of the format; a month the format names may be typed as a
    // number in its place.
    std::vector<Field> numeric;
    bool hasDay = false, hasMonth = false, hasYear = false;
    for (Field f : fields) {
        // When the format names the month but none was typed, the month is expected as a number in
        // that place.
        if (f == Field::MonthName && monthByName == 0)
            f = Field::Month;
        if (f == Field::Day || f == Field::Month || f == Field::Year)
            numeric.push_back(f);
        hasDay |= f == Field::Day;
        hasMonth |= f == Field::Month || f == Field::MonthName;
        hasYear |= f == Field::Year;
    }
    // The counts must match exactly: with the format dd.MM.yyyy, the text "1.2" gives two numbers
    // for three fields and is rejected.
    if (!hasDay || !hasMonth || !hasYear || numbers.size() != numeric.size())
        return std::nullopt;
    int day = 0, month = monthByName, year = 0;
    for (size_t k = 0; k < numeric.size(); ++k) {
        const Token& t = numbers[k];
        switch (numeric[k]) {
        case Field::Day: day = t.value; break;
        case Field::Month: month = t.value; break;
        case Field::Year:
            if (t.digits > 4)
                return std::nullopt;
            // Only the last two digits are kept: a short year is one of this century.
            year = t.digits <= 2 ? 2000 + t.value : t.value;
            break;
        default: break;
        }
    }
    // Unlike FormatQsDate nothing carries here: 31.02.2024 makes an invalid QDate and is rejected.
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QualitySteps::QualitySteps(Context& ctx, ServiceLink& link) : ServiceMachine(ctx, CodeQuality, link) {}

QString QualitySteps::Today()
{
    // E.g. 5 March 2024 gives "050324".
    return ctx().clock.Now().date().toString(QStringLiteral("ddMMyy"));
}

void QualitySteps::Start()
{
    // The boxes are emptied and Filled grows before the base start, so the window redraws them
    // blank while the record is read.
    Boxes = QsBoxes{};
    ++Filled;
    CheckRowShown = false;
    TodayShown = false;
    UpdateEnabled = false;
    UpdateFocus = false;
    ReadDone = false;
    ServiceMachine::Start();
}

void QualitySteps::DoStep()
{
    if (Step == 0) {
        // Every read pass starts each value with fresh tries.
        ForgetTries();
        Esc();
        // The write's outcome is not checked; the reads begin on the next tick either way.
        WriteVar(QStringLiteral("G"), 0, 0);
        Step = 1;
        SetBusyPointer(true);
    } else if (Step >= 1 && Step <= 10) {
        const auto i = static_cast<size_t>(Step - 1);
        // Step 1 reads Z6 into value 0, up to step 10 reading Z15 into value 9.
        if (ReadVar(kZ, Step + 5)) {
            QsValue[i] = ctx().link.CommValue;
            QsFailed[i] = false;
            ValueAnswered(Step);
            ++Step;
        } else if (const ValueTries::Outcome o = ValueGivenUp(Step); o != ValueTries::Outcome::Again) {
            // Shown as failed; a unit that seems not to be there is not asked the rest.
            do
                QsFailed[static_cast<size_t>(Step - 1)] = true;
            while (++Step <= 10 && o == ValueTries::Outcome::Away);
        }
    } else if (Step == 11) {
        // Steps 1 to 10 leave Step at 11 once the last value has been read or marked failed.
        ShowRecord();
    } else if (Step >= 20 && Step <= 29) {
        // A write that fails on every try is left: the record read back afterwards shows what the
        // unit holds.
        if (WriteVar(kZ, Step - 14, QsValue[static_cast<size_t>(Step - 20)]))
            ValueAnswered(Step);
        // The same value is written again while its tries say Again; an acknowledged write or a
        // value given up moves on to the next.
        if (ctx().link.CommStatus == StatusOk || ValueGivenUp(Step) != ValueTries::Outcome::Again)
            ++Step;
    } else if (Step == 30) {
        // Back to step 0, so the record just written is read back and shown as the unit holds it.
        Step = 0;
        UpdateEnabled = false;
    }
}

void QualitySteps::ShowRecord()
{
    ReadDone = true;
    // The two halves join as high * 10000 + low, in 64 bits: 1 and 4001 give "14001"; 1 and 5 give
    // "10005".
    SerialText = FixedText(QString::number(static_cast<int64_t>(QsValue[0]) * 10000 + QsValue[1]), 6);
    UnitText = FixedText(QString::number(QsValue[2]), 4);
    // A date is stored as ddMM and yy: 503 and 24 give "0503" + "24" = "050324".
    SetupDate = FixedText(Padded(QsValue[3], 4) + Padded(QsValue[4], 2), 6);
    CheckDate = FixedText(Padded(QsValue[6], 4) + Padded(QsValue[7], 2), 6);
    SetupBy = FixedText(DecodeInitials(QsValue[5]), 2);
    CheckBy = FixedText(DecodeInitials(QsValue[8]), 2);
    // True when any of the listed values failed to read.
    const auto failed = [this](std::initializer_list<size_t> values) {
        return std::any_of(values.begin(), values.end(), [this](size_t v) { return QsFailed[v]; });
    };
    const bool anyFailed = std::find(QsFailed.begin(), QsFailed.end(), true) != QsFailed.end();
    if (anyFailed) {
        // Not all of the record came: what came is shown, and what did not says "?". It is no
        // blank record and no record never checked: nothing is proposed.
        const QString unknown = QStringLiteral("?");
        Boxes.Serial = failed({0, 1}) ? unknown : SerialText;
        Boxes.Unit = failed({2}) ? unknown : TrimBlanks(UnitText);
        Boxes.Date[1] = failed({3, 4}) ? unknown : FormatQsDate(SetupDate);
        Boxes.Name[1] = failed({5}) ? unknown : SetupBy;
        Boxes.Date[2] = failed({6, 7}) ? unknown : FormatQsDate(CheckDate);
        Boxes.Name[2] = failed({8}) ? unknown : CheckBy;
        CheckRowShown = true;
        TodayShown = true;
        UpdateEnabled = false;
        ++Filled;
        SetBusyPointer(false);
        return;
    }
    // A serial of 0 or below counts as a blank record.
    if (QsNumber(SerialText) < 1) {
        // A blank record: the proposals of a first set-up.
        SerialText = FixedText(QStringLiteral("14001"), 6);
        SetupDate = FixedText(Today(), 6);
        UnitText = FixedText({}, 4);
        CheckDate = FixedText({}, 6);
        SetupBy = FixedText({}, 2);
        CheckBy = FixedText({}, 2);
        QsValue[9] = 0;
        UpdateEnabled = true;
        UpdateFocus = true;
    } else {
        if (QsNumber(CheckDate) < 1) {
            // Never checked: today and the set-up initials are proposed.
            CheckDate = FixedText(Today(), 6);
            CheckBy = SetupBy;
        }
        CheckRowShown = true;
        TodayShown = true;
        UpdateEnabled = false;
    }
    Boxes.Serial = SerialText;
    Boxes.Unit = TrimBlanks(UnitText);
    Boxes.Date[1] = FormatQsDate(SetupDate);
    Boxes.Name[1] = SetupBy;
    Boxes.Date[2] = FormatQsDate(CheckDate);
    Boxes.Name[2] = CheckBy;
    ++Filled;
    SetBusyPointer(false);
}

bool QualitySteps::Check(bool ok, const char* message)
{
    if (!ok)
        ShowMessage(ctx(), QString::fromLatin1(message), QStringLiteral("check"), MsgOkOnly, MsgInformation);
    return ok;
}

void QualitySteps::Cmd_Update_Click(const QsBoxes& typed)
{
    SerialText = FixedText(TrimBlanks(typed.Serial), 6);
    const double s = QsNumber(SerialText);
    // Worked: 14001 splits into high 1 and low 4001, the two values written to Z6 and Z7.
    const double high = std::floor(s / 10000);
    const double low = std::floor(s - 10000 * high);
    // A number the unit's two variables cannot hold (typed with an exponent) is refused as well.
    if (!Check(s != 0 && Fits16(high) && Fits16(low), "serial no  ...  ?  "))
        return;
    UnitText = FixedText(TrimBlanks(typed.Unit), 4);
    // The unit number is rounded to the nearest whole number before the range test.
    const double unit = std::nearbyint(QsNumber(UnitText));
    if (!Check(QsNumber(UnitText) != 0 && Fits16(unit), "unit  ...  ?       "))
        return;
    // The initials are upper-cased; FixedText below cuts them to two characters.
    const QString setupBy = TrimBlanks(typed.Name[1]).toUpper();
    if (!Check(!setupBy.isEmpty(), "first setup by  ...  ?"))
        return;
    SetupBy = FixedText(setupBy, 2);
    const std::optional<QDate> setup = ParseShortDate(typed.Date[1]);
    if (!Check(setup.has_value(), "date of setup  ...  ?"))
        return;
    // Stored back as ddMMyy: 5 March 2024 gives "050324", which becomes the values 503 and 24
    // below.
    SetupDate = FixedText(setup->toString(QStringLiteral("ddMMyy")), 6);
    // When the check row is hidden, the check date and initials keep what the read left in them.
    if (CheckRowShown) {
        const QString checkBy = TrimBlanks(typed.Name[2]).toUpper();
        if (!Check(!checkBy.isEmpty(), "checked by  ...  ?"))
            return;
        CheckBy = FixedText(checkBy, 2);
        const std::optional<QDate> check = ParseShortDate(typed.Date[2]);
        if (!Check(check.has_value(), "date of calibration  ...  ?"))
            return;
        CheckDate = FixedText(check->toString(QStringLiteral("ddMMyy")), 6);
    }
    QsValue[0] = static_cast<int32_t>(high);
    QsValue[1] = static_cast<int32_t>(low);
    QsValue[2] = static_cast<int32_t>(unit);
    QsValue[3] = LeadingInt(SetupDate.mid(0, 4));
    QsValue[4] = LeadingInt(SetupDate.mid(4, 2));
    QsValue[5] = EncodeInitials(SetupBy);
    QsValue[6] = LeadingInt(CheckDate.mid(0, 4));
    QsValue[7] = LeadingInt(CheckDate.mid(4, 2));
    QsValue[8] = EncodeInitials(CheckBy);
    QsValue[9] = 0;
    // The writes begin at step 20; the busy pointer stays until the record read back afterwards is
    // shown.
    ReadDone = false;
    Step = 20;
    SetBusyPointer(true);
}

QString QualitySteps::Cmd_Today_Click()
{
    // Today's date goes into the check row and enables the update; the return value is the text
    // shown in the box.
    CheckDate = FixedText(Today(), 6);
    UpdateEnabled = true;
    Boxes.Date[2] = FormatQsDate(CheckDate);
    return Boxes.Date[2];
}

void QualitySteps::Closing()
{
    SetBusyPointer(false);
    // Step -1 ends the steps of this window.
    Step = -1;
}
