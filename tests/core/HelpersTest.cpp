/*
 * Tests the shared helpers: number formatting and parsing under the default locale, the range
 * check and its message, the colour-to-palette mapping, the unit-connection check, the message box
 * wrappers, data file names, path trimming, opening the help manual, stepping service windows,
 * choosing a program file, and the way messages are routed. HelpersFixture gives each test a fresh
 * Context on a TestClock, records each MessageRequest in `shown` and answers with `answer`, which
 * a test may change. The locale is set to English (United States) before and after each test
 * because QLocale::setDefault is process-wide. HelpFixture adds a temporary program folder and
 * records each document the desktop is asked to open.
 */
#include "state/Context.h"
#include "core/Helpers.h"
#include "core/ui/TriggerLabel.h"
#include "FakeViews.h"
#include "platform/Clock.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// A context whose message boxes are recorded and answered with OK.
class HelpersFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The English locale makes the decimal separator a point; tests that switch to German rely
        // on TearDown to undo it.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ctx = std::make_unique<Context>(clock);
        // The hook returns `answer`, so a test can check that ShowMessage passes back the answer
        // it got.
        ctx->ui.hooks.Message = [this](const MessageRequest& r) {
            shown.push_back(r);
            return answer;
        };
    }
    void TearDown() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    TestClock clock;
    std::unique_ptr<Context> ctx;
    std::vector<MessageRequest> shown;
    MsgAnswer answer = MsgAnswer::Ok;
};

struct FormatCase {
    float x;
    const char* hours;
    const char* value;
};

