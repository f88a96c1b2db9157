#pragma once

#include "service/ChannelSteps.h"
#include "state/SupervisionState.h"

#include <QDialog>
#include <QElapsedTimer>

#include <array>

struct Context;
class DrawSurface;
class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QTimer;
class QToolButton;

// The channel window of SelectedUnit: the sheet of its sixteen inputs, read once for their
// settings and then live every 5 s, the adjustments of zero point, span and reference, and the
// variables file. A thin view over ChannelSteps (service/ChannelSteps.h), which its own 100 ms
// timer steps; made for each opening and gone when it closes.
class TovChann : public QDialog, public ChannelView {
    Q_OBJECT
public:
    static constexpr int16_t FormCode = CodeChannels;

    TovChann(Context& ctx, QWidget* parent = nullptr);
    TovChann(Context& ctx, ServiceLink& link, QWidget* parent);
    ~TovChann() override;

    // Shows the window modally; returns when it has closed.
    void Open();
    void Form_Load();
    void Form_Activate();
    void Timer_chann_Timer();
    void CmdOK_Click();
    void CancelOrClose();
    void Form_QueryUnload();
    void MnuHelp_Click();

    ChannelSteps& steps() { return steps_; }

    // ChannelView.
    void DrawSheet() override;
    void PaintCell(int row, int col, const QString& text, QColor fill, QColor ink) override;
    void ShowMarker(int col, bool on) override;
    void ShowInstr(bool on, const QString& text) override;
    void Refresh() override;
    void ShowCmdOK(bool on) override;
    void ShowBar(bool on, int value) override;
    void ShowFinal(bool on) override;
    QString FinalText() override;
    void EnableMenus(bool on) override;
    void ShowComIcon(bool on) override;
    void Beep() override;

    void reject() override;

    QMenuBar* menuBar = nullptr;
    QMenu* Mnu_Adjust = nullptr;
    QMenu* Mnu_Var = nullptr;
    QAction* Mnu_FeCuNi = nullptr;
    QAction* Mnu_NiCrNi = nullptr;
    QAction* Mnu_Linear = nullptr;
    QAction* Mnu_RTD = nullptr;
    QAction* Mnu_Save = nullptr;
    QAction* Mnu_Load = nullptr;
    QAction* MnuHelp = nullptr;
    QFrame* picActual = nullptr;
    DrawSurface* Sheet = nullptr;
    std::array<QLabel*, 7> head{};
    QLabel* Shape_actual = nullptr;
    QLabel* Shape_buffer = nullptr;
    QLabel* Lbl_Instr = nullptr;
    QFrame* picCmd = nullptr;
    QToolButton* CmdOK = nullptr;
    QLineEdit* txt_Final = nullptr;
    QProgressBar* pBar = nullptr;
    QLabel* ComIcon = nullptr;
    QTimer* Timer_chann = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Build();
    void Unload();

    Context& ctx_;
    ChannelSteps steps_;
    bool unloading_ = false;
    // Since Refresh last carried out the window system's paint requests.
    QElapsedTimer refreshed_;
};
