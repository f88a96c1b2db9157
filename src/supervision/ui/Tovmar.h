#pragma once

#include "operation/ui/TovWork.h"
#include "supervision/MainTable.h"
#include "supervision/Shutdown.h"
#include "state/SupervisionState.h"
#include "state/Views.h"

#include <QMainWindow>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct Context;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

// A line of a row's frame, given by its ends in twips relative to its row.
class FrameLine : public QWidget {
public:
    FrameLine(QWidget* parent, const QColor& colour);
    void SetEnds(int x1, int y1, int x2, int y2);
    int X1() const { return x1_; }
    int Y1() const { return y1_; }
    int X2() const { return x2_; }
    int Y2() const { return y2_; }

private:
    int x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
};

// The small round lamp that is lit while a pass over the table runs.
class IndicatorLamp : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The main window: one row per test with its live values, a button per row for its worksheet, the
// command panel on the right and the menus. Its first activation starts the supervision; closing
// it ends the program through the shutdown.
class Tovmar : public QMainWindow, public MainWindowRole, private MainTableView {
    Q_OBJECT
public:
    static constexpr int16_t FormCode = CodeMain;

    explicit Tovmar(Context& ctx);
    ~Tovmar() override;

    // How the start-up window brings the main window up: loaded once, shown, then its activation.
    void Show();
    // Runs by the start-up window, to unload itself when the main window loads.
    std::function<void()> UnloadSplash;

    // Start-up.
    void Form_Load();
    void Form_Activate();
    // Another window of the program comes to the front (called before each child window opens):
    // the start-up count of stored samples is not shown again.
    void Form_Deactivate();
    bool Loaded() const { return loaded_; }

    // The table.
    void RefreshRow() override { table_.RefreshRow(); }
    void LayoutRows();
    void SetToolTips();
    void ShowTestRow(int t, bool show) override;
    void ShowInfo(const QString& text) override;
    std::optional<QString> DesignationText(int t) override;
    QWidget* Window() override { return this; }
    MainTable& Table() { return table_; }

    // Commands of the window.
    void cmd_Open_Click();
    void cmd_Work_Click(int Index);
    void lb_TovNo_Click(int Index);
    void tx_Des_KeyUp(int Index, int KeyCode, int Shift);
    void ShowCommands(bool on);
    // The window's position as the child windows place themselves by it.
    void SaveGeometry();

    void MnuSettings_Click();
    void MnuInst_Click();
    void MnuChannels_Click();
    void MnuTovNo_Click();
    void MnuProg_Click();
    void MnuQS_Click();
    void MnuComm_Click();
    void MnuMemory_Click();
    void MnuOutputs_Click();
    void MnuWdog_Click();
    void MnuVariables_Click();
    void MnuRegisters_Click();
    void MnuTerminal_Click();
    void MnuHelp_Click();
    void MnuExit_Click();
    void MnuExit2_Click();
    // Enables the menu entries whose windows exist.
    void UpdateMenus();

    // Controls of the rows 0..12 (row 0 shows a data file opened for viewing, below row 12).
    std::array<QWidget*, 13> Sheet{};
    std::array<QWidget*, 13> sh_TovNo{};
    std::array<QLabel*, 13> lb_TovNo{};
    std::array<QWidget*, 13> sh_Des{};
    std::array<QLineEdit*, 13> tx_Des{};
    std::array<QWidget*, 13> sh_Cstat{};
    std::array<QLabel*, 13> lb_Cstat{};
    std::array<QWidget*, 13> sh_Ctrl{};
    std::array<QLabel*, 13> lb_Ctrl{};
    std::array<QWidget*, 13> sh_Ref{};
    std::array<QLabel*, 13> lb_Ref{};
    std::array<QWidget*, 13> sh_File{};
    std::array<QLabel*, 13> lb_File{};
    std::array<QWidget*, 13> sh_Rstat{};
    std::array<QLabel*, 13> lb_Rstat{};
    std::array<QWidget*, 13> sh_Rec{};
    std::array<QLabel*, 13> lb_Rec{};
    // What the line cost the test's rows, in its hours cell apart from the hours: values written as
    // no value, samples dropped to keep the inputs in step and samples the unit lost because its
    // stores were full; empty when nothing was lost. Beside the hours while both fit, else above
    // them, each whole in a smaller font.
    std::array<QLabel*, 13> lb_Lost{};
    std::array<FrameLine*, 13> li1{}, li2{}, li3{}, li4{}, li5{};
    std::array<QLabel*, 13> imgTovSel{}; // 1..12
    std::array<QPushButton*, 13> cmd_Work{};

    QWidget* picActual = nullptr;
    std::array<QLabel*, 6> head{};
    IndicatorLamp* Indicator = nullptr;
    QWidget* picCmds = nullptr;
    QPushButton* cmd_Open = nullptr;
    QLabel* lbl_Info = nullptr;

    QMenu* MnuTools = nullptr;
    QAction* MnuSettings = nullptr;
    QAction* MnuInst = nullptr;
    QAction* MnuSep1 = nullptr;
    QAction* MnuChannels = nullptr;
    QAction* MnuTovNo = nullptr;
    QAction* MnuProg = nullptr;
    QAction* MnuSep2 = nullptr;
    QAction* MnuExit2 = nullptr;
    QMenu* MnuDiagnostic = nullptr;
    QAction* MnuQS = nullptr;
    QAction* MnuSep5 = nullptr;
    QAction* MnuComm = nullptr;
    QAction* MnuMemory = nullptr;
    QAction* MnuOutputs = nullptr;
    QAction* MnuWdog = nullptr;
    QAction* MnuSep3 = nullptr;
    QAction* MnuVariables = nullptr;
    QAction* MnuRegisters = nullptr;
    QAction* MnuSep4 = nullptr;
    QAction* MnuTerminal = nullptr;
    QAction* MnuHelp = nullptr;
    QAction* MnuExit = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildRows(QWidget* client);
    void BuildPanels(QWidget* client);
    void BuildMenus();
    // A menu entry's window, shown modally as the entry's row of the menu table says.
    void OpenChild(int code, bool busy, bool hideCommands);
    void SetTimer(bool on);

    // The cells as the table refresh writes them.
    void SetIndicator(bool visible) override;
    void SetUnitCell(int row, const QString& text, const QColor& fill) override;
    void SetSelectionMark(int row, bool visible) override;
    void SetRefText(int row, const QString& text) override;
    void SetCtrlText(int row, const QString& text) override;
    void SetCtrlState(int row, const CellLook& look) override;
    void SetFileText(int row, const QString& text) override;
    void SetRecState(int row, const CellLook& look) override;
    void SetRecText(int row, const QString& text) override;
    // Places the counts and the hours in row's hours cell apart from each other, each text whole.
    void LayOutHoursCell(int row);
    void SetLossText(int row, const QString& text, const QString& description) override;

    Context& ctx_;
    MainTable table_;
    bool loaded_ = false;
    // The worksheet, made at its first opening and only hidden afterwards.
    std::unique_ptr<TovWork> work_;
    // The windows of the lower layers that live between openings, made known at start.
    std::vector<std::unique_ptr<QObject>> windowSets_;
};

// The fill of one of the table's rectangles.
QColor CellFill(const QWidget* shape);

// Makes the one main-window object (not shown yet), then reads the settings.
std::unique_ptr<Tovmar> CreateMainForm(Context& ctx);