TEST_F(HelpersFixture, FormatHoursAndValueChooseDecimalsBySizeAndRoundHalvesAwayFromZero)
{
    // As the cases show, hours take two decimals up to 10, one up to 100 and none above, while
    // values take two up to 100, one up to 1000 and none above. Each is judged on the absolute
    // value, so 10.0 gives hours "10.00" but 10.04 gives "10.0", and -150.26 gives hours "-150"
    // and value "-150.3".
    const std::vector<FormatCase> cases = {
        {0.0f, "0.00", "0.00"},
        {10.0f, "10.00", "10.00"},
        {10.04f, "10.0", "10.04"},
        {-10.04f, "-10.0", "-10.04"},
        {100.0f, "100.0", "100.00"},
        {100.4f, "100", "100.4"},
        {1000.0f, "1000", "1000.0"},
        {-150.26f, "-150", "-150.3"},
        {1001.2f, "1001", "1001"},
        // Exact halves in single precision.
        {0.125f, "0.13", "0.13"},
        {-0.125f, "-0.13", "-0.13"},
        {2.5f, "2.50", "2.50"},
        {100.5f, "101", "100.5"},
        {-1500.5f, "-1501", "-1501"},
        {100.25f, "100", "100.3"},
        // Decimal fractions that single precision holds just below the half.
        {9.995f, "9.99", "9.99"},
        {0.005f, "0.00", "0.00"},
        // A carry through all digits.
        {99.999f, "100.0", "100.00"},
        {9.999f, "10.00", "10.00"},
        // No thousands separator, no filling; a value that rounds to zero has no sign.
        {1234567.0f, "1234567", "1234567"},
        {-0.001f, "0.00", "0.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatHours(c.x).toStdString(), c.hours) << "hours of " << c.x;
        EXPECT_EQ(FormatValue(c.x).toStdString(), c.value) << "value of " << c.x;
    }
}

TEST_F(HelpersFixture, NumberMasksRoundTheExactValueHalfAwayFromZero)
{
    const struct {
        double x;
        int decimals;
        const char* text;
    } cases[] = {
        {1.25, 1, "1.3"},     {-1.25, 1, "-1.3"},  {0.5, 0, "1"},        {-0.5, 0, "-1"},
        {0.15, 1, "0.1"},     // 0.1499999... as a double
        {2.675, 2, "2.67"},   // 2.67499999... as a double
        {1e15 + 0.5, 0, "1000000000000001"},        {123456.789, 2, "123456.79"},
        {-0.004, 2, "0.00"},  {5, 0, "5"},          {1.5, 3, "1.500"},    {0.05 * 25, 1, "1.3"},
        {-1638.4, 1, "-1638.4"},                    {99.96, 1, "100.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFixed(c.x, c.decimals).toStdString(), c.text) << c.x << " with " << c.decimals;
}

TEST_F(HelpersFixture, FormatsFollowTheSystemDecimalSeparator)
{
    EXPECT_EQ(FormatFixed(1234.5, 1), QStringLiteral("1234.5"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatValue(-150.26f), QStringLiteral("-150,3"));
    EXPECT_EQ(FormatHours(2.5f), QStringLiteral("2,50"));
    // The German locale changes only the separator: 12345.6 gets no thousands separator, and
    // 1234.5 rounds its exact half away from zero to "1235".
    EXPECT_EQ(FormatValue(12345.6f), QStringLiteral("12346"));
    EXPECT_EQ(FormatValue(1234.5f), QStringLiteral("1235"));
    EXPECT_EQ(FormatFixed(1234.5, 1), QStringLiteral("1234,5"));
}

struct ParseCase {
    const char* text;
    double value;
};

TEST_F(HelpersFixture, ParseDecimalReadsTheLeadingNumberWithCommaOrPoint)
{
    // As the cases show, blanks, tabs and line feeds inside the number are skipped ("1 000" gives
    // 1000), including one after the sign. A second separator ends the number ("1,5,3" gives 1.5).
    // D works as an exponent letter like E ("2D2" gives 200), and an exponent without digits is
    // ignored ("1E+" gives 1). Underflow gives 0.
    const std::vector<ParseCase> cases = {
        {"", 0},
        {"12,5 °C", 12.5},
        {"12.5", 12.5},
        {"abc", 0},
        {"- 4.5", -4.5},
        {"-4,5", -4.5},
        {"+3", 3},
        {"1,5,3", 1.5},
        {"1.2.3", 1.2},
        {"1 000", 1000},
        {"1\t2\n3", 123},
        {"12abc", 12},
        {".5", 0.5},
        {"5.", 5},
        {",25", 0.25},
        {"1.5E3", 1500},
        {"1.5e-2", 0.015},
        {"2D2", 200},
        {"1E", 1},
        {"1E+", 1},
        {"1e5x", 100000},
        {"e5", 0},
        {"--5", 0},
        {"-", 0},
        {".", 0},
        {"0.1", 0.1},
        {"\r5", 0}, // only blanks, tabs and line feeds are passed over
        {"1E-400", 0},
        {"-1E-400", 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ParseDecimal(QString::fromUtf8(c.text)), c.value) << "text '" << c.text << "'";
}

TEST_F(HelpersFixture, ParseDecimalOfAnOverflowingNumberGivesAnInfinityThatCheckRangeRejects)
{
    const double big = ParseDecimal(QStringLiteral("1E400"));
    EXPECT_TRUE(std::isinf(big) && big > 0);
    const double neg = ParseDecimal(QStringLiteral("-1e99999999999999999999"));
    EXPECT_TRUE(std::isinf(neg) && neg < 0);
    // Four hundred nines overflow in the mantissa alone, without any exponent.
    const double digits = ParseDecimal(QString(400, QLatin1Char('9')));
    EXPECT_TRUE(std::isinf(digits));

    // The message is the name, a lone "\r", then "low ... high", with no word about the rejected
    // value.
    EXPECT_FALSE(CheckRange(*ctx, QStringLiteral("Setpoint"), big, -100, 1000));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("Setpoint:\r-100 ... 1000"));
    EXPECT_EQ(shown[0].title, QStringLiteral("check"));

    // Beyond single precision but within a double: rejected the same way.
    EXPECT_FALSE(CheckRange(*ctx, QStringLiteral("Time"), ParseDecimal(QStringLiteral("1e39")), 0, 3600));
    EXPECT_FALSE(CheckRange(*ctx, QStringLiteral("Time"), -1e300, 0, 3600));
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_TRUE(std::isinf(ToSingle(1e39)));
    EXPECT_EQ(ToSingle(2.5), 2.5f);
}

TEST_F(HelpersFixture, CheckRangeAcceptsTheLimitsAndNamesTheLimitsOtherwise)
{
    EXPECT_TRUE(CheckRange(*ctx, QStringLiteral("Time"), 1, 1, 3600));
    // Both limits are accepted.
    EXPECT_TRUE(CheckRange(*ctx, QStringLiteral("Time"), 3600, 1, 3600));
    EXPECT_TRUE(shown.empty());

    EXPECT_FALSE(CheckRange(*ctx, QStringLiteral("Sampling time"), 0, 1, 3600));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("Sampling time:\r1 ... 3600"));
    EXPECT_EQ(shown[0].title, QStringLiteral("check"));
    EXPECT_EQ(shown[0].icon, MsgIcon::Information);
    EXPECT_EQ(shown[0].buttons, MsgButtons::Ok);

    EXPECT_FALSE(CheckRange(*ctx, QStringLiteral("x"), 3600.5, 1, 3600));
    // NaN fails every comparison and is rejected like an out-of-range value.
    EXPECT_FALSE(CheckRange(*ctx, QStringLiteral("x"), std::numeric_limits<double>::quiet_NaN(), -1, 1));
    EXPECT_EQ(shown.size(), 3u);

    // Limits in their shortest form, up to 7 significant digits.
    shown.clear();
    CheckRange(*ctx, QStringLiteral("T"), 5000, -273.15f, 0.1f);
    // Each limit is shown in its shortest form with up to seven significant digits, so 10000000
    // becomes "1E+07".
    CheckRange(*ctx, QStringLiteral("R"), -1, 0.0001f, 10000000.0f);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, QStringLiteral("T:\r-273.15 ... 0.1"));
    EXPECT_EQ(shown[1].text, QStringLiteral("R:\r0.0001 ... 1E+07"));

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    shown.clear();
    // Limits follow the locale's separator too.
    CheckRange(*ctx, QStringLiteral("PID"), 0, 0.5f, 1000.5f);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("PID:\r0,5 ... 1000,5"));
}

TEST_F(HelpersFixture, ColorToPaletteMapsTheFourteenCurveColours)
{
    // Codes 1 to 14 each get a palette index; 0, 15 and any code outside 0..15 get -1.
    const int expected[] = {-1, 0, 12, 10, 9, 14, 11, 13, 8, 4, 2, 1, 6, 3, 5, -1};
    for (int c = 0; c <= 15; ++c)
        EXPECT_EQ(ColorToPalette(c), expected[c]) << "colour " << c;
    EXPECT_EQ(ColorToPalette(-1), -1);
    EXPECT_EQ(ColorToPalette(1000), -1);

    EXPECT_EQ(PaletteColor(ColorToPalette(1)), QColor(0, 0, 0));
    EXPECT_EQ(PaletteColor(ColorToPalette(2)), QColor(255, 0, 0));
    EXPECT_EQ(PaletteColor(ColorToPalette(12)), QColor(128, 128, 0));
    EXPECT_EQ(PaletteColor(ColorToPalette(8)), QColor(128, 128, 128));
    // PaletteColor also takes indices that no colour code maps to.
    EXPECT_EQ(PaletteColor(7), QColor(192, 192, 192));
    EXPECT_EQ(PaletteColor(15), QColor(255, 255, 255));
}

TEST_F(HelpersFixture, CheckUnitConnectedAsksWhenTheUnitWasSilent)
{
    ctx->link.UnitStatus[3] = StatusOk;
    EXPECT_TRUE(CheckUnitConnected(*ctx, 3));
    EXPECT_TRUE(shown.empty());

    // Its last request unanswered, and nothing answered since the start.
    ctx->link.UnitStatus[2] = StatusTimeout;
    ctx->sup.OperatorRequests[2] = 3;
    // Three operator requests with no answer heard since the start make the unit count as absent,
    // and the user is asked.
    EXPECT_FALSE(CheckUnitConnected(*ctx, 2));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("Tovmar connected ?"));
    EXPECT_EQ(shown[0].title, QStringLiteral("check"));
    EXPECT_EQ(shown[0].icon, MsgIcon::Question);
    EXPECT_EQ(shown[0].buttons, MsgButtons::Ok);

    // A unit number outside the status table is a silent unit, not a crash.
    EXPECT_FALSE(CheckUnitConnected(*ctx, 9));
    // Units 9, -1 and 0 each show the question, so the three checks bring the count from 1 to 4.
    EXPECT_FALSE(CheckUnitConnected(*ctx, -1));
    EXPECT_FALSE(CheckUnitConnected(*ctx, 0));
    EXPECT_EQ(shown.size(), 4u);
}

