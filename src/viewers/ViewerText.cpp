/*
 * Turn typed text into 16-bit values and values into cell text, and build the fixed clip-text
 * tables that the scans fill in. PatternValue reads a run of digits as a 16- or 32-bit pattern,
 * and Fit16 keeps only what fits a signed 16-bit value. ParseHexInput and the &H and &O forms of
 * ParseDecInput go through both. Descriptions and Symbols fill fixed arrays by index, which
 * UnitTableText and RegTableText lay out row by row.
 */
#include "viewers/ViewerText.h"

#include "core/Helpers.h"


#include <array>
#include <cmath>
#include <limits>

namespace {

int HexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    // -1 for any other character ends a digit run.
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

// The digits of a leading run in the given base, as a 16-bit pattern when the number fits 16 bits
// unsigned and as a signed 32-bit pattern otherwise; no value beyond 32 bits.
std::optional<int64_t> PatternValue(const QString& s, int base, int maxDigits32)
{
    uint64_t v = 0;
    int digits = 0;
    for (QChar c : s) {
        const int d = HexDigitValue(c);
        // A digit too large for the base also ends the run, so "8" stops an octal run.
        if (d < 0 || d >= base)
            break;
        // The digit limit stops the loop before v can overflow: eight hex digits are at most
        // 0xFFFFFFFF.
        if (++digits > maxDigits32)
            return std::nullopt;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    // This check applies only to octal: eleven octal digits can reach 2^33-1, and the eleven
    // digits 37777777777 are exactly 0xFFFFFFFF.
    if (v > 0xFFFFFFFFull)
        return std::nullopt;
    // "FFFF" gives -1. "0FFFF" has five digits, so it gives 65535, which Fit16 rejects. Octal
    // "177777" is 65535 and gives -1, because the digit rule is for hexadecimal only.
    if (v <= 0xFFFF && (base != 16 || digits <= 4))
        return static_cast<int16_t>(static_cast<uint16_t>(v));
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

std::optional<int16_t> Fit16(std::optional<int64_t> v)
{
    if (!v || *v < -32768 || *v > 32767)
        return std::nullopt;
    return static_cast<int16_t>(*v);
}

// Twenty letters, one for each block of 16 variables.
const char* const kLetters = "GHIJKLMNOPQRSTUVWXYZ";

} // namespace

std::optional<int16_t> ParseHexInput(const QString& text)
{
    // Blanks inside are not dropped: "12 34" stops at the blank and reads as 0x12, that is 18.
    return Fit16(PatternValue(text.trimmed(), 16, 8));
}

std::optional<int16_t> ParseDecInput(const QString& text)
{
    // Unlike the hexadecimal rule, "1 2" becomes "12".
    QString s;
    for (QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            s += c;
    }
    // The letter after & may be either case: "&hFF" is 255. "&" followed by anything else falls
    // through and reads as 0.
    if (s.size() >= 2 && s[0] == QLatin1Char('&')) {
        const QChar p = s[1].toUpper();
        if (p == QLatin1Char('H'))
            return Fit16(PatternValue(s.mid(2), 16, 8));
        if (p == QLatin1Char('O'))
            return Fit16(PatternValue(s.mid(2), 8, 11));
    }
    // The longest leading number, rebuilt in one plain form for the conversion.
    qsizetype i = 0;
    const auto isDigit = [&s](qsizetype k) { return k < s.size() && s[k] >= QLatin1Char('0') && s[k] <= QLatin1Char('9'); };
    QString number;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
        number += s[i++];
    QString whole;
    QString frac;
    while (isDigit(i))
        whole += s[i++];
    if (i < s.size() && s[i] == QLatin1Char('.')) {
        ++i;
        while (isDigit(i))
            frac += s[i++];
    }
    // Text such as "abc", "-" or "." has no digits, so it reads as 0.
    if (whole.isEmpty() && frac.isEmpty())
        return 0;
    // "-.5" becomes "-0.5" and "7." becomes "7.0".
    number += (whole.isEmpty() ? QStringLiteral("0") : whole) + QLatin1Char('.') + (frac.isEmpty() ? QStringLiteral("0") : frac);
    if (i < s.size() && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        qsizetype k = i + 1;
        QString exp = QStringLiteral("e");
        if (k < s.size() && (s[k] == QLatin1Char('+') || s[k] == QLatin1Char('-')))
            exp += s[k++];
        // An exponent with no digits is ignored: "3e" reads as 3.0, while "2.5e1" reads as 25.
        if (isDigit(k)) {
            while (isDigit(k))
                exp += s[k++];
            number += exp;
        }
    }
    // Read as the dialogs read numbers: a value too small for a double is zero, not an error.
    const double v = ParseDecimal(number);
    if (!std::isfinite(v))
        return std::nullopt; // beyond the range of a double
    // 2.5 gives 2, 3.5 gives 4 and -0.5 gives 0.
    const double r = std::nearbyint(v); // halves to the even neighbour
    // "32767.4" gives 32767; "32767.5" rounds to 32768 and is no value.
    if (r < -32768.0 || r > 32767.0)
        return std::nullopt;
    return static_cast<int16_t>(r);
}

QString SignedText(int value)
{
    return value >= 0 ? QLatin1Char(' ') + QString::number(value) : QString::number(value);
}

QString VarHexCell(const QString& reply)
{
    return reply + QLatin1Char(' ');
}

QString VarDecCell(int16_t value)
{
    return SignedText(value) + QLatin1Char(' ');
}

QString BitView(int value)
{
    QString s;
    for (int bit = 7; bit >= 0; --bit) {
        // Only bits 7 to 0 are shown. 0xA5 gives " 1  0  1  0     0  1  0  1 ".
        s += (value >> bit) & 1 ? QStringLiteral(" 1 ") : QStringLiteral(" 0 ");
        if (bit == 4)
            s += QStringLiteral("   ");
    }
    return s;
}

QString VarLetter(int n)
{
    // n = 37 gives "I"; the modulo wraps n = 320 back to "G".
    return QString(QLatin1Char(kLetters[(n / 16) % 20]));
}

int VarIndex(int n)
{
    return n % 16;
}

namespace {

// The descriptions of one letter, by index; "" for none.
using LetterTexts = std::array<const char*, 16>;

// Controllers 1 to 4 at indices 1..4: the first text and the same quantity of the next three.
constexpr const char* k2 = " (2) *";
constexpr const char* k3 = " (3) *";
constexpr const char* k4 = " (4) *";
constexpr const char* kOn = " *";

LetterTexts Controllers(const char* first, LetterTexts t = {})
{
    // Only indices 1 to 4 are set; the others keep what t held.
    t[1] = first;
    t[2] = k2;
    t[3] = k3;
    t[4] = k4;
    return t;
}

// Index 0 with its text and the indices from `from` on continued by " *".
LetterTexts Channels(const char* zero, int from, LetterTexts t = {})
{
    t[0] = zero;
    // Every index from `from` to 15 gets " *".
    for (int i = from; i < 16; ++i)
        t[static_cast<size_t>(i)] = kOn;
    return t;
}

std::array<LetterTexts, 20> Descriptions()
{
    // Every entry starts as nullptr; UnitTableText treats nullptr and "" alike as no description.
    std::array<LetterTexts, 20> d{};
    auto at = [&d](char letter) -> LetterTexts& { return d[static_cast<size_t>(letter - 'G')]; };
    // G takes Channels first (index 0 and 9..15), then Controllers on 1..4, then [8] below. G05 to
    // G07 stay empty.
    at('G') = Controllers(" (1) lower limit", Channels(" command", 9));
    at('G')[8] = " command return";
    // Each whole-array assignment replaces all 16 entries, so any single-index text must come
    // after it, as [0] does here.
    at('H') = Controllers(" (1) upper limit");
    at('H')[0] = " A/D zero conversion";
    at('I') = Controllers(" (1) increment");
    at('I')[0] = " date of firmware";
    at('J') = Channels(" Integer of divisor", 2);
    at('J')[1] = " *      J = Int(JK)";
    at('K') = Channels(" Fraction of divisor", 2);
    at('K')[1] = " * K = JK-Int(JK))*65536";
    at('L') = Channels(" linearization", 7);
    at('L')[1] = " *  (0=none)";
    at('L')[2] = " *  (1=linear)";
    at('L')[3] = " *  (2=RTD)";
    at('L')[4] = " *  (3=FeCuNi)";
    at('L')[5] = " *  (4=NiCrNi)";
    at('L')[6] = " *  (5=NiSil)";
    at('M') = Controllers(" (1) final value");
    at('N') = Controllers(" (1) integral");
    at('O') = Channels(" offset (zero point)", 1);
    at('P') = Controllers(" (1) proportional");
    at('Q') = Controllers(" (1) output power (%)");
    // This replaces the k2 that Controllers put at Q02.
    at('Q')[2] = " (2) *  (at Z=5)";
    at('R') = Channels(" buffer contents", 1);
    at('S') = Channels(" sampling time", 1);
    at('T') = Controllers(" (1) set filter");
    at('T')[0] = " min. sampling of TOVMAR";
    at('U') = Controllers(" (1) output power (%)");
    at('V') = Controllers(" (1) derivative time ");
    at('V')[6] = " commtest";
    at('V')[7] = " commtest";
    at('W') = Controllers(" (1) set point");
    at('X') = Channels(" oldest actual value", 2);
    at('X')[1] = " *     (from buffer)";
    at('Y') = Channels(" newest actual value", 1);
    at('Z') = Controllers(" (1) controller status");
    const char* const z[] = {" Serial No - high   ", " Serial No - low    ", " Unit No            ",
                             " Setup:   Date dd,mm", " Setup:   Date yy   ", " Setup:   Name      ",
                             " Check:   Date dd,mm", " Check:   Date yy   ", " Check:   Name      ",
                             " Check:   Type      "};
    // Z06 to Z0F, after Controllers has filled Z01 to Z04.
    for (size_t i = 0; i < 10; ++i)
        at('Z')[6 + i] = z[i];
    return d;
}

// The register symbols by address; nullptr for an unassigned one.
std::array<const char*, 128> Symbols()
{
    // Every address starts as nullptr, which RegTableText shows as "-".
    std::array<const char*, 128> s{};
    const char* const block0[] = {"CNTLA0", "CNTLA1", "CNTLB0", "CNTLB1", "STAT0",  "STAT1",  "TDR0",   "TDR1",
                                  "TSR0",   "TSR1",   "CNTR",   "TRDR",   "TMDR0L", "TMDR0H", "RLDR0L", "RLDR0H"};
    for (size_t i = 0; i < 16; ++i)
        s[i] = block0[i];
    s[0x10] = "TCR";
    s[0x14] = "TMDR1L";
    s[0x15] = "TMDR1H";
    s[0x16] = "RLDR1L";
    s[0x17] = "RLDR1H";
    s[0x18] = "FRC";
    const char* const block2[] = {"SAR0L", "SAR0H", "SAR0B", "DAR0L", "DAR0H", "DAR0B", "BCR0L", "BCR0H",
                                  "MAR1L", "MAR1H", "MAR1B", "IAR1L", "IAR1H", nullptr, "BCR1L", "BCR1H"};
    for (size_t i = 0; i < 16; ++i)
        s[0x20 + i] = block2[i];
    const char* const block3[] = {"DSTAT", "DMODE", "DCNTL", "IL",    "ITC",   nullptr, "RCR",  nullptr,
                                  "CBR",   "BBR",   "CBAR",  nullptr, nullptr, nullptr, "OMCR", "ICR"};
    for (size_t i = 0; i < 16; ++i)
        s[0x30 + i] = block3[i];
    const char* const block4[] = {"T2FRCL", "T2FRCH", "T2OCR1L", "T2OCR1H", "T2OCR2L",
                                  "T2OCR2H", "T2ICRL", "T2ICRH", "T2CSR1", "T2CSR2"};
    // Only 0x40 to 0x49 are filled here.
    for (size_t i = 0; i < 10; ++i)
        s[0x40 + i] = block4[i];
    s[0x50] = "CCSR";
    s[0x51] = "RMCR";
    s[0x53] = "DERA";
    const char* const ports[] = {"I/ODRA", "I/ODRB", "I/ODRC", "I/ODRD", "I/ODRE", "I/ODRF", "IDRG"};
    for (size_t i = 0; i < 7; ++i)
        s[0x60 + i] = ports[i];
    const char* const ddr[] = {"DDRA", "DDRB", "DDRC", "DDRD", "DDRE", "DDRF"};
    for (size_t i = 0; i < 6; ++i)
        s[0x70 + i] = ddr[i];
    return s;
}

} // namespace

QString UnitTableText()
{
    const QString tabs = QStringLiteral("\t\t\t");
    const QString emptyRow = QStringLiteral("\t\t\t \r");
    const std::array<LetterTexts, 20> d = Descriptions();
    QString clip;
    for (int n = 0; n < 320; ++n) {
        const char* text = d[static_cast<size_t>(n / 16)][static_cast<size_t>(n % 16)];
        // n = 26 gives "H0A".
        clip += VarLetter(n) + QLatin1Char('0') + QString::number(n % 16, 16).toUpper();
        const bool last = n == 319;
        // Z0F has a description, so the final row ends with that text and a blank; the two-blank
        // form serves only a last row without one.
        if (text && *text)
            clip += tabs + QString::fromLatin1(text) + (last ? QStringLiteral(" ") : QStringLiteral("\r"));
        else
            clip += last ? QStringLiteral("\t\t\t  ") : emptyRow;
    }
    return clip;
}

QString RegTableText()
{
    const std::array<const char*, 128> s = Symbols();
    QString clip;
    for (int a = 0; a < 128; ++a) {
        const QString sym = s[static_cast<size_t>(a)] ? QString::fromLatin1(s[static_cast<size_t>(a)]) : QStringLiteral("-");
        // 10 gives "0A", and " CNTLA0" pads to " CNTLA0 ". A seven-letter symbol plus its blank
        // fills the 8 characters exactly, and a longer text would not be cut.
        clip += QString::number(a, 16).toUpper().rightJustified(2, QLatin1Char('0')) + QLatin1Char('\t') +
                (QLatin1Char(' ') + sym).leftJustified(8, QLatin1Char(' ')) + QLatin1Char('\r');
    }
    return clip;
}
