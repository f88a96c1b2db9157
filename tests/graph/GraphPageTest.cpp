#include "FileFaults.h"
#include "OutputFixture.h"

#include "core/CommonDialogs.h"
#include "core/Helpers.h"
#include "graph/GraphPage.h"
#include "platform/Printer.h"
#include "Shots.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPrinter>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>

namespace {

QString RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

int Pages(const QString& pdf)
{
    const QString info = RunTool(QStringLiteral("pdfinfo"), {pdf});
    const qsizetype at = info.indexOf(QStringLiteral("Pages:"));
    return at < 0 ? -1 : info.mid(at + 6).section(u'\n', 0, 0).trimmed().toInt();
}

class PageTest : public OutputFixture {
protected:
    QString Pdf(int copy) const { return tmp.path() + QStringLiteral("/copy%1.pdf").arg(copy); }
    std::vector<int> copiesBegun;
    std::function<void(Printer&, int)> beforeCopy = [this](Printer& p, int copy) {
        copiesBegun.push_back(copy);
        p.Device().setOutputFileName(Pdf(copy));
    };
    void SetUp() override
    {
        OutputFixture::SetUp();
        ctx->ui.printer = std::make_unique<Printer>(Pdf(0));
        ctx->settings.Plant = QStringLiteral("ACME Labs");
        ctx->settings.PDrawWidth = 2;
        ctx->ui.hooks.PrintDialog = [this](const PrintDialogRequest& r) -> std::optional<int> {
            lastRequest = r;
            return copies;
        };
    }
    std::optional<int> copies = 1;
    PrintDialogRequest lastRequest;
};

TEST_F(PageTest, LayoutByOrientation)
{
    EXPECT_TRUE(PrintLayout(100, 200).portrait);
    EXPECT_FALSE(PrintLayout(200, 100).portrait);
    // A square area is landscape.
    const PageLayout square = PrintLayout(300, 300);
    EXPECT_FALSE(square.portrait);
    EXPECT_EQ(square.unitsX, 100);
    EXPECT_EQ(square.unitsY, 34);
    EXPECT_EQ(square.chartLeft, 27);
    EXPECT_EQ(square.chartRight, 84);
    const PageLayout portrait = PrintLayout(100, 200);
    EXPECT_EQ(portrait.unitsX, 96);
    EXPECT_EQ(portrait.unitsY, 52);
    EXPECT_EQ(portrait.chartLeft, 10);
    EXPECT_EQ(portrait.chartRight, 78);
}

TEST_F(PageTest, ThreeCopiesAreThreeOnePageDocuments)
{
    copies = 3;
    ctx->sup.GraphIdle = true;
    PrintGraphCopies(*ctx, g, host, beforeCopy);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(copiesBegun, (std::vector<int>{1, 2, 3}));
    for (int c = 1; c <= 3; ++c)
        EXPECT_EQ(Pages(Pdf(c)), 1) << c;
    EXPECT_FALSE(lastRequest.allowSelection);
    EXPECT_FALSE(lastRequest.allowPageRange);
    EXPECT_TRUE(lastRequest.allowPrintToFile);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(yields, 1);
    EXPECT_EQ(timerOffs, 1);
    EXPECT_EQ(timerOns, 1);
    EXPECT_FALSE(ctx->sup.GraphIdle);
    EXPECT_FALSE(BusyPointerShown());

    // Portrait (the printer's default A4): header, every input's number and comment, names of
    // shown inputs only, labels, mark and footer.
    const QString text = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), Pdf(1), QStringLiteral("-")});
    for (const char* s : {"ACME Labs", "Oven 3", "m261213a.abc", "Oven", "Sample", "comment 1", "comment 4", "Tovmar-1",
                          "min", "20", "80", "peak"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(s))) << s << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Spare")));
    QFile::remove(ShotPath(QStringLiteral("graph-print.pdf")));
    QFile::copy(Pdf(1), ShotPath(QStringLiteral("graph-print.pdf")));
}

TEST_F(PageTest, LandscapeFastUnitAndColourType)
{
    ctx->ui.printer->Device().setPageOrientation(QPageLayout::Landscape);
    ctx->ui.printer->Device().setColorMode(QPrinter::GrayScale);
    Rec().FastUnit = 1;
    PrintGraphCopies(*ctx, g, host, beforeCopy);
    EXPECT_EQ(ctx->settings.PColorType, 0);
    const QString text = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), Pdf(1), QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Tovmar-1F"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Sample")));
    // Landscape lists the shown curves only.
    EXPECT_FALSE(text.contains(QStringLiteral("comment")));
    QFile::remove(ShotPath(QStringLiteral("graph-print-landscape.pdf")));
    QFile::copy(Pdf(1), ShotPath(QStringLiteral("graph-print-landscape.pdf")));

    ctx->ui.printer->Device().setColorMode(QPrinter::Color);
    PrintGraphCopies(*ctx, g, host, beforeCopy);
    EXPECT_EQ(ctx->settings.PColorType, 2);
}

