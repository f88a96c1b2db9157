/*
 * Wraps QTableWidget so that the windows can address the header as row 0 and body rows from 1;
 * every call shifts the row by one before it reaches Qt. The current cell and the selection's far
 * corner are plain integers. SetRows, SetCols, SetRow and SetCol keep them inside the grid, while
 * SetRowSel and SetColSel store theirs unchecked. ItemAt makes body items only when they are first
 * needed, giving each one the alignment stored for its column. A click on a header section or on a
 * cell resets both corners and emits Click, and moving either scroll bar emits Scroll.
 */
#include "platform/Grid.h"
#include "platform/Fonts.h"

#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>

Grid::Grid(QWidget* parent) : QTableWidget(parent)
{
    setFont(FixedPitchFont());
    horizontalHeader()->setFont(font());
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Set after setFont, so the row height follows the fixed-pitch font's metrics plus 6 pixels of
    // padding.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(1);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // The windows place their own edit box; the grid only reports where the user clicked.
    setFocusPolicy(Qt::ClickFocus);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &Grid::HeaderClicked);
    connect(this, &QTableWidget::cellClicked, this, &Grid::CellClicked);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { emit Scroll(); });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { emit Scroll(); });
}

void Grid::SetRows(int rows)
{
    // The count includes the header: SetRows(5) gives 4 Qt rows, and anything below 1 leaves only
    // the header. The corners are then pulled back inside, for example to 0 when only the header
    // is left.
    setRowCount(std::max(rows, 1) - 1);
    row_ = std::min(row_, Rows() - 1);
    rowSel_ = std::min(rowSel_, Rows() - 1);
}

void Grid::SetCols(int cols)
{
    const int old = columnCount();
    setColumnCount(std::max(cols, 0));
    // Alignments that already exist are kept, and new columns start left-aligned; header items are
    // made only for the added columns.
    colAlign_.resize(static_cast<size_t>(columnCount()), Qt::AlignLeft);
    for (int c = old; c < columnCount(); ++c) {
        auto* head = new QTableWidgetItem();
        head->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setHorizontalHeaderItem(c, head);
    }
    // With no columns the upper bound is 0, so the column becomes 0 rather than -1.
    col_ = std::clamp(col_, 0, std::max(columnCount() - 1, 0));
    colSel_ = std::clamp(colSel_, 0, std::max(columnCount() - 1, 0));
}

void Grid::SetRow(int row)
{
    row_ = std::clamp(row, 0, Rows() - 1);
    rowSel_ = row_;
}

void Grid::SetCol(int col)
{
    col_ = std::clamp(col, 0, std::max(Cols() - 1, 0));
    colSel_ = col_;
}

QTableWidgetItem* Grid::ItemAt(int row, int col)
{
    // Out-of-range cells give null, so TextAt returns an empty string and SetTextAt does nothing.
    if (col < 0 || col >= Cols() || row < 0 || row >= Rows())
        return nullptr;
    if (row == 0)
        return horizontalHeaderItem(col);
    // A body cell that was never filled has no Qt item; one is made here with its column's
    // alignment. The const overload instead returns null for such a cell.
    QTableWidgetItem* it = item(row - 1, col);
    if (!it) {
        it = new QTableWidgetItem();
        it->setTextAlignment(colAlign_[static_cast<size_t>(col)] | Qt::AlignVCenter);
        setItem(row - 1, col, it);
    }
    return it;
}

const QTableWidgetItem* Grid::ItemAt(int row, int col) const
{
    if (col < 0 || col >= Cols() || row < 0 || row >= Rows())
        return nullptr;
    return row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
}

QString Grid::TextAt(int row, int col) const
{
    const QTableWidgetItem* it = ItemAt(row, col);
    return it ? it->text() : QString();
}

void Grid::SetTextAt(int row, int col, const QString& text)
{
    if (QTableWidgetItem* it = ItemAt(row, col))
        it->setText(text);
}

