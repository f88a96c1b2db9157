#pragma once

#include "operation/WorksheetRefresh.h"
#include "state/Views.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <map>
#include <memory>

struct Context;
class DrawSurface;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QToolButton;
class QWidget;
class TovColor;

// The worksheet of one test (CurTest 1..12) or of a data file opened for viewing (CurTest 0): the
// fifteen inputs as a sheet (number, actual value, name, curve colour, comment), the unit and file
// of the test, and the panels for recording, the controller and a running program. It never reads
// the unit itself: the main timer's refresh writes the live values. Hidden, not destroyed, when it
// closes, so its controls keep their contents for the next opening.
class TovWork : public QDialog, public WorksheetRole, private WorksheetView {
    Q_OBJECT
public:
    static constexpr int16_t FormCode = 505;

    explicit TovWork(Context& ctx, QWidget* parent = nullptr);
    ~TovWork() override;

    // Shows the window modally for CurTest: placed and given its tool-tips at the first opening,
    // then activated; returns when it is hidden again.
    void Open();

    void Form_Load();
    void Form_Activate();
    void DrawColors();
    void Sheet_MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, double x, double y);
    void Prod_Change(int Index);
    void Comments_Change(int Index);
    void CmdOK_Click();
    void cmd_Coord_Click();
    void cmd_setCtrl_Click();
    // The controller's mode (0 isothermal, 1 ramp, 2 off) and its setpoint program.
    void cmd_Ctrl_Click(int Index);
    void cmd_ProgOn_Click();
    void cmd_ProgOff_Click();
    // Recording: 1 start or resume, 2 stop; a new data file; when recording stops.
    void cmd_Rec_Click(int Index);
    void cmd_New_Click();
    void cmd_SetRec_Click();
    void cmdExit_Click();
    void MnuHelp_Click();

    // What the main timer asks of the worksheet.
    void Refresh() override { refresh_.Refresh(); }
    void ShowFileName(const QString& name) override;

    // The picture a graphical button shows now.
    static ButtonPicture PictureOf(const QToolButton* button);

    int16_t PrevFormCode = 0;

    QMenuBar* menuBar = nullptr;
    QFrame* frInstr = nullptr;
    QLabel* TovcNo = nullptr;
    QLabel* TovFile = nullptr;
    // Between the unit and the file: what a lossy line cost the test's rows.
    QLabel* Lbl_lost = nullptr;
    QWidget* picWork = nullptr;
    QWidget* Indicator = nullptr;
    std::array<QLabel*, 5> head{};
    DrawSurface* Sheet = nullptr;
    std::array<QLineEdit*, 16> Prod{};     // 1..15
    std::array<QLineEdit*, 16> Comments{}; // 1..15
    QGroupBox* frRecording = nullptr;
    QLabel* Lbl_rec = nullptr;
    QLabel* Lbl_sampl = nullptr;
    std::array<QLabel*, 5> Lbl{};
    std::array<QToolButton*, 3> cmd_Rec{}; // 1, 2
    QToolButton* cmd_New = nullptr;
    QToolButton* cmd_SetRec = nullptr;
    QGroupBox* frController = nullptr;
    QLabel* Lbl_setpoint = nullptr;
    std::array<QToolButton*, 3> cmd_Ctrl{};
    QToolButton* cmd_setCtrl = nullptr;
    QToolButton* cmd_ProgOn = nullptr;
    QGroupBox* frProg = nullptr;
    QLabel* Lbl_Step = nullptr;
    QLabel* Lbl_Time = nullptr;
    QToolButton* cmd_ProgOff = nullptr;
    QFrame* Picture1 = nullptr;
    QToolButton* CmdOK = nullptr;
    QToolButton* cmd_Coord = nullptr;
    QToolButton* cmdExit = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // WorksheetView.
    void SetIndicator(bool visible) override;
    void SetUnitName(const QString& text) override;
    void SetRecButtons(ButtonPicture start, ButtonPicture stop) override;
    void SetRecordedTime(const QString& value, const QString& unit) override;
    void SetSampling(const QString& text) override;
    void SetCtrlButtons(ButtonPicture iso, ButtonPicture dyn, ButtonPicture off) override;
    void SetSetpoint(const QString& text) override;
    void ShowValue(int input, const QString& text) override;
    void EndProgramPanel() override;
    void SetProgramLabels(const QString& minutes, const QString& step) override;
    void SetLosses(const QString& text) override;

    void Build();
    void SetToolTips();
    void SetPicture(QToolButton* button, ButtonPicture picture);
    bool Viewed() const;

    Context& ctx_;
    WorksheetRefresh refresh_;
    std::map<ButtonPicture, QPixmap> pictures_; // the hidden images Pd_... and Pu_...
    std::unique_ptr<TovColor> colours_;
    bool loaded_ = false;
    bool hiding_ = false;
};

// Shows the worksheet of CurTest modally, making the window at its first use; the window stays
// with the context's main window and is only hidden afterwards.
void ShowTovWork(Context& ctx, std::unique_ptr<TovWork>& window, QWidget* parent = nullptr);