TEST_F(PageTest, FailureAtTheSecondCopyStopsThePrinting)
{
    copies = 3;
    beforeCopy = [this](Printer& p, int copy) {
        copiesBegun.push_back(copy);
        p.Device().setOutputFileName(copy == 2 ? QStringLiteral("/nonexistent-folder/x.pdf") : Pdf(copy));
    };
    PrintGraphCopies(*ctx, g, host, beforeCopy);
    EXPECT_EQ(asked, std::vector<std::string>{"TOVMAR|There was a problem printing to your printer.\r\n\r\n"
                                              "/nonexistent-folder/x.pdf: \r\n"
                                              + qt_error_string(ENOENT).toStdString()});
    EXPECT_EQ(copiesBegun, (std::vector<int>{1, 2}));
    EXPECT_EQ(Pages(Pdf(1)), 1);
    EXPECT_FALSE(QFile::exists(Pdf(3)));
    EXPECT_EQ(timerOns, 1);
    EXPECT_FALSE(BusyPointerShown());
}

// A printed file is written beside the chosen one and takes its place only when it is complete
// on the disk: a full disk (which the printer itself reports as success) leaves the old file byte
// for byte and is reported with the file and the reason; the next print removes what a killed one
// left beside the file.
TEST_F(PageTest, APrintIntoAFileThatCannotBeWrittenLeavesTheOldFile)
{
    const QString dir = tmp.path() + QStringLiteral("/out");
    QDir().mkpath(dir);
    SmallDisk disk(dir);
    const QString target = dir + QStringLiteral("/graph.pdf");
    const QByteArray before("%PDF-1.4 the old printout");
    auto writeOld = [&] {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(before);
    };
    writeOld();
    beforeCopy = [&](Printer& p, int copy) {
        copiesBegun.push_back(copy);
        p.Device().setOutputFileName(target);
    };
    const QStringList entries{QStringLiteral("graph.pdf")};

    ASSERT_TRUE(disk.Fill(4096));
    PrintGraphCopies(*ctx, g, host, beforeCopy);
    disk.Free();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("TOVMAR|There was a problem printing to your printer.\r\n\r\n" + target.toStdString()
                                 + ": \r\n",
                             0),
              0u)
        << asked[0];
    EXPECT_NE(asked[0].find(qt_error_string(disk.Mounted() ? ENOSPC : EFBIG).toStdString()), std::string::npos) << asked[0];
    EXPECT_EQ(ReadAll(target), before);
    EXPECT_EQ(FolderEntries(dir), entries);
    EXPECT_EQ(ctx->ui.printer->Device().outputFileName(), target);

    // What a print killed in the middle leaves beside the file: its partly written new file.
    {
        QFile f(dir + QStringLiteral("/.graph.pdf.tovmar-Ab12Cd"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 cut off");
    }

    // With room again the page replaces the old file, and nothing is left beside it.
    asked.clear();
    PrintGraphCopies(*ctx, g, host, beforeCopy);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(Pages(target), 1);
    EXPECT_EQ(FolderEntries(dir), entries);
}

// A write-protected file is refused, as every writer refuses it, even where the folder would let
// it be replaced.
TEST_F(PageTest, APrintIntoAWriteProtectedFileIsRefused)
{
    const QString dir = tmp.path() + QStringLiteral("/shared");
    QDir().mkpath(dir);
    const QString target = dir + QStringLiteral("/graph.pdf");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("protected");
    }
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0444), 0);
    beforeCopy = [&](Printer& p, int) { p.Device().setOutputFileName(target); };
    const std::string result = RunUnprivileged([&] {
        PrintGraphCopies(*ctx, g, host, beforeCopy);
        return asked.size() == 1 ? asked[0] : std::string("none");
    });
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    EXPECT_EQ(result, "TOVMAR|There was a problem printing to your printer.\r\n\r\n" + target.toStdString() + ": \r\n"
                          + qt_error_string(EACCES).toStdString());
    EXPECT_EQ(ReadAll(target), "protected");
    EXPECT_EQ(FolderEntries(dir), QStringList{QStringLiteral("graph.pdf")});
}