// Lost answers, several in a row among them, are no reason to refuse a command, which asks its unit
// again: only a unit that has answered no request of any kind since the command before (or since
// the start) is taken for one that is not there. The command before is the last one after which
// requests of the operator's went to the unit: a stop sends none. Each case: for each command
// before, what went to the unit and came back before it; then what since the last of them.
TEST_F(HelpersFixture, CheckUnitConnectedRefusesOnlyAUnitThatAnsweredNothingSinceTheCommandBefore)
{
    struct Traffic {
        uint32_t requests; // of the operator's (commands, dialogs)
        uint32_t answers;  // of any kind, to anybody's requests (routine reads among them)
    };
    struct Case {
        const char* what;
        std::vector<Traffic> commandsBefore; // each command before, after what went before it
        Traffic since;                       // since the last of them (or the start)
        int16_t status;                      // of the unit's last request
        int8_t routineMisses;                // routine reads in a row left without an answer
        bool connected;
    };
    // Last case traced: the first command follows 3 requests and 3 answers; the second follows 5
    // requests and no answer. Since then none of the operator's requests went to the unit, so the
    // command before is the first one, and since it the unit heard 5 requests and answered none:
    // refused. In the case with the stop, the stop sends nothing, so the start counts as the
    // command before, and the 4 answers since it keep the unit connected.
    const std::vector<Case> cases = {
        {"answered its last request", {}, {0, 0}, StatusOk, 0, true},
        {"routine reads lost by chance after a command it answered", {{0, 0}}, {4, 6}, StatusTimeout, kSilentMisses, true},
        {"answered since the start, no command before", {}, {0, 2}, StatusTimeout, kSilentMisses, true},
        {"rejected its last request (an answer)", {{0, 0}}, {1, 1}, StatusRejected, 1, true},
        {"a routine read lost after a stop, the start before it answered", {{0, 0}, {4, 4}}, {0, 0}, StatusTimeout, 1, true},
        {"three routine reads lost after a stop, the start answered", {{0, 0}, {4, 5}}, {0, 0}, StatusTimeout, kSilentMisses, true},
        {"answered nothing since the command before", {{2, 2}}, {4, 0}, StatusTimeout, kSilentMisses, false},
        {"answered nothing since the start", {}, {3, 0}, StatusTimeout, kSilentMisses, false},
        {"answered nothing of the last command's requests, nor since", {{3, 3}, {5, 0}}, {0, 0}, StatusTimeout, kSilentMisses, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Context fresh(clock);
        // A fresh Context starts every counter at zero; copying the hooks routes its messages into
        // `shown`.
        fresh.ui.hooks = ctx->ui.hooks;
        LinkState& l = fresh.link;
        const auto traffic = [&](Traffic t) {
            fresh.sup.OperatorRequests[4] += t.requests;
            l.AnswersHeard[4] += t.answers;
        };
        for (Traffic t : c.commandsBefore) {
            traffic(t);
            l.UnitStatus[4] = StatusOk;
            // Each earlier command passes its own check with status OK, so the check has seen it
            // as a command before.
            ASSERT_TRUE(CheckUnitConnected(fresh, 4));
        }
        traffic(c.since);
        l.UnitStatus[4] = c.status;
        fresh.sup.UnitMisses[4] = c.routineMisses;
        // The supervisor's miss count and the link's run of unanswered requests are set to the
        // same number.
        l.UnansweredInRow[4] = static_cast<uint8_t>(c.routineMisses);
        shown.clear();
        EXPECT_EQ(CheckUnitConnected(fresh, 4), c.connected);
        EXPECT_EQ(shown.size(), c.connected ? 0u : 1u);
    }
}

TEST_F(HelpersFixture, ShowMessageKindsAndButtonSets)
{
    // With a kind as the third argument, 1 gives a question and 2 an exclamation; 0, 7 and any
    // other kind give information, always with OK only.
    ShowMessage(*ctx, QStringLiteral("T"), QStringLiteral("question"), int16_t(1));
    ShowMessage(*ctx, QStringLiteral("T"), QStringLiteral("exclamation"), int16_t(2));
    ShowMessage(*ctx, QStringLiteral("T"), QStringLiteral("information"), int16_t(0));
    ShowMessage(*ctx, QStringLiteral("T"), QStringLiteral("information"), int16_t(7));
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].icon, MsgIcon::Question);
    EXPECT_EQ(shown[1].icon, MsgIcon::Exclamation);
    EXPECT_EQ(shown[2].icon, MsgIcon::Information);
    EXPECT_EQ(shown[3].icon, MsgIcon::Information);
    for (const auto& r : shown) {
        EXPECT_EQ(r.title, QStringLiteral("T"));
        EXPECT_EQ(r.buttons, MsgButtons::Ok);
    }

    shown.clear();
    struct Case {
        int buttons, icon;
        MsgButtons b;
        MsgIcon i;
        MsgAnswer answer;
    };
    const Case cases[] = {
        {MsgOkOnly, MsgInformation, MsgButtons::Ok, MsgIcon::Information, MsgAnswer::Ok},
        {MsgOkCancel, MsgQuestion, MsgButtons::OkCancel, MsgIcon::Question, MsgAnswer::Cancel},
        {MsgRetryCancel, MsgExclamation, MsgButtons::RetryCancel, MsgIcon::Exclamation, MsgAnswer::Retry},
        {MsgYesNo, MsgCritical, MsgButtons::YesNo, MsgIcon::Critical, MsgAnswer::No},
    };
    for (const auto& c : cases) {
        answer = c.answer;
        // The answer from the hook comes back as its integer value.
        EXPECT_EQ(ShowMessage(*ctx, QStringLiteral("text"), QStringLiteral("title"), c.buttons, c.icon), int(c.answer));
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().text, QStringLiteral("text"));
        EXPECT_EQ(shown.back().title, QStringLiteral("title"));
        EXPECT_EQ(shown.back().buttons, c.b);
        EXPECT_EQ(shown.back().icon, c.i);
    }
}

