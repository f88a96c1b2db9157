#pragma once

#include "viewers/ViewerSteps.h"
#include "viewers/ui/ViewerGrid.h"

// The registers window of SelectedUnit: the 128 I/O registers 00 to 7F of its micro-controller
// with their symbols, values and bits, read in one scan; a value is written in its "hex" cell.
class ALL_REGS final : public ViewerGridDialog {
    Q_OBJECT
public:
    ALL_REGS(Context& ctx, QWidget* parent = nullptr);
    ALL_REGS(Context& ctx, ServiceLink& link, QWidget* parent);

    RegsSteps& steps() { return steps_; }

protected:
    void Activated() override;
    bool EditableCell(int, int col) const override { return col == 2; }
    int FirstValueCol() const override { return 2; }
    int LastValueCol() const override { return 3; }

private:
    RegsSteps steps_;
};
