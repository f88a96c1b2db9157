#pragma once

#include "service/WatchdogTest.h"
#include "service/ui/ServiceDialog.h"

class QLabel;
class QPushButton;

// " Test  of  Watchdog": the measured period against its limits, "out of limits !" and "repeat";
// a thin view over WatchdogSteps, stepped by the main timer.
class All_Wdog final : public ServiceDialog {
    Q_OBJECT
public:
    All_Wdog(Context& ctx, QWidget* parent = nullptr);
    All_Wdog(Context& ctx, ServiceLink& link, QWidget* parent);

    // "repeat"; Enter runs it too, whether the button is enabled or not.
    void Cmd_again_Click();
    void CmdOK_Click() override { Cmd_again_Click(); }
    WatchdogSteps& steps() { return steps_; }

    QLabel* Lbl_delay = nullptr;
    QLabel* Lbl_error = nullptr;
    QPushButton* Cmd_again = nullptr;

protected:
    void ShowState() override;
    void Closing() override;

private:
    void ShowResult();
    WatchdogSteps steps_;
};