TEST_F(HelpersFixture, IsDataFileNameByExtension)
{
    const struct {
        const char* name;
        bool data;
    } cases[] = {
        {"M261213A.ABC", true}, {"data.old.txt", true}, {"m011111a.new", true}, {"S0001.X", true},
        {"noext", false},       {"name.", false},       {"", false},             {"prog.prg", false},
        {"prog.PRG", false},    {"TOVMAR.USR", false},  {"unit.Var", false},     {"R207_132.pdf", false},
        {"tovmar.exe", false},  {"export.asc", false},  {"notes.txt", false},    {"x.bat", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDataFileName(QString::fromLatin1(c.name)), c.data) << c.name;
}

TEST_F(HelpersFixture, AddBackslashTrimsAndEndsWithOneSeparator)
{
    // Blanks around the path are trimmed and exactly one "/" ends it; an empty or all-blank path
    // stays empty, and "/" stays as it is.
    EXPECT_EQ(AddBackslash(QStringLiteral("  /data/tests  ")), QStringLiteral("/data/tests/"));
    EXPECT_EQ(AddBackslash(QStringLiteral(" /data/tests/ ")), QStringLiteral("/data/tests/"));
    EXPECT_EQ(AddBackslash(QString()), QString());
    EXPECT_EQ(AddBackslash(QStringLiteral("   ")), QString());
    EXPECT_EQ(AddBackslash(QStringLiteral("/")), QStringLiteral("/"));
}

TEST_F(HelpersFixture, CalcIndependentHours)
{
    EXPECT_FLOAT_EQ(CalcIndependentHours(3600), 896.0f);
    EXPECT_NEAR(CalcIndependentHours(10), 2.49f, 0.005f);
    // The value for 10 lies below 10 hours, so it shows two decimals.
    EXPECT_EQ(FormatHours(CalcIndependentHours(10)), QStringLiteral("2.49"));
}

// The program folder with the manuals, and what the desktop was asked to open.
class HelpFixture : public HelpersFixture {
protected:
    void SetUp() override
    {
        HelpersFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The manuals are looked up directly under AppPath, which ends with "/".
        ctx->core.AppPath = dir.path() + QLatin1Char('/');
        ctx->ui.hooks.OpenDocument = [this](const QString& path) {
            opened.push_back(path);
            // viewerStarts lets a test act as a desktop that has no program for the document.
            return viewerStarts;
        };
    }
    void Put(const char* name)
    {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n");
    }

    QTemporaryDir dir;
    std::vector<QString> opened;
    bool viewerStarts = true;
};

TEST_F(HelpFixture, ShowHelpOpensTheManualOfTheHelpLanguage)
{
    Put("R207_132.pdf");
    Put("R207_133.pdf");
    const struct {
        const char* lang;
        const char* file;
    } cases[] = {
        {"German", "R207_132.pdf"}, {"g", "R207_132.pdf"},   {"GERMAN", "R207_132.pdf"},
        {"English", "R207_133.pdf"}, {"", "R207_133.pdf"},  {" German", "R207_133.pdf"},
    };
    for (const auto& c : cases) {
        opened.clear();
        ctx->settings.HelpLang = QString::fromLatin1(c.lang);
        ShowHelp(*ctx, nullptr);
        ASSERT_EQ(opened.size(), 1u) << c.lang;
        EXPECT_EQ(opened[0], ctx->core.AppPath + QString::fromLatin1(c.file)) << c.lang;
    }
    EXPECT_TRUE(shown.empty());
}

TEST_F(HelpFixture, ShowHelpNamesAMissingManual)
{
    Put("R207_132.pdf");
    ctx->settings.HelpLang = QStringLiteral("English");
    ShowHelp(*ctx, nullptr);
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(shown.size(), 1u);
    const QString path = ctx->core.AppPath + QStringLiteral("R207_133.pdf");
    // The missing path is quoted after a blank line.
    EXPECT_EQ(shown[0].text, QStringLiteral("Help-file not found:\r\n\r\n\"") + path + QLatin1Char('"'));
    EXPECT_EQ(shown[0].title, QStringLiteral("TOVMAR"));
    EXPECT_EQ(shown[0].icon, MsgIcon::Information);
    EXPECT_EQ(shown[0].buttons, MsgButtons::Ok);
}

TEST_F(HelpFixture, ShowHelpSaysSoWhenNoViewerStarts)
{
    Put("R207_132.pdf");
    ctx->settings.HelpLang = QStringLiteral("German");
    viewerStarts = false;
    ShowHelp(*ctx, nullptr);
    // The open is still attempted once before the failure is reported.
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("No program could be started to show the help-file:\r\n\r\n\"")));
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("R207_132.pdf")));
    EXPECT_EQ(shown[0].title, QStringLiteral("TOVMAR"));
    EXPECT_EQ(shown[0].icon, MsgIcon::Exclamation);
}

