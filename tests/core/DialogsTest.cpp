/*
 * Checks the common dialogs and page printing against a Context whose dialog hooks are replaced by
 * recording lambdas. Each test fills the ui's Dlg* or Page* fields, calls a dialog or placing
 * function, and then compares the request the hook received and the fields written back. Grid
 * placing is checked twice: once with numbers worked by hand through PageToX, PageToY and
 * TextOrigin, and once on a real PDF whose word boxes pdftotext reports. The last test checks that
 * placing does nothing without a printer or with a zero grid count.
 */
#include "core/CommonDialogs.h"
#include "state/Context.h"
#include "platform/Clock.h"
#include "platform/Printer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <optional>

namespace {

// The file-dialog hook stands in for the operator. It stores the last request in seen, counts
// calls in asked and returns answer, and an empty answer acts as a cancel.
class DialogsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Made anew in SetUp, so each test starts from a fresh Context on the fixture's test
        // clock.
        ctx = std::make_unique<Context>(clock);
        // The lambda captures this and returns the member at call time, so a test may set answer
        // at any point before it calls ShowFileDialog.
        ctx->ui.hooks.FileDialog = [this](const FileDialogRequest& r) {
            seen = r;
            ++asked;
            return answer;
        };
    }

    TestClock clock;
    std::unique_ptr<Context> ctx;
    FileDialogRequest seen;
    int asked = 0;
    QString answer;
};

TEST_F(DialogsFixture, OpenDialogIsSetUpFromTheBlockAndFillsItOnAChoice)
{
    auto& ui = ctx->ui;
    // Mode 0 asks for an open dialog: the request is not a save, and the file must exist.
    ui.DlgMode = 0;
    ui.DlgFileName = QStringLiteral("old.var");
    ui.DlgDir = QStringLiteral("/data/units/");
    ui.DlgExt = QStringLiteral("var");
    // Description and pattern are split by a bar and joined into one name filter. This description
    // already names its pattern and is taken as is, while the save test shows "ASCII|*.asc"
    // gaining " (*.asc)".
    ui.DlgFilter = QStringLiteral("variables (*.var)|*.var");
    // The choice has another folder and extension than the preset, so the results follow the
    // choice, not the preset.
    answer = QStringLiteral("/data/test.prg");
    ShowFileDialog(*ctx);

    ASSERT_EQ(asked, 1);
    EXPECT_FALSE(seen.save);
    EXPECT_EQ(seen.title, QStringLiteral("Open"));
    EXPECT_EQ(seen.nameFilters, QStringList{QStringLiteral("variables (*.var)")});
    EXPECT_EQ(seen.directory, QStringLiteral("/data/units/"));
    EXPECT_EQ(seen.fileName, QStringLiteral("old.var"));
    EXPECT_EQ(seen.defaultSuffix, QStringLiteral("var"));
    EXPECT_TRUE(seen.fileMustExist);
    EXPECT_TRUE(seen.confirmOverwrite);

    // "/data/test.prg" is split into the name "test.prg", the full path, and the folder "/data/"
    // with its trailing separator, in the same form DlgDir was given.
    EXPECT_EQ(ui.DlgFileName, QStringLiteral("test.prg"));
    EXPECT_EQ(ui.DlgPath, QStringLiteral("/data/test.prg"));
    EXPECT_EQ(ui.DlgDir, QStringLiteral("/data/"));
}

TEST_F(DialogsFixture, SaveAsDialogAsksBeforeOverwritingAndTakesNewNames)
{
    auto& ui = ctx->ui;
    ui.DlgMode = 1;
    ui.DlgFilter = QStringLiteral("ASCII|*.asc");
    // The chosen name holds a blank; it must come back whole.
    answer = QStringLiteral("/home/lab/export one.asc");
    ShowFileDialog(*ctx);
    EXPECT_TRUE(seen.save);
    EXPECT_EQ(seen.title, QStringLiteral("Save As"));
    EXPECT_FALSE(seen.fileMustExist);
    EXPECT_TRUE(seen.confirmOverwrite);
    EXPECT_EQ(seen.nameFilters, QStringList{QStringLiteral("ASCII (*.asc)")});
    EXPECT_EQ(ui.DlgFileName, QStringLiteral("export one.asc"));
    EXPECT_EQ(ui.DlgDir, QStringLiteral("/home/lab/"));
}

TEST_F(DialogsFixture, CancelledDialogEmptiesNameAndPathAndKeepsTheFolder)
{
    auto& ui = ctx->ui;
    ui.DlgFileName = QStringLiteral("a.prg");
    ui.DlgPath = QStringLiteral("/x/a.prg");
    ui.DlgDir = QStringLiteral("/x/");
    // An empty answer is the hook's cancel. DlgMode stays at the fresh Context's value.
    answer.clear();
    ShowFileDialog(*ctx);
    EXPECT_EQ(ui.DlgFileName, QString());
    EXPECT_EQ(ui.DlgPath, QString());
    EXPECT_EQ(ui.DlgDir, QStringLiteral("/x/"));
}

