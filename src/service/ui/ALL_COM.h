#pragma once

#include "service/LinkTest.h"
#include "service/ui/ServiceDialog.h"

#include <array>

class QFrame;
class QLabel;
class QToolButton;

// " Test  of  Com-port": the counters of the link test's writes and reads by link status, the
// failures with the last differing pair in dark red, and the reset button; a thin view over
// LinkTestSteps, stepped by the main timer.
class ALL_COM final : public ServiceDialog {
    Q_OBJECT
public:
    ALL_COM(Context& ctx, QWidget* parent = nullptr);
    ALL_COM(Context& ctx, ServiceLink& link, QWidget* parent);

    // The reset button and Enter.
    void CmdReset_Click();
    void CmdOK_Click() override { CmdReset_Click(); }
    void Form_Load() override;
    LinkTestSteps& steps() { return steps_; }

    QFrame* fr_write = nullptr;
    QFrame* fr_read = nullptr;
    QFrame* fr_result = nullptr;
    QFrame* picCmd = nullptr;
    std::array<QLabel*, LinkTestSteps::WriteCounters> Lbl_W{};
    std::array<QLabel*, LinkTestSteps::ReadCounters> Lbl_R{};
    QLabel* Lbl_F = nullptr;
    QLabel* Lbl_is = nullptr;
    QLabel* Lbl_should = nullptr;
    QToolButton* CmdReset = nullptr;

protected:
    void Activated() override;
    void ShowState() override;

private:
    LinkTestSteps steps_;
    int beeped_ = 0;
};
