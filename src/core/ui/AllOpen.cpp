/*
 * Builds and runs the data-file browser: a command strip with the open and copy buttons and a file
 * count, a folder panel with the drive and directory lists and their confirm and cancel buttons,
 * and a files panel with two sort headings over a two-column grid. The constructor places every
 * control by position, hides the buttons and the grid until an index is shown, and registers the
 * window as ctx_.views.browser. Open loads the window once, selects the current file's row,
 * activates it and runs exec; BuildFileIndex fills ctx_.files and ShowIndex copies that into the
 * grid. While folders.DirPending is set, clicks, Enter, Esc and closing go to the folder actions
 * instead of opening a file.
 */
#include "core/ui/AllOpen.h"

#include "core/FileIndex.h"
#include "core/Helpers.h"
#include "core/ui/CorePictures.h"
#include "core/ui/DialogFrame.h"
#include "core/ui/FolderListViews.h"
#include "platform/Desktop.h"
#include "state/Context.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <QToolButton>

#include <cmath>

namespace {

constexpr int kClientWidth = 600;
constexpr int kClientHeight = 420;
constexpr int kStrip = 40;
constexpr int kPathWidth = 200;
constexpr int kGridWidth = 376;

// A button that shows only `picture` at `r`; the icon size is the picture's own, so the picture is
// not scaled.
QToolButton* PictureButton(QWidget* parent, const char* name, const QPixmap& picture, const QRect& r)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(r);
    b->setIcon(picture);
    b->setIconSize(picture.size());
    b->setAutoRaise(false);
    return b;
}

} // namespace

