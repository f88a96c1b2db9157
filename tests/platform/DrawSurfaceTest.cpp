/*
 * Checks that drawing on a surface lands on the pixels given by its user scale, and that the pen
 * modes, line styles, text and picture copying behave as the worksheet and chart code expect. Each
 * fixture sizes the surface, clears it and sets a scale. The tests then draw in user units and
 * read back single pixels of the picture through ToPixel.
 */
#include "platform/DrawSurface.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include <vector>

namespace {

// A surface of 680 x 300 pixels in the units of a sheet: x 0..170, y 0..15 from the top (4 pixels
// a unit across, 20 a row).
struct Sheet : ::testing::Test {
    DrawSurface s;
    Sheet()
    {
        s.resize(680, 300);
        s.SetBackColor(QColor(0xF0, 0xF0, 0xF0));
        s.Clear();
        s.Scale(0, 0, 170, 15);
    }
    // Reads the picture kept by the surface, not anything shown on screen.
    QColor At(int x, int y) const { return s.Picture().pixelColor(x, y); }
    // The colour at a user point.
    QColor AtUser(double x, double y) const
    {
        const QPointF p = s.ToPixel(x, y);
        // Truncates to the pixel that contains the user point.
        return At(int(p.x()), int(p.y()));
    }
};

TEST_F(Sheet, BoxesAndLinesLandWhereTheirUserCoordinatesSay)
{
    s.FilledBox(0, 0, 12, 15, QColor(0xFF, 0xFF, 0xC0));
    EXPECT_EQ(AtUser(5, 14), QColor(0xFF, 0xFF, 0xC0));
    // The box covers pixels 0 to 48 across. 12.3 units is pixel 49.2, which truncates to 49, just
    // outside the box.
    EXPECT_EQ(AtUser(12.3, 14), QColor(0xF0, 0xF0, 0xF0)) << "the box ends at x = 12";
    s.DrawWidth = 3;
    s.Line(98, 2.5, 107, 2.5, Qt::red); // the colour mark of row 3
    EXPECT_EQ(AtUser(100, 2.5), QColor(Qt::red));
    // At 20 pixels a row, 2.5 is pixel 50 and 2.3 is pixel 46. The 3-pixel line reaches only about
    // one pixel either side of 50.
    EXPECT_EQ(AtUser(100, 2.3), QColor(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(AtUser(108, 2.5), QColor(0xF0, 0xF0, 0xF0));
    s.Box(95, 1.2, 110, 1.8, Qt::black);
    // x = 95 is pixel 380, the box's left edge. y = 1.5 is pixel 30, between the top and bottom
    // edges at 24 and 36.
    EXPECT_EQ(AtUser(95, 1.5), QColor(Qt::black));
}

TEST_F(Sheet, UpwardsScaleAndTextInUserUnits)
{
    s.Scale(0, 100, 10, 0); // y grows upwards: 100 at the top, 0 at the bottom
    EXPECT_EQ(s.ToPixel(0, 100), QPointF(0, 0));
    // The scale is set back below so that the text measures in sheet units.
    EXPECT_EQ(s.ToPixel(10, 0), QPointF(680, 300));
    s.Scale(0, 0, 170, 15);
    const double w = s.TextWidth(QStringLiteral("25.0"));
    EXPECT_GT(w, 1.0);
    // 23 units is 92 pixels.
    EXPECT_LT(w, 23.0) << "a value fits its column";
    s.ForeColor = Qt::black;
    // Placing the text w to the left of 30 makes it end at x = 30.
    s.CurrentX = 30 - w;
    s.CurrentY = 0.2;
    s.Print(QStringLiteral("25.0"));
    bool ink = false;
    // Scans from the text's left edge up to pixel 120 (x = 30), over rows 4 to 19. The text's top
    // at 0.2 is pixel 4. A lightness below 128 counts as ink.
    for (int x = int((30 - w) * 4); x < 30 * 4 && !ink; ++x)
        for (int y = 4; y < 20 && !ink; ++y)
            ink = At(x, y).lightness() < 128;
    EXPECT_TRUE(ink) << "the text lies left of x = 30";
}

TEST_F(Sheet, MouseReleaseReportsUserCoordinates)
{
    std::vector<QPointF> ups;
    QObject::connect(&s, &DrawSurface::MouseUp,
                     [&](Qt::MouseButton, Qt::KeyboardModifiers, double x, double y) { ups.emplace_back(x, y); });
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(400, 70), QPointF(400, 70), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QCoreApplication::sendEvent(&s, &up);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_DOUBLE_EQ(ups[0].x(), 100.0);
    // Pixel (400, 70) is 400 / 4 = 100 across and 70 / 20 = 3.5 down.
    EXPECT_DOUBLE_EQ(ups[0].y(), 3.5);
}

// A chart of 400 x 200 pixels in minutes and °C: x 0..60, y 0..100 upwards.
struct Chart : ::testing::Test {
    DrawSurface s;
    Chart()
    {
        s.resize(400, 200);
        s.Clear();
        s.Scale(0, 100, 60, 0);
    }
    QColor AtUser(double x, double y) const
    {
        const QPointF p = s.ToPixel(x, y);
        return s.Picture().pixelColor(int(p.x()), int(p.y()));
    }
};

TEST_F(Chart, InvertPenDrawnTwiceGivesEveryPixelBack)
{
    s.Line(0, 0, 60, 100, Qt::red);
    s.FilledBox(10, 10, 30, 40, QColor(0x80, 0x40, 0x20));
    const QImage before = s.Picture().copy();
    s.DrawMode = DrawSurface::PenMode::Invert;
    for (auto style : {DrawSurface::LineStyle::Solid, DrawSurface::LineStyle::Dot, DrawSurface::LineStyle::Dash}) {
        s.DrawStyle = style;
        s.Box(5, 5, 35, 45, Qt::black);
        s.Line(0, 50, 60, 20, Qt::blue);
        EXPECT_NE(s.Picture(), before) << "the figure shows";
        s.Box(5, 5, 35, 45, Qt::black);
        s.Line(0, 50, 60, 20, Qt::blue);
        // Drawing in invert mode restores each pixel on the second pass, for every line style.
        EXPECT_EQ(s.Picture(), before) << "drawn twice, it is gone";
    }
    s.DrawStyle = DrawSurface::LineStyle::Solid;
    s.Line(0, 50, 60, 50, Qt::blue);
    // At x = 50 the line misses the red line and the brown box. The blue line therefore inverts
    // the white background to black.
    EXPECT_EQ(AtUser(50, 50), QColor(Qt::black)) << "white background inverted, whatever the colour";
}

TEST_F(Chart, DottedLineLeavesGapsAndWidthCounts)
{
    s.DrawStyle = DrawSurface::LineStyle::Dot;
    s.Line(0, 50, 60, 50, Qt::black);
    int ink = 0;
    // y = 50 is pixel row 100, the middle of the chart.
    const int y = int(s.ToPixel(0, 50).y());
    for (int x = 0; x < 400; ++x)
        ink += s.Picture().pixelColor(x, y) == QColor(Qt::black);
    // A dotted line covers a part of the 400 pixels, neither none nor all of them.
    EXPECT_GT(ink, 100);
    EXPECT_LT(ink, 300);
    s.DrawStyle = DrawSurface::LineStyle::Solid;
    s.DrawWidth = 3;
    s.Line(0, 20, 60, 20, Qt::black);
    const int y2 = int(s.ToPixel(0, 20).y());
    EXPECT_EQ(s.Picture().pixelColor(200, y2 - 1), QColor(Qt::black));
    // y = 20 is row 160. With a width of 3, the rows just above and below it carry ink too.
    EXPECT_EQ(s.Picture().pixelColor(200, y2 + 1), QColor(Qt::black));
}

TEST_F(Chart, TextHangsBelowItsTopWithYUpwardsAndSizesArePositive)
{
    const double h = s.TextHeight(QStringLiteral("20"));
    EXPECT_GT(h, 0);
    EXPECT_GT(s.TextWidth(QStringLiteral("20")), 0);
    s.CurrentX = 20;
    s.CurrentY = 80;
    s.Print(QStringLiteral("88"));
    // Because y grows upwards, the next line starts h lower in user units.
    EXPECT_DOUBLE_EQ(s.CurrentY, 80 - h) << "the next line lies below";
    bool above = false, below = false;
    const QPointF top = s.ToPixel(20, 80);
    for (int x = int(top.x()); x < int(top.x()) + 20; ++x) {
        for (int dy = 1; dy < 6; ++dy) {
            above = above || s.Picture().pixelColor(x, int(top.y()) - dy).lightness() < 128;
            // The text hangs below its top point, so ink appears a few pixels down and none just
            // above.
            below = below || s.Picture().pixelColor(x, int(top.y()) + 4 + dy).lightness() < 128;
        }
    }
    EXPECT_FALSE(above);
    EXPECT_TRUE(below);
}

TEST_F(Chart, APictureGivenToAnotherSurfaceRestoresIt)
{
    DrawSurface screen;
    screen.resize(400, 200);
    screen.Clear();
    s.BatchUpdates = true;
    s.Line(0, 0, 60, 100, Qt::red);
    // With batched updates, Flush brings the drawing up to date before the picture is read.
    s.Flush();
    screen.Line(0, 0, 400, 0, Qt::green);
    screen.SetPicture(s.Picture());
    EXPECT_EQ(screen.Picture(), s.Picture());
}

} // namespace
