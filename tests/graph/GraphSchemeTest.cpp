#include "OutputFixture.h"

#include "graph/GraphPage.h"
#include "platform/Printer.h"

#include <QStringList>

namespace {

// A page that keeps what is drawn on it.
class LogPage : public PageSurface {
public:
    struct Seg {
        double x1, y1, x2, y2;
        QColor c;
    };
    std::vector<Seg> lines;   // Line and LineTo
    std::vector<Seg> curve;   // LineTo only
    std::vector<QPointF> points;
    QStringList texts;
    double cx = 0, cy = 0;
    void SetScale(double, double, double, double) override {}
    void SetLineStyle(int) override {}
    void SetLineWidth(int) override {}
    void SetTextColor(const QColor&) override {}
    void Line(double x1, double y1, double x2, double y2, const QColor& c) override
    {
        lines.push_back({x1, y1, x2, y2, c});
        cx = x2;
        cy = y2;
    }
    void LineTo(double x, double y, const QColor& c) override
    {
        curve.push_back({cx, cy, x, y, c});
        Line(cx, cy, x, y, c);
    }
    void PSet(double x, double y, const QColor&) override
    {
        points.push_back({x, y});
        cx = x;
        cy = y;
    }
    // Every curve's strokes as drawn, one polyline each.
    std::vector<std::vector<QPointF>> strokes;
    // A curve as the point it starts at and the lines to its further points.
    void Polyline(const std::vector<QPointF>& pts, const QColor& c) override
    {
        if (!pts.empty())
            strokes.push_back(pts);
        for (size_t i = 0; i < pts.size(); ++i) {
            if (i == 0)
                PSet(pts[i].x(), pts[i].y(), c);
            else
                LineTo(pts[i].x(), pts[i].y(), c);
        }
    }
    void Box(double, double, double, double, const QColor&, bool) override {}
    std::vector<QPointF> lone; // the marks of lone values
    void LoneValue(double x, double y, const QColor&) override { lone.push_back({x, y}); }
    void TextAt(double, double, const QString& text) override { texts << text; }
    double TextWidth(const QString& text) const override { return 0.01 * double(text.size()); }
    double TextHeight(const QString&) const override { return 2; }
    int GridLines(const QColor& grid) const
    {
        return int(std::count_if(lines.begin(), lines.end(), [&](const Seg& s) { return s.c == grid; }));
    }
};

class SchemeTest : public OutputFixture {
protected:
    LogPage page;
    const QColor grid{1, 2, 3};
    std::function<QColor(int)> pen = [](int k) { return QColor(10 * k, 0, 0); };
    void SetUp() override
    {
        OutputFixture::SetUp();
        ctx->ui.TextYOffset = 1;
    }
};

TEST_F(SchemeTest, ClampedPointsAreSkippedAndTheFirstRowIsSet)
{
    // Curve 2 (input 3): 19.95, then -12.35 and 0 at or below the range: only its first point.
    // Curve 1: 20.0 .. 21.5, every point inside: a point and two lines.
    ASSERT_TRUE(DrawPageChart(*ctx, g, page, grid, pen));
    ASSERT_EQ(page.points.size(), 2u);
    EXPECT_FLOAT_EQ(page.points[0].y(), 20.5f);
    EXPECT_FLOAT_EQ(page.points[1].y(), 19.95f);
    ASSERT_EQ(page.curve.size(), 2u);
    EXPECT_EQ(page.curve[0].c, QColor(10, 0, 0));
    EXPECT_FLOAT_EQ(page.curve[1].y2, 21.5f);

    // A value above the range in the middle: the curve goes from the point before to the point after.
    g.YMax[1] = 20.9f;
    page = LogPage();
    ASSERT_TRUE(DrawPageChart(*ctx, g, page, grid, pen));
    ASSERT_EQ(page.curve.size(), 0u); // 21.0 and 21.5 are both clamped
    g.YMax[1] = 21.2f;
    Rec().InputColor[3] = 0; // one curve left
    BuildCurveList(*ctx, g);
    page = LogPage();
    ASSERT_TRUE(DrawPageChart(*ctx, g, page, grid, pen));
    ASSERT_EQ(page.curve.size(), 1u);
    EXPECT_FLOAT_EQ(page.curve[0].y1, 20.5f);
    EXPECT_FLOAT_EQ(page.curve[0].y2, 21.0f);
}

TEST_F(SchemeTest, FirstReferenceLabelIsNeverPrintedItsGridLineIs)
{
    Rec().ViewType = 2;
    g.XLabelCount = 3;
    g.XLabelPos[1] = float(g.PosFirst[1]) + 1;
    g.XLabelPos[2] = float(g.PosFirst[1]) + 4;
    g.XLabelPos[3] = float(g.PosFirst[1]) + 8;
    g.XLabelText[1] = QStringLiteral("L1");
    g.XLabelText[2] = QStringLiteral("L2");
    g.XLabelText[3] = QStringLiteral("L3");
    ASSERT_TRUE(DrawPageChart(*ctx, g, page, grid, pen));
    EXPECT_FALSE(page.texts.contains(QStringLiteral("L1")));
    EXPECT_TRUE(page.texts.contains(QStringLiteral("L2")));
    EXPECT_TRUE(page.texts.contains(QStringLiteral("L3")));
    EXPECT_TRUE(page.texts.contains(QStringLiteral("°C")));
    // Three vertical grid lines and the Y grid's four (20, 40, 60, 80).
    EXPECT_EQ(page.GridLines(grid), 3 + 4);

    page = LogPage();
    g.XLabelCount = 0;
    ASSERT_TRUE(DrawPageChart(*ctx, g, page, grid, pen));
    EXPECT_EQ(page.GridLines(grid), 4);
}

TEST_F(SchemeTest, HourAxisAndMarksUpToFive)
{
    // A view of 0..500 min: hours, grid lines every 120 min, all at whole hours.
    g.XMin[1] = 0;
    g.XMax[1] = 500;
    Rec().MarkCount = 9; // a foreign count: marks 1..5 only
    for (int k = 1; k <= 9 && 4 * k <= 20; ++k) {
        Rec().MarkPos[size_t(4 * k - 3)] = 9000;
        Rec().MarkPos[size_t(4 * k - 2)] = 9000;
    }
    ASSERT_TRUE(DrawPageChart(*ctx, g, page, grid, pen));
    EXPECT_TRUE(page.texts.contains(QStringLiteral("h")));
    EXPECT_TRUE(page.texts.contains(QStringLiteral("2")));  // 120 min
    EXPECT_FALSE(page.texts.contains(QStringLiteral("120")));
    for (const auto& s : page.lines) {
        if (s.c == grid && s.x1 == s.x2) {
            EXPECT_EQ(int(std::nearbyint(s.x1)) % 60, 0) << s.x1;
        }
    }
    // Each mark is a cross of two black lines; five marks at most.
    const auto crosses = std::count_if(page.lines.begin(), page.lines.end(), [&](const LogPage::Seg& s) {
        return s.c == QColor(Qt::black) && s.y1 == s.y2 && std::fabs(s.x2 - s.x1 - 2 * 500.0 / 70) < 1e-3;
    });
    EXPECT_EQ(crosses, 5);
}

TEST(PrinterColorTypeTest, ColourGreyAndAcro)
{
    EXPECT_EQ(PrinterColorType(2, QStringLiteral("Office")), 2);
    EXPECT_EQ(PrinterColorType(1, QStringLiteral("Office")), 0);
    EXPECT_EQ(PrinterColorType(1, QStringLiteral("My Acrobat PDF")), 2);
    EXPECT_EQ(PrinterColorType(1, QStringLiteral("acrobat")), 0); // case-sensitive
}

TEST_F(SchemeTest, PositionsPastSixteenBitsPrint)
{
    // One input over 32000 rows, the part view to the end: positions near the top of 16 bits
    // plus a step never wrap, and the page is printed.
    TestRecord r = OneInputRecord();
    r.PartX1 = 7689;
    r.PartX2 = 29211;
    r.MarkCount = 0;
    CloseDataFile(*ctx, 0);
    OpenFile(r, FlatRows(1, 32000, 400));
    ASSERT_GT(g.PosEnd[1], 32000);
    g.PosStep[1] = 3000;
    ctx->ui.printer = std::make_unique<Printer>(tmp.path() + QStringLiteral("/big.pdf"));
    EXPECT_TRUE(PrintGraph(*ctx, g));
}

TEST_F(SchemeTest, LostValuesBreakTheCurvesOnThePage)
{
    // Rows 0..7; the part view 0..1 min draws rows 1..5, row r at x = (r - 1) / 5 min. Input 1
    // (curve 1) lost row 2, the reference (input 2, hidden) lost row 4, input 3 (curve 2) row 5.
    constexpr int16_t lost = -32768;
    QByteArray rows = RowBytes({400, 400, 600, 0}) + RowBytes({410, 400, 600, 0}) + RowBytes({lost, 400, 600, 0})
        + RowBytes({430, 400, 600, 0}) + RowBytes({440, lost, 600, 0}) + RowBytes({450, 400, lost, 0})
        + RowBytes({460, 400, 600, 0}) + RowBytes({470, 400, 600, 0});
    CloseDataFile(*ctx, 0);
    OpenFile(Record(), rows);
    ASSERT_EQ(g.PosEnd[1], 500 + 4 * 6);
    // The rows of each stroke drawn, from its points' x (row r at (r - 1) / 5 min).
    auto rowsOf = [](const std::vector<QPointF>& stroke) {
        std::vector<int> r;
        for (const QPointF& p : stroke)
            r.push_back(int(std::lround(p.x() * 5 + 1)));
        return r;
    };

    ASSERT_TRUE(DrawPageChart(*ctx, g, page, grid, pen));
    std::vector<std::vector<QPointF>> got = page.strokes;
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(rowsOf(got[0]), (std::vector<int>{1})) << "curve 1 up to its gap: a point";
    EXPECT_EQ(rowsOf(got[1]), (std::vector<int>{3, 4, 5})) << "and on from the row after it";
    EXPECT_EQ(rowsOf(got[2]), (std::vector<int>{1, 2, 3, 4})) << "curve 2 ends before its lost row";
    for (const auto& stroke : got)
        for (const QPointF& p : stroke)
            EXPECT_GT(p.y(), 20) << "at " << p.x() << ": no lost value drawn, clamped or not";
    // The point before the gap is a value alone: it gets its mark, the longer strokes none.
    EXPECT_EQ(rowsOf(page.lone), (std::vector<int>{1}));

    // Relative to the reference: where the reference was lost (row 4) every curve breaks.
    Rec().ViewType = 1;
    g.YMin[1] = -50;
    g.YMax[1] = 50;
    page = LogPage();
    ASSERT_TRUE(DrawPageChart(*ctx, g, page, grid, pen));
    got = page.strokes;
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(rowsOf(got[0]), (std::vector<int>{1}));
    EXPECT_EQ(rowsOf(got[1]), (std::vector<int>{3}));
    EXPECT_EQ(rowsOf(got[2]), (std::vector<int>{5}));
    EXPECT_EQ(rowsOf(got[3]), (std::vector<int>{1, 2, 3}));
    EXPECT_DOUBLE_EQ(got[2][0].y(), 2.5);
    // Rows 1 and 3 lie between gaps; row 5 is the last row drawn, with no gap after it.
    EXPECT_EQ(rowsOf(page.lone), (std::vector<int>{1, 3}));
}

} // namespace