TEST_F(HelpersFixture, ToggleTriggerFlipsTheLabelOfTheServiceWindowInFront)
{
    TriggerLabel label;
    int changes = 0;
    QObject::connect(&label, &TriggerLabel::Change, [&] { ++changes; });
    FakeStepped window;
    // Stepping the fake window toggles the label, so each step shows up as a Change signal.
    window.onStep = [&] { label.Toggle(); };
    ctx->views.stepped[CodeVariables] = &window;

    ctx->sup.ActiveFormCode = CodeVariables;
    ToggleTrigger(*ctx);
    EXPECT_EQ(label.text(), QStringLiteral("c"));
    ToggleTrigger(*ctx);
    EXPECT_EQ(label.text(), QString());
    ToggleTrigger(*ctx);
    EXPECT_EQ(label.text(), QStringLiteral("c"));
    EXPECT_EQ(changes, 3);

    // The main window, the worksheet, the unit-number window (stepped by the main timer itself)
    // and a code without a registered window change nothing.
    ctx->views.stepped[CodeUnitNumbers] = &window;
    ctx->views.stepped[CodeMain] = &window;
    const int unstepped[] = {CodeMain, CodeWorksheet, CodeUnitNumbers, CodeWait, 0, CodeLinkTest};
    for (int code : unstepped) {
        ctx->sup.ActiveFormCode = static_cast<int16_t>(code);
        ToggleTrigger(*ctx);
    }
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(label.text(), QStringLiteral("c"));
}

