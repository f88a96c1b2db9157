#pragma once

#include <QColor>
#include <QString>
#include <QTableWidget>

#include <vector>

// A grid of text cells as the program's windows use it: one fixed header row and no fixed column.
// Rows are counted as the windows count them: row 0 is the header (Qt's horizontal header), row r
// is Qt's row r - 1. The grid keeps a current cell (Row, Col) that may lie in the header, and the
// far corner of a selection (RowSel, ColSel) that clip text fills from the current cell on.
// Clicks on a cell or on a header section make that cell current and emit Click; any scrolling
// emits Scroll. The cells use a fixed-pitch font (FixedPitchFont).
class Grid : public QTableWidget {
    Q_OBJECT
public:
    explicit Grid(QWidget* parent = nullptr);

    // Rows including the header row (at least 1), and columns.
    void SetRows(int rows);
    int Rows() const { return rowCount() + 1; }
    void SetCols(int cols);
    int Cols() const { return columnCount(); }

    // The current cell; setting either also puts the selection's far corner on it.
    void SetRow(int row);
    void SetCol(int col);
    int Row() const { return row_; }
    int Col() const { return col_; }
    // The far corner of the selection that starts at the current cell.
    void SetRowSel(int row) { rowSel_ = row; }
    void SetColSel(int col) { colSel_ = col; }
    int RowSel() const { return rowSel_; }
    int ColSel() const { return colSel_; }

    // Text of the current cell, and of any cell.
    QString Text() const { return TextAt(row_, col_); }
    void SetText(const QString& text) { SetTextAt(row_, col_, text); }
    QString TextAt(int row, int col) const;
    void SetTextAt(int row, int col, const QString& text);

    // Fills the selection row by row from the current cell: each line of the text (ended by CR)
    // is one row, its Tab-separated fields the cells from the current column on. Lines beyond the
    // selection's last row and fields beyond its last column are ignored; a line with fewer fields
    // leaves the rest of its cells alone.
    void SetClip(const QString& clip);

    // Width of a column in pixels; alignment of a column's cells (rows 1 on), of its header, and
    // the text colour of the header row.
    void SetColWidth(int col, int width);
    int ColWidth(int col) const { return columnWidth(col); }
    void SetColAlignment(int col, Qt::Alignment alignment);
    Qt::Alignment ColAlignment(int col) const;
    void SetFixedAlignment(int col, Qt::Alignment alignment);
    void SetForeColorFixed(const QColor& colour);

    // Background of a cell of rows 1 on (an invalid colour: the grid's own).
    void SetCellBackColor(int row, int col, const QColor& colour);
    QColor CellBackColor(int row, int col) const;

    // The current cell's rectangle in the grid's own coordinates (header cells included).
    QRect CellRect() const;

signals:
    void Click();
    void Scroll();

private:
    QTableWidgetItem* ItemAt(int row, int col);
    const QTableWidgetItem* ItemAt(int row, int col) const;
    void HeaderClicked(int col);
    void CellClicked(int row, int col);

    int row_ = 0;
    int col_ = 0;
    int rowSel_ = 0;
    int colSel_ = 0;
    std::vector<Qt::Alignment> colAlign_;
};
