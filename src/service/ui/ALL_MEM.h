#pragma once

#include "service/MemoryTest.h"
#include "service/ui/ServiceDialog.h"

#include <array>

class QLabel;

// The memory test's window: the RAM and EPROM results, the firmware version and the passes; a thin
// view over MemoryTestSteps, stepped by the main timer.
class ALL_MEM final : public ServiceDialog {
    Q_OBJECT
public:
    ALL_MEM(Context& ctx, QWidget* parent = nullptr);
    ALL_MEM(Context& ctx, ServiceLink& link, QWidget* parent);

    void Form_Load() override;
    MemoryTestSteps& steps() { return steps_; }

    std::array<QLabel*, MemoryTestSteps::Values> Label1{};
    std::array<QLabel*, MemoryTestSteps::Values> Label2{};

protected:
    void ShowState() override;
    void Closing() override;

private:
    MemoryTestSteps steps_;
};