void Grid::SetClip(const QString& clip)
{
    // The rectangle is ordered, so filling starts at its top-left corner, whichever corner is
    // current.
    const int r0 = std::min(row_, rowSel_);
    const int r1 = std::max(row_, rowSel_);
    const int c0 = std::min(col_, colSel_);
    const int c1 = std::max(col_, colSel_);
    // "a\tb\rc\r" gives the lines "a\tb", "c" and "", and the empty last one is dropped. An empty
    // clip still gives one empty field, which clears the first cell.
    QStringList lines = clip.split(QChar(13));
    // The CR that ends the last line starts no line of its own.
    if (lines.size() > 1 && lines.back().isEmpty())
        lines.removeLast();
    for (int i = 0; i < lines.size() && r0 + i <= r1; ++i) {
        const QStringList fields = lines[i].split(QChar(9));
        for (int j = 0; j < fields.size() && c0 + j <= c1; ++j)
            SetTextAt(r0 + i, c0 + j, fields[j]);
    }
}

void Grid::SetColWidth(int col, int width)
{
    if (col >= 0 && col < Cols())
        setColumnWidth(col, std::max(width, 0));
}

void Grid::SetColAlignment(int col, Qt::Alignment alignment)
{
    if (col < 0 || col >= Cols())
        return;
    colAlign_[static_cast<size_t>(col)] = alignment;
    // Only body items that already exist are restyled; ItemAt gives later ones the stored
    // alignment.
    for (int r = 0; r < rowCount(); ++r) {
        if (QTableWidgetItem* it = item(r, col))
            it->setTextAlignment(alignment | Qt::AlignVCenter);
    }
}

Qt::Alignment Grid::ColAlignment(int col) const
{
    return col >= 0 && col < Cols() ? colAlign_[static_cast<size_t>(col)] : Qt::AlignLeft;
}

void Grid::SetFixedAlignment(int col, Qt::Alignment alignment)
{
    if (QTableWidgetItem* head = ItemAt(0, col))
        head->setTextAlignment(alignment | Qt::AlignVCenter);
}

void Grid::SetForeColorFixed(const QColor& colour)
{
    for (int c = 0; c < Cols(); ++c) {
        if (QTableWidgetItem* head = ItemAt(0, c))
            head->setForeground(colour);
    }
}

void Grid::SetCellBackColor(int row, int col, const QColor& colour)
{
    // The header row keeps its own background.
    if (row < 1)
        return;
    if (QTableWidgetItem* it = ItemAt(row, col))
        it->setBackground(colour.isValid() ? QBrush(colour) : QBrush());
}

QColor Grid::CellBackColor(int row, int col) const
{
    const QTableWidgetItem* it = row >= 1 ? ItemAt(row, col) : nullptr;
    return it && it->background().style() != Qt::NoBrush ? it->background().color() : QColor();
}

QRect Grid::CellRect() const
{
    const QHeaderView* head = horizontalHeader();
    // Header sections lie outside the viewport, so their rectangle is built from the header's own
    // geometry and the section's position.
    if (row_ == 0) {
        const int x = head->sectionViewportPosition(col_);
        return QRect(head->geometry().left() + x, head->geometry().top(), head->sectionSize(col_), head->height());
    }
    const QModelIndex index = model()->index(row_ - 1, col_);
    // visualRect is in viewport coordinates; the viewport's offset turns it into grid coordinates.
    return visualRect(index).translated(viewport()->geometry().topLeft());
}

void Grid::HeaderClicked(int col)
{
    row_ = rowSel_ = 0;
    col_ = colSel_ = col;
    emit Click();
}

void Grid::CellClicked(int row, int col)
{
    // Qt's row is shifted by one into the windows' numbering, where 0 is the header.
    row_ = rowSel_ = row + 1;
    col_ = colSel_ = col;
    emit Click();
}
