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
    QColor At(int x, int y) const { return s.Picture().pixelColor(x, y); }
    // The colour at a user point.
    QColor AtUser(double x, double y) const
    {
        const QPointF p = s.ToPixel(x, y);
        return At(int(p.x()), int(p.y()));
    }
};

TEST_F(Sheet, BoxesAndLinesLandWhereTheirUserCoordinatesSay)
{
    s.FilledBox(0, 0, 12, 15, QColor(0xFF, 0xFF, 0xC0));
    EXPECT_EQ(AtUser(5, 14), QColor(0xFF, 0xFF, 0xC0));
    EXPECT_EQ(AtUser(12.3, 14), QColor(0xF0, 0xF0, 0xF0)) << "the box ends at x = 12";
    s.DrawWidth = 3;
    s.Line(98, 2.5, 107, 2.5, Qt::red); // the colour mark of row 3
    EXPECT_EQ(AtUser(100, 2.5), QColor(Qt::red));
    EXPECT_EQ(AtUser(100, 2.3), QColor(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(AtUser(108, 2.5), QColor(0xF0, 0xF0, 0xF0));
    s.Box(95, 1.2, 110, 1.8, Qt::black);
    EXPECT_EQ(AtUser(95, 1.5), QColor(Qt::black));
}

TEST_F(Sheet, UpwardsScaleAndTextInUserUnits)
{
    s.Scale(0, 100, 10, 0); // y grows upwards: 100 at the top, 0 at the bottom
    EXPECT_EQ(s.ToPixel(0, 100), QPointF(0, 0));
    EXPECT_EQ(s.ToPixel(10, 0), QPointF(680, 300));
    s.Scale(0, 0, 170, 15);
    const double w = s.TextWidth(QStringLiteral("25.0"));
    EXPECT_GT(w, 1.0);
    EXPECT_LT(w, 23.0) << "a value fits its column";
    s.ForeColor = Qt::black;
    s.CurrentX = 30 - w;
    s.CurrentY = 0.2;
    s.Print(QStringLiteral("25.0"));
    bool ink = false;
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
    EXPECT_DOUBLE_EQ(ups[0].y(), 3.5);
}

} // namespace
