/*
 * Builds the grid window shared by the variables and registers windows: a command strip with the
 * refresh button and the count label, the Grid below it, and a hidden QLineEdit that floats over
 * one value cell while it is edited. Grid_Click opens the box only after the scan is done,
 * remembering the cell (EditRow, EditCol) and its OldText. From there CommitEdit hands the typed
 * text to steps_, CancelEdit writes OldText back, and a scroll or a focus move inside the window
 * only hides the box. The Editing flag ties these paths together, and every path that ends an edit
 * clears it. LayOutGrid and PasteValues fill the grid with repaints held off until the whole
 * layout or paste is done.
 */
#include "viewers/ui/ViewerGrid.h"

#include "platform/Fonts.h"
#include "platform/Grid.h"
#include "state/Context.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolButton>

#include <cmath>

namespace {
// Height of the command strip. The grid starts 4 pixels below it and is 8 pixels shorter than what
// remains, so it keeps a 4-pixel margin all round.
constexpr int kStripHeight = 34;
}

// Draws on a 22x22 transparent pixmap, the same size the button's icon size is set to, so the icon
// is not scaled.
QPixmap RefreshPicture()
{
    QPixmap pm(22, 22);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor green(0x00, 0x80, 0x00);
    p.setPen(QPen(green, 2.2, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring(4, 4, 14, 14);
    // Qt arc angles are in sixteenths of a degree. The first arc runs from 30° through 150° to
    // 180°, the second from 210° to 360°, which leaves two 30° gaps where the arrow heads go.
    p.drawArc(ring, 30 * 16, 150 * 16);
    p.drawArc(ring, 210 * 16, 150 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(green);
    // The arrow heads at the ends of the two arcs.
    QPainterPath a;
    a.moveTo(17.5, 1.5);
    a.lineTo(19.5, 9.5);
    a.lineTo(12.0, 7.0);
    a.closeSubpath();
    QPainterPath b;
    b.moveTo(4.5, 20.5);
    b.lineTo(2.5, 12.5);
    b.lineTo(10.0, 15.0);
    b.closeSubpath();
    p.drawPath(a);
    p.drawPath(b);
    return pm;
}

ViewerGridDialog::ViewerGridDialog(Context& ctx, GridScanSteps& steps, QSize clientSize, QWidget* parent)
    : ServiceDialog(ctx, steps, clientSize, Stepping::ByMainTimer, GermanTips::Yes, parent), steps_(steps)
{
    QWidget* c = client();
    picCmd = new QFrame(c);
    picCmd->setObjectName(QStringLiteral("picCmd"));
    picCmd->setFrameShape(QFrame::StyledPanel);
    picCmd->setGeometry(0, 0, clientSize.width(), kStripHeight);

    CmdRefresh = new QToolButton(picCmd);
    CmdRefresh->setObjectName(QStringLiteral("CmdRefresh"));
    CmdRefresh->setIcon(QIcon(RefreshPicture()));
    CmdRefresh->setIconSize(QSize(22, 22));
    CmdRefresh->setGeometry(6, 3, 28, 28);
    CmdRefresh->setToolTip(QStringLiteral(" refresh "));
    connect(CmdRefresh, &QToolButton::clicked, this, &ViewerGridDialog::CmdRefresh_Click);

    Cnt = new QLabel(picCmd);
    Cnt->setObjectName(QStringLiteral("Cnt"));
    Cnt->setGeometry(44, 8, 80, 18);
    Cnt->setFont(FixedPitchFont());

    grid = new Grid(c);
    grid->setObjectName(QStringLiteral("Grid"));
    // For example, a 400x300 client puts the grid at (4, 38) with a size of 392x258.
    grid->setGeometry(4, kStripHeight + 4, clientSize.width() - 8, clientSize.height() - kStripHeight - 8);
    // The vertical scroll bar is always shown because GridWidth always subtracts its width; with
    // it hidden, the columns would come out narrower than the grid.
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(grid, &Grid::Click, this, &ViewerGridDialog::Grid_Click);
    connect(grid, &Grid::Scroll, this, &ViewerGridDialog::Grid_Scroll);

    txtEdit = new QLineEdit(c);
    txtEdit->setObjectName(QStringLiteral("txtEdit"));
    // The box uses the grid's font so that its text lines up with the cell text it covers.
    txtEdit->setFont(grid->font());
    txtEdit->setFrame(false);
    txtEdit->hide();

    // The no-connection icon stays visible over the strip.
    ComIcon->raise();
    // The watch is application-wide, so it reports every focus change, including changes in other
    // windows. The connection is kept so that the destructor can drop it.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, &ViewerGridDialog::FocusChanged);
}

ViewerGridDialog::~ViewerGridDialog()
{
    // The application outlives the window, and the window's own children still move the focus
    // while the base classes take them down: nothing of that may reach this part of it.
    disconnect(focusWatch_);
}

void ViewerGridDialog::Form_Load()
{
    // The base loads first; only then is the English tip set in the constructor replaced when
    // German help is on.
    ServiceDialog::Form_Load();
    if (GermanHelp(ctx_.settings))
        CmdRefresh->setToolTip(QStringLiteral(" neu lesen "));
}

int ViewerGridDialog::GridWidth() const
{
    // This is the grid's inside less the scroll bar. For example, a 392-wide grid with a 1-pixel
    // frame and a 16-pixel bar gives 392 − 2 − 16 = 374.
    return grid->width() - 2 * grid->frameWidth() - grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid);
}

void ViewerGridDialog::LayOutGrid(const std::vector<QString>& heads, const std::vector<double>& widthsInW,
                                  const std::vector<Qt::Alignment>& aligns, const std::vector<Qt::Alignment>& headAligns,
                                  const std::function<QColor(int, int)>& back)
{
    const int rows = ctx_.ui.GridRows;
    // Repaints are held off while the columns, rows and colours change, so the grid is drawn once
    // when updates are turned back on below.
    grid->setUpdatesEnabled(false);
    grid->SetCols(static_cast<int>(widthsInW.size()));
    // Row 0 holds the headings, and rows 1 to GridRows hold the data.
    grid->SetRows(rows + 1);
    const double width = GridWidth();
    // w is the tenth of the width, rounded. With a width of 374, w = nearbyint(37.4) = 37. Then x
    // = 3 gives 111, and x = −7 gives 374 − 259 = 115.
    const double w = std::nearbyint(width / 10.0);
    for (size_t c = 0; c < widthsInW.size(); ++c) {
        const double x = widthsInW[c];
        grid->SetColWidth(static_cast<int>(c), static_cast<int>(std::nearbyint(x >= 0 ? x * w : width + x * w)));
    }
    // headAligns is indexed with the same c as heads, so it needs at least as many entries as
    // there are headings.
    for (size_t c = 0; c < heads.size(); ++c) {
        grid->SetFixedAlignment(static_cast<int>(c), headAligns[c]);
        grid->SetTextAt(0, static_cast<int>(c), heads[c]);
    }
    grid->SetForeColorFixed(QColor(0, 0, 128));
    for (size_t c = 0; c < aligns.size(); ++c)
        grid->SetColAlignment(static_cast<int>(c), aligns[c]);
    // back is asked about every data cell, rows 1 to rows across every column the grid now has.
    // The header row is never passed to it.
    for (int r = 1; r <= rows; ++r) {
        for (int c = 0; c < grid->Cols(); ++c) {
            const QColor colour = back(r, c);
            if (colour.isValid())
                grid->SetCellBackColor(r, c, colour);
        }
    }
    // The selection spans row 1, column 0 to the last row and column before the clip goes in. An
    // empty GridClip leaves the cells as the layout made them.
    if (!ctx_.ui.GridClip.isEmpty()) {
        grid->SetRow(1);
        grid->SetCol(0);
        grid->SetColSel(grid->Cols() - 1);
        grid->SetRowSel(grid->Rows() - 1);
        grid->SetClip(ctx_.ui.GridClip);
    }
    grid->setUpdatesEnabled(true);
    // A laid-out grid starts with no open edit. The box is emptied and Editing is cleared without
    // writing any OldText back.
    txtEdit->clear();
    Editing = false;
}

void ViewerGridDialog::CmdRefresh_Click()
{
    steps_.CmdRefresh_Click();
}

void ViewerGridDialog::SetCell(int row, int col, const QString& text)
{
    grid->SetRow(row);
    grid->SetCol(col);
    grid->SetText(text);
}

void ViewerGridDialog::Grid_Click()
{
    // Clicks before the scan has finished do nothing at all, not even a beep.
    if (!steps_.ScanDone)
        return;
    const int row = grid->Row();
    const int col = grid->Col();
    // A click on the header row or on a cell the subclass does not edit puts back the old text of
    // any open edit, closes the box and beeps.
    if (row == 0 || !EditableCell(row, col)) {
        if (Editing)
            SetCell(EditRow, EditCol, OldText);
        Editing = false;
        txtEdit->clear();
        txtEdit->hide();
        QApplication::beep();
        return;
    }
    ClickRow = row;
    ClickCol = col;
    // A click on another cell while an edit is open drops the text typed so far and restores the
    // old cell before the new edit starts.
    if (Editing)
        SetCell(EditRow, EditCol, OldText);
    // SetCell leaves the grid's current cell on the old edit. The clicked cell has to be made
    // current again before Text() and CellRect() read it.
    grid->SetRow(ClickRow);
    grid->SetCol(ClickCol);
    EditCol = ClickCol;
    EditRow = ClickRow;
    OldText = grid->Text();
    // Over the cell, inside its lines.
    const QRect cell = grid->CellRect();
    // Offsets are relative to the grid's parent, hence grid->x() and grid->y(). For example, a
    // cell at (0, 20) of size 80x20 in a grid at (4, 38) gives a box at (5, 59) of size 78x15.
    txtEdit->setGeometry(grid->x() + cell.x() + 1, grid->y() + cell.y() + 1, cell.width() - 2, cell.height() - 5);
    Editing = true;
    txtEdit->setText(OldText);
    txtEdit->show();
    txtEdit->raise();
    txtEdit->setFocus();
    // txtEdit_GotFocus: the whole text, so that typing replaces it.
    txtEdit->selectAll();
}

void ViewerGridDialog::Grid_Scroll()
{
    // A scroll would leave the box over a cell that has moved, so the edit is closed. The cell
    // needs no restoring because the grid is only written on commit or cancel.
    txtEdit_LostFocus();
}

// The box is hidden but its text is kept. The next Grid_Click overwrites that text with the
// clicked cell's text.
void ViewerGridDialog::txtEdit_LostFocus()
{
    if (!Editing)
        return;
    Editing = false;
    txtEdit->hide();
}

void ViewerGridDialog::FocusChanged(QWidget* old, QWidget* now)
{
    // Only a move inside the window closes the edit box: a message box over it does not.
    if (old == txtEdit && now && now->window() == this)
        txtEdit_LostFocus();
}

void ViewerGridDialog::CmdOK_Click()
{
    // Enter with no open edit does nothing here.
    if (Editing)
        CommitEdit();
}

void ViewerGridDialog::CancelOrClose()
{
    if (Editing)
        CancelEdit();
    else
        CloseForm();
}

void ViewerGridDialog::CancelEdit()
{
    // SetCell also moves the grid's current cell back to the edited cell.
    SetCell(EditRow, EditCol, OldText);
    Editing = false;
    txtEdit->clear();
    txtEdit->hide();
}

void ViewerGridDialog::CommitEdit()
{
    // The steps get the clicked row, the edited column, the typed text and the text in column 0 of
    // that row. They answer with the cells to write, whether to beep and whether the edit is over.
    const EditOutcome out = steps_.CommitEdit(ClickRow, EditCol, txtEdit->text(), grid->TextAt(EditRow, 0));
    if (out.beep)
        QApplication::beep();
    for (const auto& [col, text] : out.cells)
        SetCell(EditRow, col, text);
    // When the steps keep the editor open, the box stays visible with the typed text, so it can be
    // corrected and committed again.
    if (out.closeEditor) {
        Editing = false;
        txtEdit->clear();
        txtEdit->hide();
    }
}

void ViewerGridDialog::ShowCnt(const QString& text, bool visible)
{
    Cnt->setText(text);
    Cnt->setVisible(visible);
}

void ViewerGridDialog::PasteValues(const QString& clip)
{
    // The values go into the columns the subclass names, from row 1 to the last row. Repaints are
    // held off so the paste is drawn once.
    grid->setUpdatesEnabled(false);
    grid->SetRow(1);
    grid->SetCol(FirstValueCol());
    grid->SetColSel(LastValueCol());
    grid->SetRowSel(grid->Rows() - 1);
    grid->SetClip(clip);
    grid->setUpdatesEnabled(true);
}

void ViewerGridDialog::Closing()
{
    // The window is left with the header row as the grid's current row.
    grid->SetRow(0);
}