TEST_F(DialogsFixture, FontDialogPresetAndResult)
{
    std::optional<FontDialogRequest> seenFont;
    std::optional<FontChoice> fontAnswer;
    // For this test only, the hook records the request and returns fontAnswer, where an empty
    // optional is a cancel.
    ctx->ui.hooks.FontDialog = [&](const FontDialogRequest& r) {
        seenFont = r;
        return fontAnswer;
    };

    QString name = QStringLiteral("DejaVu Sans");
    float size = 10.5f;
    fontAnswer = FontChoice{QStringLiteral("DejaVu Serif"), 12};
    // The current name and size go into the request as a preset. On a choice both are written back
    // and true is returned, so the chosen 12 arrives as 12.0f.
    EXPECT_TRUE(ShowFontDialog(*ctx, name, size));
    ASSERT_TRUE(seenFont);
    EXPECT_TRUE(seenFont->preset);
    EXPECT_EQ(seenFont->font.name, QStringLiteral("DejaVu Sans"));
    EXPECT_DOUBLE_EQ(seenFont->font.size, 10.5);
    EXPECT_EQ(name, QStringLiteral("DejaVu Serif"));
    EXPECT_FLOAT_EQ(size, 12.0f);

    // No name: the dialog starts on its own default. Cancelled: both stay.
    name.clear();
    size = 0;
    fontAnswer.reset();
    // With an empty name the request carries no preset, and the overwritten seenFont shows the
    // hook still ran. On a cancel false is returned and name and size stay.
    EXPECT_FALSE(ShowFontDialog(*ctx, name, size));
    EXPECT_FALSE(seenFont->preset);
    EXPECT_EQ(name, QString());
    EXPECT_EQ(size, 0.0f);
}

TEST_F(DialogsFixture, PageGridToOutputCoordinates)
{
    auto& ui = ctx->ui;
    ui.PageLeft = 0;
    ui.PageRight = 1000;
    ui.PageUnitsX = 100;
    ui.PageTop = 0;
    ui.PageBottom = 520;
    ui.PageUnitsY = 52;
    // Unit n maps to left + n × (right − left) / units: 0 + 50 × 1000 / 100 = 500, and in Y 52 ×
    // 520 / 52 = 520.
    EXPECT_FLOAT_EQ(PageToX(*ctx, 50), 500);
    EXPECT_FLOAT_EQ(PageToY(*ctx, 52), 520);
    EXPECT_FLOAT_EQ(PageToY(*ctx, 0), 0);

    // Texts 80 units wide: right-aligned at grid x 50, centred between 0 and 100.
    EXPECT_FLOAT_EQ(TextOrigin(ui, TextAlign::Right, 50, 50, 10, 80).x(), 420);
    // TextOrigin takes alignment, the grid x range, the grid row and the text width. Right: 500 −
    // 80 = 420. Centred: the middle of 0 and 100 is 500, minus half of 80 = 460. Left starts at
    // 500.
    EXPECT_FLOAT_EQ(TextOrigin(ui, TextAlign::Centered, 0, 100, 10, 80).x(), 460);
    EXPECT_FLOAT_EQ(TextOrigin(ui, TextAlign::Left, 50, 50, 10, 80).x(), 500);

    // A flipped grid (data Y upwards) and the text offset towards the top.
    ui.PageTop = 300;
    ui.PageBottom = -220;
    ui.TextYOffset = 7;
    // 300 + 26 × (−220 − 300) / 52 = 300 − 260 = 40.
    EXPECT_FLOAT_EQ(PageToY(*ctx, 26), 40);
    // TextYOffset is added to the row's Y: 40 + 7 = 47.
    EXPECT_FLOAT_EQ(TextOrigin(ui, TextAlign::Left, 0, 0, 26, 0).y(), 47);
}

// A word of pdftotext's box listing: its left, top, right and bottom in points.
struct Word {
    double xMin, yMin, xMax, yMax;
};

// Runs pdftotext -bbox, reads its HTML from standard output and keys every word element by its
// text, so a word printed twice keeps only its last box. If the tool is missing or does not finish
// within 30 seconds, the map comes back empty and the caller's size check fails.
std::map<QString, Word> WordsOf(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    // Static, so the pattern is compiled once. It captures the four attributes in the tool's order
    // and then the word; only digits and dots match as numbers.
    static const QRegularExpression re(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    std::map<QString, Word> words;
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        words[m.captured(5)] = {m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                                m.captured(4).toDouble()};
    }
    return words;
}

