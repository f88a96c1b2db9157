#pragma once

#include "viewers/ViewerSteps.h"
#include "viewers/ui/ViewerGrid.h"

// The variables window of SelectedUnit: the 320 variables G00 to Z0F with their values in
// hexadecimal and decimal and their descriptions, read in one scan and edited cell by cell.
class ALL_RAM final : public ViewerGridDialog {
    Q_OBJECT
public:
    ALL_RAM(Context& ctx, QWidget* parent = nullptr);
    ALL_RAM(Context& ctx, ServiceLink& link, QWidget* parent);

    RamSteps& steps() { return steps_; }

protected:
    void Activated() override;
    bool EditableCell(int row, int col) const override { return (col == 1 || col == 2) && steps_.EditableRow(row); }
    int FirstValueCol() const override { return 1; }
    int LastValueCol() const override { return 2; }

private:
    RamSteps steps_;
};
