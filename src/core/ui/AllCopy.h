#pragma once

#include "core/FileBrowser.h"
#include "state/SupervisionState.h"

#include <QDialog>

#include <cstdint>

struct Context;
class FolderListViews;
class QFrame;
class QGroupBox;
class QLabel;
class QMenuBar;
class QToolButton;

// Copies the files selected in the browser to a folder chosen in the window (DestPath).
class ALL_COPY : public QDialog {
    Q_OBJECT
public:
    static constexpr int16_t FormCode = CodeCopy;

    explicit ALL_COPY(Context& ctx, QWidget* parent = nullptr);

    void Form_Load();
    void Form_Activate();
    void cmdCopy_Click();
    void CloseForm();
    void MnuHelp_Click();
    void Open();

    QMenuBar* menuBar = nullptr;
    QFrame* picCmd = nullptr;
    QToolButton* cmdCopy = nullptr;
    QLabel* noFiles = nullptr;
    QGroupBox* frPath = nullptr;
    QLabel* lblCopyTo = nullptr;
    QLabel* lbPath = nullptr;
    FolderListViews* lists = nullptr;

    FolderLists folders;
    int16_t PrevFormCode = 0;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void DestinationChosen();
    void Unload();

    Context& ctx_;
    bool unloading_ = false;
};

// Shows the copy dialog modally for the browser's selection.
void ShowAllCopy(Context& ctx, QWidget* parent = nullptr);

// Lets the operator pick a folder: DirPath in, the chosen folder in DirPath after OK.
class ALL_DIR : public QDialog {
    Q_OBJECT
public:
    static constexpr int16_t FormCode = CodeDir;

    explicit ALL_DIR(Context& ctx, QWidget* parent = nullptr);

    void Form_Load();
    void Form_Activate();
    void CmdOK_Click();
    void CloseForm();
    void MnuHelp_Click();
    void Open();

    QMenuBar* menuBar = nullptr;
    QFrame* picCmd = nullptr;
    QToolButton* CmdOK = nullptr;
    QGroupBox* frPath = nullptr;
    FolderListViews* lists = nullptr;

    FolderLists folders;
    int16_t PrevFormCode = 0;
    QString CurPath;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Unload();

    Context& ctx_;
    bool unloading_ = false;
};

// Shows the folder chooser modally.
void ShowAllDir(Context& ctx, QWidget* parent = nullptr);