// A file that the user may write, in a folder that takes no new files, gets the page in place: the
// page is printed into a private file of the system's temporary folder first.
TEST_F(PageTest, APrintIntoAFolderThatTakesNoNewFilesWritesTheFileInPlace)
{
    const QString dir = tmp.path() + QStringLiteral("/shared");
    const QString system = tmp.path() + QStringLiteral("/system");
    QDir().mkpath(dir);
    QDir().mkpath(system);
    const QString target = dir + QStringLiteral("/graph.pdf");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("previous");
    }
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    ASSERT_EQ(::chmod(QFile::encodeName(system).constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
    beforeCopy = [&](Printer& p, int) { p.Device().setOutputFileName(target); };
    const std::string result = RunUnprivileged([&] {
        qputenv("TMPDIR", QFile::encodeName(system));
        PrintGraphCopies(*ctx, g, host, beforeCopy);
        return asked.empty() ? std::string("none") : asked[0];
    });
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    EXPECT_EQ(result, "none");
    EXPECT_EQ(Pages(target), 1);
    EXPECT_EQ(FolderEntries(dir), QStringList{QStringLiteral("graph.pdf")});
    EXPECT_EQ(FolderEntries(system), QStringList());
}

TEST_F(PageTest, CancelledDialogPrintsNothingButEndsTheTool)
{
    copies.reset();
    PrintGraphCopies(*ctx, g, host, beforeCopy);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(copiesBegun.empty());
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(timerOffs, 0);
}

TEST_F(PageTest, BlackPensByCurveNumber)
{
    DrawSurface s;
    s.resize(100, 100);
    ImagePage page(s);
    ctx->settings.PColorType = 0;
    ctx->settings.PDrawWidth = 3;
    const struct {
        int k;
        DrawSurface::LineStyle style;
    } cases[] = {{1, DrawSurface::LineStyle::Solid}, {2, DrawSurface::LineStyle::Dash}, {6, DrawSurface::LineStyle::Dash},
                 {3, DrawSurface::LineStyle::Dot},   {14, DrawSurface::LineStyle::Solid}};
    for (const auto& c : cases) {
        EXPECT_EQ(SetPrinterPen(*ctx, page, c.k, 4), QColor(Qt::black)) << c.k;
        EXPECT_EQ(s.DrawStyle, c.style) << c.k;
        EXPECT_EQ(s.DrawWidth, 1);
    }
    ctx->settings.PColorType = 2;
    EXPECT_EQ(SetPrinterPen(*ctx, page, 2, 4), PaletteColor(4));
    EXPECT_EQ(s.DrawWidth, 3);
    EXPECT_EQ(s.DrawStyle, DrawSurface::LineStyle::Solid);
    // No colour: a black pen.
    EXPECT_EQ(SetPrinterPen(*ctx, page, 2, -1), QColor(Qt::black));
}

TEST_F(PageTest, BitmapSizeAndPixels)
{
    DrawSurface full;
    ctx->sup.GraphIdle = true;
    const QImage image = CopyGraphBitmap(*ctx, g, full, host);
    ASSERT_EQ(image.size(), QSize(505, 273));
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(505, 273));
    EXPECT_EQ(timerOffs, 1);
    EXPECT_EQ(timerOns, 1);
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(cancels, 0); // a running tool stays
    EXPECT_FALSE(ctx->sup.GraphIdle);
    EXPECT_EQ(ctx->ui.PageUnitsX, 100);
    EXPECT_EQ(ctx->ui.PageUnitsY, 30);

    auto pixel = [&](double x, double y) {
        const QPointF p = full.ToPixel(x, y);
        return image.pixelColor(int(p.x()), int(p.y()));
    };
    auto gridPixel = [&](float gx, float gy) { return pixel(PageToX(*ctx, gx), PageToY(*ctx, gy)); };
    // The legend's line of curve 1 (input 1, colour 2) and of curve 2 (input 3, colour 4).
    EXPECT_EQ(gridPixel(3, 2), g.CurveColor[1]);
    EXPECT_EQ(gridPixel(3, 4), g.CurveColor[2]);
    // The frame is black, a grid line at 40 °C has the button colour, the page around is white.
    EXPECT_EQ(pixel(g.XMin[1], 50), QColor(Qt::black));
    EXPECT_EQ(pixel((g.XMin[1] + g.XMax[1]) / 2, 40), GraphChart::GridColor());
    EXPECT_EQ(image.pixelColor(500, 2), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(2, 270), QColor(Qt::white));
    image.save(ShotPath(QStringLiteral("graph-bitmap.png")));

    // No shown curve: the message, nothing on the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    g.CurveCount = 0;
    EXPECT_TRUE(CopyGraphBitmap(*ctx, g, full, host).isNull());
    EXPECT_EQ(asked, std::vector<std::string>{"clipboard|no colors selected"});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

} // namespace

