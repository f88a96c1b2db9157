/*
 * Pins down the text rules the viewers rely on. The tests cover how typed hex and decimal input
 * becomes a 16-bit value or an input error, how a value becomes grid cells and a row of bits, and
 * the exact text of the variable and register tables that the grids start from. The parser tests
 * run a case table and compare whether a value exists before they compare the value. The table
 * tests rebuild the expected text on their own, from a listing, and compare it byte for byte with
 * what the viewer code produces.
 */
#include "viewers/ViewerText.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// One parser case: the typed text and the 16-bit value it must give, where no value means the
// parser must refuse the text with an input error.
struct ParseCase {
    const char* text;
    std::optional<int> value; // nullopt: an input error
};

TEST(ViewerNumbers, HexRules)
{
    // Hex input reads digits from the first non-blank character and stops at the first non-hex
    // one, so "12G4" gives 0x12 and "xyz" or "-1" give 0. Lower case counts as hex. Four digits
    // wrap into the signed range, so 8000 gives -32768. Eight digits are taken only when the upper
    // half sign-extends the lower: "FFFF8000" passes, but "00008000" and "0FFFF" are refused.
    const ParseCase cases[] = {
        {"FFFF", -1},          {"8000", -32768},      {"7FFF", 32767},     {"10000", std::nullopt},
        {"FFFFFFFF", -1},      {"FFFF8000", -32768},  {"000A5", 165},      {"0FFFF", std::nullopt},
        {"", 0},               {"   ", 0},           {"-1", 0},           {"xyz", 0},
        {"a5", 165},           {"  1f zz", 31},       {"12G4", 0x12},      {"0000000001", std::nullopt},
        {"40000", std::nullopt}, {"1e9", 0x1E9},      {"00007FFF", 32767}, {"00008000", std::nullopt},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<int16_t> v = ParseHexInput(QString::fromLatin1(c.text));
        // ASSERT rather than EXPECT, so a refused input never reaches the dereference of an empty
        // optional below.
        ASSERT_EQ(v.has_value(), c.value.has_value());
        if (v) {
            EXPECT_EQ(*v, *c.value);
        }
    }
}

TEST(ViewerNumbers, DecimalRules)
{
    // Decimal input drops blanks and tabs anywhere, so " 1 2\t3 " gives 123. It rounds halves to
    // even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2. A value that rounds out of range is refused,
    // so 32767.5 fails while -32768.5 becomes -32768. Text after the number is ignored, and "&H"
    // and "&O" prefixes read hex and octal with 16-bit wrap.
    const ParseCase cases[] = {
        {"-100", -100},       {"2.5", 2},             {"3.5", 4},            {"-2.5", -2},
        {"", 0},              {"abc", 0},             {"-", 0},              {".", 0},
        {"32767", 32767},     {"-32768", -32768},     {"32768", std::nullopt}, {"40000", std::nullopt},
        {"32767.5", std::nullopt}, {"-32768.5", -32768}, {"1e9", std::nullopt}, {"1e3", 1000},
        {"1.5e1", 15},        {"1e", 1},              {"12abc", 12},         {" 1 2\t3 ", 123},
        {"\t-\t5", -5},       {"+7", 7},              {".5", 0},             {"0.51", 1},
        {"&HFFFF", -1},       {"&h10", 16},           {"&H10000", std::nullopt}, {"&O17", 15},
        {"&o177777", -1},     {"1e999", std::nullopt}, {"10000", 10000},      {"-0.4", 0},
        // Too small for a double is zero, as the dialogs read it; too large does not fit.
        {"1e-400", 0},        {"-410E-99999999999999999999", 0}, {"0e99999999999", 0},
        {"1e99999999999", std::nullopt},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<int16_t> v = ParseDecInput(QString::fromLatin1(c.text));
        ASSERT_EQ(v.has_value(), c.value.has_value());
        if (v) {
            EXPECT_EQ(*v, *c.value);
        }
    }
}

