#include "GraphFixture.h"

namespace {

using GraphFrames = GraphFixture;

TEST_F(GraphFrames, HourGridOnlyAtWholeHours)
{
    TestRecord r = GraphRecord(2);
    r.XMax = 300;
    Open(r, FlatRows(2, 3, 400));
    Tick(0);
    EXPECT_EQ(controls.unit[0], QStringLiteral("h  "));
    for (float x : {120.0f, 240.0f})
        EXPECT_EQ(Img(0, x, 50), GraphChart::GridColor()) << x;
    EXPECT_EQ(Img(0, 60, 50), QColor(Qt::white)) << "no line between the 120-minute steps";

    // A part window of 290..310 minutes: step 5, but only the whole hour at 300.
    g.PartXMin = 290;
    g.PartXMax = 310;
    g.PartYMin = 0;
    g.PartYMax = 100;
    Tick(1);
    EXPECT_EQ(Img(1, 300, 50), GraphChart::GridColor());
    EXPECT_EQ(Img(1, 295, 50), QColor(Qt::white));
    EXPECT_EQ(Img(1, 305, 50), QColor(Qt::white));
}

TEST_F(GraphFrames, PartFrameAndBandAreInvertedAndGoWhenDrawnAgain)
{
    Open(GraphRecord(2), FlatRows(2, 3, 400));
    Tick(0);
    // No part window in the record: the frame is a dot at the origin; draw one of our own.
    const QImage plain = [&] {
        chart->DrawPartFrame(false);
        return s.ImgC[0]->Picture().copy();
    }();
    g.PartXMin = 10;
    g.PartXMax = 40;
    g.PartYMin = 20;
    g.PartYMax = 80;
    chart->DrawPartFrame(false);
    EXPECT_NE(s.ImgC[0]->Picture(), plain);
    chart->DrawPartFrame(false);
    EXPECT_EQ(s.ImgC[0]->Picture(), plain);

    // The rubber band of the zoom tool, moved twice: only the last one stays; a drag left of
    // the origin is held at 0.
    const QImage screen = s.PicC[0]->Picture().copy();
    s.PicC[0]->DrawMode = DrawSurface::PenMode::Invert;
    g.ToolMode = 2;
    g.BandX1 = g.BandX2 = 30;
    g.BandY1 = g.BandY2 = 50;
    chart->DrawBand(true);
    float x = 45, y = 70;
    chart->MoveBand(x, y);
    x = -5;
    y = 60;
    chart->MoveBand(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(g.BandX2, 0);
    chart->DrawBand(true);
    EXPECT_EQ(s.PicC[0]->Picture(), screen) << "the last band removed, nothing left";

    // Nothing while a pass runs.
    g.GraphBusy = true;
    chart->DrawBand(true);
    EXPECT_EQ(s.PicC[0]->Picture(), screen);
}

TEST_F(GraphFrames, TextKeptInsideTheChart)
{
    Open(GraphRecord(2), FlatRows(2, 3, 400));
    Tick(0);
    const QImage before = s.ImgC[0]->Picture().copy();
    chart->PrintTextAt(59, 100, QStringLiteral("mark at the corner"));
    const QImage after = s.ImgC[0]->Picture();
    // Ink only inside the chart, and reaching near its top right.
    bool inkTopRight = false;
    for (int y = 0; y < 20; ++y)
        for (int x = after.width() - 60; x < after.width(); ++x)
            inkTopRight = inkTopRight || (after.pixelColor(x, y) != before.pixelColor(x, y));
    EXPECT_TRUE(inkTopRight);
}

TEST_F(GraphFrames, LegendRowsForFifteenCurves)
{
    TestRecord r = GraphRecord(15);
    Open(r, FlatRows(15, 3, 400));
    DrawSurface prod, colour;
    prod.resize(130, 480);
    colour.resize(40, 480);
    s.PicProd = &prod;
    s.PicColor = &colour;
    BuildCurveList(*ctx, g);
    chart->DrawLegend();
    EXPECT_FLOAT_EQ(g.LegendRowH, 30);
    EXPECT_FLOAT_EQ(g.LegendLineX, 32);
    // Row k's line at k * 30; the top row stays empty.
    EXPECT_EQ(colour.Picture().pixelColor(20, 30), g.CurveColor[1]);
    EXPECT_EQ(colour.Picture().pixelColor(20, 450), g.CurveColor[15]);
    EXPECT_EQ(colour.Picture().pixelColor(20, 15), QColor(Qt::white));
}

} // namespace
