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

} // namespace
