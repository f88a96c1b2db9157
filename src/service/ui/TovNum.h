#pragma once

#include "service/UnitNumbers.h"
#include "service/ui/ServiceDialog.h"

#include <array>

class QComboBox;
class QLabel;
class QPushButton;

// " assign Tovmar-number": the answering unit numbers in cboTovNo and the six number buttons,
// 6 at the left; a thin view over UnitNumberSteps, which the main loop steps on every tick.
class TovNum final : public ServiceDialog {
    Q_OBJECT
public:
    TovNum(Context& ctx, QWidget* parent = nullptr);
    TovNum(Context& ctx, ServiceLink& link, QWidget* parent);

    void Form_Load() override;
    void cmd_TovNo_Click(int index);
    UnitNumberSteps& steps() { return steps_; }

    QComboBox* cboTovNo = nullptr;
    std::array<QPushButton*, 7> cmd_TovNo{}; // 1..6
    QLabel* Image1 = nullptr;

protected:
    void ShowState() override;

private:
    UnitNumberSteps steps_;
};
