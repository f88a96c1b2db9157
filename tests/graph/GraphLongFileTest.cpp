// The graph window on a full file that reaches past the row limit, and the joins of one curve.
#include "GraphFixture.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QToolButton>

namespace {

// 15 inputs at 10 s, 2,200 rows (past the 2,146 rows a 15-input view may draw): every input at
// 25 °C until 180 minutes (row 1080), 75 °C from there. The overview spans 400 minutes.
class GraphLongFile : public GraphWindowFixture {
protected:
    static constexpr int kStepRow = 1080;
    void SetUp() override
    {
        GraphFixture::SetUp();
        QByteArray rows;
        for (int r = 0; r < 2200; ++r)
            rows += RowBytes(std::vector<int16_t>(15, int16_t(r < kStepRow ? 500 : 1500)));
        TestRecord rec = GraphRecord(15);
        rec.XMax = 400;
        rec.PartX1 = 7689; // the part view over the whole overview
        rec.PartX2 = 29211;
        rec.PartY1 = 4692;
        rec.PartY2 = 28083;
        Prepare(rec, rows);
    }
    static bool IsCurve(const QColor& c) { return c != QColor(Qt::white) && c != GraphChart::GridColor(); }
    // The pixel columns of the chart where a curve's pixel lies on the 47 °C line (off the grid).
    static std::vector<int> StepColumns(const DrawSurface& s)
    {
        const QImage image = s.Picture();
        const int y = int(s.ToPixel(0, 47).y());
        std::vector<int> at;
        for (int x = 0; x < image.width(); ++x) {
            if (IsCurve(image.pixelColor(x, y)))
                at.push_back(x);
        }
        return at;
    }
};

TEST_F(GraphLongFile, RowsPastTheLimitLieAtTheirTimeInTheOverviewAndThePartView)
{
    Show([&](TovGraph& w) {
        w.Timer_Graph_Timer();
        const std::vector<int> over = StepColumns(*w.ImgC[0]);
        ASSERT_FALSE(over.empty());
        const double want = w.ImgC[0]->ToPixel(180, 47).x();
        EXPECT_NEAR(over.front(), want, 1.5) << "the step at 180 min";
        EXPECT_NEAR(over.back(), want, 1.5);
        // Only the rows up to the limit are drawn: nothing right of 357.7 minutes.
        const QImage image = w.ImgC[0]->Picture();
        const int y75 = int(w.ImgC[0]->ToPixel(0, 75).y());
        const int beyond = int(w.ImgC[0]->ToPixel(2146.0 * 10 / 60 + 2, 0).x());
        for (int x = beyond; x < image.width(); ++x) {
            if (IsCurve(image.pixelColor(x, y75))) {
                ADD_FAILURE() << "a row drawn past the limit, at pixel " << x;
                break;
            }
        }

        w.cmdPart_Click();
        w.Timer_Graph_Timer();
        const std::vector<int> part = StepColumns(*w.ImgC[1]);
        ASSERT_FALSE(part.empty());
        EXPECT_NEAR(part.front(), w.ImgC[1]->ToPixel(180, 47).x(), 1.5);
    });
}

TEST_F(GraphLongFile, APartPassEndedByEnterLeavesTheOverviewWithoutTools)
{
    Show([&](TovGraph& w) {
        w.Timer_Graph_Timer();
        w.KeyEnter(); // the part view
        ASSERT_EQ(w.g.ViewWanted, 1);
        int yields = 0;
        w.YieldHook = [&] {
            // Enter again while the part view is being drawn.
            if (++yields == 3)
                w.KeyEnter();
        };
        w.Timer_Graph_Timer();
        w.YieldHook = nullptr;
        ASSERT_EQ(w.g.ViewWanted, 0);
        EXPECT_FALSE(w.PbPrint->isEnabled());
        EXPECT_FALSE(w.PbSave->isEnabled());
        EXPECT_FALSE(w.PbEval[0]->isEnabled());
        EXPECT_FALSE(w.MnuOutput->isEnabled());
        EXPECT_TRUE(w.CboXY->isHidden());

        // The part view shown again and drawn to its end has them all.
        w.Timer_Graph_Timer();
        w.KeyEnter();
        w.Timer_Graph_Timer();
        EXPECT_TRUE(w.PbPrint->isEnabled());
        EXPECT_TRUE(w.MnuOutput->isEnabled());
        EXPECT_FALSE(w.CboXY->isHidden());
    });
}

// One curve over sub-pixel steps, flat stretches and extremes: no pixel column between its first
// and last point is left without a pixel of it, and each column's pixels touch the next column's.
TEST_F(GraphFixture, ACurveIsOneUnbrokenLine)
{
    QByteArray rows;
    for (int r = 0; r < 4000; ++r) {
        const int tri = r % 400 < 200 ? r % 400 : 400 - r % 400; // up and down, with plateaus
        rows += RowBytes({int16_t(400 + (tri / 13) * 37 + (r % 3))});
    }
    TestRecord rec = GraphRecord(1);
    rec.XMax = 700;
    Open(rec, rows);
    BuildCurveList(*ctx, g);
    Tick(0);
    const QImage image = s.ImgC[0]->Picture();
    const QColor curve = g.CurveColor[1];
    int first = -1, last = -1;
    std::vector<std::pair<int, int>> span(static_cast<size_t>(image.width()), {INT_MAX, -1});
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) == curve) {
                span[size_t(x)].first = std::min(span[size_t(x)].first, y);
                span[size_t(x)].second = std::max(span[size_t(x)].second, y);
                if (first < 0)
                    first = x;
                last = x;
            }
    ASSERT_GE(first, 0);
    for (int x = first; x < last; ++x) {
        const auto a = span[size_t(x)], b = span[size_t(x + 1)];
        ASSERT_GE(a.second, 0) << "an empty column at " << x;
        ASSERT_GE(b.second, 0) << "an empty column at " << x + 1;
        EXPECT_TRUE(b.first <= a.second + 1 && a.first <= b.second + 1) << "a gap between columns " << x << " and " << x + 1;
    }
}

} // namespace