TEST_F(HelpersFixture, ToggleTriggerStepsEachOfTheSevenServiceWindows)
{
    for (int code : {CodeLinkTest, CodeMemTest, CodeQuality, CodeVariables, CodeRegisters, CodeOutputs, CodeWatchdog}) {
        FakeStepped window;
        // Clearing the map means only this loop pass's window is registered.
        ctx->views.stepped.clear();
        ctx->views.stepped[code] = &window;
        ctx->sup.ActiveFormCode = static_cast<int16_t>(code);
        ToggleTrigger(*ctx);
        EXPECT_EQ(window.steps, 1) << code;
    }
    // Each FakeStepped is destroyed at the end of its loop pass, so no pointer to one may stay in
    // the context.
    ctx->views.stepped.clear();
}

TEST_F(HelpersFixture, ShowFormByCodeShowsTheRegisteredWindowOnly)
{
    int settingsShown = 0;
    ctx->ui.FormsByCode[CodeSettings] = [&] { ++settingsShown; };
    ShowFormByCode(*ctx, CodeSettings);
    // A code with no registered window does nothing.
    ShowFormByCode(*ctx, CodeSettings + 1); // no window has this code
    EXPECT_EQ(settingsShown, 1);
}

TEST_F(HelpersFixture, SelectProgFileStoresTheChosenFileAndReturnsToTheProgramFolder)
{
    QTemporaryDir app, progs;
    ctx->core.AppPath = app.path() + QLatin1Char('/');
    ctx->settings.ProgPath = progs.path() + QLatin1Char('/');
    ctx->settings.ProgFile = QStringLiteral("old.prg");
    // The current folder starts at the program folder, and SelectProgFile must bring it back there
    // although the dialog changes it.
    QDir::setCurrent(app.path());

    FileDialogRequest seen;
    QString choice = progs.path() + QStringLiteral("/ramp.prg");
    ctx->ui.hooks.FileDialog = [&](const FileDialogRequest& r) {
        seen = r;
        QDir::setCurrent(progs.path()); // a dialog may change the current folder
        return choice;
    };
    // DlgMode 1 asks for a "Save As" dialog and 0 for an "Open" dialog.
    ctx->ui.DlgMode = 1;
    EXPECT_TRUE(SelectProgFile(*ctx));
    EXPECT_TRUE(seen.save);
    EXPECT_EQ(seen.title, QStringLiteral("Save As"));
    EXPECT_EQ(seen.fileName, QStringLiteral("old.prg"));
    EXPECT_EQ(seen.directory, progs.path() + QLatin1Char('/'));
    EXPECT_EQ(seen.defaultSuffix, QStringLiteral("prg"));
    EXPECT_EQ(seen.nameFilters, QStringList{QStringLiteral("program  (*.prg)")});
    // ProgFile keeps only the file name, ProgPath its folder and DlgPath the whole choice.
    EXPECT_EQ(ctx->settings.ProgFile, QStringLiteral("ramp.prg"));
    EXPECT_EQ(ctx->settings.ProgPath, progs.path() + QLatin1Char('/'));
    EXPECT_EQ(ctx->ui.DlgPath, choice);
    EXPECT_TRUE(ctx->settings.SettingsChanged);
    EXPECT_EQ(QFileInfo(QDir::currentPath()).canonicalFilePath(), QFileInfo(app.path()).canonicalFilePath());

    // Cancelled: the settings stay.
    ctx->settings.SettingsChanged = false;
    // An empty choice is a cancelled dialog.
    choice.clear();
    ctx->ui.DlgMode = 0;
    EXPECT_FALSE(SelectProgFile(*ctx));
    EXPECT_EQ(seen.title, QStringLiteral("Open"));
    EXPECT_EQ(seen.fileName, QStringLiteral("ramp.prg"));
    EXPECT_EQ(ctx->settings.ProgFile, QStringLiteral("ramp.prg"));
    EXPECT_FALSE(ctx->settings.SettingsChanged);
    EXPECT_EQ(QFileInfo(QDir::currentPath()).canonicalFilePath(), QFileInfo(app.path()).canonicalFilePath());
    // Leaves the temporary folders before they are removed at the end of the test.
    QDir::setCurrent(QDir::tempPath());
}