ALL_OPEN::ALL_OPEN(Context& ctx, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ctx_(ctx)
{
    setObjectName(QStringLiteral("ALL_OPEN"));
    setWindowTitle(QStringLiteral(" Files"));
    setModal(true);
    // The client area's fixed size sets the window's size; the one Help entry runs MnuHelp_Click.
    QWidget* client = HelpMenuAndClient(this, QSize(kClientWidth, kClientHeight), [this] { MnuHelp_Click(); }, &menuBar);

    picCmd = new QFrame(client);
    picCmd->setObjectName(QStringLiteral("picCmd"));
    picCmd->setFrameStyle(QFrame::Box | QFrame::Plain);
    // The strip is inset 4 pixels on each side; its height is kStrip - 6 = 34.
    picCmd->setGeometry(4, 4, kClientWidth - 8, kStrip - 6);
    cmdOpen = PictureButton(picCmd, "cmdOpen", OpenPicture(), QRect(2, 1, 44, kStrip - 8));
    cmdCopy = PictureButton(picCmd, "cmdCopy", CopyPicture(), QRect(48, 1, 44, kStrip - 8));
    noFiles = new QLabel(picCmd);
    noFiles->setObjectName(QStringLiteral("noFiles"));
    // The count sits at the strip's right end: the strip is 600 - 8 = 592 wide, so x = 522 and
    // width 64.
    noFiles->setGeometry(picCmd->width() - 70, 5, 64, kStrip - 16);
    noFiles->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    noFiles->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    noFiles->setToolTip(QStringLiteral(" no. of files "));

    // The height below the strip, shared by both panels: 420 - 40 - 4 = 376.
    const int areaHeight = kClientHeight - kStrip - 4;
    frPath = new QGroupBox(client);
    frPath->setObjectName(QStringLiteral("frPath"));
    frPath->setGeometry(4, kStrip, kPathWidth, areaHeight);
    // The lists get the panel's width less 16 = 184 and a list height of 376 - 130 = 246, which
    // leaves room for the buttons at buttonsTop = 376 - 44 = 332.
    lists = new FolderListViews(folders.lists, frPath, 8, 10, kPathWidth - 16, areaHeight - 130);
    const int buttonsTop = areaHeight - 44;
    cmdNew = PictureButton(frPath, "cmdNew", OkPicture(), QRect(8, buttonsTop, 44, 34));
    cmdBack = PictureButton(frPath, "cmdBack", CancelPicture(), QRect(56, buttonsTop, 44, 34));

    frFiles = new QGroupBox(client);
    frFiles->setObjectName(QStringLiteral("frFiles"));
    // The files panel starts at x = 208 and is 600 - 200 - 12 = 388 wide, room for the 376-wide
    // grid at x = 6.
    frFiles->setGeometry(kPathWidth + 8, kStrip, kClientWidth - kPathWidth - 12, areaHeight);
    // Both columns' widths are shares of the grid's width, taken once.
    const int nameWidth = int(std::lround(kGridWidth * 0.28));
    // 376 × 0.28 = 105.28 rounds to 105 and 376 × 0.72 = 270.72 rounds to 271, so the two add up
    // to the grid's 376; the contents heading takes 376 - 105 = 271 too.
    const int productWidth = int(std::lround(kGridWidth * 0.72));
    cmdFile = PictureButton(frFiles, "cmdFile", HeadingPicture(true, SortMark::None), QRect(6, 10, nameWidth, 24));
    cmdProduct = PictureButton(frFiles, "cmdProduct", HeadingPicture(false, SortMark::None),
                               QRect(6 + nameWidth, 10, kGridWidth - nameWidth, 24));
    FGrid = new QTableWidget(1, 2, frFiles);
    FGrid->setObjectName(QStringLiteral("FGrid"));
    FGrid->setGeometry(6, 36, kGridWidth, areaHeight - 42);
    FGrid->horizontalHeader()->hide();
    FGrid->verticalHeader()->hide();
    FGrid->setColumnWidth(0, nameWidth);
    FGrid->setColumnWidth(1, productWidth);
    FGrid->horizontalHeader()->setStretchLastSection(true);
    FGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Each row is one text line high plus 4 pixels.
    FGrid->verticalHeader()->setDefaultSectionSize(FGrid->fontMetrics().height() + 4);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The selection is always one block of rows, which cmdCopy_Click reads as the first selected
    // range.
    FGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setShowGrid(true);
    FGrid->setWordWrap(false);

    // These stay hidden until ShowIndex finds files to show; cmdNew and cmdBack are shown only by
    // ShowDirButtons while a folder change is pending.
    for (QWidget* w : {static_cast<QWidget*>(cmdOpen), static_cast<QWidget*>(cmdCopy), static_cast<QWidget*>(cmdNew),
                       static_cast<QWidget*>(cmdBack), static_cast<QWidget*>(cmdFile),
                       static_cast<QWidget*>(cmdProduct), static_cast<QWidget*>(FGrid)})
        w->hide();

    connect(cmdOpen, &QToolButton::clicked, this, &ALL_OPEN::cmdOpen_Click);
    connect(cmdCopy, &QToolButton::clicked, this, &ALL_OPEN::cmdCopy_Click);
    connect(cmdNew, &QToolButton::clicked, this, &ALL_OPEN::cmdNew_Click);
    connect(cmdBack, &QToolButton::clicked, this, &ALL_OPEN::cmdBack_Click);
    connect(cmdFile, &QToolButton::clicked, this, &ALL_OPEN::cmdFile_Click);
    connect(cmdProduct, &QToolButton::clicked, this, &ALL_OPEN::cmdProduct_Click);
    // The clicked cell's coordinates are not passed on: the handlers work from the grid's current
    // row.
    connect(FGrid, &QTableWidget::cellClicked, this, [this] { FGrid_Click(); });
    connect(FGrid, &QTableWidget::cellDoubleClicked, this, [this] { FGrid_DblClick(); });
    // One handler serves a drive change and a directory click or double-click alike: the browser
    // state learns of the change, then the folder buttons are updated.
    lists->onDriveChange = [this] {
        BrowserListsChanged(folders);
        ShowDirButtons();
    };
    lists->onDirClick = lists->onDirChange = lists->onDriveChange;

    // Made after every control, so that the key filter is installed on each of them.
    new DialogKeys(this, [this] { EnterKey(); }, [this] { EscKey(); });
    adjustSize();
    // The size after layout is fixed, so the window cannot be resized.
    setFixedSize(sizeHint());

    ctx_.views.browser = this;
}

ALL_OPEN::~ALL_OPEN()
{
    Views::Unregister<BrowserRole>(ctx_.views.browser, this);
}

void ALL_OPEN::Form_Load()
{
    // loaded_ keeps Open from loading a second time; closing by the close box clears it.
    SetToolTips();
    LoadBrowserFolders(ctx_, folders);
    lists->Show();
    ShowDirButtons();
    SetBusyPointer(false);
    loaded_ = true;
}

void ALL_OPEN::SetToolTips()
{
    const bool german = GermanHelp(ctx_.settings);
    auto tip = [german](const char* en, const char* de) {
        return german ? QString::fromUtf8(de) : QString::fromUtf8(en);
    };
    cmdOpen->setToolTip(tip(" open file   (enter-key) ", " Datei öffnen  (Eingabe-Taste) "));
    cmdCopy->setToolTip(tip(" copy file(s) ", " Datei(en) kopieren "));
    cmdNew->setToolTip(tip(" ok   (enter-key) ", " OK  (Eingabe-Taste) "));
    cmdBack->setToolTip(tip(" cancel   (esc-key) ", " Abbrechen  (Esc-Taste) "));
    cmdFile->setToolTip(tip(" sort by filename ", " nach Dateinamen sortieren "));
    cmdProduct->setToolTip(tip(" sort by contents ", " nach Inhalt sortieren "));
}

void ALL_OPEN::Form_Activate()
{
    SupervisionState& s = ctx_.sup;
    // Returning here keeps PrevFormCode on the window that was active before the browser, which
    // AcceptFile restores.
    if (s.ActiveFormCode == FormCode)
        return;
    PrevFormCode = s.ActiveFormCode;
    s.ActiveFormCode = FormCode;
    move(ctx_.ui.MainLeft, ctx_.ui.MainTop);
    SetBusyPointer(false);
    // The index is built only when ctx_.sup.IndexValid is false.
    if (!s.IndexValid)
        BuildFileIndex();
}

void ALL_OPEN::Open()
{
    if (!loaded_)
        Form_Load();
    // The selection that the caller chose (the current file's row), without moving the view.
    if (ctx_.sup.IndexValid && ctx_.files.GridShown)
        SelectRows(ctx_.files.SelectedRow, ctx_.files.SelectedRow);
    // Activated before exec, because exec returns only once the window is hidden.
    Form_Activate();
    exec();
}

void ALL_OPEN::BuildFileIndex()
{
    SetBusyPointer(true);
    // The scope operator calls the free BuildFileIndex rather than this member; the row it gets
    // back is not used here.
    int32_t row = -1;
    ::BuildFileIndex(ctx_, row);
    // The count is set even when the grid stays hidden.
    noFiles->setText(QString::number(ctx_.files.FileCount));
    ShowIndex(true);
    SetBusyPointer(false);
}

void ALL_OPEN::ShowIndex(bool scrollToSelection)
{
    const FileIndexState& ix = ctx_.files;
    // Without GridShown, or with no files, the grid keeps a single empty row and the buttons and
    // headings are hidden.
    const bool shown = ix.GridShown && ix.FileCount > 0;
    // One filling of the whole grid, painted once at the end.
    FGrid->setUpdatesEnabled(false);
    FGrid->clearContents();
    FGrid->setRowCount(shown ? int(ix.Rows.size()) : 1);
    if (shown) {
        for (size_t i = 0; i < ix.Rows.size(); ++i) {
            FGrid->setItem(int(i), 0, new QTableWidgetItem(ix.Rows[i].Name));
            FGrid->setItem(int(i), 1, new QTableWidgetItem(ix.Rows[i].Designation));
        }
    }
    FGrid->setUpdatesEnabled(true);
    // Counted once per call, whatever the number of rows.
    ++GridFills;

    // The headings' pictures show the sort mark that the current order gives each of them.
    const SortHeadings marks = HeadingsFor(ctx_.settings.OpenSort);
    cmdFile->setIcon(HeadingPicture(true, marks.file));
    cmdProduct->setIcon(HeadingPicture(false, marks.product));
    for (QWidget* w : {static_cast<QWidget*>(FGrid), static_cast<QWidget*>(cmdOpen), static_cast<QWidget*>(cmdCopy),
                       static_cast<QWidget*>(cmdFile), static_cast<QWidget*>(cmdProduct)})
        w->setVisible(shown);
    if (shown) {
        // The selected file's row is selected; with scrollToSelection it is also scrolled to the
        // top of the view.
        SelectRows(ix.SelectedRow, ix.SelectedRow);
        if (scrollToSelection)
            FGrid->scrollToItem(FGrid->item(ix.SelectedRow, 0), QAbstractItemView::PositionAtTop);
    }
}

int32_t ALL_OPEN::CurrentRow() const
{
    return FGrid->currentRow();
}

void ALL_OPEN::SelectRows(int32_t first, int32_t last)
{
    // With `first` outside the rows the selection is left as it was.
    if (first < 0 || first >= FGrid->rowCount())
        return;
    FGrid->clearSelection();
    FGrid->setCurrentCell(first, 0, QItemSelectionModel::NoUpdate);
    // The range runs from the smaller to the larger row, so SelectRows(5, 2) selects rows 2 to 5;
    // the current cell ends on `last` without changing the selection.
    FGrid->setRangeSelected(QTableWidgetSelectionRange(std::min(first, last), 0, std::max(first, last), 1), true);
    FGrid->setCurrentCell(last, 0, QItemSelectionModel::NoUpdate);
}

void ALL_OPEN::ShowDirButtons()
{
    // A pending folder change shows the confirm and cancel buttons and hides the files panel.
    cmdNew->setVisible(folders.DirPending);
    cmdBack->setVisible(folders.DirPending);
    frFiles->setVisible(!folders.DirPending);
}

void ALL_OPEN::cmdNew_Click()
{
    // The index is rebuilt through the callback; the lists and buttons are then redrawn from the
    // new state.
    AcceptBrowserFolder(ctx_, folders, [this] { BuildFileIndex(); });
    lists->Show();
    ShowDirButtons();
    if (FGrid->isVisible())
        FGrid->setFocus();
}

void ALL_OPEN::cmdBack_Click()
{
    CancelBrowserFolder(ctx_, folders, [this] { BuildFileIndex(); });
    lists->Show();
    ShowDirButtons();
    if (FGrid->isVisible())
        FGrid->setFocus();
}

void ALL_OPEN::SortBy(const QString& order)
{
    // The order is the operator's view of the moment: it is kept, but is no reason to write the
    // settings file.
    ctx_.settings.OpenSort = order;
    // After sorting, ShowIndex refills the grid and scrolls to the selected row.
    int32_t row = 0;
    SortFileIndex(ctx_, row);
    ShowIndex(true);
    if (FGrid->isVisible())
        FGrid->setFocus();
}

void ALL_OPEN::cmdFile_Click()
{
    // The new order is worked out from the current one and the heading clicked: true for file
    // names, false for contents.
    SortBy(SortAfterHeadingClick(ctx_.settings.OpenSort, true));
}

void ALL_OPEN::cmdProduct_Click()
{
    SortBy(SortAfterHeadingClick(ctx_.settings.OpenSort, false));
}

void ALL_OPEN::cmdOpen_Click()
{
    AcceptFile();
}

void ALL_OPEN::AcceptFile()
{
    // The grid's current row is -1 when the grid has no current cell.
    AcceptIndexRow(ctx_, CurrentRow());
    if (FGrid->isVisible())
        FGrid->setFocus();
    // The earlier form becomes active again before the window is hidden.
    ctx_.sup.ActiveFormCode = PrevFormCode;
    // hiding_ is set while done runs, so that reject and closeEvent pass straight to QDialog
    // rather than going back to EscKey and CloseForm.
    hiding_ = true;
    done(QDialog::Accepted);
    hiding_ = false;
}

void ALL_OPEN::CloseForm()
{
    // Closing settles the folder state first and then still accepts the current row as AcceptFile
    // does.
    CloseBrowser(ctx_, folders, [this] { BuildFileIndex(); });
    lists->Show();
    ShowDirButtons();
    AcceptFile();
}

void ALL_OPEN::FGrid_Click()
{
    // While a folder change is pending, a grid click cancels it.
    if (folders.DirPending)
        cmdBack_Click();
}

void ALL_OPEN::FGrid_DblClick()
{
    if (folders.DirPending)
        cmdBack_Click();
    else
        AcceptFile();
}

void ALL_OPEN::cmdCopy_Click()
{
    SetBusyPointer(true);
    // With no selected range, the copy covers the current row alone; with rows 3 to 7 selected,
    // first is 3 and last 7.
    int32_t first = CurrentRow(), last = first;
    const auto ranges = FGrid->selectedRanges();
    if (!ranges.isEmpty()) {
        first = ranges.first().topRow();
        last = ranges.first().bottomRow();
    }
    TakeCopySelection(ctx_, first, last);
    // The copy window is shown for the rows just taken.
    ShowFormByCode(ctx_, CodeCopy);
    SetBusyPointer(false);
    if (FGrid->isVisible())
        FGrid->setFocus();
}

void ALL_OPEN::EnterKey()
{
    if (folders.DirPending) {
        // When BrowserFolderEnter returns true only the lists are redrawn; otherwise the folder
        // buttons are updated as well.
        if (BrowserFolderEnter(ctx_, folders, [this] { BuildFileIndex(); }))
            lists->Show();
        else {
            lists->Show();
            ShowDirButtons();
        }
        return;
    }
    cmdOpen_Click();
}

void ALL_OPEN::EscKey()
{
    // Esc cancels a pending folder change, and otherwise closes the browser.
    if (folders.DirPending)
        cmdBack_Click();
    else
        CloseForm();
}

void ALL_OPEN::MnuHelp_Click()
{
    ShowHelp(ctx_, this);
}

void ALL_OPEN::reject()
{
    // Outside of AcceptFile, a reject takes the same path as Esc.
    if (hiding_)
        QDialog::reject();
    else
        EscKey();
}

void ALL_OPEN::closeEvent(QCloseEvent* event)
{
    if (hiding_) {
        QDialog::closeEvent(event);
        return;
    }
    // The close box does not close the window directly: CloseForm accepts the current row and
    // hides it.
    event->ignore();
    CloseForm();
    // Closed by its close box the window starts afresh: its lists are put on OpenPath again.
    loaded_ = false;
}
