#include "GraphFixture.h"
#include "core/Helpers.h"
#include "graph/GraphTools.h"

#include <QFile>

#include <algorithm>
#include <functional>

namespace {

// A black pixel within one pixel of a point: a cross's centre.
bool NearBlack(DrawSurface* s, double x, double y)
{
    const QPointF p = s->ToPixel(x, y);
    const QImage& img = s->Picture();
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            const QPoint q(int(p.x()) + dx, int(p.y()) + dy);
            if (img.valid(q) && img.pixelColor(q) == QColor(Qt::black))
                return true;
        }
    return false;
}

int16_t Word(const QByteArray& b, int at)
{
    return static_cast<int16_t>(uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8)));
}

TEST(GraphToolTexts, InstructionLineOfEveryState)
{
    const std::vector<std::pair<int16_t, QString>> table = {
        {3, QStringLiteral("set 1st point")},
        {4, QStringLiteral("set 2nd point")},
        {5, QStringLiteral("select a curve ...")},
        {6, QStringLiteral("draw baseline part 1 of 4")},
        {7, QStringLiteral("draw baseline part 2 of 4")},
        {8, QStringLiteral("draw baseline part 3 of 4")},
        {9, QStringLiteral("draw baseline part 4 of 4")},
        {10, QStringLiteral("set point")},
        {11, QStringLiteral("text location")},
        {12, QStringLiteral("enter text ...")},
        {13, QStringLiteral("text location")},
        {0, QString()},
        {2, QString()},
        {-1, QString()},
    };
    for (const auto& [mode, text] : table)
        EXPECT_EQ(ToolInstruction(mode), text) << mode;
}

