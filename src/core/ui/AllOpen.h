#pragma once

#include "core/FileBrowser.h"
#include "state/SupervisionState.h"
#include "state/Views.h"

#include <QDialog>

#include <cstdint>

struct Context;
class FolderListViews;
class QFrame;
class QGroupBox;
class QLabel;
class QMenuBar;
class QTableWidget;
class QToolButton;

// The data-file browser: the index of one folder's data files with its sort headings, the drive
// and directory lists to list another folder, and the open and copy buttons. Made once and only
// hidden when it closes, so the index stays between openings; it builds the index for the logic
// as the program's browser.
class ALL_OPEN : public QDialog, public BrowserRole {
    Q_OBJECT
public:
    static constexpr int16_t FormCode = CodeBrowser;

    explicit ALL_OPEN(Context& ctx, QWidget* parent = nullptr);
    ~ALL_OPEN() override;

    // Shows the window modally with the current file's row selected; returns when it is hidden.
    void Open();

    // BrowserRole: rebuilds the index of OpenPath and shows it.
    void BuildFileIndex() override;

    void Form_Load();
    void Form_Activate();
    void ShowDirButtons();
    void AcceptFile();
    void CloseForm();
    void cmdOpen_Click();
    void cmdCopy_Click();
    void cmdNew_Click();
    void cmdBack_Click();
    void cmdFile_Click();
    void cmdProduct_Click();
    void FGrid_Click();
    void FGrid_DblClick();
    void EnterKey();
    void EscKey();
    void MnuHelp_Click();

    // The grid's selection: its current row and the rows it covers.
    int32_t CurrentRow() const;
    void SelectRows(int32_t first, int32_t last);

    QMenuBar* menuBar = nullptr;
    QFrame* picCmd = nullptr;
    QToolButton* cmdOpen = nullptr;
    QToolButton* cmdCopy = nullptr;
    QLabel* noFiles = nullptr;
    QGroupBox* frPath = nullptr;
    QToolButton* cmdNew = nullptr;
    QToolButton* cmdBack = nullptr;
    QGroupBox* frFiles = nullptr;
    QToolButton* cmdFile = nullptr;
    QToolButton* cmdProduct = nullptr;
    QTableWidget* FGrid = nullptr;
    FolderListViews* lists = nullptr;

    BrowserFolders folders;
    int16_t PrevFormCode = 0;
    // How often the grid was filled: once per listing or sorting, never row by row.
    int GridFills = 0;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowIndex(bool scrollToSelection);
    void SortBy(const QString& order);
    void SetToolTips();

    Context& ctx_;
    bool hiding_ = false;
    bool loaded_ = false;
};