// The settings file keeps one byte per character: a program folder in Cyrillic or Greek would
// come back as "?" and be lost, so such a choice is refused with the reason, and the settings stay.
TEST_F(HelpersFixture, SelectProgFileRefusesANameTheSettingsFileCannotKeep)
{
    QTemporaryDir app;
    ctx->core.AppPath = app.path() + QLatin1Char('/');
    ctx->settings.ProgPath = app.path() + QLatin1Char('/');
    ctx->settings.ProgFile = QStringLiteral("old.prg");
    for (const QString& folder : {QStringLiteral("/Опыты"), QStringLiteral("/δοκιμή"), QStringLiteral("/試験")}) {
        SCOPED_TRACE(folder.toStdString());
        const QString choice = app.path() + folder + QStringLiteral("/ramp.prg");
        ctx->ui.hooks.FileDialog = [&](const FileDialogRequest&) { return choice; };
        // This local list shadows the fixture's and records only the current folder's message.
        std::vector<MessageRequest> shown;
        ctx->ui.hooks.Message = [&](const MessageRequest& r) {
            shown.push_back(r);
            return MsgAnswer::Ok;
        };
        ctx->settings.SettingsChanged = false;
        EXPECT_FALSE(SelectProgFile(*ctx));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].text.startsWith(app.path() + folder)) << shown[0].text.toStdString();
        EXPECT_TRUE(shown[0].text.contains(QStringLiteral("settings file cannot keep")));
        EXPECT_EQ(ctx->settings.ProgFile, QStringLiteral("old.prg"));
        EXPECT_FALSE(ctx->settings.SettingsChanged);
    }
    // Western European letters are kept.
    const QString choice = app.path() + QStringLiteral("/Öfen und Prüfungen/ramp.prg");
    ctx->ui.hooks.FileDialog = [&](const FileDialogRequest&) { return choice; };
    EXPECT_TRUE(SelectProgFile(*ctx));
    EXPECT_EQ(ctx->settings.ProgFile, QStringLiteral("ramp.prg"));
    QDir::setCurrent(QDir::tempPath());
}