// A value alone between two rows without value is seen on the printed page and on the clipboard
// bitmap: it leaves clearly more pixels of its curve's colour than the one dot of a curve's point.
// Each output is made twice, with the value and with it lost too; the difference is its part.
TEST_F(PageTest, ALoneValueIsSeenOnThePrintedPageAndTheBitmap)
{
    constexpr int16_t lost = -32768;
    // Rows 0..7 at 10 s, the part view 0..1 min: rows 1..5 drawn. Input 1 (curve 1) holds a value
    // in row 2 alone, rows 1 and 3 lost; then rows 4 and 5 joined.
    auto rows = [&](bool lone) {
        const int16_t r2 = lone ? int16_t(1000) : lost;
        return RowBytes({lost, 400, 400, 0}) + RowBytes({lost, 400, 400, 0}) + RowBytes({r2, 400, 400, 0})
            + RowBytes({lost, 400, 400, 0}) + RowBytes({1200, 400, 400, 0}) + RowBytes({1200, 400, 400, 0})
            + RowBytes({1200, 400, 400, 0}) + RowBytes({1200, 400, 400, 0});
    };
    ctx->settings.PDrawWidth = 1;
    auto curvePixels = [](const QImage& image, const QColor& c) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y) == c ? 1 : 0;
        return n;
    };
    int printed[2] = {}, bitmap[2] = {};
    for (const bool lone : {false, true}) {
        SCOPED_TRACE(lone);
        CloseDataFile(*ctx, 0);
        OpenFile(Record(), rows(lone));
        ASSERT_EQ(g.PosEnd[1], 500 + 4 * 6);
        const QColor colour = g.CurveColor[1];

        // The printed page at 300 dpi: a square of 1 mm is about 12 x 12 pixels.
        const QString pdf = tmp.path() + QStringLiteral("/lone%1.pdf").arg(int(lone));
        ctx->ui.printer = std::make_unique<Printer>(pdf);
        ASSERT_TRUE(PrintGraph(*ctx, g));
        ASSERT_EQ(ctx->settings.PColorType, 2);
        const QString png = tmp.path() + QStringLiteral("/lone%1").arg(int(lone));
        RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
                                             QStringLiteral("-singlefile"), pdf, png});
        const QImage page(png + QStringLiteral(".png"));
        ASSERT_FALSE(page.isNull()) << "pdftoppm (poppler-utils) rendered nothing";
        printed[lone] = curvePixels(page, colour);

        DrawSurface full;
        const QImage image = CopyGraphBitmap(*ctx, g, full, host);
        ASSERT_FALSE(image.isNull());
        bitmap[lone] = curvePixels(image, colour);
        if (lone) {
            page.save(ShotPath(QStringLiteral("graph-print-lone-value.png")));
            image.save(ShotPath(QStringLiteral("graph-bitmap-lone-value.png")));
        }
    }
    // A point in a line of 1 pt would leave some 16 pixels at 300 dpi, and one on the bitmap.
    EXPECT_GE(printed[1] - printed[0], 80) << printed[0] << " -> " << printed[1];
    EXPECT_GE(bitmap[1] - bitmap[0], 6) << bitmap[0] << " -> " << bitmap[1];
}

TEST_F(PageTest, PrintingToAFileThatIsAnOpenDataFileIsRefused)
{
    // Through a link to its folder: the file itself is compared, not the spelling of its path.
    const QString linked = tmp.path() + QStringLiteral("/linked");
    ASSERT_TRUE(QFile::link(ctx->settings.DefPath, linked));
    const QString target = linked + QLatin1Char('/') + Name();
    const QByteArray before = [&] {
        QFile f(FilePath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    copies = 2;
    beforeCopy = [this, target](Printer& p, int copy) {
        copiesBegun.push_back(copy);
        p.Device().setOutputFileName(target);
    };
    PrintGraphCopies(*ctx, g, host, beforeCopy);
    EXPECT_EQ(asked, std::vector<std::string>{"TOVMAR|" + (target + CrLf + QStringLiteral("is an open data file")).toStdString()});
    EXPECT_EQ(copiesBegun, std::vector<int>{1});
    QFile f(FilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before) << "the data file is as it was";
    EXPECT_EQ(timerOns, 1);
    EXPECT_FALSE(BusyPointerShown());
}

// A file that another running copy of the program records into is refused as the printout's
// file as this copy's own data file is, and keeps its bytes.
TEST_F(PageTest, PrintingToAFileThatAnotherCopyRecordsIntoIsRefused)
{
    const QString target = tmp.path() + QStringLiteral("/M261213B.ABC");
    const QByteArray recording(1200, 'r');
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(recording);
    }
    const LockingProcess otherCopy(target);
    ASSERT_TRUE(otherCopy.Holds());
    beforeCopy = [target](Printer& p, int) { p.Device().setOutputFileName(target); };
    PrintGraphCopies(*ctx, g, host, beforeCopy);
    EXPECT_EQ(asked, std::vector<std::string>{"TOVMAR|" + (target + CrLf + QStringLiteral("is an open data file")).toStdString()});
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), recording);
}