TEST(GraphToolTexts, MeasurementPicksSecondsMinutesOrHours)
{
    struct Case {
        float x1, y1, x2, y2;
        const char* text;
    };
    const Case cases[] = {
        {10, 30, 40, 42.5f, "dy = 12.50       dx = 30.00 min       dy/dx = 416.7 E-3"},
        {40, 42.5f, 10, 30, "dy = 12.50       dx = 30.00 min       dy/dx = 416.7 E-3"},
        {25, 50, 25, 50, "dy = 0.00       dx = 0.00 sec"},
        {0, 0, 15, 1, "dy = 1.00       dx = 900.0 sec       dy/dx = 1.11 E-3"},
        {0, 0, 16, 1, "dy = 1.00       dx = 16.00 min       dy/dx = 62.50 E-3"},
        {0, 0, 60, 3, "dy = 3.00       dx = 60.00 min       dy/dx = 50.00 E-3"},
        {0, 0, 90, 3, "dy = 3.00       dx = 1.50 h       dy/dx = 2000 E-3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeasureText(c.x1, c.y1, c.x2, c.y2), QString::fromUtf8(c.text)) << c.text;
}

TEST(GraphToolTexts, ReadoutInMinutesOrHoursAndByTheValuesSize)
{
    GraphView g;
    g.ViewNo = 1;
    g.XMax[1] = 299;
    EXPECT_EQ(ReadoutX(g, 0, 12.345f), QStringLiteral("x = 12.35"));
    EXPECT_EQ(ReadoutX(g, 2, 12.345f), QString()) << "the reference axis has no time";
    g.XMax[1] = 300;
    EXPECT_EQ(ReadoutX(g, 1, 90), QStringLiteral("x = 1.5"));
    g.ViewNo = 0;
    g.XMax[0] = 60;
    EXPECT_EQ(ReadoutX(g, 2, 7), QStringLiteral("x = 7.00")) << "the overview is always in time";
    EXPECT_EQ(ReadoutY(98.994f), QStringLiteral("y = 98.99"));
    EXPECT_EQ(ReadoutY(99), QStringLiteral("y = 99.0"));
    EXPECT_EQ(ReadoutY(-120.26f), QStringLiteral("y = -120.3"));
}

TEST(GraphToolTexts, LegendPickOfEveryRowAndTheHalfRow)
{
    GraphView g;
    g.LegendRowH = 28.5f;
    g.CurveCount = 15;
    for (int k = 1; k <= 15; ++k) {
        EXPECT_EQ(LegendPick(g, float(k) * g.LegendRowH), k);
        EXPECT_EQ(LegendPick(g, (float(k) - 0.49f) * g.LegendRowH), k);
        EXPECT_EQ(LegendPick(g, (float(k) + 0.49f) * g.LegendRowH), k);
    }
    EXPECT_EQ(LegendPick(g, 0.49f * g.LegendRowH), 0) << "less than half a row below the top";
    EXPECT_EQ(LegendPick(g, 15.6f * g.LegendRowH), 0) << "below the last row";
    g.CurveCount = 2;
    EXPECT_EQ(LegendPick(g, 3 * g.LegendRowH), 0) << "a row without a curve";
    g.LegendRowH = 0;
    EXPECT_EQ(LegendPick(g, 10), 0) << "no legend drawn yet";
}

TEST(GraphToolTexts, BaselineSortIsStableByTime)
{
    GraphView g;
    g.BaseX = {0, 33, 25, 17, 17, 1};
    g.BaseY = {0, 28, 26, 24, 99, 20};
    SortBaseline(g);
    EXPECT_EQ(g.BaseX, (std::array<float, 6>{0, 1, 17, 17, 25, 33}));
    EXPECT_EQ(g.BaseY, (std::array<float, 6>{0, 20, 24, 99, 26, 28})) << "equal times keep their order";
}

TEST(GraphToolTexts, PointsOutsideTheChartCountAtItsEdge)
{
    float x = -5, y = 120;
    ClampToChart(10, 80, 40, 20, x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 80);
    x = 41;
    y = 19;
    ClampToChart(10, 80, 40, 20, x, y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 20);
}

// The overview 0..60 min and 0..100 °C of a file of two inputs.
class GraphToolsFixture : public GraphFixture {
protected:
    void OpenOverview()
    {
        Open(GraphRecord(2), FlatRows(2, 10, 400));
        BuildCurveList(*ctx, g);
        Tick(0);
    }
};

TEST_F(GraphToolsFixture, ZoomWindowTooSmallOrTakenInEitherDirection)
{
    OpenOverview();
    struct Case {
        float x1, y1, x2, y2;
        bool taken;
    };
    const Case cases[] = {
        {10, 20, 10, 20, false},
        {10, 20, 11, 80, false},   // exactly one minute
        {10, 20, 40, 21, false},   // exactly one °C
        {10, 20, 11.01f, 22, true},
        {10, 20, 40, 80, true},
        {40, 80, 10, 20, true},
        {40, 20, 10, 80, true},
    };
    for (const Case& c : cases) {
        Rec() = GraphRecord(2);
        Rec().MarkCount = 3;
        ctx->core.HeaderChanged[0] = false;
        ctx->sup.PartValid = true;
        g.PartXMin = 1;
        g.BandX1 = c.x1;
        g.BandY1 = c.y1;
        g.BandX2 = c.x2;
        g.BandY2 = c.y2;
        const QByteArray before = RecordToBytes(Rec());
        EXPECT_EQ(ApplyZoom(*ctx, g), c.taken) << c.x1 << " " << c.x2;
        if (!c.taken) {
            EXPECT_EQ(RecordToBytes(Rec()), before) << "too small: the record stays";
            EXPECT_FALSE(ctx->core.HeaderChanged[0]);
            EXPECT_TRUE(ctx->sup.PartValid);
            EXPECT_EQ(g.PartXMin, 1);
            continue;
        }
        EXPECT_EQ(Rec().MarkCount, 0) << "a new zoom drops the marks";
        EXPECT_TRUE(ctx->core.HeaderChanged[0]);
        EXPECT_FALSE(ctx->sup.PartValid);
        EXPECT_LT(g.PartXMin, g.PartXMax);
        EXPECT_LT(g.PartYMin, g.PartYMax);
    }
    // (10, 20) to (40, 80) either way: the codes, where the header keeps them.
    const QByteArray b = RecordToBytes(Rec());
    EXPECT_EQ(Word(b, 102), 11276);
    EXPECT_EQ(Word(b, 104), 9370);
    EXPECT_EQ(Word(b, 106), 22037);
    EXPECT_EQ(Word(b, 108), 23405);
    EXPECT_EQ(Word(b, 150), 0);
    EXPECT_EQ(g.PartXMin, 10);
    EXPECT_EQ(g.PartYMax, 80);
}

TEST_F(GraphToolsFixture, ZoomIsCodedInTheOverviewWhicheverViewIsShown)
{
    OpenOverview();
    g.XFactor[1] = 5;
    g.ViewNo = 1;
    g.BandX1 = 10;
    g.BandY1 = 20;
    g.BandX2 = 40;
    g.BandY2 = 80;
    ASSERT_TRUE(ApplyZoom(*ctx, g));
    EXPECT_EQ(Rec().PartX1, 11276);
    EXPECT_EQ(g.ViewNo, 1);
}

// The part view 0..40 min / 0..100 °C of a file of two inputs sampled every 60 s: 41 rows with
// curve 1 at 30 °C (unless `curve` says otherwise) and the reference (input 2) at 20 °C.
class IntegralFixture : public GraphFixture {
protected:
    QByteArray bytes;
    // Values lost on the way (-32768): row and column (1 the curve, 2 the reference).
    std::vector<std::pair<int, int>> lost;
    // Curve 1 of row i, in 0.05 °C counts.
    std::function<int16_t(int)> curve = [](int) { return int16_t(600); };

    void OpenPart(int viewType)
    {
        TestRecord r = GraphRecord(2);
        r.Sampling = 6;
        r.ViewType = static_cast<int16_t>(viewType);
        QByteArray rows;
        for (int i = 0; i <= 40; ++i) {
            auto isLost = [&](int c) { return std::find(lost.begin(), lost.end(), std::make_pair(i, c)) != lost.end(); };
            rows += RowBytes({isLost(1) ? int16_t(-32768) : curve(i), isLost(2) ? int16_t(-32768) : int16_t(400)});
        }
        Open(r, rows);
        ASSERT_EQ(ctx->core.SampleTime[0], 60);
        ASSERT_EQ(ctx->core.SampleCount[0], 41);
        BuildCurveList(*ctx, g);
        Tick(0);
        g.PartXMin = 0;
        g.PartXMax = 40;
        g.PartYMin = 0;
        g.PartYMax = 100;
        ctx->sup.PartValid = false;
        Tick(1);
        g.SelCurve = 1;
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        bytes = f.readAll();
    }
    void Base(std::vector<std::pair<float, float>> points)
    {
        for (size_t i = 0; i < 5; ++i) {
            g.BaseX[i + 1] = points[i].first;
            g.BaseY[i + 1] = points[i].second;
        }
        SortBaseline(g);
    }
    QString Integral(DrawSurface* screen = nullptr)
    {
        const TestRecord before = Rec();
        IntegralGaps gaps{-1, -1};
        integral = CalcIntegral(*ctx, g, screen, &gaps);
        const QString text = IntegralText(integral, gaps);
        EXPECT_EQ(IntegralText(integral), IntegralText(integral, IntegralGaps{}));
        EXPECT_FALSE(g.GraphBusy);
        EXPECT_EQ(RecordToBytes(Rec()), RecordToBytes(before)) << "the record is not changed";
        QFile f(Path());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bytes) << "nor the file";
        return text;
    }
    // The value of the last Integral().
    float integral = 0;
};

TEST_F(IntegralFixture, FlatAndSlopedBaselinesInEitherDirection)
{
    OpenPart(0);
    EXPECT_EQ(g.PosEnd[1], 500 + 2 * 40);
    Base({{1, 20}, {9, 20}, {17, 20}, {25, 20}, {31, 20}});
    EXPECT_EQ(Integral(), QStringLiteral("Integral =  300 °C·min"));
    Base({{1, 20}, {9, 22}, {17, 24}, {25, 26}, {33, 28}});
    EXPECT_EQ(Integral(), QStringLiteral("Integral =  196 °C·min"));
    Base({{33, 28}, {25, 26}, {17, 24}, {9, 22}, {1, 20}});
    EXPECT_EQ(Integral(), QStringLiteral("Integral =  196 °C·min")) << "drawn right to left";
    Base({{0, 20}, {9, 20}, {17, 20}, {25, 20}, {31, 20}});
    EXPECT_EQ(Integral(), QStringLiteral("Integral =  300 °C·min")) << "time 0 starts at row 1";
    Base({{1, 30}, {9, 30}, {17, 30}, {25, 30}, {31, 30}});
    EXPECT_EQ(Integral(), QStringLiteral("Integral =  0 °C·min")) << "the curve itself";
    Base({{1, 40}, {9, 40}, {17, 40}, {25, 40}, {31, 40}});
    EXPECT_EQ(Integral(), QStringLiteral("Integral =  300 °C·min")) << "below the baseline counts alike";
    // A part within 1 % of the 40 minutes (0.4 min) is a step at its left point.
    Base({{1, 20}, {9.8f, 20}, {10.1f, 35}, {30, 35}, {31, 35}});
    EXPECT_EQ(Integral(), QStringLiteral("Integral =  200 °C·min"));
}

TEST_F(IntegralFixture, NothingToSumPastTheDataOrTheRowLimit)
{
    OpenPart(0);
    Base({{5, 20}, {5, 20}, {5, 20}, {5, 20}, {5.2f, 20}});
    EXPECT_EQ(Integral(), QStringLiteral("Integral =  0 °C·min")) << "no row between the points";
    // Past the last complete row: the sum ends before row 40.
    Base({{1, 20}, {9, 20}, {17, 20}, {25, 20}, {40, 20}});
    EXPECT_EQ(Integral(), QStringLiteral("Integral =  390 °C·min"));
    Base({{50, 20}, {60, 20}, {70, 20}, {80, 20}, {100000, 20}});
    EXPECT_EQ(Integral(), QStringLiteral("Integral =  0 °C·min"));
    // A curve column beyond the inputs never reads another row: the value read before counts.
    g.CurveColumn[1] = 9;
    g.RawValue = 200;
    Base({{1, 0}, {9, 0}, {17, 0}, {25, 0}, {31, 0}});
    EXPECT_EQ(Integral(), QStringLiteral("Integral =  300 °C·min"));
    g.SelCurve = 7;
    EXPECT_EQ(Integral(), QStringLiteral("Integral =  0 °C·min")) << "no such curve";
}

TEST_F(IntegralFixture, RelativeViewTakesTheCurveAgainstTheReference)
{
    OpenPart(1);
    EXPECT_EQ(g.YMin[1], -50);
    Base({{1, 0}, {9, 0}, {17, 0}, {25, 0}, {31, 0}});
    EXPECT_EQ(Integral(), QStringLiteral("Integral =  300 °C·min"));
    g.SelCurve = 2;
    EXPECT_EQ(Integral(), QStringLiteral("Integral =  0 °C·min")) << "the reference against itself";
}

TEST_F(IntegralFixture, HatchingOnTheScreenInTheCurvesColourOnly)
{
    OpenPart(0);
    DrawSurface* screen = s.PicC[1];
    const QImage image = s.ImgC[1]->Picture();
    Base({{1, 10}, {9, 10}, {17, 10}, {25, 10}, {31, 10}});
    Integral(screen);
    EXPECT_EQ(s.ImgC[1]->Picture(), image) << "the image keeps the clean chart";
    EXPECT_EQ(screen->ScaleLeft(), 0) << "the scale is minutes again";
    EXPECT_EQ(screen->ScaleRight(), 40);
    const QPointF p = screen->ToPixel(15, 20);
    // Some column near 15 min between 10 and 30 °C carries the curve's colour.
    bool hatched = false;
    for (int dx = -20; dx <= 20; ++dx)
        hatched = hatched || screen->Picture().pixelColor(int(p.x()) + dx, int(p.y())) == g.CurveColor[1];
    EXPECT_TRUE(hatched);
}

// Rows lost on the way on a flat curve: the curve at 30 °C against a baseline at 20 °C over rows
// 1..30, 300 °C·min when whole. A row without value takes the straight line between the nearest
// rows with a value, found beyond the rows summed too; rows at an end with no value beyond them
// are left out.
TEST_F(IntegralFixture, RowsWithoutValueAreBridgedOrLeftOutAtTheEnds)
{
    struct Case {
        const char* what;
        int viewType;
        std::vector<std::pair<int, int>> lost;
        QString text;
    };
    // Rows from..to of column c.
    const auto rows = [](int from, int to, int c = 1) {
        std::vector<std::pair<int, int>> r;
        for (int i = from; i <= to; ++i)
            r.emplace_back(i, c);
        return r;
    };
    const auto join = [](std::vector<std::pair<int, int>> a, const std::vector<std::pair<int, int>>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const QString kWhole = QStringLiteral("Integral =  300 °C·min");
    const Case cases[] = {
        {"no gaps", 0, {}, kWhole},
        {"one row inside", 0, {{5, 1}}, QStringLiteral("Integral =  300 °C·min   (1 row without value bridged)")},
        {"three rows inside", 0, rows(5, 7), QStringLiteral("Integral =  300 °C·min   (3 rows without value bridged)")},
        // The reference counts only where the curve is taken against it; rows past the last
        // point are not summed, so not counted.
        {"reference and a row past the end", 0, {{10, 2}, {35, 1}}, kWhole},
        {"relative: curve and reference", 1, join(rows(5, 7), {{10, 2}, {35, 2}}),
         QStringLiteral("Integral =  300 °C·min   (4 rows without value bridged)")},
        {"relative: both in one row", 2, {{10, 2}, {10, 1}}, QStringLiteral("Integral =  300 °C·min   (1 row without value bridged)")},
        {"both ends, values beyond", 0, join(rows(1, 2), rows(29, 30)),
         QStringLiteral("Integral =  300 °C·min   (4 rows without value bridged)")},
        {"both ends, no value beyond", 0, join(rows(0, 2), rows(28, 40)),
         QStringLiteral("Integral =  250 °C·min   (5 rows without value left out)")},
        {"an end left out, a row inside bridged", 0, join(rows(0, 2), {{10, 1}}),
         QStringLiteral("Integral =  280 °C·min   (1 row without value bridged, 2 left out)")},
        {"every row summed, values beyond", 0, rows(1, 30), QStringLiteral("Integral =  300 °C·min   (30 rows without value bridged)")},
        {"a value before only", 0, rows(1, 40), QStringLiteral("Integral =  0 °C·min   (30 rows without value left out)")},
        {"no value at all", 0, rows(0, 40), QStringLiteral("Integral =  0 °C·min   (30 rows without value left out)")},
        {"relative: reference gone from row 28 on", 1, rows(28, 40, 2),
         QStringLiteral("Integral =  270 °C·min   (3 rows without value left out)")},
    };
    for (const Case& c : cases) {
        lost = c.lost;
        OpenPart(c.viewType);
        // In the relative views the curve is 10 °C above the reference: the baseline at 0.
        const float base = c.viewType == 0 ? 20 : 0;
        Base({{1, base}, {9, base}, {17, base}, {25, base}, {31, base}});
        EXPECT_EQ(Integral(), c.text) << c.what;
    }
}

// A peak 0.45 °C higher each row up to rows 15 and 16 and down again to row 30, over a baseline
// 0.02 °C below its foot: 108.6 °C·min. With one row in ten lost on its flanks the rows left out
// gave 97; bridged straight across, the flanks are whole again. A gap over the top cuts the
// top off, as the straight line does.
TEST_F(IntegralFixture, BridgedGapsGiveTheAreaUnderTheCurveDrawnAcrossThem)
{
    curve = [](int i) { return int16_t(400 + 9 * std::max(0, std::min(i, 31 - i))); };
    struct Case {
        std::vector<std::pair<int, int>> lost;
        float area;
        QString text;
    };
    const Case cases[] = {
        {{}, 108.6f, QStringLiteral("Integral =  108 °C·min")},
        {{{5, 1}, {13, 1}, {25, 1}}, 108.6f, QStringLiteral("Integral =  108 °C·min   (3 rows without value bridged)")},
        // Rows 14 and 17 hold 6.3 °C above the foot: rows 15 and 16 count 6.3 in place of 6.75.
        {{{15, 1}, {16, 1}}, 107.7f, QStringLiteral("Integral =  107 °C·min   (2 rows without value bridged)")},
    };
    for (const Case& c : cases) {
        lost = c.lost;
        OpenPart(0);
        Base({{1, 19.98f}, {9, 19.98f}, {17, 19.98f}, {25, 19.98f}, {31, 19.98f}});
        EXPECT_EQ(Integral(), c.text) << c.lost.size() << " lost";
        EXPECT_NEAR(integral, c.area, 0.01) << c.lost.size() << " lost";
    }
}

// A bridged row is hatched on the straight line across its gap; a row left out gets no hatching.
TEST_F(IntegralFixture, HatchingAtBridgedRowsOnlyNoneAtRowsLeftOut)
{
    lost = {{5, 1}, {6, 1}, {7, 1}};
    for (int i = 28; i <= 40; ++i)
        lost.emplace_back(i, 1);
    OpenPart(0);
    DrawSurface* screen = s.PicC[1];
    Base({{1, 20}, {9, 20}, {17, 20}, {25, 20}, {31, 20}});
    EXPECT_EQ(Integral(screen), QStringLiteral("Integral =  270 °C·min   (3 rows without value bridged, 3 left out)"));
    // The hatching of row r stands at its row position, the chart's edges being rows 1 and 40.
    auto hatched = [&](int r) {
        const double x = (r - 1) * double(screen->width()) / 39;
        for (double y = 21; y < 29.5; y += 0.5)
            if (screen->Picture().pixelColor(int(x), int(screen->ToPixel(0, y).y())) == g.CurveColor[1])
                return true;
        return false;
    };
    EXPECT_TRUE(hatched(4));
    EXPECT_TRUE(hatched(6)) << "bridged";
    EXPECT_TRUE(hatched(8));
    EXPECT_TRUE(hatched(27));
    EXPECT_FALSE(hatched(29)) << "left out";
    // Nothing of the curve's colour far below the chart's lowest value: no line towards
    // -1638.4 °C.
    const QImage img = screen->Picture();
    const int level = int(screen->ToPixel(0, 19).y());
    for (int y = level; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ASSERT_NE(img.pixelColor(x, y), g.CurveColor[1]) << x << "," << y;
}

// Marks of the part view 10..40 min / 20..80 °C.
class MarkFixture : public IntegralFixture {
protected:
    void SetUp() override
    {
        IntegralFixture::SetUp();
        OpenPart(0);
        g.PartXMin = 10;
        g.PartXMax = 40;
        g.PartYMin = 20;
        g.PartYMax = 80;
        ctx->sup.PartValid = false;
        Tick(1);
    }
};

TEST_F(MarkFixture, TextsByViewType)
{
    g.PointX1 = 45;
    g.PointY1 = 25.3f;
    EXPECT_EQ(FormatMarkText(*ctx, g), QStringLiteral("25.30 / 45.00 min"));
    g.PointX1 = 10;
    EXPECT_EQ(FormatMarkText(*ctx, g), QStringLiteral("25.30 / 600.0 sec"));
    g.PointX1 = 90;
    EXPECT_EQ(FormatMarkText(*ctx, g), QStringLiteral("25.30 / 1.50 h"));
    Rec().ViewType = 9;
    EXPECT_EQ(FormatMarkText(*ctx, g), QStringLiteral("25.30 / 1.50 h")) << "an unknown type shows as 0";

    // A reference of 150 °C at 20 minutes.
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(1000 + 4 * 20 + 2);
        f.write(RowBytes({3000}));
    }
    g.PointX1 = 20;
    g.PointY1 = 2.5f;
    Rec().ViewType = 1;
    EXPECT_EQ(FormatMarkText(*ctx, g), QStringLiteral("2.50 (152.5)"));
    Rec().ViewType = 2;
    EXPECT_EQ(FormatMarkText(*ctx, g), QStringLiteral("2.50 (150.0)"));
    g.PointX1 = 40;
    EXPECT_EQ(FormatMarkText(*ctx, g), QStringLiteral("2.50")) << "not before the last complete row";
    g.PointX1 = 100000;
    EXPECT_EQ(FormatMarkText(*ctx, g), QStringLiteral("2.50")) << "beyond the row limit";
    g.RefColumn = 5;
    g.RawValue = 100;
    g.PointX1 = 20;
    EXPECT_EQ(FormatMarkText(*ctx, g), QStringLiteral("2.50 (5.00)")) << "no column beyond the row is read";
}

TEST_F(MarkFixture, AReferenceWithoutValueGivesNoValueInParentheses)
{
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(1000 + 4 * 20 + 2);
        f.write(RowBytes({-32768}));
    }
    g.PointX1 = 20;
    g.PointY1 = 2.5f;
    for (int16_t type : {1, 2}) {
        Rec().ViewType = type;
        EXPECT_EQ(FormatMarkText(*ctx, g), QStringLiteral("2.50")) << "view type " << type;
    }
}

TEST_F(MarkFixture, MarksInTheRecordAndTheirBytes)
{
    ctx->core.HeaderChanged[0] = false;
    EXPECT_EQ(StoreMark(*ctx, g, true, 25, 50, 26, 48, QStringLiteral("  25.30 / 45.00 min ")), 1);
    const QString comment = QStringLiteral("abcdefghijklmnopqrstuvwxy"); // 25 characters
    EXPECT_EQ(StoreMark(*ctx, g, false, 30, 60, 12, 70, comment), 2);
    EXPECT_TRUE(ctx->core.HeaderChanged[0]);
    QByteArray b = RecordToBytes(Rec());
    int16_t code = 0;
    EncodeX(g, code, 25);
    EXPECT_EQ(Word(b, 110), code);
    EncodeY(g, code, 50);
    EXPECT_EQ(Word(b, 112), code);
    EncodeX(g, code, 26);
    EXPECT_EQ(Word(b, 114), code);
    EXPECT_EQ(Word(b, 118), 0) << "a comment has no point";
    EXPECT_EQ(Word(b, 120), 0);
    EncodeX(g, code, 12);
    EXPECT_EQ(Word(b, 122), code);
    EXPECT_EQ(Word(b, 150), 2);
    EXPECT_EQ(b.mid(840, 20), QByteArray("25.30 / 45.00 min   "));
    EXPECT_EQ(b.mid(860, 20), QByteArray("abcdefghijklmnopqrst")) << "cut at 20";

    // Any bytes of a comment go into the 20 Windows-1252 characters.
    EXPECT_EQ(StoreMark(*ctx, g, false, 0, 0, 12, 70, QStringLiteral("°C ÄÖÜ \t€ x")), 3);
    EXPECT_EQ(Rec().MarkText[3].Text().size(), 20);

    EXPECT_TRUE(DeleteLastMark(*ctx));
    EXPECT_EQ(Rec().MarkCount, 2);
}

TEST_F(MarkFixture, ForeignMarkCountsNeverReachAMarkBeyondFive)
{
    Rec().MarkCount = 7;
    const QByteArray full = RecordToBytes(Rec());
    EXPECT_EQ(ValidMarks(Rec()), 5);
    EXPECT_EQ(StoreMark(*ctx, g, true, 25, 50, 26, 48, QStringLiteral("x")), 0);
    EXPECT_EQ(RecordToBytes(Rec()), full) << "nothing stored";
    EXPECT_TRUE(DeleteLastMark(*ctx));
    EXPECT_EQ(Rec().MarkCount, 4);

    Rec().MarkCount = -3;
    EXPECT_EQ(ValidMarks(Rec()), 0);
    EXPECT_FALSE(DeleteLastMark(*ctx));
    EXPECT_EQ(Rec().MarkCount, -3);
    EXPECT_EQ(StoreMark(*ctx, g, true, 25, 50, 26, 48, QStringLiteral("x")), 1);
    EXPECT_EQ(Rec().MarkCount, 1);

    // Drawing any k and any codes: no crash, and nothing for k outside 1..5 or codes below 1.
    const QImage clean = s.ImgC[1]->Picture();
    for (int16_t c : {int16_t(-5), int16_t(0)}) {
        Rec().MarkPos.fill(c);
        for (int k = -1; k <= 7; ++k) {
            DrawMarkPoint(*ctx, g, *chart, k);
            DrawMarkText(*ctx, g, *chart, k);
        }
    }
    EXPECT_EQ(s.ImgC[1]->Picture(), clean);
    Rec().MarkPos.fill(32767);
    for (int k = -1; k <= 7; ++k) {
        DrawMarkPoint(*ctx, g, *chart, k);
        DrawMarkText(*ctx, g, *chart, k);
    }
    // Decoded into the view: the cross lies at the top right corner.
    EXPECT_TRUE(NearBlack(s.ImgC[1], 40 - 0.2, 80));
}

TEST_F(MarkFixture, MarkDrawnAtItsPointAndItsTextKeptInside)
{
    ASSERT_EQ(StoreMark(*ctx, g, true, 25, 50, 39.5f, 79.9f, QStringLiteral("a long mark text")), 1);
    DrawMarkPoint(*ctx, g, *chart, 1);
    EXPECT_TRUE(NearBlack(s.ImgC[1], 25, 50));
    const QImage before = s.ImgC[1]->Picture();
    DrawMarkText(*ctx, g, *chart, 1);
    const QImage after = s.ImgC[1]->Picture();
    EXPECT_NE(after, before);
    // The text was pushed left into the chart: it changed pixels left of its anchor.
    const double w = s.ImgC[1]->TextWidth(QStringLiteral(" a long mark text "));
    const int from = int(s.ImgC[1]->ToPixel(40 - w, 80).x());
    const int to = int(s.ImgC[1]->ToPixel(39.5, 80).x());
    ASSERT_LT(from, to);
    bool changed = false;
    for (int x = from; x < to; ++x)
        for (int y = 0; y < 25; ++y)
            changed = changed || after.pixel(x, y) != before.pixel(x, y);
    EXPECT_TRUE(changed);
}

} // namespace