// The same tool with -layout gives the page as plain text, used only to check that every word was
// printed.
QString TextOf(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(DialogsFixture, PrintedPagePlacesTextsLeftRightAndCentredOnTheirGridLines)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    // The printer writes into the temporary folder, which is removed with dir.
    ctx->ui.printer = std::make_unique<Printer>(pdf);
    Printer& p = *ctx->ui.printer;
    p.SetFontName(QStringLiteral("DejaVu Sans"));
    p.SetFontSize(12);

    // A portrait page grid of 96 x 52 units over the printer's own units.
    auto& ui = ctx->ui;
    ui.PageLeft = 0;
    // The grid spans the printer's native page, so grid x 48 of 96 is its horizontal middle.
    ui.PageRight = static_cast<float>(p.NativeWidth());
    ui.PageTop = 0;
    ui.PageBottom = static_cast<float>(p.NativeHeight());
    ui.PageUnitsX = 96;
    ui.PageUnitsY = 52;
    // Minus half a capital's height, so a text sits with its middle on its grid row, as the last
    // check measures.
    ui.TextYOffset = static_cast<float>(-p.TextHeight(QStringLiteral("X")) / 2);

    // Rows 2, 10, 20 and 30 give fixed multiples of one row spacing. Plant and Beside share row 10
    // but differ in alignment.
    PrintTextLeft(*ctx, QStringLiteral("Origin"), 0, 2);
    PrintTextLeft(*ctx, QStringLiteral("Plant"), 48, 10);
    PrintTextRight(*ctx, QStringLiteral("m011111a.new"), 48, 20);
    PrintTextCentered(*ctx, QStringLiteral("Autoclave"), 0, 96, 30);
    PrintTextCentered(*ctx, QStringLiteral("Beside"), 0, 96, 10);
    ASSERT_TRUE(p.EndDoc());

    const QString text = TextOf(pdf);
    for (const char* w : {"Origin", "Plant", "m011111a.new", "Autoclave", "Beside"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(w))) << w << " in " << text.toStdString();

    const auto words = WordsOf(pdf);
    // Exactly five words: no text was split into two words or printed twice.
    ASSERT_EQ(words.size(), 5u);
    const Word origin = words.at(QStringLiteral("Origin"));
    const Word plant = words.at(QStringLiteral("Plant"));
    const Word right = words.at(QStringLiteral("m011111a.new"));
    const Word centred = words.at(QStringLiteral("Autoclave"));
    const Word beside = words.at(QStringLiteral("Beside"));
    const double tol = 1.0; // points

    // Grid x 48 is the middle of the drawable area: the left text starts there, the right one
    // ends there, the centred ones have their middle there.
    EXPECT_NEAR(right.xMax, plant.xMin, tol);
    EXPECT_NEAR((centred.xMin + centred.xMax) / 2, plant.xMin, tol);
    EXPECT_NEAR((beside.xMin + beside.xMax) / 2, plant.xMin, tol);
    // Texts of one grid row share their line; rows are evenly spaced.
    EXPECT_NEAR(plant.yMin, beside.yMin, 0.1);
    // Right is on row 20 and Plant on row 10, so their gap divided by 10 is one row; more than 5
    // points rules out rows collapsed together.
    const double row = (right.yMin - plant.yMin) / 10;
    EXPECT_GT(row, 5);
    // Autoclave on row 30 lies 10 rows below row 20, and Plant on row 10 lies 8 rows below Origin
    // on row 2.
    EXPECT_NEAR(centred.yMin - right.yMin, 10 * row, tol);
    EXPECT_NEAR(plant.yMin - origin.yMin, 8 * row, tol);
    // Each text is centred vertically on its grid line: the middle of its box lies on it.
    const double lineOfPlant = origin.yMin + (origin.yMax - origin.yMin) / 2 + 8 * row;
    // Origin's box middle marks row 2's line, and 8 rows further is row 10's line, on which
    // Plant's middle must lie within 1.5 points.
    EXPECT_NEAR((plant.yMin + plant.yMax) / 2, lineOfPlant, 1.5);
}

TEST_F(DialogsFixture, TextPlacingIsSkippedWithoutPrinterOrGrid)
{
    PrintTextLeft(*ctx, QStringLiteral("nothing"), 1, 1); // no printer: nothing happens

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("empty.pdf"));
    ctx->ui.printer = std::make_unique<Printer>(pdf);
    ctx->ui.PageRight = 1000;
    ctx->ui.PageBottom = 1000;
    // A zero count of X units leaves no usable grid, and all three placing calls must skip it.
    ctx->ui.PageUnitsX = 0;
    ctx->ui.PageUnitsY = 52;
    PrintTextLeft(*ctx, QStringLiteral("nothing"), 1, 1);
    PrintTextRight(*ctx, QStringLiteral("nothing"), 1, 1);
    PrintTextCentered(*ctx, QStringLiteral("nothing"), 0, 1, 1);
    EXPECT_TRUE(ctx->ui.printer->EndDoc());
    // EndDoc still reports success, but no page was begun, so no file was made.
    EXPECT_FALSE(QFile::exists(pdf)); // no page was begun
}

} // namespace