// Every message takes one way, through one hook: inside a NoWaitScope it is a notice that nobody
// answers, and a message that a test leaves unanswered fails the test with its text.
TEST_F(HelpersFixture, MessagesTakeOneWayAndAForgottenOneFailsTheTest)
{
    std::vector<MessageRequest> seen;
    ctx->ui.hooks.Message = [&](const MessageRequest& r) {
        seen.push_back(r);
        return MsgAnswer::Cancel;
    };
    EXPECT_EQ(ShowMessage(*ctx, QStringLiteral("Exit"), QStringLiteral("TOVMAR"), MsgOkCancel, MsgQuestion), MsgAnswerCancel);
    {
        // Inside the scope a message does not wait, and ShowMessage returns OK whatever the hook
        // answers.
        const NoWaitScope tick(*ctx);
        EXPECT_EQ(ShowMessage(*ctx, QStringLiteral("full"), QStringLiteral("Write  file"), MsgOkOnly, MsgExclamation),
                  MsgAnswerOk);
    }
    // ShowNotice never waits, even outside the scope.
    ShowNotice(*ctx, QStringLiteral("later"), QStringLiteral("Write  file"), MsgExclamation);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].waits);
    EXPECT_EQ(seen[0].buttons, MsgButtons::OkCancel);
    EXPECT_FALSE(seen[1].waits);
    EXPECT_FALSE(seen[2].waits);
    EXPECT_EQ(ShowMessage(*ctx, QStringLiteral("again"), QStringLiteral("TOVMAR"), MsgOkOnly, MsgInformation), MsgAnswerCancel)
        << "outside the scope messages wait again";

    // A context without a Message hook reports each message as a non-fatal test failure that
    // carries its text.
    EXPECT_NONFATAL_FAILURE(
        {
            TestClock c;
            Context fresh(c);
            ShowMessage(fresh, QStringLiteral("Tovmar connected ?"), QStringLiteral("check"), MsgOkOnly, MsgQuestion);
        },
        "Tovmar connected ?");
}

} // namespace
