/*
 * Tests the graph's pure helpers and the setup of its two views. The helpers cover the time and
 * temperature steps chosen by axis range, rounding of halves to even, and the curve list built
 * from a record's input roles and colours. The fixture tests open a record and its rows, then let
 * Tick or SetupView fill the view state. The overview is view 0 and the part view is view 1. The
 * tests then check position codes, windows, row positions, the relative view and the marks drawn.
 */
#include "GraphFixture.h"
#include "core/Helpers.h"

#include <cmath>

namespace {

TEST(GraphSteps, TimeAndTemperatureStepsByRange)
{
    struct Row {
        float range;
        float time;
        float temp;
    };
    // Each step jumps at its lower bound: 29.9 still gives a time step of 5, but 30 gives 10. From
    // a range of 30000 up, the temperature step stays at 10000.
    const Row rows[] = {
        {0.5f, 5, 0.1f},     {1, 5, 0.5f},      {3, 5, 1},        {6, 5, 2},         {12, 5, 5},
        {29.9f, 5, 5},      {30, 10, 10},      {60, 20, 20},     {100, 20, 20},     {120, 60, 50},
        {300, 120, 100},     {600, 300, 200},   {1200, 600, 500}, {3000, 1200, 1000}, {6000, 3000, 2000},
        {12000, 6000, 5000}, {30000, 12000, 10000}, {60000, 30000, 10000}, {120000, 60000, 10000},
        {300000, 120000, 10000}, {600000, 300000, 10000}, {2e6f, 300000, 10000},
    };
    for (const Row& r : rows) {
        EXPECT_FLOAT_EQ(GetTimeStep(r.range), r.time) << r.range;
        EXPECT_FLOAT_EQ(GetTempStep(r.range), r.temp) << r.range;
    }
}

// Exact halves go to the even neighbour on both signs (0.5 to 0, 1.5 to 2, -2.5 to -2), while
// anything past the half, such as 2.51, rounds away.
TEST(GraphNearest, HalvesGoToEven)
{
    EXPECT_EQ(Nearest(0.5f), 0);
    EXPECT_EQ(Nearest(1.5f), 2);
    EXPECT_EQ(Nearest(2.5f), 2);
    EXPECT_EQ(Nearest(-2.5f), -2);
    EXPECT_EQ(Nearest(2.51f), 3);
}

TEST(GraphCurveList, RecordedAndColouredInputsInOrder)
{
    TestClock clock;
    Context ctx(clock);
    TestRecord& r = ctx.core.TestTable[0];
    // Index 0 is left unused. Input 2 is the reference and has no colour, so only inputs 1 and 3
    // become curves, while all four recorded roles count as columns.
    r.InputRole = {0, 1, 2, 3, 3};
    r.InputColor = {0, 2, 0, 4, 0};
    r.RefInput = 2;
    GraphView g;
    g.CurveColor[2] = Qt::magenta;
    BuildCurveList(ctx, g);
    EXPECT_EQ(g.CurveCount, 2);
    EXPECT_EQ(g.ColumnCount, 4);
    EXPECT_EQ(g.RefColumn, 2) << "the hidden reference keeps its column";
    EXPECT_EQ(g.CurveChannel[1], 1);
    EXPECT_EQ(g.CurveColumn[1], 1);
    EXPECT_EQ(g.CurveChannel[2], 3);
    EXPECT_EQ(g.CurveColumn[2], 3);
    EXPECT_EQ(g.CurvePalette[1], ColorToPalette(2));
    EXPECT_EQ(g.CurveColor[1], PaletteColor(ColorToPalette(2)));
    EXPECT_EQ(g.CurveColor[2], PaletteColor(ColorToPalette(4)));

    // A colour number outside 1..14 keeps the curve's colour.
    r.InputColor[3] = 15;
    // The rebuild reuses the same view, so the curve keeps the colour set by the previous build
    // while its palette index becomes -1.
    BuildCurveList(ctx, g);
    EXPECT_EQ(g.CurvePalette[2], -1);
    EXPECT_EQ(g.CurveColor[2], PaletteColor(ColorToPalette(4)));
}

using GraphSetup = GraphFixture;

TEST_F(GraphSetup, PositionCodesOfBothViews)
{
    Open(GraphRecord(2), FlatRows(2, 3, 400));
    BuildCurveList(*ctx, g);
    Tick(0);
    int16_t code = 0;
    // The full window 0..60 min maps onto codes 7689..29211, so one minute is 21522 / 60, about
    // 358.7 codes. For example, 10 min gives 7689 + 3587 = 11276.
    const std::pair<float, int> xs[] = {{0, 7689}, {10, 11276}, {40, 22037}, {60, 29211}};
    for (auto [x, c] : xs) {
        ASSERT_TRUE(EncodeX(g, code, x));
        EXPECT_EQ(code, c) << x;
    }
    // Y 0..100 spans 23391 codes from 4692, so 20 gives 4692 + 4678.2, rounded to 9370.
    const std::pair<float, int> ys[] = {{0, 4692}, {20, 9370}, {80, 23405}, {100, 4692 + 23391}};
    for (auto [y, c] : ys) {
        ASSERT_TRUE(EncodeY(g, code, y));
        EXPECT_EQ(code, c) << y;
    }
    float x = -1;
    ASSERT_TRUE(DecodeX(g, 7000, x));
    EXPECT_EQ(x, 0.0f) << "below 7689 decodes to XMin";
    ASSERT_TRUE(DecodeX(g, 30000, x));
    EXPECT_EQ(x, 60.0f);
    x = -1;
    // -30000 minus the offset 7689 no longer fits in int16_t. The call fails and leaves x
    // untouched, just as a failed EncodeX leaves code untouched.
    EXPECT_FALSE(DecodeX(g, -30000, x)) << "the difference leaves 16 bits";
    EXPECT_EQ(x, -1.0f);
    code = 123;
    EXPECT_FALSE(EncodeX(g, code, 1000)) << "beyond 16 bits";
    EXPECT_EQ(code, 123);

    // The part view 10..40 / 20..80, as the zoom tool leaves it.
    g.PartXMin = 10;
    g.PartXMax = 40;
    // 25 min is the middle of the 30 min part window, so its code is 7689 + 21522 / 2 = 18450. For
    // Y, 35 is a quarter of 20..80, giving 4692 + 5847.75, rounded to 10540.
    g.PartYMin = 80; // dragged downwards: the ends are exchanged
    g.PartYMax = 20;
    Tick(1);
    EXPECT_EQ(g.YMin[1], 20);
    EXPECT_EQ(g.YMax[1], 80);
    ASSERT_TRUE(EncodeX(g, code, 25));
    EXPECT_EQ(code, 18450);
    ASSERT_TRUE(EncodeY(g, code, 35));
    EXPECT_EQ(code, 10540);
    ASSERT_TRUE(DecodeX(g, 100, x));
    EXPECT_EQ(x, 10.0f);
}

TEST_F(GraphSetup, PartWindowComesFromTheRecordClampedIntoTheOverview)
{
    TestRecord r = GraphRecord(2);
    r.PartX1 = 11276;  // 10 min
    // The overview decodes the record's part codes, and 32000 lies past 29211, so it is clamped to
    // XMax, 60.
    r.PartX2 = 32000;  // beyond the end: 60
    r.PartY1 = 9370;   // 20 °C
    r.PartY2 = 23405;  // 80 °C
    Open(r, FlatRows(2, 3, 400));
    Tick(0);
    EXPECT_NEAR(g.PartXMin, 10, 0.01);
    EXPECT_EQ(g.PartXMax, 60);
    EXPECT_NEAR(g.PartYMin, 20, 0.01);
    EXPECT_NEAR(g.PartYMax, 80, 0.01);
    EXPECT_TRUE(g.OverviewReady);
    EXPECT_TRUE(ctx->sup.OverviewValid);
}

TEST_F(GraphSetup, TimeWindowStepAndWidenedEnds)
{
    struct Case {
        int n;
        int16_t xmax;
        int16_t resolution;
        int rows;
        int32_t first, last, step;
        QString res;
    };
    // 10 s sampling: 6 rows a minute.
    const Case cases[] = {
        {2, 60, 0, 50, 502, 500 + 2 * 360, 2, "high"},
        {15, 600, 0, 10, 515, 500 + 15 * 2146, 15, "high"},        // row limit 32200 \ 15
        {1, 6000, 0, 10, 501, 500 + 32200, 1, "high"},               // row limit 32200
        {2, 42, 54, 10, 502, 500 + 2 * 252, 2 * 2, "low"},            // 251 rows: every second
        {2, 16, 54, 10, 502, 500 + 2 * 96, 2, "low"},                 // 95 rows: every row
    };
    // Clearing OverviewValid before each Tick(0) makes the overview be worked out again for the
    // newly opened record.
    for (const Case& c : cases) {
        TestRecord r = GraphRecord(c.n);
        r.XMax = c.xmax;
        r.Resolution = c.resolution;
        Open(r, FlatRows(c.n, c.rows, 400));
        ctx->sup.OverviewValid = false;
        Tick(0);
        EXPECT_EQ(g.PosFirst[0], c.first) << c.n << " " << c.xmax;
        EXPECT_EQ(g.PosLast[0], c.last) << c.n << " " << c.xmax;
        EXPECT_EQ(g.PosStep[0], c.step) << c.n << " " << c.xmax;
        EXPECT_EQ(controls.resolution, c.res);
    }

    // Equal ends are widened by 1; the record changes in memory, unmarked.
    TestRecord r = GraphRecord(2);
    // Equal Y ends and an XMax of 0 are each widened by one. That change lands in the record
    // itself without setting HeaderChanged.
    r.YMax = 100;
    r.YMin = 100;
    r.XMax = 0;
    Open(r, FlatRows(2, 3, 400));
    ctx->sup.OverviewValid = false;
    Tick(0);
    EXPECT_EQ(g.YMin[0], 100);
    EXPECT_EQ(g.YMax[0], 101);
    EXPECT_EQ(g.XMax[0], 1);
    EXPECT_EQ(Rec().YMax, 101);
    EXPECT_EQ(Rec().XMax, 1);
    EXPECT_FALSE(ctx->core.HeaderChanged[0]);
}

TEST_F(GraphSetup, RelativePartViewIsCentredAndStartsFromTheReference)
{
    TestRecord r = GraphRecord(2);
    r.ViewType = 1;
    QByteArray rows;
    for (int i = 0; i < 20; ++i)
        rows += RowBytes({int16_t(1000 + i * 20), int16_t(400 + i * 10)}); // 50 °C + i, ref 20 °C + i/2
    Open(r, rows);
    BuildCurveList(*ctx, g);
    g.PartXMin = 0;
    g.PartXMax = 60;
    g.PartYMin = 20;
    g.PartYMax = 80;
    g.ViewNo = 1;
    chart->SetupView();
    // The relative view keeps the part window's 60 degree height but centres it on zero. Each
    // curve shows its value minus the reference, which is why the reference curve reads 0.
    EXPECT_EQ(g.YMin[1], -30);
    EXPECT_EQ(g.YMax[1], 30);
    // Row 1: input 1 at 51 °C, the reference at 20.5 °C.
    EXPECT_FLOAT_EQ(g.LastY[1][1], 51.0f - 20.5f);
    EXPECT_FLOAT_EQ(g.LastY[1][2], 0.0f);

    // A view type outside 0..2 is shown as the absolute view and stays in the record.
    Rec().ViewType = 7;
    ctx->sup.PartValid = false;
    chart->SetupView();
    EXPECT_EQ(g.YMin[1], 20);
    EXPECT_FLOAT_EQ(g.LastY[1][1], 51.0f);
    EXPECT_EQ(Rec().ViewType, 7);
}

TEST_F(GraphSetup, MarksDrawnOnlyForOneToFive)
{
    Open(GraphRecord(2), FlatRows(2, 3, 400));
    g.PartXMax = 10;
    g.PartYMax = 10;
    // A count above five draws five marks, and a negative count draws none.
    for (auto [count, drawn] : {std::pair{9, 5}, {-3, 0}, {2, 2}}) {
        Rec().MarkCount = static_cast<int16_t>(count);
        controls.markPoints = controls.markTexts = 0;
        ctx->sup.PartValid = false;
        g.ViewNo = 1;
        chart->SetupView();
        EXPECT_EQ(controls.markPoints, drawn) << count;
        EXPECT_EQ(controls.markTexts, drawn) << count;
    }
}

} // namespace

TEST(GraphCurveList, AFileWithoutARecordedReferenceHasNoReferenceColumn)
{
    TestClock clock;
    Context ctx(clock);
    TestRecord& r = ctx.core.TestTable[0];
    r.InputRole = {0, 1, 2, 3};
    r.InputColor = {0, 2, 3, 4};
    r.RefInput = 2;
    GraphView g;
    BuildCurveList(ctx, g);
    EXPECT_EQ(g.RefColumn, 2);
    // The next file shown records no reference: nothing left from the first may be subtracted.
    r.InputRole = {0, 1, 0, 3};
    BuildCurveList(ctx, g);
    // Rebuilding with no role-2 input resets RefColumn to 0, so the column from the earlier file
    // is not subtracted again.
    EXPECT_EQ(g.RefColumn, 0);
}
