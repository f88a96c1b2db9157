#pragma once

#include <QObject>

#include <functional>

struct FolderLists;
class QComboBox;
class QLabel;
class QListWidget;
class QWidget;

// The drive list and the directory list of a window over its FolderLists: shows them and hands
// the operator's changes on. The window's own handlers decide what a change means.
class FolderListViews : public QObject {
    Q_OBJECT
public:
    // Makes "Drives:" (LblFiles_0), DrvList, "Directories:" (LblFiles_1) and DirList in `frame`,
    // one under the other from `top`, `width` wide, the directory list `listHeight` high.
    FolderListViews(FolderLists& lists, QWidget* frame, int left, int top, int width, int listHeight);

    // Shows the lists as their state has them.
    void Show();

    // The drive list changed by the operator (after the state has followed it).
    std::function<void()> onDriveChange;
    // An entry of the directory list was highlighted (one click).
    std::function<void()> onDirClick;
    // The directory list moved into a folder (a double click).
    std::function<void()> onDirChange;

    QLabel* lblDrives = nullptr;
    QLabel* lblDirs = nullptr;
    QComboBox* DrvList = nullptr;
    QListWidget* DirList = nullptr;

private:
    FolderLists& lists_;
    bool showing_ = false;
};
