/*
 * Shows a FolderLists model as a drive combo box and a directory list placed in a frame, and feeds
 * the operator's choices back into the model. Choosing a drive calls DriveChanged; clicking a
 * directory only highlights it; double-clicking one sets the path and takes the drive from it.
 * After each change Show rebuilds both views from the model, and then the owner's onDriveChange,
 * onDirClick or onDirChange callback runs if it is set. showing_ is set while Show refills the
 * views, so no signal arriving during the refill changes the model.
 */
#include "core/ui/FolderListViews.h"

#include "core/FileBrowser.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QStyle>

FolderListViews::FolderListViews(FolderLists& lists, QWidget* frame, int left, int top, int width, int listHeight)
    : QObject(frame), lists_(lists)
{
    lblDrives = new QLabel(QStringLiteral("Drives:"), frame);
    lblDrives->setObjectName(QStringLiteral("LblFiles_0"));
    // Stacked from `top`: the drive label (18 high), the combo box at +18 (24 high), the directory
    // label at +48 and the list at +66 with `listHeight`.
    lblDrives->setGeometry(left, top, width, 18);
    DrvList = new QComboBox(frame);
    DrvList->setObjectName(QStringLiteral("DrvList"));
    DrvList->setGeometry(left, top + 18, width, 24);
    lblDirs = new QLabel(QStringLiteral("Directories:"), frame);
    lblDirs->setObjectName(QStringLiteral("LblFiles_1"));
    lblDirs->setGeometry(left, top + 48, width, 18);
    DirList = new QListWidget(frame);
    DirList->setObjectName(QStringLiteral("DirList"));
    DirList->setGeometry(left, top + 66, width, listHeight);
    DirList->setSelectionMode(QAbstractItemView::SingleSelection);
    DirList->setIconSize(QSize(16, 16));

    connect(DrvList, &QComboBox::activated, this, [this](int index) {
        // An index outside the drive list is ignored.
        if (showing_ || index < 0 || index >= lists_.drives.size())
            return;
        lists_.DriveChanged(lists_.drives[index]);
        Show();
        if (onDriveChange)
            onDriveChange();
    });
    connect(DirList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (showing_)
            return;
        // A single click only highlights the folder; the path stays as it was.
        lists_.dirs.Highlight(DirList->row(item));
        if (onDirClick)
            onDirClick();
    });
    connect(DirList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (showing_)
            return;
        const int row = DirList->row(item);
        if (row < 0 || row >= int(lists_.dirs.Entries().size()))
            return;
        // The drive is taken from the new path only when SetPath accepts it; the views are redrawn
        // either way.
        if (lists_.dirs.SetPath(lists_.dirs.Entries()[size_t(row)].path))
            lists_.drive = DriveOf(lists_.drives, lists_.dirs.Path());
        Show();
        if (onDirChange)
            onDirChange();
    });
}

void FolderListViews::Show()
{
    showing_ = true;
    const QIcon folder = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon open = QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon);
    DrvList->clear();
    DrvList->addItems(lists_.drives);
    // A drive not in the list gives index -1, which leaves the combo box with no current item.
    DrvList->setCurrentIndex(int(lists_.drives.indexOf(lists_.drive)));
    DirList->clear();
    const auto& entries = lists_.dirs.Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        // Rows up to and including the current index get the open-folder icon, and those below it
        // the closed one.
        auto* item = new QListWidgetItem(int(i) <= lists_.dirs.CurrentIndex() ? open : folder, e.label);
        // The full path is kept in the item and shown as its tool tip.
        item->setData(Qt::UserRole, e.path);
        item->setToolTip(e.path);
        DirList->addItem(item);
        // The indentation shows the depth as the tree of folders has it.
        item->setText(QString(e.depth * 2, u' ') + e.label);
    }
    const int highlighted = lists_.dirs.HighlightedIndex();
    // The highlighted row if there is one, otherwise the current one: with no highlight and
    // current index 3, row 3.
    const int row = highlighted >= 0 ? highlighted : lists_.dirs.CurrentIndex();
    DirList->setCurrentRow(row);
    // No scrolling when the row has no item.
    if (QListWidgetItem* item = DirList->item(row))
        DirList->scrollToItem(item);
    showing_ = false;
}