TEST(ViewerCells, ValueTextsAndBitView)
{
    // Hex cells keep the text and add one trailing space. Decimal cells put a space where a minus
    // sign would go, so 500 gives " 500 " and -1 gives "-1 ", and the digits line up.
    EXPECT_EQ(VarHexCell(QStringLiteral("01F4")), QStringLiteral("01F4 "));
    EXPECT_EQ(VarDecCell(500), QStringLiteral(" 500 "));
    EXPECT_EQ(VarDecCell(0), QStringLiteral(" 0 "));
    EXPECT_EQ(VarDecCell(-1), QStringLiteral("-1 "));
    EXPECT_EQ(VarDecCell(-32768), QStringLiteral("-32768 "));
    EXPECT_EQ(SignedText(319), QStringLiteral(" 319"));

    // Only the low byte is shown, most significant bit first, so 0xA5 (binary 10100101) reads 1 0
    // 1 0, 0 1 0 1. Each bit takes three characters and the two nibbles are split by three more
    // spaces: 8 × 3 + 3 = 27.
    EXPECT_EQ(BitView(0xA5), QStringLiteral(" 1  0  1  0     0  1  0  1 "));
    EXPECT_EQ(BitView(0xA5).size(), 27);
    // Bits above the low byte are not shown.
    EXPECT_EQ(BitView(0x1A5), BitView(0xA5));
    EXPECT_EQ(BitView(-1), QStringLiteral(" 1  1  1  1     1  1  1  1 "));
    EXPECT_EQ(BitView(0), QStringLiteral(" 0  0  0  0     0  0  0  0 "));

    // A variable's index picks its letter in steps of 16 starting at G: 16 / 16 = 1 gives H, and
    // 319 / 16 = 19 gives Z. VarIndex is the remainder, so 319 % 16 = 15.
    EXPECT_EQ(VarLetter(0), QStringLiteral("G"));
    EXPECT_EQ(VarLetter(16), QStringLiteral("H"));
    EXPECT_EQ(VarLetter(319), QStringLiteral("Z"));
    EXPECT_EQ(VarIndex(319), 15);
}

// The descriptions, letter by letter and index by index as the table of the unit's variables
// lists them ("" where an index has no text).
std::vector<std::vector<std::string>> DescriptionFixture()
{
    // s stands for an index whose whole text is the asterisk. c2 to c4 are the numbered asterisk
    // texts that repeat across several letters.
    const std::string s = " *", c2 = " (2) *", c3 = " (3) *", c4 = " (4) *";
    return {
        /* G */ {" command", " (1) lower limit", c2, c3, c4, "", "", "", " command return", s, s, s, s, s, s, s},
        /* H */ {" A/D zero conversion", " (1) upper limit", c2, c3, c4, "", "", "", "", "", "", "", "", "", "", ""},
        /* I */ {" date of firmware", " (1) increment", c2, c3, c4, "", "", "", "", "", "", "", "", "", "", ""},
        /* J */ {" Integer of divisor", " *      J = Int(JK)", s, s, s, s, s, s, s, s, s, s, s, s, s, s},
        /* K */ {" Fraction of divisor", " * K = JK-Int(JK))*65536", s, s, s, s, s, s, s, s, s, s, s, s, s, s},
        /* L */ {" linearization", " *  (0=none)", " *  (1=linear)", " *  (2=RTD)", " *  (3=FeCuNi)", " *  (4=NiCrNi)",
                 " *  (5=NiSil)", s, s, s, s, s, s, s, s, s},
        /* M */ {"", " (1) final value", c2, c3, c4, "", "", "", "", "", "", "", "", "", "", ""},
        /* N */ {"", " (1) integral", c2, c3, c4, "", "", "", "", "", "", "", "", "", "", ""},
        /* O */ {" offset (zero point)", s, s, s, s, s, s, s, s, s, s, s, s, s, s, s},
        /* P */ {"", " (1) proportional", c2, c3, c4, "", "", "", "", "", "", "", "", "", "", ""},
        /* Q */ {"", " (1) output power (%)", " (2) *  (at Z=5)", c3, c4, "", "", "", "", "", "", "", "", "", "", ""},
        /* R */ {" buffer contents", s, s, s, s, s, s, s, s, s, s, s, s, s, s, s},
        /* S */ {" sampling time", s, s, s, s, s, s, s, s, s, s, s, s, s, s, s},
        /* T */ {" min. sampling of TOVMAR", " (1) set filter", c2, c3, c4, "", "", "", "", "", "", "", "", "", "", ""},
        /* U */ {"", " (1) output power (%)", c2, c3, c4, "", "", "", "", "", "", "", "", "", "", ""},
        /* V */ {"", " (1) derivative time ", c2, c3, c4, "", " commtest", " commtest", "", "", "", "", "", "", "", ""},
        /* W */ {"", " (1) set point", c2, c3, c4, "", "", "", "", "", "", "", "", "", "", ""},
        /* X */ {" oldest actual value", " *     (from buffer)", s, s, s, s, s, s, s, s, s, s, s, s, s, s},
        /* Y */ {" newest actual value", s, s, s, s, s, s, s, s, s, s, s, s, s, s, s},
        /* Z */ {"", " (1) controller status", c2, c3, c4, "", " Serial No - high   ", " Serial No - low    ",
                 " Unit No            ", " Setup:   Date dd,mm", " Setup:   Date yy   ", " Setup:   Name      ",
                 " Check:   Date dd,mm", " Check:   Date yy   ", " Check:   Name      ", " Check:   Type      "},
    };
}

