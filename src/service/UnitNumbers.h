#pragma once

#include "service/ServiceFrame.h"

#include <array>
#include <cstdint>
#include <vector>

// Assigning unit numbers: a scan finds which of the numbers 1..6 answer, the operator picks one of
// the answering units and a free number, and the new number is written into the unit's cell
// "8000" (its bus address, the number - 1). Step 0 scans all six numbers in one step (no ESC),
// 1 watches the chosen unit with one read a step, 10 writes the new number until it is
// acknowledged and then scans again.
//
// The main loop steps it on every tick and does nothing else then. It keeps no timeout count:
// the icon shows after every timeout and hides after any other status.
class UnitNumberSteps final : public ServiceMachine {
public:
    UnitNumberSteps(Context& ctx, ServiceLink& link);

    // The unit the scan marks in the list; after a number button, the new number.
    int16_t UnitNo = 0;
    // The number being scanned.
    int16_t ScanUnit = 0;
    // The answering numbers, in the order of the scan, and the index of the selected one (-1 none).
    std::vector<int16_t> Listed;
    int Selected = -1;
    // Enabled[n] for the number buttons 1..6: only the numbers no unit answered under.
    std::array<bool, 7> Enabled{false, true, true, true, true, true, true};

    // The list's item for a number: three blanks and the number.
    static QString ItemText(int number);
    // The number of the selected item; 0 when none is selected.
    int16_t SelectedNumber() const;
    // The operator picks another item of the list.
    void Select(int index);
    // A number button: only while a unit is watched (Step 1) it asks for the write of `index`.
    void cmd_TovNo_Click(int index);

protected:
    void Start() override;
    void DoStep() override;
    void CountTimeout() override;

private:
    void Scan();
};
