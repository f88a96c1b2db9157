#include "GraphFixture.h"

namespace {

using GraphPass = GraphFixture;

// Row position of row r of a file with n inputs.
int32_t Pos(int n, int r)
{
    return 500 + n * r;
}

TEST_F(GraphPass, AppendedRowsAreDrawnOnceAndTheNewestWaitsForTheNext)
{
    Open(GraphRecord(2), FlatRows(2, 10, 1000)); // rows 0..9 at 50 °C
    BuildCurveList(*ctx, g);
    Tick(0);
    EXPECT_EQ(g.PosEnd[0], Pos(2, 9));
    EXPECT_EQ(g.PosNext[0], Pos(2, 9)) << "rows 1..8 drawn, row 9 waits";
    EXPECT_EQ(g.LastPos[0], Pos(2, 8));

    // Nothing new: nothing happens.
    chart->DrawCurves();
    EXPECT_EQ(g.PosNext[0], Pos(2, 9));

    Append(FlatRows(2, 3, 1000), 3);
    chart->DrawCurves();
    EXPECT_EQ(g.LastPos[0], Pos(2, 11)) << "rows 9..11 drawn";
    EXPECT_EQ(g.PosNext[0], Pos(2, 12));
    EXPECT_FALSE(g.GraphBusy);
    // The segment reaches the screen as well as the image.
    EXPECT_EQ(s.PicC[0]->Picture(), s.ImgC[0]->Picture());
}

TEST_F(GraphPass, GridAndCurvePixelsOfTheOverview)
{
    QByteArray rows = FlatRows(2, 361, 1000); // 60 minutes at 50 °C
    Open(GraphRecord(2), rows);
    BuildCurveList(*ctx, g);
    Tick(0);
    EXPECT_EQ(Img(0, 20, 70), GraphChart::GridColor()) << "time line at 20 min";
    EXPECT_EQ(Img(0, 40, 70), GraphChart::GridColor());
    EXPECT_EQ(Img(0, 30, 80), GraphChart::GridColor()) << "temperature line at 80 °C";
    EXPECT_EQ(Img(0, 30, 70), QColor(Qt::white));
    // Both curves lie on 50 °C; the later one (input 2) is on top.
    EXPECT_EQ(Img(0, 30, 50), g.CurveColor[2]);
    EXPECT_EQ(controls.unit[0], QStringLiteral("min"));
}

TEST_F(GraphPass, APassStoppedByTheOverviewButtonContinuesLater)
{
    TestRecord r = GraphRecord(1);
    r.RefInput = 1;
    r.InputRole[1] = 1;
    r.XMax = 200; // 1200 rows
    Open(r, FlatRows(1, 1100, 600));
    BuildCurveList(*ctx, g);
    g.PartXMin = 0;
    g.PartXMax = 200;
    g.PartYMin = 0;
    g.PartYMax = 100;
    g.ViewNo = 1;
    g.ViewWanted = 1;
    chart->SetupView();
    // The operator presses the overview button after 12 rows; the press is seen at the yield
    // after row 15.
    controls.onYield = [&](int n) {
        if (n == 3)
            g.ViewWanted = 0;
    };
    chart->DrawCurves();
    EXPECT_EQ(controls.yields, 3);
    EXPECT_EQ(g.LastPos[1], Pos(1, 15));
    EXPECT_EQ(g.PosNext[1], Pos(1, 15));
    EXPECT_FALSE(controls.toolsOn) << "the overview was asked for: the part view's tools stay off";
    EXPECT_FALSE(g.GraphBusy);

    // Shown again without a new set-up: from row 15 to the end.
    controls.onYield = nullptr;
    g.ViewWanted = 1;
    chart->SetupView();
    EXPECT_EQ(g.PosNext[1], Pos(1, 15)) << "a valid view is not set up again";
    chart->DrawCurves();
    EXPECT_EQ(g.LastPos[1], Pos(1, 1098));
    EXPECT_EQ(g.PosNext[1], Pos(1, 1099));
}

TEST_F(GraphPass, ReferenceViewDrawsLinesAndKeepsLabels)
{
    TestRecord r = GraphRecord(2);
    r.ViewType = 2;
    QByteArray rows;
    for (int i = 0; i <= 100; ++i)
        rows += RowBytes({int16_t(1000), int16_t(400 + i * 16)}); // reference 20 °C .. 100 °C
    Open(r, rows);
    BuildCurveList(*ctx, g);
    g.PartXMax = 60;
    g.PartYMax = 100;
    g.ViewNo = 1;
    g.ViewWanted = 1;
    chart->SetupView();
    chart->DrawCurves();
    ASSERT_GE(g.XLabelCount, 8);
    EXPECT_EQ(g.XLabelText[1], QStringLiteral("20 "));
    EXPECT_EQ(g.XLabelText[2], QStringLiteral("30 "));
    EXPECT_EQ(controls.unit[1], QStringLiteral("°C "));

    // A falling reference: no lines, no labels.
    TestRecord f = GraphRecord(2);
    f.ViewType = 2;
    rows.clear();
    for (int i = 0; i <= 100; ++i)
        rows += RowBytes({int16_t(1000), int16_t(2000 - i * 16)});
    Open(f, rows);
    ctx->sup.PartValid = false;
    chart->SetupView();
    chart->DrawCurves();
    EXPECT_EQ(g.XLabelCount, 0);
}

TEST_F(GraphPass, PositionsPastSixteenBitsNeitherWrapNorHang)
{
    // One input, 33000 rows: the view ends at the row limit, 32200, and low resolution steps 321
    // rows at a time, past record 32767.
    TestRecord r = GraphRecord(1);
    r.RefInput = 1;
    r.InputRole[1] = 1;
    r.XMax = 6000;
    r.Resolution = 60;
    Open(r, FlatRows(1, 33000, 500));
    BuildCurveList(*ctx, g);
    Tick(0);
    EXPECT_EQ(g.PosLast[0], 500 + 32200);
    EXPECT_EQ(g.PosEnd[0], 500 + 32200) << "clamped, not wrapped";
    EXPECT_EQ(g.PosStep[0], 321);
    EXPECT_GE(g.PosNext[0], g.PosEnd[0]);
    EXPECT_GT(g.PosNext[0], 32767);
    EXPECT_EQ((g.PosNext[0] - g.PosFirst[0]) % 321, 0);
}

TEST_F(GraphPass, BadRowsAndColumnsAreNeverRead)
{
    Open(GraphRecord(2), FlatRows(2, 10, 1000));
    const QByteArray before = [&] {
        QFile f(Path());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    BuildCurveList(*ctx, g);
    // Roles that disagree with InputCount: the second curve's column lies beyond the row.
    Rec().InputCount = 1;
    g.LastY[0][2] = 77;
    ctx->sup.OverviewValid = false;
    Tick(0);
    EXPECT_EQ(g.LastY[0][2], 77) << "column 2 of a one-value row is never read";
    EXPECT_EQ(g.LastY[0][1], 50);

    // A file that holds fewer rows than its count says: what is there is drawn, nothing past it.
    Rec().InputCount = 2;
    ctx->sup.OverviewValid = false;
    Tick(0);
    {
        QFile f(Path());
        f.open(QIODevice::ReadWrite);
        f.resize(1000 + 4 * 12);
    }
    ctx->core.SampleCount[0] = 40;
    g.LastY[0][1] = 50;
    chart->DrawCurves();
    EXPECT_EQ(g.LastPos[0], Pos(2, 11)) << "the last readable row";
    EXPECT_EQ(g.PosNext[0], Pos(2, 39));
    QFile f(Path());
    f.open(QIODevice::ReadOnly);
    const QByteArray after = f.readAll();
    ASSERT_EQ(after.size(), 1000 + 4 * 12);
    // The resize above lengthened the ten rows by two rows of zeros; the drawing wrote nothing.
    EXPECT_EQ(after.left(before.size()), before);
    EXPECT_EQ(after.mid(before.size()), QByteArray(after.size() - before.size(), '\0'));
}

TEST_F(GraphPass, AViewSetUpBeforeItsFirstRowStartsAtTheFirstDrawnRow)
{
    Open(GraphRecord(2), FlatRows(2, 2, 1000)); // a new file: row 0 twice
    BuildCurveList(*ctx, g);
    g.LastY[0][1] = 99; // left from an earlier file
    g.LastPos[0] = 500;
    Tick(0);
    EXPECT_TRUE(g.StartPending[0]);
    Append(FlatRows(2, 5, 1000), 5);
    chart->DrawCurves();
    EXPECT_FALSE(g.StartPending[0]);
    EXPECT_EQ(g.LastY[0][1], 50);
    // Nothing of a curve above 60 °C: no segment from the stale point.
    const QImage img = s.ImgC[0]->Picture();
    const int top = int(s.ImgC[0]->ToPixel(0, 60).y());
    for (int y = 0; y < top; ++y)
        for (int x = 0; x < img.width(); ++x)
            ASSERT_NE(img.pixelColor(x, y), g.CurveColor[1]) << x << "," << y;
}

// A file of two inputs at 10 s with values lost on the way (-32768): curve 1 (input 1) at 50 °C
// lacks rows 1, 20, 21, 30, 50 and 52 (row 51 stands alone between two gaps), the reference
// (input 2) at 70 °C lacks rows 30 and 40. Rows 0..60, the part view 0..10 min: ten pixels a row.
class GraphGaps : public GraphFixture {
protected:
    static constexpr int16_t kLost = -32768;
    static QByteArray GapRows(int rows = 61)
    {
        QByteArray b;
        for (int r = 0; r < rows; ++r) {
            const bool lost1 = r == 1 || r == 20 || r == 21 || r == 30 || r == 50 || r == 52;
            const bool lost2 = r == 30 || r == 40;
            b += RowBytes({lost1 ? kLost : int16_t(1000), lost2 ? kLost : int16_t(1400)});
        }
        return b;
    }
    void SetUpPart(int viewType, const QByteArray& rows)
    {
        TestRecord r = GraphRecord(2);
        r.ViewType = static_cast<int16_t>(viewType);
        Open(r, rows);
        BuildCurveList(*ctx, g);
        g.PartXMin = 0;
        g.PartXMax = 10;
        g.PartYMin = 0;
        g.PartYMax = 100;
        ctx->sup.PartValid = false;
        Tick(1);
    }
    // The colour of the part view's image at row r and y °C. Rows lie between the chart's edges
    // as the pass scaled them (the view's first drawn row, row 1, at the left edge).
    QColor At(double row, double y) const
    {
        const DrawSurface* img = s.ImgC[1];
        const double x = (500 + 2 * row - g.ScaleFirst[1]) / (g.ScaleLast[1] - g.ScaleFirst[1]) * img->width();
        return img->Picture().pixelColor(int(x), int(img->ToPixel(0, y).y()));
    }
    // Pixels of curve k's colour that lie more than a pixel off its level y: a spike or a segment
    // towards a lost value.
    int OffLevel(int k, double y) const
    {
        const QImage img = s.ImgC[1]->Picture();
        const int level = int(s.ImgC[1]->ToPixel(0, y).y());
        int off = 0;
        for (int py = 0; py < img.height(); ++py)
            for (int px = 0; px < img.width(); ++px)
                if (std::abs(py - level) > 1 && img.pixelColor(px, py) == g.CurveColor[size_t(k)])
                    ++off;
        return off;
    }
};

TEST_F(GraphGaps, LostValuesBreakTheCurvesAndDrawNoPoint)
{
    SetUpPart(0, GapRows());
    ASSERT_EQ(g.PosNext[1], 500 + 2 * 60) << "rows 1..59 drawn";
    const QColor c1 = g.CurveColor[1], c2 = g.CurveColor[2];
    ASSERT_NE(c1, c2);
    // Neither a point at -1638.4 °C nor a segment towards one: every curve pixel lies on its level.
    EXPECT_EQ(OffLevel(1, 50), 0);
    EXPECT_EQ(OffLevel(2, 70), 0);
    struct Case {
        double row;
        int curve;
        bool drawn;
        const char* what;
    };
    const Case cases[] = {
        {1.5, 1, false, "the first row of the view lost: the curve starts at row 2"},
        {2.5, 1, true, "rows 2..19 joined"},
        {19.5, 1, false, "no segment into the gap"},
        {20.5, 1, false, "none inside it"},
        {21.5, 1, false, "none out of it"},
        {22.5, 1, true, "joined again from row 22"},
        {29.5, 1, false, "row 30 lost in both inputs"},
        {30.5, 1, false, ""},
        {29.5, 2, false, ""},
        {30.5, 2, false, ""},
        {35.5, 2, true, ""},
        {39.5, 2, false, "the reference alone lost at row 40"},
        {40.5, 2, false, ""},
        {40.5, 1, true, "the other curve goes on through row 40"},
        {49.5, 1, false, ""},
        {50.5, 1, false, ""},
        {51, 1, true, "a value alone between two gaps is a point"},
        {51.5, 1, false, ""},
        {53.5, 1, true, ""},
    };
    for (const Case& c : cases) {
        const QColor colour = c.curve == 1 ? c1 : c2;
        EXPECT_EQ(At(c.row, c.curve == 1 ? 50 : 70) == colour, c.drawn) << "curve " << c.curve << " at row " << c.row << ": " << c.what;
    }
    EXPECT_EQ(s.PicC[1]->Picture(), s.ImgC[1]->Picture()) << "the screen shows the same";
}

// A value alone between two gaps would be a single pixel: it gets a small square of its curve's
// colour, on the image and on the screen. The ends of longer strokes get none.
TEST_F(GraphGaps, ALoneValueIsMarkedSoThatItIsSeen)
{
    SetUpPart(0, GapRows());
    const DrawSurface* img = s.ImgC[1];
    const QColor c1 = g.CurveColor[1];
    // Pixels of curve 1's colour within two pixels of row r at 50 degC.
    auto around = [&](const QImage& picture, double r) {
        const double x = (500 + 2 * r - g.ScaleFirst[1]) / (g.ScaleLast[1] - g.ScaleFirst[1]) * img->width();
        const QPointF at(x, img->ToPixel(0, 50).y());
        int n = 0;
        for (int py = int(at.y()) - 2; py <= int(at.y()) + 2; ++py)
            for (int px = int(at.x()) - 2; px <= int(at.x()) + 2; ++px)
                if (picture.valid(px, py) && picture.pixelColor(px, py) == c1)
                    ++n;
        return n;
    };
    EXPECT_GE(around(img->Picture(), 51), 9) << "row 51 alone: a square of 3 x 3 pixels";
    EXPECT_GE(around(s.PicC[1]->Picture(), 51), 9) << "on the screen too";
    // A stroke's end before a gap and its start after one are a line's pixels, one high.
    for (const double r : {19.0, 22.0, 49.0, 53.0}) {
        SCOPED_TRACE(r);
        EXPECT_GE(around(img->Picture(), r), 1);
        EXPECT_LE(around(img->Picture(), r), 5);
    }
    // The relative view marks it too: input 1 less the reference, at -20 degC.
    SetUpPart(1, GapRows());
    const double x = (500 + 2 * 51 - g.ScaleFirst[1]) / (g.ScaleLast[1] - g.ScaleFirst[1]) * s.ImgC[1]->width();
    const QPointF at(x, s.ImgC[1]->ToPixel(0, -20).y());
    int n = 0;
    for (int py = int(at.y()) - 2; py <= int(at.y()) + 2; ++py)
        for (int px = int(at.x()) - 2; px <= int(at.x()) + 2; ++px)
            n += s.ImgC[1]->Picture().pixelColor(px, py) == c1 ? 1 : 0;
    EXPECT_GE(n, 9);
}

TEST_F(GraphGaps, LiveDrawingRowByRowDrawsWhatOnePassDraws)
{
    // Every boundary between passes falls once before, on and after each gap.
    SetUpPart(0, GapRows());
    const QImage whole = s.ImgC[1]->Picture();

    SetUpPart(0, GapRows(3));
    for (int r = 3; r <= 60; ++r) {
        Append(GapRows(61).mid(4 * r, 4), 1);
        chart->DrawCurves();
    }
    EXPECT_EQ(g.PosNext[1], 500 + 2 * 60);
    EXPECT_EQ(s.ImgC[1]->Picture(), whole);
    EXPECT_EQ(s.PicC[1]->Picture(), whole);
}

TEST_F(GraphGaps, RelativeViewBreaksEveryCurveWhereTheReferenceIsLost)
{
    // Input 1 relative to the reference: -20 °C; the reference itself: 0.
    SetUpPart(1, GapRows());
    EXPECT_EQ(OffLevel(1, -20), 0) << "no value minus the reference, nor a value minus no value";
    EXPECT_EQ(OffLevel(2, 0), 0);
    EXPECT_EQ(At(35.5, -20), g.CurveColor[1]);
    EXPECT_NE(At(39.5, -20), g.CurveColor[1]);
    EXPECT_NE(At(40.5, -20), g.CurveColor[1]);
    EXPECT_EQ(At(41.5, -20), g.CurveColor[1]);
    EXPECT_NE(At(39.5, 0), g.CurveColor[2]);
    EXPECT_NE(At(40.5, 0), g.CurveColor[2]);
    EXPECT_EQ(At(41.5, 0), g.CurveColor[2]);
}

TEST_F(GraphGaps, ReferenceLabelsRunFromTheLowestRealValue)
{
    // The reference rises from 20 °C to 100 °C; rows 0, 1, 10 and 50 lost it.
    QByteArray rows;
    for (int i = 0; i <= 100; ++i) {
        const bool lost = i == 0 || i == 1 || i == 10 || i == 50;
        rows += RowBytes({int16_t(1000), lost ? kLost : int16_t(400 + i * 16)});
    }
    TestRecord r = GraphRecord(2);
    r.ViewType = 2;
    Open(r, rows);
    BuildCurveList(*ctx, g);
    g.PartXMin = 0;
    g.PartXMax = 60;
    g.PartYMin = 0;
    g.PartYMax = 100;
    ctx->sup.PartValid = false;
    Tick(1);
    ASSERT_GE(g.XLabelCount, 8);
    EXPECT_EQ(g.XLabelText[1], QStringLiteral("20 "));
    EXPECT_EQ(g.XLabelText[2], QStringLiteral("30 "));
    for (int k = 1; k <= g.XLabelCount; ++k)
        for (int lost : {10, 50})
            EXPECT_NE(g.XLabelPos[size_t(k)], float(500 + 2 * lost)) << "no label at a row without reference";
}

} // namespace