TEST(ViewerTables, UnitTableIsTheDescriptionTableByteForByte)
{
    const QString text = UnitTableText();
    EXPECT_EQ(text.size(), 3614);
    EXPECT_TRUE(text.startsWith(QStringLiteral("G00\t\t\t command\r")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\rZ0F\t\t\t Check:   Type       ")));
    EXPECT_TRUE(text.contains(QStringLiteral("\rG05\t\t\t \r")));
    EXPECT_TRUE(text.contains(QStringLiteral("\rT00\t\t\t min. sampling of TOVMAR\r")));

    const auto fixture = DescriptionFixture();
    ASSERT_EQ(fixture.size(), 20u);
    const char* letters = "GHIJKLMNOPQRSTUVWXYZ";
    std::string expected;
    int withText = 0;
    std::map<std::string, int> counts;
    for (int l = 0; l < 20; ++l) {
        ASSERT_EQ(fixture[static_cast<size_t>(l)].size(), 16u) << letters[l];
        for (int i = 0; i < 16; ++i) {
            const std::string& d = fixture[static_cast<size_t>(l)][static_cast<size_t>(i)];
            // Each row is the letter, a literal 0, one hex digit for the index, three tabs and the
            // description. An empty description becomes a single space, so no row ends right after
            // its tabs.
            expected += std::string(1, letters[l]) + "0" + "0123456789ABCDEF"[i] + "\t\t\t" + (d.empty() ? " " : d);
            // Rows are joined by carriage returns, but the very last row (Z0F) ends with a space
            // instead, so the text has no trailing CR and splits into exactly 320 pieces.
            expected += (l == 19 && i == 15) ? " " : "\r";
            withText += !d.empty();
            ++counts[d];
        }
    }
    EXPECT_EQ(text.toStdString(), expected);
    // These counts check the fixture itself. A mistyped s or c2 in the listing would change them
    // even where the byte comparison above happened to agree.
    EXPECT_EQ(withText, 200);
    EXPECT_EQ(counts[" *"], 118);
    EXPECT_EQ(counts[" (2) *"], 11);
    EXPECT_EQ(counts[" (3) *"], 12);
    EXPECT_EQ(counts[" (4) *"], 12);

    const QStringList lines = text.split(QChar(13));
    ASSERT_EQ(lines.size(), 320);
    // Each row must split into four tab fields with both middle fields empty. These are the
    // columns the scan later fills with values.
    for (const QString& line : lines) {
        const QStringList fields = line.split(QChar(9));
        ASSERT_EQ(fields.size(), 4) << line.toStdString();
        EXPECT_TRUE(fields[1].isEmpty());
        EXPECT_TRUE(fields[2].isEmpty());
    }
    // Built again, the same text.
    EXPECT_EQ(UnitTableText(), text);
}

TEST(ViewerTables, RegisterTableHasTheSymbolsOfTheController)
{
    // The assigned addresses and their symbols, as the register table lists them.
    const std::map<int, std::string> symbols = {
        {0x00, "CNTLA0"}, {0x01, "CNTLA1"}, {0x02, "CNTLB0"}, {0x03, "CNTLB1"}, {0x04, "STAT0"},   {0x05, "STAT1"},
        {0x06, "TDR0"},   {0x07, "TDR1"},   {0x08, "TSR0"},   {0x09, "TSR1"},   {0x0A, "CNTR"},    {0x0B, "TRDR"},
        {0x0C, "TMDR0L"}, {0x0D, "TMDR0H"}, {0x0E, "RLDR0L"}, {0x0F, "RLDR0H"}, {0x10, "TCR"},     {0x14, "TMDR1L"},
        {0x15, "TMDR1H"}, {0x16, "RLDR1L"}, {0x17, "RLDR1H"}, {0x18, "FRC"},    {0x20, "SAR0L"},   {0x21, "SAR0H"},
        {0x22, "SAR0B"},  {0x23, "DAR0L"},  {0x24, "DAR0H"},  {0x25, "DAR0B"},  {0x26, "BCR0L"},   {0x27, "BCR0H"},
        {0x28, "MAR1L"},  {0x29, "MAR1H"},  {0x2A, "MAR1B"},  {0x2B, "IAR1L"},  {0x2C, "IAR1H"},   {0x2E, "BCR1L"},
        {0x2F, "BCR1H"},  {0x30, "DSTAT"},  {0x31, "DMODE"},  {0x32, "DCNTL"},  {0x33, "IL"},      {0x34, "ITC"},
        {0x36, "RCR"},    {0x38, "CBR"},    {0x39, "BBR"},    {0x3A, "CBAR"},   {0x3E, "OMCR"},    {0x3F, "ICR"},
        {0x40, "T2FRCL"}, {0x41, "T2FRCH"}, {0x42, "T2OCR1L"}, {0x43, "T2OCR1H"}, {0x44, "T2OCR2L"}, {0x45, "T2OCR2H"},
        {0x46, "T2ICRL"}, {0x47, "T2ICRH"}, {0x48, "T2CSR1"}, {0x49, "T2CSR2"}, {0x50, "CCSR"},    {0x51, "RMCR"},
        {0x53, "DERA"},   {0x60, "I/ODRA"}, {0x61, "I/ODRB"}, {0x62, "I/ODRC"}, {0x63, "I/ODRD"},  {0x64, "I/ODRE"},
        {0x65, "I/ODRF"}, {0x66, "IDRG"},   {0x70, "DDRA"},   {0x71, "DDRB"},   {0x72, "DDRC"},    {0x73, "DDRD"},
        {0x74, "DDRE"},   {0x75, "DDRF"},
    };
    ASSERT_EQ(symbols.size(), 74u);
    // Register rows are two upper-case hex digits, a tab, the symbol padded to eight characters
    // behind one leading space, and a CR. Unassigned addresses show "-". That makes 2 + 1 + 8 + 1
    // = 12 characters a row, hence 128 × 12.
    std::string expected;
    for (int a = 0; a < 128; ++a) {
        char addr[3];
        std::snprintf(addr, sizeof addr, "%02X", a);
        const auto it = symbols.find(a);
        std::string field = " " + (it == symbols.end() ? std::string("-") : it->second);
        // resize pads short symbols with spaces. The longest symbols, such as "T2OCR1L", fill the
        // field exactly together with the leading space.
        field.resize(8, ' ');
        expected += std::string(addr) + "\t" + field + "\r";
    }
    const QString text = RegTableText();
    EXPECT_EQ(text.toStdString(), expected);
    EXPECT_EQ(text.size(), 128 * 12);
    EXPECT_TRUE(text.startsWith(QStringLiteral("00\t CNTLA0 \r")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r10\t TCR    \r")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r42\t T2OCR1L\r")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r7F\t -      \r")));
    // Building the table a second time must give the same text, so no state may build up between
    // calls.
    EXPECT_EQ(RegTableText(), text);
}

} // namespace
