/*
 * Checks Grid, a table whose row 0 stands for the column header: grid row r is table row r-1, and
 * Rows() counts the header while rowCount() does not. The fixture builds a 400x200 grid of 4
 * columns 90 wide and 11 rows. Tests drive it through its row and column calls, clipboard text and
 * synthetic clicks and scrolling. They then compare the result with the table's own items and
 * header items.
 */
#include "platform/Grid.h"

#include <QApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

// Sends a left-button press and then a release at `pos`. The release carries Qt::NoButton as the
// held buttons, since none is down after it.
void ClickAt(QWidget* w, QPoint pos)
{
    QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

class GridFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid.resize(400, 200);
        grid.SetCols(4);
        // Eleven rows are the header plus 10 data rows, so rowCount() below reports 10.
        grid.SetRows(11);
        for (int c = 0; c < 4; ++c)
            grid.SetColWidth(c, 90);
    }
    Grid grid;
};

TEST_F(GridFixture, RowZeroIsTheHeader)
{
    EXPECT_EQ(grid.Rows(), 11);
    EXPECT_EQ(grid.rowCount(), 10);
    grid.SetTextAt(0, 1, QStringLiteral("hex"));
    EXPECT_EQ(grid.horizontalHeaderItem(1)->text(), QStringLiteral("hex"));
    grid.SetRow(3);
    grid.SetCol(2);
    grid.SetText(QStringLiteral("x"));
    // Grid row 3 is table row 2, one lower, because row 0 lives in the header.
    EXPECT_EQ(grid.item(2, 2)->text(), QStringLiteral("x"));
    EXPECT_EQ(grid.TextAt(3, 2), QStringLiteral("x"));
    EXPECT_EQ(grid.Text(), QStringLiteral("x"));
    EXPECT_TRUE(grid.TextAt(4, 2).isEmpty());
    EXPECT_TRUE(grid.TextAt(99, 2).isEmpty()); // outside: nothing, no crash
    // Writing outside the grid must return without a crash; nothing more is checked about it.
    grid.SetTextAt(99, 9, QStringLiteral("y"));
    EXPECT_TRUE(QFontInfo(grid.font()).fixedPitch());
}

// Clip text fills the selection from the current cell: CR ends a row, Tab a cell; lines and
// fields beyond the selection are ignored, a short line leaves its other cells alone.
TEST_F(GridFixture, ClipTextFillsTheSelection)
{
    for (int r = 1; r <= 10; ++r) {
        for (int c = 0; c < 4; ++c)
            grid.SetTextAt(r, c, QStringLiteral("old"));
    }
    grid.SetRow(2);
    grid.SetCol(1);
    grid.SetColSel(2);
    grid.SetRowSel(4);
    // The selection is rows 2..4 and columns 1..2. "a\tb\tsurplus" fills row 2 and drops
    // "surplus", "c" leaves row 3 column 2 alone, and "\td" empties row 4 column 1. "e\tf" would
    // fall on row 5 and is ignored.
    grid.SetClip(QStringLiteral("a\tb\tsurplus\rc\r\td\re\tf\rg\th\r"));
    EXPECT_EQ(grid.TextAt(2, 1), QStringLiteral("a"));
    EXPECT_EQ(grid.TextAt(2, 2), QStringLiteral("b"));
    EXPECT_EQ(grid.TextAt(2, 3), QStringLiteral("old")); // beyond the last column
    EXPECT_EQ(grid.TextAt(3, 1), QStringLiteral("c"));
    EXPECT_EQ(grid.TextAt(3, 2), QStringLiteral("old")); // missing field
    EXPECT_EQ(grid.TextAt(4, 1), QStringLiteral(""));    // an empty field empties its cell
    EXPECT_EQ(grid.TextAt(4, 2), QStringLiteral("d"));
    EXPECT_EQ(grid.TextAt(5, 1), QStringLiteral("old")); // beyond the last row
    EXPECT_EQ(grid.TextAt(2, 0), QStringLiteral("old"));

    // A clip whose last line has no CR fills that line too.
    grid.SetRow(9);
    grid.SetCol(0);
    grid.SetColSel(3);
    grid.SetRowSel(10);
    // The last line has no CR and still fills row 10. Its trailing blank in "s " is kept.
    grid.SetClip(QStringLiteral("p\tq\rr\t\t\ts "));
    EXPECT_EQ(grid.TextAt(9, 1), QStringLiteral("q"));
    EXPECT_EQ(grid.TextAt(10, 0), QStringLiteral("r"));
    EXPECT_EQ(grid.TextAt(10, 3), QStringLiteral("s "));
}

TEST_F(GridFixture, LookOfColumnsCellsAndHeader)
{
    grid.SetColAlignment(1, Qt::AlignRight);
    grid.SetTextAt(5, 1, QStringLiteral("1"));
    // The item that SetTextAt(5,1) made at table row 4 takes the column's alignment, with
    // AlignVCenter added.
    EXPECT_EQ(grid.item(4, 1)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
    grid.SetColAlignment(1, Qt::AlignHCenter);
    EXPECT_EQ(grid.item(4, 1)->textAlignment(), int(Qt::AlignHCenter | Qt::AlignVCenter));
    grid.SetFixedAlignment(2, Qt::AlignHCenter);
    EXPECT_EQ(grid.horizontalHeaderItem(2)->textAlignment(), int(Qt::AlignHCenter | Qt::AlignVCenter));
    grid.SetForeColorFixed(QColor(0, 0, 128));
    EXPECT_EQ(grid.horizontalHeaderItem(3)->foreground().color(), QColor(0, 0, 128));
    grid.SetCellBackColor(7, 0, QColor(255, 224, 192));
    EXPECT_EQ(grid.CellBackColor(7, 0), QColor(255, 224, 192));
    // A cell never given a colour reports an invalid QColor, not a default one.
    EXPECT_FALSE(grid.CellBackColor(7, 1).isValid());
    grid.SetColWidth(3, 37);
    EXPECT_EQ(grid.ColWidth(3), 37);
}

TEST_F(GridFixture, ClicksOnCellsAndHeaderAndScrolling)
{
    grid.show();
    int clicks = 0;
    int scrolls = 0;
    QObject::connect(&grid, &Grid::Click, [&] { ++clicks; });
    QObject::connect(&grid, &Grid::Scroll, [&] { ++scrolls; });

    // Table index (1,2) is grid row 2, so the click should make Row() 2.
    const QRect cell = grid.visualRect(grid.model()->index(1, 2)); // row 2, column 2
    ClickAt(grid.viewport(), cell.center());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(grid.Row(), 2);
    EXPECT_EQ(grid.Col(), 2);
    grid.SetRow(2);
    grid.SetCol(2);
    // CellRect() is in the grid's coordinates, so the viewport's offset is added to the
    // viewport-relative visualRect.
    EXPECT_EQ(grid.CellRect().topLeft(), cell.topLeft() + grid.viewport()->geometry().topLeft());

    QHeaderView* head = grid.horizontalHeader();
    ClickAt(head->viewport(), QPoint(head->sectionViewportPosition(3) + 5, head->height() / 2));
    EXPECT_EQ(clicks, 2);
    // A header click counts as a click on grid row 0 of that column.
    EXPECT_EQ(grid.Row(), 0);
    EXPECT_EQ(grid.Col(), 3);

    // Scrolling one step emits Scroll exactly once.
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->value() + 1);
    EXPECT_EQ(scrolls, 1);
}

} // namespace
