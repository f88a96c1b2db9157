#pragma once

#include "service/ui/ServiceDialog.h"
#include "viewers/ViewerSteps.h"

#include <QColor>
#include <QString>

#include <functional>
#include <vector>

class Grid;
class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

// What the variables and the registers window share: the command strip with the refresh button
// and the progress label, the grid of the scan, and the edit box that floats over a value cell.
// Enter and Esc reach the window before the edit box (the frame's key filter): Enter commits an
// open edit, Esc cancels it or else closes the window.
class ViewerGridDialog : public ServiceDialog, public ViewerGridView {
    Q_OBJECT
public:
    ViewerGridDialog(Context& ctx, GridScanSteps& steps, QSize clientSize, QWidget* parent);
    ~ViewerGridDialog() override;

    // The edit box's state, as the window's procedures name it.
    bool Editing = false;
    int ClickRow = 0;
    int ClickCol = 0;
    int EditRow = 0;
    int EditCol = 0;
    QString OldText;

    QFrame* picCmd = nullptr;
    QToolButton* CmdRefresh = nullptr;
    QLabel* Cnt = nullptr;
    Grid* grid = nullptr; // objectName "Grid"
    QLineEdit* txtEdit = nullptr;

    void Form_Load() override;
    void CmdRefresh_Click();
    void Grid_Click();
    void Grid_Scroll();
    void txtEdit_LostFocus();
    void CmdOK_Click() override;
    void CancelOrClose() override;
    void CancelEdit();
    void CommitEdit();
    void SetCell(int row, int col, const QString& text);

    // ViewerGridView.
    void ShowCnt(const QString& text, bool visible) override;
    void PasteValues(const QString& clip) override;

protected:
    // The value cells this window edits (rows 1 on), and the first and last column the values fill.
    virtual bool EditableCell(int row, int col) const = 0;
    virtual int FirstValueCol() const = 0;
    virtual int LastValueCol() const = 0;
    // Lays the grid out for GridRows rows and pastes GridClip into its fixed columns. Widths are in
    // w, a tenth of the grid's width; a negative one, -x, is the grid's width less x w. A cell's
    // background comes from `back` (an invalid colour keeps the grid's own).
    void LayOutGrid(const std::vector<QString>& heads, const std::vector<double>& widthsInW,
                    const std::vector<Qt::Alignment>& aligns, const std::vector<Qt::Alignment>& headAligns,
                    const std::function<QColor(int row, int col)>& back);
    // The width the column formulas share: the grid's inner width.
    int GridWidth() const;
    void Closing() override;

    GridScanSteps& steps_;

private:
    void FocusChanged(QWidget* old, QWidget* now);

    QMetaObject::Connection focusWatch_;
};

// A picture of two arrows in a circle, for the refresh button.
QPixmap RefreshPicture();
